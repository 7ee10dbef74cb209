// Message boxes and the fatal report box, as the run time asks for them and
// as they show on the screen, through the test driver.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "text/fatal.h"
#include "text/gbk_literal.h"
#include "text/primitives.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

// While boxes lives, each box the run time asks for on this thread is counted and its request read
// back through Last; a plain message keeps the title and text it was given and has no icon, only
// an OK button, is modal and has no owner window.
TEST(MessageBoxes, IsTaskModalWithoutOwnerOkOnlyNoIconUnderTheTitleGiven) {
  MessageBoxRecorder boxes;
  ShowMessage("请点击列表中的歌曲名字选择歌曲"_gbk, "提示"_gbk);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().title, "提示"_gbk);
  EXPECT_EQ(boxes.Last().text, "请点击列表中的歌曲名字选择歌曲"_gbk);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kNone);
  EXPECT_TRUE(boxes.Last().okOnly);
  EXPECT_TRUE(boxes.Last().modal);
  EXPECT_FALSE(boxes.Last().owned);
}

// Markup such as <b> stays as written, and each of the three break forms (CR LF, a lone LF, a lone
// CR) becomes the single break BoxLineBreak returns, so "a\r\nb" turns into a, br, b and not into
// two breaks.
TEST(MessageBoxes, ShowsItsTextAsPlainTextBreakingAtCrLfCrAndLf) {
  MessageBoxRecorder boxes;
  const Text br = BoxLineBreak();
  ShowMessage("<b>a</b>\r\nb\nc\rd", "t");
  EXPECT_EQ(boxes.Last().text, ConcatText("<b>a</b>", br, "b", br, "c", br, "d"));
  // GBK text ahead of the breaks comes through unchanged, with the same break conversion after it.
  ShowMessage("请点击列表中的歌曲名字选择歌曲\r\na\nb\rc"_gbk, "提示"_gbk);
  EXPECT_EQ(boxes.Last().text,
            ConcatText("请点击列表中的歌曲名字选择歌曲"_gbk, br, "a", br, "b", br, "c"));
}

TEST(MessageBoxes, TheFatalReportHasTheErrorIconAndItsTitle) {
  MessageBoxRecorder boxes;
  // FatalReportText builds the body from 0 and the message, and FatalReportTitle gives the title;
  // the expected body is a heading line, an empty line, the message line and a closing break.
  ShowFatalReport(FatalReportText(0, "载入启动窗口失败"_gbk), FatalReportTitle());
  ASSERT_EQ(boxes.Count(), 1);
  const Text br = BoxLineBreak();
  EXPECT_EQ(boxes.Last().title, "错误"_gbk);
  EXPECT_EQ(boxes.Last().text,
            ConcatText("运行时出错!"_gbk, br, br, "错误信息：载入启动窗口失败"_gbk, br));
  // Unlike ShowMessage, the fatal report carries the error icon; its other flags match the plain
  // box.
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kError);
  EXPECT_TRUE(boxes.Last().okOnly);
  EXPECT_TRUE(boxes.Last().modal);
  EXPECT_FALSE(boxes.Last().owned);
}

// Both calls run on a second thread that is joined before stderr is read, so every write has
// finished; no box is recorded, and each call writes "title: text" in UTF-8, the message's own CR
// LF standing as its line end and a LF following the report's r.
TEST(MessageBoxes, OffTheGuiThreadTheTextGoesToStandardErrorInUtf8) {
  MessageBoxRecorder boxes;
  ::testing::internal::CaptureStderr();
  std::thread([] {
    ShowMessage("请\r\n"_gbk, "提示"_gbk);
    ShowFatalReport("r", "错误"_gbk);
  }).join();
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(written, "提示: 请\r\n错误: r\n");
}

// The real boxes, with a program window that has an icon open.
TEST(MessageBoxes, TheRealBoxHasOneButtonReadingOkNoIconAnywhereAndIsCentred) {
  // Each case pairs a label for SCOPED_TRACE with the function to call and the title to pass; both
  // functions take the text first and the title second.
  const struct {
    const char* what;
    void (*show)(const Text&, const Text&);
    Text title;
  } cases[] = {
      {"a message", ShowMessage, "提示"_gbk},
      {"the fatal report", ShowFatalReport, "错误"_gbk},
  };
  // The window has an icon of its own from a BMP fixture, so the checks below that no icon shows
  // anywhere mean the box takes none from it.
  窗口 window("窗口", {.caption = "test", .width = 200, .height = 100,
                      .icon = ReadFile(QELVARO_PICTURE_TESTDATA "/rgb24.bmp")});
  ASSERT_TRUE(HasOwnIcon(window));
  ASSERT_TRUE(window.Load());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder inside the loop starts each case's count afresh, so a Count of 1 means that
    // case's box alone.
    RealMessageBoxes boxes;
    c.show("m", c.title);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, c.title);
    EXPECT_EQ(boxes.Last().text, "m");
    // Exactly one button, with the GBK OK caption.
    EXPECT_EQ(boxes.Last().buttons, std::vector<Text>{"确定"_gbk});
    EXPECT_FALSE(boxes.Last().buttonIcons);
    EXPECT_FALSE(boxes.Last().windowIcon);
    EXPECT_FALSE(boxes.Last().owned);
    EXPECT_TRUE(boxes.Last().centred);
  }
}

TEST(MessageBoxes, TheRealBoxKeepsTheWindowWaitingUntilItIsClosed) {
  窗口 window("窗口", TestWindow());
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "x"});
  int presses = 0;
  button.OnClicked([&] { ++presses; });
  ASSERT_TRUE(ShowActive(window));
  {
    RealMessageBoxes boxes;
    ShowMessage("m"_gbk, "提示"_gbk);
    ASSERT_EQ(boxes.Count(), 1);
    // othersBlocked means the window underneath took no input while the box was open; leaving the
    // block closes it.
    EXPECT_TRUE(boxes.Last().othersBlocked);
  }
  // Closed, the window takes input again.
  ASSERT_TRUE(Click(button));
  EXPECT_EQ(presses, 1);
}

// The box is raised inside a click handler; afterBox is set only once ShowMessage returns, and it
// is true only if the box was already recorded by then.
TEST(MessageBoxes, ABoxShownByAHandlerHasTheArrowAndTheHandlerWaitsForIt) {
  窗口 window("窗口", TestWindow());
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "x"});
  RealMessageBoxes boxes;
  bool afterBox = false;
  button.OnClicked([&] {
    ShowMessage("m", "提示"_gbk);
    afterBox = boxes.Count() == 1;
  });
  ASSERT_TRUE(ShowActive(window));
  ASSERT_TRUE(Click(button));
  ASSERT_EQ(boxes.Count(), 1);
  // The box shows the normal arrow, not the wait cursor, though a handler is still running beneath
  // it.
  EXPECT_FALSE(boxes.Last().waitCursor);
  EXPECT_TRUE(afterBox);
}

}  // namespace
}  // namespace qelvaro::gui
