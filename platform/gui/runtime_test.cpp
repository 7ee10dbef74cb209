// The run time's contract on real windows, through the test driver:
// running the program and its exit hook, the busy state while a handler
// runs (the wait cursor, no input, a close asked for meanwhile) and
// KeepPainting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_core.h"
#include "platform/gui/testing/driver.h"
#include "testing/exit_status.h"
#include "text/fatal.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

int g_hookRuns = 0;
void CountingHook() {
  ++g_hookRuns;
  std::fputs("exit hook ran\n", stderr);
}

bool g_windowGone = false;

// Loads a window, closes it from the message loop, and returns the loop's
// result.
int CloseRightAfterStart() {
  RegisterExitHook(CountingHook);
  窗口 window("窗口", TestWindow());
  if (!window.Load()) return -5;
  RunLater(0, [&] { AskToClose(window); });
  const int status = RunMessageLoop();
  g_windowGone = !IsShown(window);
  return status;
}

TEST(RunProgram, ClosingTheWindowEndsTheLoopWithZeroAndRunsTheExitHookOnce) {
  g_hookRuns = 0;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, CloseRightAfterStart, "x"), 0);
  EXPECT_TRUE(g_windowGone);
  EXPECT_EQ(g_hookRuns, 1);
  // It was forgotten once run: another orderly end does not run it again.
  EXPECT_EQ(RunProgram(1, argv, [] { return 3; }, "x"), 3);
  EXPECT_EQ(g_hookRuns, 1);
}

TEST(RunProgram, ADroppedExitHookDoesNotRun) {
  g_hookRuns = 0;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  RegisterExitHook(CountingHook);
  DropExitHook();
  EXPECT_EQ(RunProgram(1, argv, [] { return 0; }, "x"), 0);
  EXPECT_EQ(g_hookRuns, 0);
  // Registering again replaces the hook; it runs once.
  RegisterExitHook(CountingHook);
  RegisterExitHook(CountingHook);
  EXPECT_EQ(RunProgram(1, argv, [] { return 0; }, "x"), 0);
  EXPECT_EQ(g_hookRuns, 1);
}

int FailInTheCreatedEvent() {
  RegisterExitHook(CountingHook);
  窗口 window("窗口", TestWindow());
  window.OnCreated([] { RaiseFatal(0, "x"); });
  window.Load();
  return RunMessageLoop();
}

TEST(RunProgramDeathTest, TheExitHookNeverRunsAfterAFatalError) {
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EXIT(RunProgram(1, argv, FailInTheCreatedEvent, "x"),
              ::testing::ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
              ::testing::Not(::testing::HasSubstr("exit hook ran")));
}

class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ShowActive(window)); }

  窗口 window{"窗口", TestWindow()};
  EditBox edit{window, "编辑框1", {68, 16, 122, 24}, {.text = "start"}};
  Button first{window, "按钮1", {195, 12, 64, 32}, {.caption = "1"}};
  Button second{window, "按钮2", {300, 12, 64, 32}, {.caption = "2"}};
  ListView list{window, "超级列表框1", {0, 56, 264, 416}, {.columns = {{"a", 160}}}};
};

TEST_F(BusyTest, AHandlerRunsUnderTheWaitCursorAndTakesNoInput) {
  int secondRuns = 0;
  int listRuns = 0;
  bool waitCursor = false;
  bool running = false;
  second.OnClicked([&] { ++secondRuns; });
  list.OnClicked([&] { ++listRuns; });
  first.OnClicked([&] {
    running = HandlerRunning();
    waitCursor = WaitCursorShown();
    Focus(edit);
    TypeText("typed");
    Click(second);
    KeepPainting();
    ClickAt(list, 20, 100);
    PressInCode(second);  // not input, and still no second handler
  });
  ASSERT_TRUE(Click(first));
  EXPECT_TRUE(running);
  EXPECT_TRUE(waitCursor);
  Pump();
  EXPECT_EQ(edit.GetText(), "start");
  EXPECT_EQ(ShownText(edit), "start");
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(listRuns, 0);
  EXPECT_TRUE(IsShown(window));

  // Afterwards everything is as before.
  EXPECT_FALSE(HandlerRunning());
  EXPECT_FALSE(WaitCursorShown());
  ASSERT_TRUE(Click(second));
  EXPECT_EQ(secondRuns, 1);
}

// The window is not closed while a handler runs; the close happens as soon
// as the handler has returned.
TEST_F(BusyTest, ACloseDuringAHandlerHappensWhenItReturns) {
  bool shownAfterClose = false;
  first.OnClicked([&] {
    AskToClose(window);
    KeepPainting();
    shownAfterClose = IsShown(window);
  });
  PressInCode(first);
  EXPECT_TRUE(shownAfterClose);
  EXPECT_FALSE(IsShown(window));
  EXPECT_FALSE(HandlerRunning());
}

TEST_F(BusyTest, ABlockedWaitGoesOnUntilACloseIsAskedForThenGivesUp) {
  EXPECT_TRUE(KeepPaintingWhileWaiting());  // outside a handler
  bool beforeClose = false;
  bool afterClose = true;
  bool otherThread = false;
  first.OnClicked([&] {
    beforeClose = KeepPaintingWhileWaiting();
    AskToClose(window);
    afterClose = KeepPaintingWhileWaiting();
    std::thread([&] { otherThread = KeepPaintingWhileWaiting(); }).join();
  });
  PressInCode(first);
  EXPECT_TRUE(beforeClose);
  EXPECT_FALSE(afterClose);
  EXPECT_TRUE(otherThread);
  EXPECT_FALSE(IsShown(window));
  // The next handler's waits go on again.
  EXPECT_TRUE(KeepPaintingWhileWaiting());
}

TEST_F(BusyTest, WorkPostedFromAnotherThreadRunsOnTheGuiThreadInOrder) {
  std::vector<int> ran;
  bool onGuiThread = true;
  const std::thread::id gui = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      internal::PostToGuiThread([&, i] {
        ran.push_back(i);
        onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
      });
    }
  });
  poster.join();
  EXPECT_TRUE(ran.empty());
  // KeepPainting inside a handler runs it too.
  first.OnClicked([] { KeepPainting(); });
  PressInCode(first);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onGuiThread);
}

TEST_F(BusyTest, AClickOnTheCloseBoxDuringAHandlerClosesTheWindowWhenItReturns) {
  bool shownAfterClick = false;
  first.OnClicked([&] {
    ClickCloseBox(window);
    KeepPainting();
    shownAfterClick = IsShown(window);
  });
  PressInCode(first);
  EXPECT_TRUE(shownAfterClick);
  EXPECT_FALSE(IsShown(window));
}

TEST_F(BusyTest, WithoutACloseTheWindowStaysAfterAHandler) {
  first.OnClicked([] {});
  ASSERT_TRUE(Click(first));
  EXPECT_TRUE(IsShown(window));
}

TEST_F(BusyTest, KeepPaintingRepaintsButDeliversNoInputNowOrLater) {
  PaintCounter paints(edit);
  int paintsSeen = 0;
  first.OnClicked([&] {
    EXPECT_TRUE(HandlerRunning());
    Focus(edit);
    paints.Reset();
    edit.SetText("fetched");
    paints.Invalidate();
    TypeText("x");
    KeepPainting();
    paintsSeen = paints.Count();
  });
  PressInCode(first);
  EXPECT_GT(paintsSeen, 0);
  Pump();
  EXPECT_EQ(ShownText(edit), "fetched");
  EXPECT_EQ(edit.GetText(), "fetched");
}

TEST_F(BusyTest, KeepPaintingDoesNothingOutsideAHandler) {
  ASSERT_FALSE(HandlerRunning());
  PaintCounter paints(edit);
  Pump();
  paints.Reset();
  paints.Invalidate();
  bool delivered = false;
  RunLater(0, [&] { delivered = true; });
  KeepPainting();
  EXPECT_EQ(paints.Count(), 0);
  EXPECT_FALSE(delivered);
  // Both were there to be dispatched: the loop delivers them.
  EXPECT_TRUE(PumpUntil([&] { return delivered && paints.Count() > 0; }));
}

}  // namespace
}  // namespace qelvaro::gui
