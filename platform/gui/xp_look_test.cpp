// The XP look's colours as drawn, the same on every platform: edit and
// group box frames, push buttons, message boxes; lists and labels keep
// their own look.
#include <gtest/gtest.h>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

struct SchemeColours {
  int scheme;
  Colour frame;   // edit boxes and group boxes
  Colour border;  // push buttons
};

const SchemeColours kSchemes[] = {
    {1, {123, 158, 189}, {0, 60, 116}},
    {2, {164, 185, 127}, {55, 98, 6}},
    {3, {198, 197, 215}, {118, 116, 151}},
};

class XpLookTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.Load()); }
  void TearDown() override { SetXpLook(0); }

  // The left edge of a control, half-way down (edit boxes: of the frame).
  Colour LeftEdge(const Control& c) { return PixelAt(c, 0, c.Geometry().height / 2); }
  // The top edge of the group box's frame, right of its caption.
  Colour GroupTop() { return PixelAt(group, group.Geometry().width - 20, FontHeight(group) / 2); }

  窗口 window{"窗口", TestWindow()};
  EditBox line{window, "编辑框1", {68, 16, 122, 24}, {.text = "x"}};
  EditBox multi{window, "编辑框4", {7, 98, 232, 45}, {.multiLine = true, .readOnly = true}};
  Button button{window, "按钮1", {195, 12, 64, 32}, {.caption = "b"}};
  GroupBox group{window, "分组框1", {273, 57, 295, 415}, {.caption = "g"}};
  ListView list{window, "超级列表框1", {0, 150, 264, 200}, {.columns = {{"h", 160}}}};
  Label label{window, "标签1", {6, 400, 64, 24}, {.caption = "l"}};
};

TEST_F(XpLookTest, EachSchemeDrawsFramesAndButtonsInItsColours) {
  for (const SchemeColours& s : kSchemes) {
    SCOPED_TRACE(s.scheme);
    SetXpLook(s.scheme);
    EXPECT_EQ(XpLookScheme(), s.scheme);
    EXPECT_EQ(LeftEdge(line), s.frame);
    EXPECT_EQ(PixelAt(line, 1, 12), (Colour{255, 255, 255}));
    EXPECT_EQ(LeftEdge(multi), s.frame);
    EXPECT_EQ(LeftEdge(group), s.frame);
    EXPECT_EQ(GroupTop(), s.frame);
    EXPECT_EQ(LeftEdge(button), s.border);
    // Rounded: the corner pixel is not the border.
    EXPECT_NE(PixelAt(button, 0, 0), s.border);
    // A light gradient from the top down.
    EXPECT_GT(Lightness(PixelAt(button, 5, 3)), Lightness(PixelAt(button, 5, 32 - 3)));
  }
}

TEST_F(XpLookTest, AnyOtherNumberSwitchesItOff) {
  for (int off : {0, 4, -1}) {
    SetXpLook(1);
    SetXpLook(off);
    EXPECT_EQ(XpLookScheme(), 0);
    for (const SchemeColours& s : kSchemes) {
      EXPECT_NE(LeftEdge(line), s.frame) << off;
      EXPECT_NE(LeftEdge(button), s.border) << off;
      EXPECT_NE(LeftEdge(group), s.frame) << off;
    }
  }
}

TEST_F(XpLookTest, ListsAndLabelsKeepTheirOwnLook) {
  SetXpLook(0);
  const Picture plainList = Grab(list);
  const Picture plainLabel = Grab(label);
  for (const SchemeColours& s : kSchemes) {
    SetXpLook(s.scheme);
    EXPECT_TRUE(Grab(list) == plainList) << s.scheme;
    EXPECT_TRUE(Grab(label) == plainLabel) << s.scheme;
  }
}

TEST_F(XpLookTest, ControlsMadeLaterGetIt) {
  SetXpLook(2);
  EditBox later(window, "later", {300, 10, 80, 20}, {});
  Button laterButton(window, "laterButton", {400, 10, 60, 24}, {.caption = "c"});
  EXPECT_EQ(LeftEdge(later), kSchemes[1].frame);
  EXPECT_EQ(LeftEdge(laterButton), kSchemes[1].border);
}

TEST_F(XpLookTest, AMessageBoxShownAfterwardsGetsIt) {
  RealMessageBoxes boxes;
  SetXpLook(3);
  ShowMessage("m", "t");
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().okEdge, kSchemes[2].border);
  SetXpLook(1);
  ShowMessage("m", "t");
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Last().okEdge, kSchemes[0].border);
}

}  // namespace
}  // namespace qelvaro::gui
