// What the run time does the same way on every platform, over its own
// platform's routines.
#include <chrono>

#include "platform/gui/runtime.h"

namespace qelvaro::gui {

void KeepPaintingNowAndThen() {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point last{};
  const Clock::time_point now = Clock::now();
  if (now - last < std::chrono::milliseconds(40)) return;
  KeepPainting();
  last = Clock::now();
}

}  // namespace qelvaro::gui
