// The main of a GUI test binary on Windows: the run time started on the
// main thread, which becomes its GUI thread, for every test of the binary.
#include <gtest/gtest.h>

#include "platform/gui/win32_access.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qelvaro::gui::InitializeRuntime();
  return RUN_ALL_TESTS();
}
