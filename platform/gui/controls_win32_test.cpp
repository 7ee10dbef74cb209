// How the Win32 windows are set up to meet the controls' contract (the
// shared suite checks the contract itself on both platforms): window
// classes and styles, the GUI font, tab stops, the list's columns, the
// window's class icon. Windows only; controls_qt_test.cpp is Linux's answer.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <initializer_list>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/test_form.h"
#include "platform/gui/testing/driver.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

using testing::TestWindow;

LONG Style(HWND hwnd) { return GetWindowLongW(hwnd, GWL_STYLE); }
LONG ExStyle(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

TEST(Win32Window, IsAFixedWindowWithSystemMenuAndCloseBoxOnButtonFace) {
  窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478});
  HWND w = NativeWindow(window);
  ASSERT_NE(w, nullptr);
  const LONG style = Style(w);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(ExStyle(w) & WS_EX_TOPMOST);
  EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // Without an icon of its own it shows the class's default one.
  EXPECT_NE(GetClassLongPtrW(w, GCLP_HICON), 0);
  // An image file's icon in both sizes.
  窗口 withIcon("窗口", {.caption = "a", .width = 100, .height = 100,
                         .icon = testing::ReadFile(QELVARO_PICTURE_TESTDATA "/rgb24.bmp")});
  EXPECT_NE(SendMessageW(NativeWindow(withIcon), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(NativeWindow(withIcon), WM_GETICON, ICON_SMALL, 0), 0);
}

// The shared form, checked control by control through Win32's own calls.
class Win32FormTest : public testing::FormTest {};

TEST_F(Win32FormTest, EachControlHasItsClassTheGuiFontAndItsTabStop) {
  ASSERT_TRUE(window.Load());
  const HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const struct {
    Control* control;
    const wchar_t* windowClass;
    bool tabStop;
  } rows[] = {
      {&标签1, L"Static", false},        {&编辑框1, L"Edit", true},
      {&按钮1, L"Button", true},         {&超级列表框1, L"SysListView32", true},
      {&编辑框7, L"Edit", true},         {&分组框1, L"Button", false},
      {&标签2, L"Static", false},        {&编辑框4, L"Edit", true},
      {&按钮2, L"Button", true},         {&图片框1, L"QelvaroPanel", false},
  };
  for (const auto& row : rows) {
    HWND h = NativeWindow(*row.control);
    SCOPED_TRACE(ControlName(h));
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_EQ(lstrcmpiW(cls, row.windowClass), 0) << cls;
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), gui);
    // Tab stops: edit boxes, buttons and the list; not labels, the group box
    // or the picture box (a disabled box is passed over by its state).
    EXPECT_EQ((Style(h) & WS_TABSTOP) != 0, row.tabStop);
  }
  // Children of the group box are placed relative to it.
  POINT origin{0, 0};
  MapWindowPoints(NativeWindow(标签2), NativeWindow(window), &origin, 1);
  EXPECT_EQ(origin.x, 280);
  EXPECT_EQ(origin.y, 131);
}

TEST_F(Win32FormTest, StyleBitsFollowTheSettings) {
  HWND search = NativeWindow(编辑框1);
  EXPECT_TRUE(ExStyle(search) & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(Style(search) & ES_AUTOHSCROLL);
  EXPECT_FALSE(Style(search) & (ES_MULTILINE | ES_READONLY | WS_DISABLED | ES_NOHIDESEL | ES_PASSWORD));

  HWND notice = NativeWindow(编辑框7);
  EXPECT_FALSE(ExStyle(notice) & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(Style(notice) & ES_MULTILINE);
  EXPECT_TRUE(Style(notice) & WS_DISABLED);
  EXPECT_FALSE(Style(notice) & (ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL));

  HWND address = NativeWindow(编辑框4);
  EXPECT_TRUE(ExStyle(address) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(Style(address) & (ES_MULTILINE | ES_READONLY), ES_MULTILINE | ES_READONLY);
  EXPECT_FALSE(Style(address) & (WS_DISABLED | WS_VSCROLL));

  for (Control* b : std::initializer_list<Control*>{&按钮1, &按钮2}) {
    // A plain push button: neither is the default button.
    EXPECT_EQ(Style(NativeWindow(*b)) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  EXPECT_EQ(Style(NativeWindow(分组框1)) & BS_TYPEMASK, BS_GROUPBOX);
  const LONG label = Style(NativeWindow(标签1));
  EXPECT_EQ(label & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_TRUE(label & SS_CENTERIMAGE);
  EXPECT_TRUE(label & SS_NOPREFIX);
  EXPECT_FALSE(ExStyle(NativeWindow(标签1)) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));

  HWND list = NativeWindow(超级列表框1);
  EXPECT_EQ(Style(list) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(Style(list) & LVS_SINGLESEL);
  EXPECT_TRUE(Style(list) & LVS_OWNERDATA);  // a view over the list's own cells
  EXPECT_FALSE(Style(list) & (LVS_SHOWSELALWAYS | LVS_SORTASCENDING | LVS_SORTDESCENDING |
                              LVS_EDITLABELS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER));
  EXPECT_TRUE(ExStyle(list) & WS_EX_CLIENTEDGE);
  const LRESULT extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_FALSE(extended & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                           LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE));
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT;
  ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
}

}  // namespace
}  // namespace qelvaro::gui
