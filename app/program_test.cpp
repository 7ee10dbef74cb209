// The program's frame on the real run time: closing the window ends the
// program and runs the exit hook, the exit hook's releases, and the fatal
// seam pointed at FatalError as main() points it.
#include "app/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/fatal_error.h"
#include "platform/automation/automation.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "regex/regex_object.h"
#include "testing/exit_status.h"
#include "testing/program/form_look.h"
#include "text/fatal.h"

namespace qelvaro {
namespace {

namespace driver = gui::testing;

// Closes the main window as soon as it is shown, as a user would with its
// close box.
void CloseTheWindowOnceShown() {
  if (!testing::CloseShownWindow("窗口")) driver::RunLater(10, CloseTheWindowOnceShown);
}

TEST(StartProgram, ClosingTheWindowEndsTheProgramWithZeroAndFreesPageText) {
  PageText = Text("<html>the last search page</html>");
  driver::RunLater(0, CloseTheWindowOnceShown);
  char name[] = "qelvaro";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(gui::RunProgram(1, argv, StartProgram, WindowLoadFailure()), 0);
  EXPECT_TRUE(PageText.empty());
  EXPECT_FALSE(testing::WindowShown("窗口"));
}

TEST(ReleaseGlobals, WithoutASearchFreesNoPageTextButDestroysSharedRegex) {
  PageText = Text();
  CreateSharedRegex();
  ASSERT_NE(SharedRegex, nullptr);
  const int apartments = platform::CoInitializeCount();
  ReleaseGlobals();
  EXPECT_TRUE(PageText.empty());
  EXPECT_EQ(SharedRegex, nullptr);
  // Its destruction undid the CoInitialize of its construction.
  EXPECT_EQ(platform::CoInitializeCount(), apartments - 1);
}

void ExitHookThatMustNotRun() { std::fputs("exit hook ran\n", stderr); }

// As main() does: the fatal seam points at FatalError, so an element index
// out of range shows the report box, not the text library's own report.
TEST(ProgramDeathTest, TheFatalSeamPointedAtFatalErrorShowsTheReportBoxAndEndsWith255) {
  const std::string br(driver::BoxLineBreak().view());
  EXPECT_EXIT(
      {
        testing::PrintMessageBoxes();
        SetFatalHandler(FatalError);
        gui::RegisterExitHook(ExitHookThatMustNotRun);
        Element(TextArray(), 3);
      },
      ::testing::ExitedWithCode(testing::kExitStatusOfMinusOne),
      ::testing::AllOf(
          ::testing::HasSubstr("box title=[错误] icon=error text=[运行时出错!" + br + br + "错误代码：1" +
                               br + br + "错误信息：数组成员引用下标超出定义范围" + br + "]"),
          ::testing::Not(::testing::HasSubstr("exit hook ran"))));
}

}  // namespace
}  // namespace qelvaro
