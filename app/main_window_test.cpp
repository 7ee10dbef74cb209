// The program's window as it is created, read back from the platform's own
// widgets or windows (the GUI test driver, and testing/program/form_look.h
// for the platform's classes and settings): every control's kind,
// parent, place, size, text, visibility and settings, the window's frame,
// icon and place on the screen, the list's columns, the font and the look.
// One table of the form; where the platforms' widgets say it differently,
// the table holds each platform's answer.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/service_hosts.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "platform/inet/inet.h"
#include "testing/program/form_look.h"
#include "testing/program/service_environment.h"
#include "text/gbk_literal.h"

namespace qelvaro {
namespace {

namespace driver = gui::testing;
using gui::Rect;
using testing::CurrentPlatform;
using testing::Platform;
using Look = std::set<std::string>;

bool OnWin32() { return CurrentPlatform() == Platform::kWin32; }

// The classes each platform offers for the form's controls; the picture
// and browser boxes are of the run time's own, none of these.
const std::vector<std::string>& StandardClasses() {
  static const std::vector<std::string> qt = {"QLabel",      "QLineEdit", "QPlainTextEdit",
                                              "QPushButton", "QTreeView", "QGroupBox"};
  static const std::vector<std::string> win32 = {"Static", "Edit", "Button", "SysListView32"};
  return OnWin32() ? win32 : qt;
}

// The window as it is created. The maker's site is out of reach here, so
// the notice box keeps its empty initial text (the notice itself is
// notice_test.cpp's matter).
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RouteHost(kMakerHost, "127.0.0.1", 9);
    ASSERT_TRUE(window.Load());
  }
  void TearDown() override {
    gui::SetXpLook(0);
    platform::RouteHost(kMakerHost, "127.0.0.1",
                        static_cast<std::uint16_t>(TestService().service().port()));
  }
  MainWindow window;
};

// The form: one row per control. `kind` is the class of its widget on Qt and
// of its window on Win32 ("" for a class of the run time's own). `look` is
// what both platforms show of its settings, `qtLook` and `win32Look` what
// only one of them can say (testing/program/form_look.h has the words).
struct Row {
  const char* name;
  const gui::Control* control;
  struct {
    const char* qt;
    const char* win32;
  } kind;
  const char* parent;
  Rect place;
  bool visible;
  Text text;
  Look look;
  Look qtLook = {};
  Look win32Look = {};
};

std::vector<Row> Form(const MainWindow& w) {
  const Look label = {"vertically centred", "left-aligned", "the program's font"};
  const Look line = {"tab stop", "sunken border", "scrolls sideways", "no length limit",
                     "the program's font"};
  const Look button = {"tab stop", "push button", "the program's font"};
  return {
      {"标签1", &w.标签1, {"QLabel", "Static"}, "窗口", {6, 16, 64, 24}, true, "歌曲名字："_gbk, label},
      {"编辑框1", &w.编辑框1, {"QLineEdit", "Edit"}, "窗口", {68, 16, 122, 24}, true, "我的好兄弟"_gbk,
       line},
      {"按钮1", &w.按钮1, {"QPushButton", "Button"}, "窗口", {195, 12, 64, 32}, true, "搜索"_gbk, button},
      {"超级列表框1", &w.超级列表框1, {"QTreeView", "SysListView32"}, "窗口", {0, 56, 264, 416}, true,
       Text(),
       {"tab stop", "single selection", "sunken border", "black on white", "columns at the left",
        "the program's font"},
       {}, {"report view"}},
      // The notice: several lines broken at the width, no border, no scroll
      // bars, disabled.
      {"编辑框7", &w.编辑框7, {"QPlainTextEdit", "Edit"}, "窗口", {281, 9, 272, 47}, true, Text(),
       {"tab stop", "disabled", "multi-line", "wraps at its width", "no length limit",
        "the program's font"},
       {"window-coloured background", "selectable by mouse"}},
      // Hidden; its window on Win32 is a tab stop, its widget on Qt takes
      // no focus.
      {"超文本浏览框1", &w.超文本浏览框1, {"", ""}, "窗口", {362, 8, 144, 48}, false, Text(), {}, {},
       {"tab stop"}},
      {"编辑框2", &w.编辑框2, {"QLineEdit", "Edit"}, "窗口", {288, 8, 80, 20}, false, Text(), line},
      {"编辑框3", &w.编辑框3, {"QLineEdit", "Edit"}, "窗口", {376, 8, 80, 20}, false, Text(), line},
      {"编辑框5", &w.编辑框5, {"QLineEdit", "Edit"}, "窗口", {288, 32, 80, 20}, false, Text(), line},
      {"编辑框6", &w.编辑框6, {"QLineEdit", "Edit"}, "窗口", {376, 32, 80, 20}, false, Text(), line},
      {"分组框1", &w.分组框1, {"QGroupBox", "Button"}, "窗口", {273, 57, 295, 415}, true, "歌曲信息"_gbk,
       {"group box", "the program's font"}},
      {"标签4", &w.标签4, {"QLabel", "Static"}, "分组框1", {7, 16, 168, 24}, true, "歌曲名"_gbk, label},
      {"标签5", &w.标签5, {"QLabel", "Static"}, "分组框1", {7, 35, 168, 24}, true, "歌手"_gbk, label},
      {"标签3", &w.标签3, {"QLabel", "Static"}, "分组框1", {7, 53, 168, 24}, true, "歌曲大小"_gbk, label},
      {"标签2", &w.标签2, {"QLabel", "Static"}, "分组框1", {7, 74, 80, 24}, false, "歌曲下载地址："_gbk,
       label},
      // The address: several lines, sunken border, no scroll bars, read-only.
      {"编辑框4", &w.编辑框4, {"QPlainTextEdit", "Edit"}, "分组框1", {7, 98, 232, 45}, false, Text(),
       {"tab stop", "multi-line", "read-only", "sunken border", "wraps at its width",
        "no length limit", "the program's font"},
       {"white background", "selectable by mouse"}},
      {"按钮2", &w.按钮2, {"QPushButton", "Button"}, "分组框1", {241, 95, 48, 48}, false, "下载"_gbk,
       button},
      {"图片框1", &w.图片框1, {"", ""}, "分组框1", {30, 161, 240, 240}, false, Text(), {}},
  };
}

TEST_F(MainWindowTest, EveryControlHasItsKindParentPlaceSizeTextAndVisibility) {
  const std::vector<Row> rows = Form(window);
  // The window's children and the group box's, and nothing else, are the
  // form's controls (the browser box's own inner widgets aside).
  std::vector<std::string> children = testing::ChildNames(window.窗口);
  for (const std::string& name : testing::ChildNames(window.分组框1)) children.push_back(name);
  std::vector<std::string> names;
  for (const Row& row : rows) names.emplace_back(row.name);
  std::sort(children.begin(), children.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(children, names);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const driver::Widget widget = driver::Find(window.窗口, row.name);
    EXPECT_EQ(widget, driver::Widget(*row.control));
    EXPECT_EQ(driver::NameOf(widget), row.name);
    const char* kind = OnWin32() ? row.kind.win32 : row.kind.qt;
    const std::string native = testing::NativeClass(*row.control);
    if (*kind != '\0') {
      EXPECT_EQ(native, kind);
    } else {
      for (const std::string& standard : StandardClasses()) EXPECT_NE(native, standard);
    }
    EXPECT_EQ(driver::NameOf(driver::ParentOf(widget)), row.parent);
    EXPECT_EQ(driver::PlaceInParent(widget), row.place);
    EXPECT_EQ(row.control->Geometry(), row.place);
    EXPECT_EQ(row.control->Visible(), row.visible);
    EXPECT_EQ(driver::IsShown(widget), row.visible);
    EXPECT_EQ(driver::ShownText(widget), row.text);
  }
}

TEST_F(MainWindowTest, EveryControlHasTheSettingsTheFormAsksFor) {
  for (const Row& row : Form(window)) {
    SCOPED_TRACE(row.name);
    Look expected = row.look;
    const Look& own = OnWin32() ? row.win32Look : row.qtLook;
    expected.insert(own.begin(), own.end());
    EXPECT_EQ(testing::LookOf(*row.control), expected);
  }
}

TEST_F(MainWindowTest, TheWindowIsFixedCentredWithItsCaptionCloseBoxAndIcon) {
  EXPECT_EQ(window.窗口.Caption(), "Qelvaro");
  EXPECT_EQ(driver::ShownText(window.窗口), "Qelvaro");
  EXPECT_TRUE(driver::IsShown(window.窗口));
  EXPECT_EQ(driver::PlaceInParent(window.窗口), (Rect{0, 0, 569, 478}));
  EXPECT_TRUE(driver::HasOwnIcon(window.窗口));
  // Qt compares the icon shown with the program's PNG; Win32 has it in both
  // of its sizes and draws the background in the button face colour.
  const Look qt = {"close box", "icon", "the program's icon"};
  const Look win32 = {"caption", "close box", "icon", "button-face background",
                      "outer size as the style asks"};
  EXPECT_EQ(testing::LookOf(window.窗口), OnWin32() ? win32 : qt);

  // Centred on the screen, with its frame.
  const Rect outer = driver::FrameOnScreen(window.窗口);
  const Rect screen = driver::WorkArea();
  EXPECT_GT(outer.height, 478);
  EXPECT_GT(outer.width, 568);
  EXPECT_LE(std::abs((2 * outer.x + outer.width) - (2 * screen.x + screen.width)), 2);
  EXPECT_LE(std::abs((2 * outer.y + outer.height) - (2 * screen.y + screen.height)), 2);
}

TEST_F(MainWindowTest, AtStartTheListIsEmptyAndTheBoxesHoldTheirTexts) {
  EXPECT_EQ(window.超级列表框1.RowCount(), 0);
  EXPECT_EQ(testing::NativeRowCount(window.超级列表框1), 0);
  EXPECT_EQ(window.超级列表框1.CurrentSelection(), -1);
  EXPECT_EQ(driver::ShownHeader(window.超级列表框1, 0), "歌曲名称"_gbk);
  EXPECT_EQ(driver::ShownHeader(window.超级列表框1, 1), "歌曲ID"_gbk);
  EXPECT_EQ(testing::NativeColumnCount(window.超级列表框1), 2);
  EXPECT_EQ(driver::ShownColumnWidth(window.超级列表框1, 0), 160);
  EXPECT_EQ(driver::ShownColumnWidth(window.超级列表框1, 1), 100);

  EXPECT_EQ(window.编辑框1.GetText(), "我的好兄弟"_gbk);
  EXPECT_EQ(window.标签4.Caption(), "歌曲名"_gbk);
  EXPECT_EQ(window.标签5.Caption(), "歌手"_gbk);
  EXPECT_EQ(window.标签3.Caption(), "歌曲大小"_gbk);
  for (const gui::EditBox* box : {&window.编辑框7, &window.编辑框2, &window.编辑框3, &window.编辑框4,
                                  &window.编辑框5, &window.编辑框6}) {
    EXPECT_EQ(box->GetText(), Text());
  }
  EXPECT_FALSE(window.图片框1.HasPicture());
}

TEST_F(MainWindowTest, TheBrowserBoxHasItsSettingsAndTheMakersSite) {
  EXPECT_FALSE(window.超文本浏览框1.Offline());
  EXPECT_TRUE(window.超文本浏览框1.Silent());
  EXPECT_EQ(window.超文本浏览框1.GetFontSize(), gui::HtmlViewer::FontSize::kMedium);
  EXPECT_EQ(window.超文本浏览框1.Address(), kBrowserStartAddress);
  EXPECT_EQ(std::string_view(kBrowserStartAddress), "http://" + std::string(kMakerHost) + "/");
  EXPECT_EQ(std::string_view(NoticeAddress),
            "http://" + std::string(kMakerHost) + "/tool/notice.txt");
}

TEST_F(MainWindowTest, TheCaptionsFitTheirControlsInTheProgramsFont) {
  EXPECT_LE(testing::TextWidth(window.标签1, "歌曲名字："), 64);
  EXPECT_LE(testing::TextWidth(window.编辑框1, "我的好兄弟"), 122 - 6);
}

TEST_F(MainWindowTest, ShowNoticeSwitchesTheXpLookOnInTheBlueScheme) {
  EXPECT_EQ(gui::XpLookScheme(), 1);
  // The edit box's frame in the blue scheme's colour, at its right edge (标签1
  // overlaps its left edge by two pixels).
  const Rect place = window.编辑框1.Geometry();
  EXPECT_EQ(driver::PixelAt(window.编辑框1, place.width - 1, place.height / 2),
            (driver::Colour{123, 158, 189}));
}

}  // namespace
}  // namespace qelvaro
