// The GUI test driver reads and moves real windows the same way on every
// platform: what the other GUI suites build on.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "text/gbk_literal.h"
#include "text/primitives.h"

namespace qelvaro::gui::testing {
namespace {

// Members are built in declaration order before SetUp, so the window exists before its controls,
// and all of them exist before it is shown.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ShowActive(window)); }

  窗口 window{"窗口", TestWindow()};
  EditBox edit{window, "编辑框1", {68, 16, 122, 24}, {.text = "我的"_gbk}};
  Button button{window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk}};
  GroupBox group{window, "分组框1", {273, 57, 295, 415}, {.caption = "歌曲信息"_gbk}};
  Label label{group, "标签2", {7, 74, 80, 24}, {.caption = "地址"_gbk}};
  ListView list{window, "超级列表框1", {0, 56, 264, 416},
                {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}}};
};

// Each row is checked through the same calls, with its name traced in any failure. The label's
// place is relative to the group box, its parent.
TEST_F(DriverTest, FindsControlsByNameAndReadsTheirPlaceAndText) {
  const struct {
    const char* name;
    Widget widget;
    const char* parent;
    Rect place;
    Text text;
  } rows[] = {
      {"编辑框1", edit, "窗口", {68, 16, 122, 24}, "我的"_gbk},
      {"按钮1", button, "窗口", {195, 12, 64, 32}, "搜索"_gbk},
      {"分组框1", group, "窗口", {273, 57, 295, 415}, "歌曲信息"_gbk},
      {"标签2", label, "分组框1", {7, 74, 80, 24}, "地址"_gbk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Find(window, row.name), row.widget);
    EXPECT_EQ(NameOf(row.widget), row.name);
    EXPECT_EQ(NameOf(ParentOf(row.widget)), row.parent);
    EXPECT_EQ(PlaceInParent(row.widget), row.place);
    EXPECT_EQ(ShownText(row.widget), row.text);
    EXPECT_TRUE(IsShown(row.widget));
  }
  // The window is found by its own name, and an unknown name gives an empty Widget.
  EXPECT_EQ(Find(window, "窗口"), Widget(window));
  EXPECT_FALSE(Find(window, "none"));
  EXPECT_EQ(ShownText(window), "test");
  // This is TestWindow's size as a client area, without the frame.
  EXPECT_EQ(PlaceInParent(window), (Rect{0, 0, 569, 478}));
}

// End puts the cursor after "我的", so typed text is appended. The test expects Tab to move to the
// button, Space on the focused button to count as a second press, and Shift+Tab to go back.
TEST_F(DriverTest, ClicksAndKeysAreActedOnBeforeTheyReturn) {
  int presses = 0;
  button.OnClicked([&] { ++presses; });
  ASSERT_TRUE(Click(button));
  EXPECT_EQ(presses, 1);
  ASSERT_TRUE(Focus(edit));
  EXPECT_EQ(FocusedName(), "编辑框1");
  PressKey(Key::kEnd);
  TypeText("x1");
  EXPECT_EQ(edit.GetText(), "我的x1"_gbk);
  PressKey(Key::kTab);
  EXPECT_EQ(FocusedName(), "按钮1");
  PressKey(Key::kSpace);
  EXPECT_EQ(presses, 2);
  PressKey(Key::kTab, Modifier::kShift);
  EXPECT_EQ(FocusedName(), "编辑框1");
  EXPECT_TRUE(HasFocus(edit));
}

// The rows must stack without a gap below the header. A click 10 px in and half-way down the
// second row must select row 1.
TEST_F(DriverTest, ReadsTheListsRowsAndHeader) {
  for (int i = 0; i < 2; ++i) list.SetCell(list.AppendRow(), 0, Text("song " + std::to_string(i)));
  const Rect header = HeaderPlace(list);
  const Rect first = RowPlace(list, 0);
  const Rect second = RowPlace(list, 1);
  EXPECT_GT(header.height, 0);
  EXPECT_GE(first.y, header.y + header.height);
  EXPECT_EQ(second.y, first.y + first.height);
  EXPECT_EQ(ShownCell(list, 1, 0), "song 1");
  EXPECT_EQ(ShownHeader(list, 1), "歌曲ID"_gbk);
  EXPECT_EQ(ShownColumnWidth(list, 0), 160);
  ASSERT_TRUE(ClickAt(list, second.x + 10, second.y + second.height / 2));
  EXPECT_EQ(list.CurrentSelection(), 1);
}

// Both boxes return at once because they are recorded, not shown. The fatal report is expected to
// have the error icon, OK only, and no owner.
TEST_F(DriverTest, TheRecorderTakesEveryBoxInsteadOfShowingIt) {
  MessageBoxRecorder boxes;
  ShowMessage("a\r\nb"_gbk, "提示"_gbk);
  ShowFatalReport("r", "错误"_gbk);
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Boxes()[0].text, ConcatText("a", BoxLineBreak(), "b"));
  EXPECT_EQ(boxes.Boxes()[0].title, "提示"_gbk);
  EXPECT_EQ(boxes.Boxes()[0].icon, BoxIcon::kNone);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kError);
  EXPECT_TRUE(boxes.Last().okOnly);
  EXPECT_FALSE(boxes.Last().owned);
}

// ShowMessage blocks in exec() until the polling timer has looked at the box and closed it, so the
// count is already 1 here.
TEST_F(DriverTest, RealBoxesAreShownLookedAtAndClosed) {
  RealMessageBoxes boxes;
  ShowMessage("m", "提示"_gbk);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().title, "提示"_gbk);
  EXPECT_EQ(boxes.Last().text, "m");
  EXPECT_EQ(boxes.Last().buttons, std::vector<Text>{"确定"_gbk});
}

// The point (400, 30) is right of the button and above the group box, where the window background
// shows. RunLater's work needs dispatching, which PumpUntil gives for up to 10 s.
TEST_F(DriverTest, PaintsAreCountedAndPixelsRead) {
  PaintCounter paints(edit);
  paints.Invalidate();
  Pump();
  EXPECT_GT(paints.Count(), 0);
  EXPECT_EQ(PixelAt(window, 400, 30), ButtonFace());
  bool ran = false;
  RunLater(10, [&] { ran = true; });
  EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

}  // namespace
}  // namespace qelvaro::gui::testing
