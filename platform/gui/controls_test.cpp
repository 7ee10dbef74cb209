// The controls' contract on real windows, through the test driver: the
// window, each control's place, parent, text and visibility, the display
// cap, the buttons' keys. How each platform's widgets are set up to meet it
// is checked in controls_qt_test.cpp and controls_win32_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/test_form.h"
#include "platform/gui/testing/driver.h"
#include "text/gbk_literal.h"
#include "text/primitives.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

// How many characters a control shows of a long text.
constexpr int kDisplayCap = 16384;

Bytes Fixture(const char* name) {
  return ReadFile(std::string(QELVARO_PICTURE_TESTDATA) + "/" + name);
}

// ---- The window ----------------------------------------------------------------

TEST(Window, IsShownOnlyWhenLoadedCentredWithItsCaptionAndClientSize) {
  窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478});
  EXPECT_FALSE(IsShown(window));
  ASSERT_TRUE(window.Load());
  EXPECT_TRUE(IsShown(window));
  EXPECT_EQ(ShownText(window), "Qelvaro");
  EXPECT_EQ(window.Caption(), "Qelvaro");
  EXPECT_EQ(PlaceInParent(window), (Rect{0, 0, 569, 478}));
  // Centred on the screen's free area, frame included.
  const Rect frame = FrameOnScreen(window);
  const Rect work = WorkArea();
  EXPECT_LE(std::abs((2 * frame.x + frame.width) - (2 * work.x + work.width)), 2);
  EXPECT_LE(std::abs((2 * frame.y + frame.height) - (2 * work.y + work.height)), 2);
  window.SetCaption("歌曲"_gbk);
  EXPECT_EQ(ShownText(window), "歌曲"_gbk);
}

TEST(Window, TheCreatedEventRunsOnceWhileTheWindowIsStillInvisible) {
  窗口 window("窗口", TestWindow());
  Label label(window, "label", {6, 16, 64, 24}, {.caption = "x"});
  int runs = 0;
  bool windowShown = true;
  bool labelMarkedVisible = false;
  window.OnCreated([&] {
    ++runs;
    windowShown = IsShown(window);
    labelMarkedVisible = label.Visible();
  });
  ASSERT_TRUE(window.Load());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(windowShown);
  EXPECT_TRUE(labelMarkedVisible);
  EXPECT_TRUE(IsShown(window));
}

TEST(Window, ShowsTheIconOfItsImageFileOnly) {
  窗口 withIcon("窗口", {.caption = "a", .width = 100, .height = 100, .icon = Fixture("rgb24.bmp")});
  EXPECT_TRUE(HasOwnIcon(withIcon));
  窗口 notAnImage("窗口", {.caption = "b", .width = 100, .height = 100,
                           .icon = Bytes(std::string("<html></html>"))});
  EXPECT_FALSE(HasOwnIcon(notAnImage));
}

// ---- A form like the program's ---------------------------------------------------

TEST_F(FormTest, EachControlHasItsParentPlaceTextAndVisibility) {
  ASSERT_TRUE(window.Load());
  const struct {
    const char* name;
    Control* control;
    const char* parent;
    Rect place;
    bool visible;
    Text text;
  } rows[] = {
      {"标签1", &标签1, "窗口", {6, 16, 64, 24}, true, "歌曲名字："_gbk},
      {"编辑框1", &编辑框1, "窗口", {68, 16, 122, 24}, true, "我的好兄弟"_gbk},
      {"按钮1", &按钮1, "窗口", {195, 12, 64, 32}, true, "搜索"_gbk},
      {"超级列表框1", &超级列表框1, "窗口", {0, 56, 264, 416}, true, ""},
      {"编辑框7", &编辑框7, "窗口", {281, 9, 272, 47}, true, ""},
      {"编辑框2", &编辑框2, "窗口", {288, 8, 80, 20}, false, ""},
      {"分组框1", &分组框1, "窗口", {273, 57, 295, 415}, true, "歌曲信息"_gbk},
      // Children of the group box are placed relative to it.
      {"标签2", &标签2, "分组框1", {7, 74, 80, 24}, false, "歌曲下载地址："_gbk},
      {"编辑框4", &编辑框4, "分组框1", {7, 98, 232, 45}, false, ""},
      {"按钮2", &按钮2, "分组框1", {241, 95, 48, 48}, false, "下载"_gbk},
      {"图片框1", &图片框1, "分组框1", {30, 161, 240, 240}, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Widget found = Find(window, row.name);
    ASSERT_EQ(found, Widget(*row.control));
    EXPECT_EQ(NameOf(ParentOf(found)), row.parent);
    EXPECT_EQ(PlaceInParent(found), row.place);
    EXPECT_EQ(row.control->Geometry(), row.place);
    EXPECT_EQ(IsShown(found), row.visible);
    EXPECT_EQ(row.control->Visible(), row.visible);
    EXPECT_EQ(ShownText(found), row.text);
  }
  EXPECT_EQ(分组框1.Caption(), "歌曲信息"_gbk);
  EXPECT_EQ(按钮2.Caption(), "下载"_gbk);
  EXPECT_FALSE(编辑框7.Enabled());
  EXPECT_TRUE(编辑框4.Enabled());
}

TEST_F(FormTest, ShowingAndHidingTakesEffectAtOnce) {
  ASSERT_TRUE(window.Load());
  for (Control* c : std::initializer_list<Control*>{&标签2, &编辑框4, &按钮2, &图片框1}) {
    c->SetVisible(true);
    EXPECT_TRUE(IsShown(*c));
    EXPECT_TRUE(c->Visible());
    c->SetVisible(false);
    EXPECT_FALSE(IsShown(*c));
    EXPECT_FALSE(c->Visible());
  }
}

TEST_F(FormTest, TextsAreGivenBackAsWrittenAndShownWithTheirLineBreaks) {
  ASSERT_TRUE(ShowActive(window));
  编辑框1.SetText("a\nb\r\nc"_gbk);
  EXPECT_EQ(编辑框1.GetText(), "a\nb\r\nc"_gbk);
  EXPECT_EQ(ShownText(编辑框1), "abc");
  // A multi-line box breaks lines at CR LF only.
  编辑框7.SetText("一\r\n二\n三\r四"_gbk);
  EXPECT_EQ(编辑框7.GetText(), "一\r\n二\n三\r四"_gbk);
  EXPECT_EQ(ShownText(编辑框7), "一\r\n二三四"_gbk);
  // A hidden box keeps the text and shows it once it is shown.
  编辑框4.SetText("http://x/\r\ny"_gbk);
  EXPECT_EQ(编辑框4.GetText(), "http://x/\r\ny"_gbk);
  编辑框4.SetVisible(true);
  EXPECT_EQ(ShownText(编辑框4), "http://x/\r\ny");
  // Once the user edits a box, it gives what it shows.
  ASSERT_TRUE(Focus(编辑框1));
  PressKey(Key::kEnd);
  TypeText("d");
  EXPECT_EQ(编辑框1.GetText(), "abcd");
  // A label shows one line, as plain text, without its line breaks.
  标签1.SetCaption("歌手：&<b>x</b>\n"_gbk);
  EXPECT_EQ(标签1.Caption(), "歌手：&<b>x</b>\n"_gbk);
  EXPECT_EQ(ShownText(标签1), "歌手：&<b>x</b>"_gbk);
  按钮1.SetCaption("停"_gbk);
  EXPECT_EQ(ShownText(按钮1), "停"_gbk);
  EXPECT_EQ(按钮1.Caption(), "停"_gbk);
}

// A multi-line box counts a line break (CR LF) as one character at the cap.
TEST(EditBox, ALineBreakCountsAsOneCharacterAtTheDisplayCap) {
  窗口 window("窗口", TestWindow());
  EditBox multi(window, "multi", {7, 98, 232, 45}, {.multiLine = true, .readOnly = true});
  ASSERT_TRUE(ShowActive(window));
  const std::string z(kDisplayCap - 2, 'z');
  const struct {
    const char* what;
    Text text;
    Text shown;
  } cases[] = {
      {"a break as the last character", ConcatText(z, "a\r\nbc"), ConcatText(z, "a\r\n")},
      {"a break just past the cap", ConcatText(z, "ab\r\nc"), ConcatText(z, "ab")},
      {"bare breaks count nothing", ConcatText(z, "\n\r\ra\nb\rc"), ConcatText(z, "ab")},
      {"breaks before the cap", ConcatText("\r\n\r\n", z, "abc"), ConcatText("\r\n\r\n", z)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    multi.SetText(c.text);
    EXPECT_TRUE(multi.GetText() == c.text);
    const Text shown = ShownText(multi);
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_TRUE(shown == c.shown);
  }
}

TEST(Controls, ShowAtMostTheDisplayCapOfATextOfMegabytesAndGiveItBackWhole) {
  窗口 window("窗口", TestWindow());
  EditBox multi(window, "multi", {7, 98, 232, 45}, {.multiLine = true, .readOnly = true});
  EditBox single(window, "single", {0, 0, 80, 20}, {});
  Label label(window, "label", {7, 16, 168, 24}, {});
  ListView list(window, "list", {0, 56, 264, 200}, {.columns = {{"a", 160}, {"b", 100}}});
  ASSERT_TRUE(ShowActive(window));
  const int row = list.AppendRow();
  const std::size_t cap = kDisplayCap;
  const struct {
    Text text;
    Text shown;
  } cases[] = {
      {Text(std::string(4 << 20, 'x')), Text(std::string(cap, 'x'))},
      {Text(std::string(cap, 'z')), Text(std::string(cap, 'z'))},
      // The cap counts characters, not bytes.
      {ConcatText(std::string(cap - 1, 'z'), "我的"_gbk), ConcatText(std::string(cap - 1, 'z'), "我"_gbk)},
  };
  for (const auto& c : cases) {
    multi.SetText(c.text);
    single.SetText(c.text);
    label.SetCaption(c.text);
    list.SetCell(row, 0, c.text);
    // Compared as flags: a failure prints no megabytes.
    EXPECT_TRUE(multi.GetText() == c.text);
    EXPECT_TRUE(single.GetText() == c.text);
    EXPECT_TRUE(label.Caption() == c.text);
    EXPECT_TRUE(list.Cell(row, 0) == c.text);
    EXPECT_EQ(ShownText(multi).size(), c.shown.size());
    EXPECT_TRUE(ShownText(multi) == c.shown);
    EXPECT_TRUE(ShownText(single) == c.shown);
    EXPECT_TRUE(ShownText(label) == c.shown);
    EXPECT_EQ(ShownCell(list, row, 0).size(), c.shown.size());
    EXPECT_TRUE(ShownCell(list, row, 0) == c.shown);
  }
}

// ---- Buttons and the keyboard -------------------------------------------------------

TEST(Button, IsPressedWithTheMouseSpaceOrEnterAndIsNoDefaultButton) {
  窗口 window("窗口", TestWindow());
  EditBox edit(window, "编辑框1", {68, 16, 122, 24}, {});
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk});
  int presses = 0;
  button.OnClicked([&] { ++presses; });
  ASSERT_TRUE(ShowActive(window));

  ASSERT_TRUE(Click(button));
  EXPECT_EQ(presses, 1);
  ASSERT_TRUE(Focus(button));
  PressKey(Key::kSpace);
  PressKey(Key::kEnter);
  EXPECT_EQ(presses, 3);
  // Enter in the edit box does not press the button: it is no default button.
  ASSERT_TRUE(Focus(edit));
  PressKey(Key::kEnter);
  EXPECT_EQ(presses, 3);
}

// The keyboard in the message loop: Tab moves to the next control, Space
// and Enter press a focused button, Enter in an edit box presses nothing.
int g_presses = 0;
std::string g_focusAfterTab;
int g_pressesAfterEnterInEdit = -1;

int TypeIntoTheForm() {
  窗口 window("窗口", TestWindow());
  EditBox edit(window, "编辑框1", {68, 16, 122, 24}, {});
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk});
  button.OnClicked([] { ++g_presses; });
  if (!ShowActive(window) || !Focus(edit)) return -5;
  // Each step once the loop has taken the input before it.
  RunLater(200, [&] {
    PressKey(Key::kEnter);
    PressKey(Key::kTab);
    RunLater(200, [&] {
      g_focusAfterTab = FocusedName();
      g_pressesAfterEnterInEdit = g_presses;
      PressKey(Key::kEnter);
      RunLater(200, [&] {
        PressKey(Key::kSpace);
        RunLater(200, [&] { AskToClose(window); });
      });
    });
  });
  return RunMessageLoop();
}

TEST(Keyboard, TabMovesOnAndEnterOrSpacePressesTheFocusedButtonOnly) {
  g_presses = 0;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, TypeIntoTheForm, "x"), 0);
  EXPECT_EQ(g_pressesAfterEnterInEdit, 0);
  EXPECT_EQ(g_focusAfterTab, "按钮1");
  EXPECT_EQ(g_presses, 2);
}

// ---- The window's picture --------------------------------------------------------------

TEST(SaveWindowPicture, WritesTheClientAreaAsPng) {
  窗口 window("窗口", TestWindow());
  Label label(window, "标签1", {6, 16, 64, 24}, {.caption = "歌曲名字："_gbk});
  EditBox edit(window, "编辑框1", {68, 16, 122, 24}, {.text = "我的好兄弟"_gbk});
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk});
  ListView list(window, "超级列表框1", {0, 56, 264, 416},
                {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}});
  GroupBox group(window, "分组框1", {273, 57, 295, 415}, {.caption = "歌曲信息"_gbk});
  Label inGroup(group, "标签4", {7, 16, 168, 24}, {.caption = "歌曲名"_gbk});
  list.SetCell(list.AppendRow(), 0, "我的好兄弟"_gbk);
  window.OnCreated([] { SetXpLook(1); });
  ASSERT_TRUE(window.Load());
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "qelvaro-gui-test.png";
  ASSERT_TRUE(SaveWindowPicture(window, path.string().c_str()));
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof head));
  in.close();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
  // The size in the header: 569 x 478.
  EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 569);
  EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 478);
  if (const char* keep = std::getenv("QELVARO_KEEP_PICTURE")) {
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(path);
  EXPECT_FALSE(SaveWindowPicture(window, ""));
  SetXpLook(0);
}

}  // namespace
}  // namespace qelvaro::gui
