// The edit box's contract on real windows, through the test driver: the
// text written comes back exactly, a multi-line box breaks lines at CR LF
// only, typing makes the shown text the truth, read-only and disabled boxes.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/testing/driver.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

// Where the platforms differ: Enter in a multi-line box breaks the line on
// Qt; Win32's box leaves Enter to the dialog keys of the window (it has no
// default button, so nothing happens) and the text stays on one line.
#ifdef _WIN32
const Text kTypedAfterEnter = "xyz";
#else
const Text kTypedAfterEnter = "xy\r\nz";
#endif

TEST(EditBox, GivesBackExactlyTheTextLastWritten) {
  窗口 window("窗口", TestWindow());
  EditBox single(window, "single", {0, 0, 80, 20}, {});
  EditBox multi(window, "multi", {0, 30, 200, 60}, {.multiLine = true});
  EditBox hidden(window, "hidden", {0, 100, 80, 20}, {.visible = false});
  ASSERT_TRUE(ShowActive(window));
  const Text cases[] = {
      Text(),
      "<Song>\n</Song>\n",  // the empty track record: bare line feeds
      "a\r\nb\r\n",
      "\r\r\n\n",
      "我的\n好兄弟"_gbk,
      Text(std::string(20000, 'x')),
  };
  for (EditBox* box : {&single, &multi, &hidden}) {
    for (const Text& text : cases) {
      box->SetText(text);
      EXPECT_EQ(box->GetText(), text) << NameOf(*box);
    }
  }
}

TEST(EditBox, AMultiLineBoxBreaksLinesAtCrLfOnly) {
  窗口 window("窗口", TestWindow());
  EditBox box(window, "box", {0, 0, 272, 47}, {.multiLine = true});
  ASSERT_TRUE(ShowActive(window));
  const struct {
    Text written;
    Text shown;
    int lines;
  } cases[] = {
      {"one\ntwo", "onetwo", 1},  // a bare line feed: the lines run together
      {"one\r\ntwo", "one\r\ntwo", 2},
      {"one\rtwo", "onetwo", 1},
      {"a\r\n\r\nb\n", "a\r\n\r\nb", 3},
      {"行一\r\n行二"_gbk, "行一\r\n行二"_gbk, 2},
  };
  for (const auto& c : cases) {
    box.SetText(c.written);
    EXPECT_EQ(ShownText(box), c.shown);
    EXPECT_EQ(ShownLines(box), c.lines);
    EXPECT_EQ(box.GetText(), c.written);
  }
}

TEST(EditBox, AfterTheUserTypesItGivesWhatItShows) {
  窗口 window("窗口", TestWindow());
  EditBox single(window, "single", {0, 0, 120, 24}, {.text = "a\nb"});
  EditBox multi(window, "multi", {0, 30, 200, 60}, {.text = "x\ny", .multiLine = true});
  ASSERT_TRUE(ShowActive(window));

  ASSERT_TRUE(Focus(single));
  PressKey(Key::kEnd);
  TypeText("c");
  EXPECT_EQ(single.GetText(), "abc");

  ASSERT_TRUE(Focus(multi));
  PressKey(Key::kEnd, Modifier::kControl);
  PressKey(Key::kEnter);
  TypeText("z");
  EXPECT_EQ(multi.GetText(), kTypedAfterEnter);

  // Writing again makes the written text the truth once more.
  single.SetText("p\nq");
  multi.SetText("p\nq");
  EXPECT_EQ(single.GetText(), "p\nq");
  EXPECT_EQ(multi.GetText(), "p\nq");
}

TEST(EditBox, AHiddenBoxShowsWhatWasWrittenOnceItIsShown) {
  窗口 window("窗口", TestWindow());
  EditBox box(window, "box", {0, 0, 232, 45}, {.multiLine = true, .visible = false});
  ASSERT_TRUE(ShowActive(window));
  box.SetText("http://host.example/resource/x/y.mp3");
  box.SetVisible(true);
  EXPECT_EQ(ShownText(box), "http://host.example/resource/x/y.mp3");
}

TEST(EditBox, AReadOnlyBoxCanBeSelectedAndCopiedButNotChanged) {
  窗口 window("窗口", TestWindow());
  EditBox box(window, "编辑框4", {7, 98, 232, 45},
              {.text = "http://h/resource/p", .multiLine = true, .readOnly = true});
  ASSERT_TRUE(ShowActive(window));
  ASSERT_TRUE(Focus(box));
  EXPECT_TRUE(HasFocus(box));
  TypeText("typed");
  PressKey(Key::kBackspace);
  EXPECT_EQ(box.GetText(), "http://h/resource/p");
  EXPECT_EQ(ShownText(box), "http://h/resource/p");

  ClearClipboard();
  PressKey(Key::kHome);
  PressKey(Key::kEnd, Modifier::kShift);
  EXPECT_TRUE(HasSelectedText(box));
  PressKey(Key::kC, Modifier::kControl);
  EXPECT_EQ(ClipboardText(), "http://h/resource/p");
}

TEST(EditBox, ADisabledBoxTakesNoFocusSelectionOrTyping) {
  窗口 window("窗口", TestWindow());
  EditBox box(window, "编辑框7", {281, 9, 272, 47},
              {.text = "notice", .multiLine = true, .border = false, .enabled = false,
               .buttonFaceBackground = true});
  ASSERT_TRUE(ShowActive(window));
  EXPECT_FALSE(box.Enabled());
  EXPECT_FALSE(Focus(box));
  TypeText("typed");
  ASSERT_TRUE(DoubleClickAt(box, 10, 8));
  EXPECT_FALSE(HasSelectedText(box));
  EXPECT_EQ(box.GetText(), "notice");
  EXPECT_EQ(ShownText(box), "notice");
}

TEST(EditBox, ALongNoticeIsCutOffAtTheBottomWithoutScrolling) {
  窗口 window("窗口", TestWindow());
  EditBox box(window, "编辑框7", {281, 9, 272, 47},
              {.multiLine = true, .border = false, .enabled = false, .buttonFaceBackground = true});
  ASSERT_TRUE(ShowActive(window));
  box.SetText("1\r\n2\r\n3\r\n4\r\n5");
  EXPECT_EQ(ShownLines(box), 5);
  // The first line is shown at the top.
  EXPECT_EQ(FirstShownLine(box), 0);
}

}  // namespace
}  // namespace qelvaro::gui
