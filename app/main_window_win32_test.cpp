// The program's window on Win32, checked through the platform's own calls:
// every control's window class, parent, rectangle, text, style bits and
// visibility as the form gives them, the window's frame, font and icon, and
// the message boxes the handlers show. Real windows, under Wine on a virtual
// display.

// Before any header that brings <windows.h>, which defines some of their
// names as macros.
#include "platform/codepage/codepage.h"
#include "platform/inet/inet.h"

#include "app/main_window.h"

#include <gtest/gtest.h>

#include <windows.h>
// After <windows.h>, which it stands on.
#include <commctrl.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/service_hosts.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "regex/regex_object.h"
#include "testing/program/service_environment.h"
#include "text/gbk_literal.h"

namespace qelvaro {
namespace {

using gui::NativeWindow;
using gui::Rect;

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(),
                                                      static_cast<int>(text.size()))));
  return text;
}

// The rectangle of a child window in its parent's client area.
Rect PlaceOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
DWORD ExStyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)); }

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The message boxes shown, as MessageBoxW would have been asked for them;
// each is answered with OK at once.
std::vector<gui::MessageBoxRequest> g_boxes;
int RecordBox(const gui::MessageBoxRequest& request) {
  g_boxes.push_back(request);
  return IDOK;
}

// The window as it is created. The maker's site is out of reach here, so
// the notice box keeps its empty initial text (the notice itself is the
// notice's tests' matter).
class MainWindowWin32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CreateSharedRegex(); }
  static void TearDownTestSuite() { DestroySharedRegex(); }
  void SetUp() override {
    g_boxes.clear();
    previous_ = gui::SetMessageBoxRunner(RecordBox);
    platform::RouteHost(kMakerHost, "127.0.0.1", 9);
    ASSERT_TRUE(window.Load());
    top = NativeWindow(window.窗口);
    ASSERT_NE(top, nullptr);
    Pump();
  }
  void TearDown() override {
    gui::SetXpLook(0);
    gui::SetMessageBoxRunner(previous_);
    platform::RouteHost(kMakerHost, "127.0.0.1",
                        static_cast<std::uint16_t>(TestService().service().port()));
  }
  MainWindow window;
  HWND top = nullptr;
  gui::MessageBoxRunner previous_ = nullptr;
};

TEST_F(MainWindowWin32Test, EveryControlHasItsClassParentPlaceSizeTextAndVisibility) {
  // Classes of the run time's own (the picture box, the browser box) are
  // named "" here and checked not to be a standard class.
  struct Row {
    const char* name;
    const gui::Control* control;
    const wchar_t* windowClass;
    const char* parent;
    Rect place;
    bool visible;
    const wchar_t* text;
  } rows[] = {
      {"标签1", &window.标签1, L"Static", "窗口", {6, 16, 64, 24}, true, L"歌曲名字："},
      {"编辑框1", &window.编辑框1, L"Edit", "窗口", {68, 16, 122, 24}, true, L"我的好兄弟"},
      {"按钮1", &window.按钮1, L"Button", "窗口", {195, 12, 64, 32}, true, L"搜索"},
      {"超级列表框1", &window.超级列表框1, L"SysListView32", "窗口", {0, 56, 264, 416}, true, L""},
      {"编辑框7", &window.编辑框7, L"Edit", "窗口", {281, 9, 272, 47}, true, L""},
      {"超文本浏览框1", &window.超文本浏览框1, L"", "窗口", {362, 8, 144, 48}, false, nullptr},
      {"编辑框2", &window.编辑框2, L"Edit", "窗口", {288, 8, 80, 20}, false, L""},
      {"编辑框3", &window.编辑框3, L"Edit", "窗口", {376, 8, 80, 20}, false, L""},
      {"编辑框5", &window.编辑框5, L"Edit", "窗口", {288, 32, 80, 20}, false, L""},
      {"编辑框6", &window.编辑框6, L"Edit", "窗口", {376, 32, 80, 20}, false, L""},
      {"分组框1", &window.分组框1, L"Button", "窗口", {273, 57, 295, 415}, true, L"歌曲信息"},
      {"标签4", &window.标签4, L"Static", "分组框1", {7, 16, 168, 24}, true, L"歌曲名"},
      {"标签5", &window.标签5, L"Static", "分组框1", {7, 35, 168, 24}, true, L"歌手"},
      {"标签3", &window.标签3, L"Static", "分组框1", {7, 53, 168, 24}, true, L"歌曲大小"},
      {"标签2", &window.标签2, L"Static", "分组框1", {7, 74, 80, 24}, false, L"歌曲下载地址："},
      {"编辑框4", &window.编辑框4, L"Edit", "分组框1", {7, 98, 232, 45}, false, L""},
      {"按钮2", &window.按钮2, L"Button", "分组框1", {241, 95, 48, 48}, false, L"下载"},
      {"图片框1", &window.图片框1, L"", "分组框1", {30, 161, 240, 240}, false, L""},
  };
  // The window's children and the group box's, and nothing else, are the
  // form's controls (the browser box's own inner windows aside).
  std::size_t children = 0;
  for (HWND parent : {top, NativeWindow(window.分组框1)}) {
    for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      ++children;
    }
  }
  EXPECT_EQ(children, std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HWND hwnd = gui::FindControl(top, row.name);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(hwnd, NativeWindow(*row.control));
    EXPECT_EQ(gui::ControlName(hwnd), row.name);
    if (*row.windowClass != L'\0') {
      EXPECT_EQ(_wcsicmp(ClassOf(hwnd).c_str(), row.windowClass), 0);
    } else {
      for (const wchar_t* standard : {L"Static", L"Edit", L"Button", L"SysListView32"}) {
        EXPECT_NE(_wcsicmp(ClassOf(hwnd).c_str(), standard), 0);
      }
    }
    EXPECT_EQ(GetParent(hwnd), gui::FindControl(top, row.parent));
    EXPECT_EQ(PlaceOf(hwnd), row.place);
    EXPECT_EQ(row.control->Geometry(), row.place);
    EXPECT_EQ((StyleOf(hwnd) & WS_VISIBLE) != 0, row.visible);
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, row.visible);
    EXPECT_EQ(row.control->Visible(), row.visible);
    if (row.text != nullptr) {
      EXPECT_EQ(TextOf(hwnd), row.text);
    }
    // Every control with text has the default GUI font, none a font of its
    // own (the picture and browser boxes show no text of theirs).
    if (*row.windowClass != L'\0') {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)),
                static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    }
  }
}

TEST_F(MainWindowWin32Test, EachKindHasTheStyleBitsTheFormAsksFor) {
  struct Row {
    const char* name;
    DWORD with;      // style bits that must be set
    DWORD without;   // style bits that must be clear
    DWORD exWith;    // extended style bits that must be set
    DWORD exWithout;
  };
  constexpr DWORD kEditNever = ES_PASSWORD | ES_NOHIDESEL | ES_CENTER | ES_RIGHT | ES_UPPERCASE |
                               ES_LOWERCASE | ES_NUMBER | ES_WANTRETURN;
  constexpr DWORD kLine = WS_TABSTOP | ES_AUTOHSCROLL;
  constexpr DWORD kLineNever = kEditNever | ES_MULTILINE | ES_READONLY | WS_DISABLED;
  constexpr DWORD kStaticType = SS_TYPEMASK;
  // BS_PUSHBUTTON is 0: any other type bit makes another kind of button.
  constexpr DWORD kNotPush = BS_TYPEMASK | WS_DISABLED;
  const Row rows[] = {
      // Single-line boxes: sunken border, white, scrolling as text is typed.
      {"编辑框1", kLine, kLineNever, WS_EX_CLIENTEDGE, 0},
      {"编辑框2", kLine, kLineNever, WS_EX_CLIENTEDGE, 0},
      {"编辑框3", kLine, kLineNever, WS_EX_CLIENTEDGE, 0},
      {"编辑框5", kLine, kLineNever, WS_EX_CLIENTEDGE, 0},
      {"编辑框6", kLine, kLineNever, WS_EX_CLIENTEDGE, 0},
      // The notice: several lines broken at the width, no border, no scroll
      // bars, disabled.
      {"编辑框7", ES_MULTILINE | WS_DISABLED,
       kEditNever | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL | WS_BORDER | ES_READONLY,
       0, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
      // The address: several lines, sunken border, no scroll bars, read-only.
      {"编辑框4", ES_MULTILINE | ES_READONLY | WS_TABSTOP,
       kEditNever | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL | WS_DISABLED, WS_EX_CLIENTEDGE, 0},
      // Ordinary push buttons, neither the default one.
      {"按钮1", WS_TABSTOP, kNotPush, 0, 0},
      {"按钮2", WS_TABSTOP, kNotPush, 0, 0},
      // Labels: one line, vertically centred, no border, not tab stops.
      {"标签1", SS_CENTERIMAGE, WS_TABSTOP | WS_BORDER | SS_SUNKEN, 0, WS_EX_CLIENTEDGE},
      {"标签2", SS_CENTERIMAGE, WS_TABSTOP | WS_BORDER | SS_SUNKEN, 0, WS_EX_CLIENTEDGE},
      {"标签3", SS_CENTERIMAGE, WS_TABSTOP | WS_BORDER | SS_SUNKEN, 0, WS_EX_CLIENTEDGE},
      {"标签4", SS_CENTERIMAGE, WS_TABSTOP | WS_BORDER | SS_SUNKEN, 0, WS_EX_CLIENTEDGE},
      {"标签5", SS_CENTERIMAGE, WS_TABSTOP | WS_BORDER | SS_SUNKEN, 0, WS_EX_CLIENTEDGE},
      // The group box: not a tab stop.
      {"分组框1", BS_GROUPBOX, WS_TABSTOP, 0, 0},
      // The list: report view, single selection, headers that can be
      // clicked, nothing sorted or edited, the selection hidden without the
      // focus, a sunken border.
      {"超级列表框1", LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP,
       LVS_SHOWSELALWAYS | LVS_SORTASCENDING | LVS_SORTDESCENDING | LVS_EDITLABELS |
           LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_OWNERDRAWFIXED,
       WS_EX_CLIENTEDGE, 0},
      // The picture box: no border, not a tab stop.
      {"图片框1", 0, WS_TABSTOP | WS_BORDER, 0, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
      // The browser box: a tab stop.
      {"超文本浏览框1", WS_TABSTOP, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HWND hwnd = gui::FindControl(top, row.name);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(StyleOf(hwnd) & row.with, row.with) << std::hex << StyleOf(hwnd);
    EXPECT_EQ(StyleOf(hwnd) & row.without, 0u) << std::hex << StyleOf(hwnd);
    EXPECT_EQ(ExStyleOf(hwnd) & row.exWith, row.exWith) << std::hex << ExStyleOf(hwnd);
    EXPECT_EQ(ExStyleOf(hwnd) & row.exWithout, 0u) << std::hex << ExStyleOf(hwnd);
    if (ClassOf(hwnd) == L"Static") {
      // Left-aligned text on one line.
      const DWORD type = StyleOf(hwnd) & kStaticType;
      EXPECT_TRUE(type == SS_LEFT || type == SS_LEFTNOWORDWRAP) << type;
    }
    if (ClassOf(hwnd) == L"Edit") {
      EXPECT_EQ(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0), 0);
    }
  }
  // The list's extended settings: first-column highlight only, no grid
  // lines, no check boxes, no hot tracking.
  const HWND list = NativeWindow(window.超级列表框1);
  const auto listEx = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  EXPECT_EQ(listEx & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                      LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE),
            0u)
      << std::hex << listEx;
}

TEST_F(MainWindowWin32Test, TheListHasItsTwoColumnsAndNoRows) {
  const HWND list = NativeWindow(window.超级列表框1);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(window.超级列表框1.CurrentSelection(), -1);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  const struct {
    const wchar_t* text;
    int width;
  } columns[] = {{L"歌曲名称", 160}, {L"歌曲ID", 100}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    column.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(text, columns[i].text);
    EXPECT_EQ(column.cx, columns[i].width);
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  }
  // Black text on white: the system's window colours (CLR_DEFAULT), which
  // are those.
  const auto text = static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0));
  const auto back = static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0));
  EXPECT_EQ(text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text, RGB(0, 0, 0));
  EXPECT_EQ(back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : back, RGB(255, 255, 255));
}

TEST_F(MainWindowWin32Test, TheWindowIsFixedCentredWithItsCaptionCloseBoxAndIcons) {
  EXPECT_EQ(TextOf(top), L"Qelvaro");
  EXPECT_EQ(window.窗口.Caption(), "Qelvaro");
  const DWORD style = StyleOf(top);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << std::hex << style;
  EXPECT_EQ(ExStyleOf(top) & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(IsWindowVisible(top));

  RECT client;
  GetClientRect(top, &client);
  EXPECT_EQ(client.right, 569);
  EXPECT_EQ(client.bottom, 478);
  // The outer size is the client area with the fixed frame and title bar.
  RECT outer;
  GetWindowRect(top, &outer);
  RECT expected = {0, 0, 569, 478};
  AdjustWindowRectEx(&expected, style, FALSE, ExStyleOf(top));
  EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
  EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
  // Centred on the screen.
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_LE(std::abs((outer.left + outer.right) / 2 - screenWidth / 2), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - screenHeight / 2), 1);

  // The background is the button face; the program's icon in both sizes.
  EXPECT_EQ(reinterpret_cast<HBRUSH>(GetClassLongPtrW(top, GCLP_HBRBACKGROUND)),
            reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  EXPECT_NE(SendMessageW(top, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(top, WM_GETICON, ICON_SMALL, 0), 0);

}

TEST_F(MainWindowWin32Test, AtStartTheBoxesHoldTheirTextsAndNoPicture) {
  EXPECT_EQ(window.编辑框1.GetText(), "我的好兄弟"_gbk);
  EXPECT_EQ(window.标签4.Caption(), "歌曲名"_gbk);
  EXPECT_EQ(window.标签5.Caption(), "歌手"_gbk);
  EXPECT_EQ(window.标签3.Caption(), "歌曲大小"_gbk);
  for (const gui::EditBox* box : {&window.编辑框7, &window.编辑框2, &window.编辑框3, &window.编辑框4,
                                  &window.编辑框5, &window.编辑框6}) {
    EXPECT_EQ(box->GetText(), Text());
  }
  EXPECT_FALSE(window.图片框1.HasPicture());
  // No length limit beyond the system's own.
  EXPECT_GE(SendMessageW(NativeWindow(window.编辑框1), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(MainWindowWin32Test, TheBrowserBoxHasItsSettingsAndTheMakersSite) {
  EXPECT_FALSE(window.超文本浏览框1.Offline());
  EXPECT_TRUE(window.超文本浏览框1.Silent());
  EXPECT_EQ(window.超文本浏览框1.GetFontSize(), gui::HtmlViewer::FontSize::kMedium);
  EXPECT_EQ(window.超文本浏览框1.Address(), kBrowserStartAddress);
}

TEST_F(MainWindowWin32Test, ShowNoticeSwitchesTheXpLookOnInTheBlueScheme) {
  EXPECT_EQ(gui::XpLookScheme(), 1);
}

TEST_F(MainWindowWin32Test, DownloadWithoutAnAddressShowsATaskModalBoxWithoutOwnerOrIcon) {
  // 按钮2 is hidden until a song is shown; the handler is what it runs.
  window.按钮2.SetVisible(true);
  SendMessageW(NativeWindow(window.按钮2), BM_CLICK, 0, 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  const gui::MessageBoxRequest& box = g_boxes[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.title, L"提示");
  EXPECT_EQ(box.text, L"你没选择歌曲，无法下载，请先在列表选择歌曲。");
  EXPECT_EQ(box.flags & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.flags & MB_ICONMASK, 0u);
  EXPECT_EQ(box.flags & MB_MODEMASK, static_cast<UINT>(MB_TASKMODAL));
}

}  // namespace
}  // namespace qelvaro
