// The GUI run time over Win32, checked through the platform's own calls:
// window styles, rectangles, texts, real mouse and keyboard input, message
// boxes, the busy state and the XP look's pixels.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/picture/picture.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

// Settings for most tests: a 569 by 478 window with the caption "test". The save-picture test
// reads the same 569 and 478 back from the PNG header, so the width and height give the client
// area.
窗口::Settings TestWindow() { return {.caption = "test", .width = 569, .height = 478}; }

// Dispatches what the queue holds, for about the given time.
void Pump(int ms = 150) {
  // The deadline is taken once. The do-while makes at least one full pass even for a short time,
  // so input already queued is dispatched before the loop can end.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG m;
    // The null window filter takes messages for every window of this thread, and thread messages
    // too. TranslateMessage turns key presses into WM_CHAR before dispatch, and edit boxes need
    // that to receive typed characters.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // Input injected with SendInput arrives asynchronously. The short sleep gives the system time
    // to deliver it between drains and keeps the loop from spinning.
    Sleep(5);
  } while (std::chrono::steady_clock::now() < end);
}

// Loads the window and makes it the active one, so that input reaches it.
bool ShowActive(窗口& window) {
  // A failed Load is reported as false before any activation is tried.
  if (!window.Load()) return false;
  HWND w = NativeWindow(window);
  // The system may refuse to bring a window to the foreground. So the result is judged only after
  // pumping, by comparing GetActiveWindow with the window; true means input will reach it.
  SetForegroundWindow(w);
  SetActiveWindow(w);
  Pump();
  return GetActiveWindow() == w;
}

// One mouse event at wherever the cursor is. It has no coordinates and no MOUSEEVENTF_MOVE, so the
// position comes from SetCursorPos in Click.
void SendMouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// A real left click (through the system's input queue) at a point of a
// window's client area.
void Click(HWND hwnd, int x, int y, bool pump = true) {
  // SetCursorPos takes screen coordinates, so the client point is converted first. Passing pump as
  // false leaves the down and up queued, so a caller can queue a second click (a double click) or
  // click inside a handler without dispatching.
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  SetCursorPos(p.x, p.y);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  SendMouse(MOUSEEVENTF_LEFTUP);
  if (pump) Pump();
}

// The press and the release go in one SendInput call, so they enter the input queue together. The
// third argument is the size of one INPUT, not of the array.
void Key(WORD key, bool pump = true) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof input[0]);
  if (pump) Pump();
}

// The window rectangle is in screen coordinates. Mapping its two corners (the RECT read as two
// POINTs) into the parent's client area gives the place the control was created with. The width
// and height come from the corners' difference.
Rect PlaceInParent(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Reads at most 511 characters plus the terminator, so longer texts come back cut. The tests use
// it only for short texts.
std::wstring Shown(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

LONG Style(HWND hwnd) { return GetWindowLongW(hwnd, GWL_STYLE); }
LONG ExStyle(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

// The colour of a pixel as drawn now: of the window including its frame
// (edit boxes draw their border there) or of its client area.
COLORREF PixelAt(HWND hwnd, int x, int y, bool wholeWindow = false) {
  // RDW_UPDATENOW makes pending painting happen now, and GdiFlush empties GDI's batch, so GetPixel
  // sees the latest drawing. With wholeWindow the DC is the window's, and (0, 0) is the outer
  // frame's corner rather than the client area's.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  HDC dc = wholeWindow ? GetWindowDC(hwnd) : GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

// The sum of the three channels, from 0 to 765. It is used only to compare two pixels.
int Lightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

// ---- The window and the form -------------------------------------------------

TEST(Window, IsAFixedWindowWithSystemMenuAndCloseBoxOnlyCentredWhenLoaded) {
  // The window exists as soon as it is constructed, but it is not shown until Load.
  窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478});
  HWND w = NativeWindow(window);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  ASSERT_TRUE(window.Load());
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(Shown(w), L"Qelvaro");
  EXPECT_EQ(window.Caption(), "Qelvaro");
  const LONG style = Style(w);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(ExStyle(w) & WS_EX_TOPMOST);
  // The settings' width and height give the client area, not the outer frame.
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 569);
  EXPECT_EQ(client.bottom, 478);
  // A class background of a system colour index plus one is Win32's way to name that system
  // colour's brush, here the button face.
  EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // Centred on the work area, frame included.
  RECT frame, work;
  // The centres are compared doubled, as left plus right, to stay in integers. For example, on a
  // work area from 0 to 1920, a centred frame has left + right = 1920. The tolerance of 2 allows
  // one pixel of rounding.
  GetWindowRect(w, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 2);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 2);
}

TEST(Window, TheCreatedEventRunsOnceWhileTheWindowIsStillInvisible) {
  窗口 window("窗口", TestWindow());
  Label label(window, "label", {6, 16, 64, 24}, {.caption = "x"});
  int runs = 0;
  // These start opposite to what is expected. If the created handler never ran, the checks below
  // fail instead of passing by default.
  bool windowShown = true;
  bool labelMarkedVisible = false;
  window.OnCreated([&] {
    ++runs;
    windowShown = IsWindowVisible(NativeWindow(window));
    labelMarkedVisible = label.Visible();
  });
  ASSERT_TRUE(window.Load());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(windowShown);
  EXPECT_TRUE(labelMarkedVisible);
}

// A form like the program's, checked control by control.
class FormTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the window first, then each control before the
  // children placed in it. The group box comes before 标签2, 编辑框4, 按钮2 and 图片框1, which take it as
  // their parent.
  窗口 window{"窗口", TestWindow()};
  Label 标签1{window, "标签1", {6, 16, 64, 24}, {.caption = "歌曲名字："_gbk}};
  EditBox 编辑框1{window, "编辑框1", {68, 16, 122, 24}, {.text = "我的好兄弟"_gbk}};
  Button 按钮1{window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk}};
  ListView 超级列表框1{window, "超级列表框1", {0, 56, 264, 416},
                       {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}}};
  EditBox 编辑框7{window, "编辑框7", {281, 9, 272, 47},
                  {.multiLine = true, .border = false, .enabled = false,
                   .buttonFaceBackground = true}};
  EditBox 编辑框2{window, "编辑框2", {288, 8, 80, 20}, {.visible = false}};
  GroupBox 分组框1{window, "分组框1", {273, 57, 295, 415}, {.caption = "歌曲信息"_gbk}};
  // The rectangle of a control inside the group box is relative to the group box, not to the
  // window.
  Label 标签2{分组框1, "标签2", {7, 74, 80, 24}, {.caption = "歌曲下载地址："_gbk, .visible = false}};
  EditBox 编辑框4{分组框1, "编辑框4", {7, 98, 232, 45},
                  {.multiLine = true, .readOnly = true, .visible = false}};
  Button 按钮2{分组框1, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk, .visible = false}};
  PicBox 图片框1{分组框1, "图片框1", {30, 161, 240, 240}, {.visible = false}};
};

// The table gives, for each control, its native class, parent name, place within the parent,
// visibility after Load and shown text. The texts are wide literals, because the native side holds
// UTF-16 while the controls were given GBK literals.
TEST_F(FormTest, EachControlHasItsClassPlaceTextStyleAndVisibility) {
  ASSERT_TRUE(window.Load());
  HWND top = NativeWindow(window);
  const HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  struct Row {
    const char* name;
    Control* control;
    const wchar_t* windowClass;
    const char* parent;
    Rect place;
    bool visible;
    const wchar_t* text;
  } rows[] = {
      {"标签1", &标签1, L"Static", "窗口", {6, 16, 64, 24}, true, L"歌曲名字："},
      {"编辑框1", &编辑框1, L"Edit", "窗口", {68, 16, 122, 24}, true, L"我的好兄弟"},
      {"按钮1", &按钮1, L"Button", "窗口", {195, 12, 64, 32}, true, L"搜索"},
      {"超级列表框1", &超级列表框1, L"SysListView32", "窗口", {0, 56, 264, 416}, true, L""},
      {"编辑框7", &编辑框7, L"Edit", "窗口", {281, 9, 272, 47}, true, L""},
      {"编辑框2", &编辑框2, L"Edit", "窗口", {288, 8, 80, 20}, false, L""},
      {"分组框1", &分组框1, L"Button", "窗口", {273, 57, 295, 415}, true, L"歌曲信息"},
      {"标签2", &标签2, L"Static", "分组框1", {7, 74, 80, 24}, false, L"歌曲下载地址："},
      {"编辑框4", &编辑框4, L"Edit", "分组框1", {7, 98, 232, 45}, false, L""},
      {"按钮2", &按钮2, L"Button", "分组框1", {241, 95, 48, 48}, false, L"下载"},
      {"图片框1", &图片框1, L"QelvaroPanel", "分组框1", {30, 161, 240, 240}, false, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Finding the control by its name from the top window must give the same handle as the
    // control's own NativeWindow.
    HWND h = FindControl(top, row.name);
    ASSERT_EQ(h, NativeWindow(*row.control));
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_EQ(lstrcmpiW(cls, row.windowClass), 0) << cls;
    EXPECT_EQ(ControlName(GetParent(h)), row.parent);
    // The native place and the control's own Geometry must both equal the rectangle the control
    // was created with.
    EXPECT_EQ(PlaceInParent(h), row.place);
    EXPECT_EQ(row.control->Geometry(), row.place);
    // IsWindowVisible returns a BOOL, so comparing with FALSE turns it into a bool for the
    // comparison.
    EXPECT_EQ(IsWindowVisible(h) != FALSE, row.visible);
    EXPECT_EQ(row.control->Visible(), row.visible);
    EXPECT_EQ(Shown(h), row.text);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), gui);
  }
  // Children of the group box are placed relative to it.
  POINT origin{0, 0};
  // 标签2's client origin in window coordinates is the group box's place plus the label's: 273 + 7 =
  // 280 and 57 + 74 = 131.
  MapWindowPoints(NativeWindow(标签2), top, &origin, 1);
  EXPECT_EQ(origin.x, 280);
  EXPECT_EQ(origin.y, 131);

  // Tab stops: edit boxes, buttons and the list; not labels, the group box or
  // the picture box.
  for (Control* c : std::initializer_list<Control*>{&编辑框1, &按钮1, &超级列表框1, &编辑框4, &按钮2}) {
    // Controls that take part in Tab moves.
    EXPECT_TRUE(Style(NativeWindow(*c)) & WS_TABSTOP) << ControlName(NativeWindow(*c));
  }
  // Controls that Tab passes over.
  for (Control* c : std::initializer_list<Control*>{&标签1, &分组框1, &图片框1}) {
    EXPECT_FALSE(Style(NativeWindow(*c)) & WS_TABSTOP) << ControlName(NativeWindow(*c));
  }
}

// There is no Load here: the style bits are already set when the controls are constructed.
TEST_F(FormTest, StyleBitsFollowTheSettings) {
  HWND search = NativeWindow(编辑框1);
  EXPECT_TRUE(ExStyle(search) & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(Style(search) & ES_AUTOHSCROLL);
  EXPECT_FALSE(Style(search) & (ES_MULTILINE | ES_READONLY | WS_DISABLED | ES_NOHIDESEL | ES_PASSWORD));

  HWND notice = NativeWindow(编辑框7);
  EXPECT_FALSE(ExStyle(notice) & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(Style(notice) & ES_MULTILINE);
  EXPECT_TRUE(Style(notice) & WS_DISABLED);
  EXPECT_FALSE(Style(notice) & (ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL));
  // The control's Enabled agrees with the WS_DISABLED bit set above.
  EXPECT_FALSE(编辑框7.Enabled());

  HWND address = NativeWindow(编辑框4);
  EXPECT_TRUE(ExStyle(address) & WS_EX_CLIENTEDGE);
  // Masking both bits and comparing with both checks that the box is multi-line and read-only at
  // once.
  EXPECT_EQ(Style(address) & (ES_MULTILINE | ES_READONLY), ES_MULTILINE | ES_READONLY);
  EXPECT_FALSE(Style(address) & (WS_DISABLED | WS_VSCROLL));
  EXPECT_TRUE(编辑框4.Enabled());

  // Both buttons are checked the same way.
  for (Control* b : std::initializer_list<Control*>{&按钮1, &按钮2}) {
    // A plain push button: neither is the default button.
    EXPECT_EQ(Style(NativeWindow(*b)) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  EXPECT_EQ(Style(NativeWindow(分组框1)) & BS_TYPEMASK, BS_GROUPBOX);
  const LONG label = Style(NativeWindow(标签1));
  // SS_TYPEMASK isolates the static control's type field, which is a value rather than a set of
  // bits.
  EXPECT_EQ(label & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_TRUE(label & SS_CENTERIMAGE);
  EXPECT_TRUE(label & SS_NOPREFIX);
  EXPECT_FALSE(ExStyle(NativeWindow(标签1)) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));

  HWND list = NativeWindow(超级列表框1);
  EXPECT_EQ(Style(list) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(Style(list) & LVS_SINGLESEL);
  EXPECT_FALSE(Style(list) & (LVS_SHOWSELALWAYS | LVS_SORTASCENDING | LVS_SORTDESCENDING |
                              LVS_EDITLABELS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER));
  EXPECT_TRUE(ExStyle(list) & WS_EX_CLIENTEDGE);
  // Extended list view styles are kept by the control itself and read by message. They are not in
  // GWL_EXSTYLE.
  const LRESULT extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_FALSE(extended & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                           LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE));
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  // The column's text is copied into this buffer of 32 characters, given through pszText and
  // cchTextMax.
  wchar_t text[32] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.pszText = text;
  column.cchTextMax = 32;
  // Column 1 is the second column, "歌曲ID". Its width and alignment are read in the same call.
  ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(std::wstring(text), L"歌曲ID");
  EXPECT_EQ(column.cx, 100);
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  // The width of column 0 is read with its own message.
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 160);
}

// Only the four controls that start hidden inside the group box are toggled. Each must change at
// once, both natively and in Visible, without any pumping.
TEST_F(FormTest, ShowingAndHidingTakesEffectAtOnce) {
  ASSERT_TRUE(window.Load());
  for (Control* c : std::initializer_list<Control*>{&标签2, &编辑框4, &按钮2, &图片框1}) {
    HWND h = NativeWindow(*c);
    c->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(c->Visible());
    c->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(c->Visible());
  }
}

TEST_F(FormTest, TextsAreGivenBackAsWrittenAndShownWithTheirLineBreaks) {
  ASSERT_TRUE(window.Load());
  编辑框1.SetText("a\nb\r\nc"_gbk);
  EXPECT_EQ(编辑框1.GetText(), "a\nb\r\nc"_gbk);
  // A single-line box drops every line break from the display, but GetText still gives the written
  // text back.
  EXPECT_EQ(Shown(NativeWindow(编辑框1)), L"abc");
  // A multi-line box breaks lines at CR LF only.
  编辑框7.SetText("一\r\n二\n三\r四"_gbk);
  EXPECT_EQ(编辑框7.GetText(), "一\r\n二\n三\r四"_gbk);
  // Only CR LF survives in a multi-line box: "一\r\n二\n三\r四" is shown as "一\r\n二三四".
  EXPECT_EQ(Shown(NativeWindow(编辑框7)), L"一\r\n二三四");
  // A hidden box keeps the text and shows it once it is shown.
  编辑框4.SetText("http://x/\r\ny"_gbk);
  EXPECT_EQ(编辑框4.GetText(), "http://x/\r\ny"_gbk);
  编辑框4.SetVisible(true);
  EXPECT_EQ(Shown(NativeWindow(编辑框4)), L"http://x/\r\ny");
  // Once the user edits a box, it gives what it shows.
  HWND search = NativeWindow(编辑框1);
  // Here the edit is made by messages rather than real input. The shown text "abc" has 3
  // characters, so EM_SETSEL 3,3 puts the caret at its end and WM_CHAR appends 'd'. GetText then
  // gives the shown "abcd", not the written "a\nb\r\nc".
  SetFocus(search);
  SendMessageW(search, EM_SETSEL, 3, 3);
  SendMessageW(search, WM_CHAR, L'd', 0);
  EXPECT_EQ(编辑框1.GetText(), "abcd");
  // The & is shown as it is, and the trailing line feed is not shown, but Caption gives back the
  // exact text written.
  标签1.SetCaption("歌手：&x\n"_gbk);
  EXPECT_EQ(标签1.Caption(), "歌手：&x\n"_gbk);
  EXPECT_EQ(Shown(NativeWindow(标签1)), L"歌手：&x");
  按钮1.SetCaption("停"_gbk);
  EXPECT_EQ(Shown(NativeWindow(按钮1)), L"停");
  EXPECT_EQ(分组框1.Caption(), "歌曲信息"_gbk);
}

// 4 << 20 is 4,194,304 bytes. Each box gives all of them back while its window holds only 16384
// characters.
TEST_F(FormTest, ATextOfMegabytesIsKeptWholeAndShownUpToTheDisplayLimit) {
  ASSERT_TRUE(window.Load());
  const Text huge(std::string(4 << 20, 'x'));
  for (EditBox* box : {&编辑框1, &编辑框7}) {
    box->SetText(huge);
    EXPECT_EQ(box->GetText(), huge);
    EXPECT_EQ(GetWindowTextLengthW(NativeWindow(*box)), 16384);
  }
  // A list cell also keeps the whole text.
  const int row = 超级列表框1.AppendRow();
  超级列表框1.SetCell(row, 0, huge);
  EXPECT_EQ(超级列表框1.Cell(row, 0), huge);
}

// The list is used without loading the window: its rows and cells work on the control before it is
// shown.
TEST(ListView, CellsGiveBackTheirTextAndNothingOutsideTheRows) {
  窗口 window("窗口", TestWindow());
  ListView list(window, "list", {0, 0, 264, 200}, {.columns = {{"a", 160}, {"b", 100}}});
  EXPECT_EQ(list.RowCount(), 0);
  // -1 means no row is selected.
  EXPECT_EQ(list.CurrentSelection(), -1);
  EXPECT_EQ(list.AppendRow(), 0);
  EXPECT_EQ(list.AppendRow(), 1);
  list.SetCell(1, 0, "我的好兄弟"_gbk);
  list.SetCell(1, 1, "MUSIC\n1");
  // Out of range, with row 5 of 2 rows and column 2 of 2 columns, these writes must change
  // nothing.
  list.SetCell(5, 0, "ignored");
  list.SetCell(0, 2, "ignored");
  EXPECT_EQ(list.Cell(1, 0), "我的好兄弟"_gbk);
  EXPECT_EQ(list.Cell(1, 1), "MUSIC\n1");
  // Each of these five pairs lies outside the two rows or the two columns and must read back as
  // empty text.
  for (auto [row, column] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {5, 0}}) {
    EXPECT_EQ(list.Cell(row, column), Text()) << row << "," << column;
  }
  HWND h = NativeWindow(list);
  // The native count follows AppendRow.
  EXPECT_EQ(SendMessageW(h, LVM_GETITEMCOUNT, 0, 0), 2);
  wchar_t text[32] = {};
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = text;
  item.cchTextMax = 32;
  // The list view shows cell (1, 1) without its line feed. The same buffer is used again for
  // column 0 below.
  SendMessageW(h, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(text), L"MUSIC1");
  item.iSubItem = 0;
  SendMessageW(h, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(text), L"我的好兄弟");
}

// ---- The list's clicks -------------------------------------------------------

class ListClickTest : public ::testing::Test {
 protected:
  // Three rows "song 0" to "song 2", with IDs 100 to 102. The handler records CurrentSelection at
  // the moment the event comes. The list gets the focus so that key presses reach it.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const int row = list.AppendRow();
      list.SetCell(row, 0, Text("song " + std::to_string(i)));
      list.SetCell(row, 1, Text(std::to_string(100 + i)));
    }
    list.OnClicked([this] { clicks.push_back(list.CurrentSelection()); });
    ASSERT_TRUE(ShowActive(window));
    SetFocus(List());
  }
  HWND List() { return NativeWindow(list); }
  // The middle of the row's first cell, left of its end.
  POINT RowPoint(int row) {
    // LVM_GETITEMRECT takes the wanted part of the item in rect.left on input. LVIR_LABEL gives
    // the first column's label, in the list's client coordinates. The point is 10 pixels into it
    // and at half its height.
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    return {r.left + 10, (r.top + r.bottom) / 2};
  }
  void ClickRow(int row) {
    const POINT p = RowPoint(row);
    Click(List(), p.x, p.y);
  }

  窗口 window{"窗口", TestWindow()};
  ListView list{window, "超级列表框1", {0, 56, 264, 416},
                {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}}};
  std::vector<int> clicks;
};

// Each click is pumped before the next, so each comes as its own event, in click order.
TEST_F(ListClickTest, AClickOnARowRaisesTheEventWithThatRowSelected) {
  ClickRow(1);
  ClickRow(2);
  ClickRow(0);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 0}));
}

// Without full-row selection the platform's list takes only the first
// column as the row: a click in the second column selects nothing, and the
// event still comes (docs/windows.md).
TEST_F(ListClickTest, AClickInTheSecondColumnRaisesTheEventWithNoRowSelected) {
  // The first column is 160 pixels wide, so x = 200 falls in the second column (160 to 260) on row
  // 2's line.
  ClickRow(0);
  const POINT p = RowPoint(2);
  Click(List(), 200, p.y);
  EXPECT_EQ(clicks, (std::vector<int>{0, -1}));
}

TEST_F(ListClickTest, AClickOnEmptySpaceRaisesTheEventWithNoRowSelected) {
  ClickRow(2);
  RECT client;
  GetClientRect(List(), &client);
  // The three rows sit at the top of a list 416 pixels high, so 10 pixels above the bottom is
  // below every row.
  Click(List(), 40, client.bottom - 10);
  EXPECT_EQ(clicks, (std::vector<int>{2, -1}));
  EXPECT_EQ(list.CurrentSelection(), -1);
}

// The first click gives the list the focus and selects row 0. The arrows then take it 0 → 1 → 2 →
// 1, while clicks keeps only the first click.
TEST_F(ListClickTest, ArrowKeysMoveTheSelectionAndRaiseNothing) {
  ClickRow(0);
  ASSERT_EQ(GetFocus(), List());
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(list.CurrentSelection(), 2);
  Key(VK_UP);
  EXPECT_EQ(list.CurrentSelection(), 1);
  EXPECT_EQ(clicks, (std::vector<int>{0}));
}

// The first click is not pumped, so both clicks are queued together and the system treats the pair
// as a double click. Only one event may come.
TEST_F(ListClickTest, ADoubleClickRaisesTheEventOnce) {
  const POINT p = RowPoint(1);
  Click(List(), p.x, p.y, /*pump=*/false);
  Click(List(), p.x, p.y);
  EXPECT_EQ(clicks, (std::vector<int>{1}));
}

// x = 180 lies in the second column's header. Clicking it twice neither raises the event nor
// reorders the rows: row 0 still reads "song 0", both from Cell and natively.
TEST_F(ListClickTest, AClickOnTheHeaderRaisesNothingAndSortsNothing) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0));
  Click(header, 180, 5);
  Click(header, 180, 5);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(list.Cell(0, 0), "song 0");
  wchar_t text[32] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 32;
  // item.iSubItem is 0 from the value initialisation, so this reads column 0 of row 0.
  SendMessageW(List(), LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(text), L"song 0");
}

// ---- Message boxes -----------------------------------------------------------

MessageBoxRequest g_seen;
// Counts the requests Record has received.
int g_boxes = 0;
// Keeps the last request and counts it, then answers IDOK at once without showing a box.
int Record(const MessageBoxRequest& r) {
  g_seen = r;
  ++g_boxes;
  return IDOK;
}

TEST(MessageBoxes, IsTaskModalWithoutOwnerWithOneOkButtonAndNoIcon) {
  // The previous runner is restored at the end. Only EXPECTs come before that, so a failure still
  // reaches the restore.
  const MessageBoxRunner previous = SetMessageBoxRunner(Record);
  g_boxes = 0;
  // Every break form in the text, \r\n, \n and \r, comes out as CR LF, so "a\nb\rc" becomes
  // "a\r\nb\r\nc".
  ShowMessage("请点击列表中的歌曲名字选择歌曲\r\na\nb\rc"_gbk, "提示"_gbk);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_seen.owner, nullptr);
  EXPECT_EQ(g_seen.title, L"提示");
  EXPECT_EQ(g_seen.text, L"请点击列表中的歌曲名字选择歌曲\r\na\r\nb\r\nc");
  EXPECT_EQ(g_seen.flags, static_cast<UINT>(MB_OK | MB_TASKMODAL));

  // A fatal report differs from a message only by the error icon.
  ShowFatalReport("运行时出错!\r\n\r\n"_gbk, "错误"_gbk);
  EXPECT_EQ(g_boxes, 2);
  EXPECT_EQ(g_seen.owner, nullptr);
  EXPECT_EQ(g_seen.title, L"错误");
  EXPECT_EQ(g_seen.flags, static_cast<UINT>(MB_OK | MB_TASKMODAL | MB_ICONERROR));
  SetMessageBoxRunner(previous);
}

// What a real box showed: found among the thread's windows while it runs.
struct RealBox {
  // found starts false. The other fields keep their defaults unless FindBox sees a box. buttonEdge
  // stays CLR_INVALID until a button is seen.
  bool found = false;
  bool owned = true;
  std::wstring title, button;
  int buttons = 0;
  bool centred = false;
  bool mainDisabled = false;
  COLORREF buttonEdge = CLR_INVALID;
};
// Written by the enumeration callbacks, which have no context of their own to fill in.
RealBox g_real;
HWND g_mainWindow = nullptr;

// Counts the box's visible children of class Button. It keeps the text and the left edge colour
// (half-way down) of the last one seen. Returning TRUE continues the enumeration.
BOOL CALLBACK CountButtons(HWND child, LPARAM) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Button") == 0 && IsWindowVisible(child)) {
    ++g_real.buttons;
    g_real.button = Shown(child);
    RECT r;
    GetClientRect(child, &r);
    g_real.buttonEdge = PixelAt(child, 0, r.bottom / 2);
  }
  return TRUE;
}

// #32770 is the system's dialog class, which a message box uses. Other or hidden windows are
// skipped with TRUE. FALSE stops the enumeration after the first box.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  g_real.found = true;
  g_real.owned = GetWindow(hwnd, GW_OWNER) != nullptr;
  g_real.title = Shown(hwnd);
  EnumChildWindows(hwnd, CountButtons, 0);
  RECT frame, work;
  GetWindowRect(hwnd, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Only horizontal centring is checked, with the same doubled-centre comparison and tolerance as
  // the window test.
  g_real.centred = std::abs((frame.left + frame.right) - (work.left + work.right)) <= 2;
  // Read while the box is still up: the main window must be disabled at this moment.
  g_real.mainDisabled = g_mainWindow != nullptr && !IsWindowEnabled(g_mainWindow);
  // Posted rather than sent, so the enumeration finishes first. The box closes as if OK were
  // pressed, once its own loop dispatches the command.
  PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
  return FALSE;
}

// Looks every 100 ms until the box is there, then closes it.
void CALLBACK LookForBox(HWND, UINT, UINT_PTR id, DWORD) {
  // The box runs on this thread in its own modal loop, which also dispatches this thread timer. So
  // the callback sees the box among the thread's windows.
  EnumThreadWindows(GetCurrentThreadId(), FindBox, 0);
  // Once the box has been found, the timer stops, so later boxes start fresh.
  if (g_real.found) KillTimer(nullptr, id);
}

// found is reset before each box. The 100 ms timer is armed before RunMessageBoxW blocks in the
// box's loop.
int ShowRealBox(const MessageBoxRequest& r) {
  g_real.found = false;
  SetTimer(nullptr, 0, 100, LookForBox);
  return RunMessageBoxW(r);
}

TEST(MessageBoxes, TheRealBoxHasNoOwnerOneButtonReadingOkAndKeepsTheWindowWaiting) {
  窗口 window("窗口", TestWindow());
  ASSERT_TRUE(window.Load());
  // Set so FindBox can check whether this window is disabled while the box is up.
  g_mainWindow = NativeWindow(window);
  g_real = {};
  const MessageBoxRunner previous = SetMessageBoxRunner(ShowRealBox);
  ShowMessage("m"_gbk, "提示"_gbk);
  // Restored at once, before any ASSERT can end the test early.
  SetMessageBoxRunner(previous);
  ASSERT_TRUE(g_real.found);
  EXPECT_FALSE(g_real.owned);
  EXPECT_EQ(g_real.title, L"提示");
  EXPECT_EQ(g_real.buttons, 1);
  EXPECT_EQ(g_real.button, L"确定");
  EXPECT_TRUE(g_real.centred);
  EXPECT_TRUE(g_real.mainDisabled);
  // After the box closes, the main window is enabled again.
  EXPECT_TRUE(IsWindowEnabled(g_mainWindow));
  // Cleared so later boxes do not check a window that is gone.
  g_mainWindow = nullptr;
}

// ---- The run time ------------------------------------------------------------

int g_hookRuns = 0;
void CountingHook() { ++g_hookRuns; }

// The exit hook is registered inside the program's main. WM_CLOSE is posted before the loop
// starts, so the loop's first dispatch closes the window. -5 and -6 are distinct from any loop
// status, so a setup failure is told apart from a loop that returned.
int CloseRightAfterStart() {
  RegisterExitHook(CountingHook);
  窗口 window("窗口", TestWindow());
  if (!window.Load()) return -5;
  PostMessageW(NativeWindow(window), WM_CLOSE, 0, 0);
  const int status = RunMessageLoop();
  // The window is gone.
  return NativeWindow(window) == nullptr ? status : -6;
}

// The first run closes its window, ends with 0 and runs the hook once. The second run returns 3
// straight from main, and the count staying at 1 shows the first run's hook is not kept. The third
// registers a hook and drops it, so none runs.
TEST(RunProgram, ClosingTheWindowEndsTheLoopWithZeroAndRunsTheExitHookOnce) {
  g_hookRuns = 0;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, CloseRightAfterStart, "x"), 0);
  EXPECT_EQ(g_hookRuns, 1);
  EXPECT_EQ(RunProgram(1, argv, [] { return 3; }, "x"), 3);
  EXPECT_EQ(g_hookRuns, 1);
  RegisterExitHook(CountingHook);
  DropExitHook();
  EXPECT_EQ(RunProgram(1, argv, [] { return 0; }, "x"), 0);
  EXPECT_EQ(g_hookRuns, 1);
}

// The keyboard in the message loop: Tab moves to the next control, Space
// and Enter press a focused button, Enter in an edit box presses nothing.
int g_presses = 0;
std::string g_focusAfterTab;
// -1 means step 1 never ran.
int g_pressesAfterEnterInEdit = -1;

int TypeIntoTheForm() {
  窗口 window("窗口", TestWindow());
  EditBox edit(window, "编辑框1", {68, 16, 122, 24}, {});
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk});
  button.OnClicked([] { ++g_presses; });
  if (!ShowActive(window)) return -5;
  // The timer callback is a lambda without captures, converted to a timer procedure, so it can
  // reach only statics and globals. That is why the window handle is kept here.
  static HWND s_window;
  s_window = NativeWindow(window);
  SetFocus(NativeWindow(edit));
  // Each step once the loop has taken the input before it.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    // step is static and never reset, so this function can run only once per process.
    static int step = 0;
    switch (step++) {
      case 0:
        Key(VK_RETURN, false);
        Key(VK_TAB, false);
        break;
      case 1:
        g_focusAfterTab = ControlName(GetFocus());
        g_pressesAfterEnterInEdit = g_presses;
        Key(VK_RETURN, false);
        break;
      case 2:
        // Not queued during the press before: that input would be dropped.
        Key(VK_SPACE, false);
        break;
      default:
        KillTimer(nullptr, id);
        PostMessageW(s_window, WM_CLOSE, 0, 0);
        break;
    }
  });
  // Returns the loop's status once the posted WM_CLOSE has closed the window.
  return RunMessageLoop();
}

// Two presses are expected: Enter and Space on the focused button. Enter in the edit box comes
// before, when the count must still be 0.
TEST(Keyboard, TabMovesOnAndEnterOrSpacePressesTheFocusedButtonOnly) {
  g_presses = 0;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, TypeIntoTheForm, "x"), 0);
  EXPECT_EQ(g_pressesAfterEnterInEdit, 0);
  EXPECT_EQ(g_focusAfterTab, "按钮1");
  EXPECT_EQ(g_presses, 2);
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

// BM_CLICK runs first's handler synchronously. Inside it, typed characters, key presses, real
// clicks on second and on the list, and a KeepPainting between them must all be dropped. A sent
// BM_CLICK is not input, and it must not start a second handler either.
TEST_F(BusyTest, AHandlerRunsUnderTheWaitCursorAndTakesNoInput) {
  int secondRuns = 0;
  int listRuns = 0;
  bool waitCursor = false;
  bool running = false;
  second.OnClicked([&] { ++secondRuns; });
  list.OnClicked([&] { ++listRuns; });
  first.OnClicked([&] {
    running = HandlerRunning();
    waitCursor = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
    HWND box = NativeWindow(edit);
    SetFocus(box);
    PostMessageW(box, WM_CHAR, L'x', 0);
    PostMessageW(box, WM_KEYDOWN, L'Y', 0);
    Click(NativeWindow(second), 10, 10, /*pump=*/false);
    KeepPainting();
    Click(NativeWindow(list), 20, 100, /*pump=*/false);
    // Not input, and still no second handler.
    SendMessageW(NativeWindow(second), BM_CLICK, 0, 0);
  });
  SendMessageW(NativeWindow(first), BM_CLICK, 0, 0);
  EXPECT_TRUE(running);
  EXPECT_TRUE(waitCursor);
  // Pumping after the handler dispatches anything still queued. The checks below then show the
  // input was dropped, not merely delayed.
  Pump();
  EXPECT_EQ(edit.GetText(), "start");
  EXPECT_EQ(Shown(NativeWindow(edit)), L"start");
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(listRuns, 0);
  EXPECT_FALSE(HandlerRunning());
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  // Afterwards everything is as before.
  Click(NativeWindow(second), 10, 10);
  EXPECT_EQ(secondRuns, 1);
}

// WM_CLOSE is posted inside the handler. KeepPainting does not act on it, so the window is still
// there when the handler checks. By the time the sent BM_CLICK returns, the window has been
// destroyed and NativeWindow gives null.
TEST_F(BusyTest, ACloseDuringAHandlerHappensWhenItReturns) {
  HWND w = NativeWindow(window);
  bool aliveAfterClose = false;
  first.OnClicked([&] {
    PostMessageW(w, WM_CLOSE, 0, 0);
    KeepPainting();
    aliveAfterClose = IsWindow(w) && IsWindowVisible(w);
  });
  SendMessageW(NativeWindow(first), BM_CLICK, 0, 0);
  EXPECT_TRUE(aliveAfterClose);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(NativeWindow(window), nullptr);
  EXPECT_FALSE(HandlerRunning());
}

// A press and release on the close box, sent as non-client messages with HTCLOSE. It must wait for
// the handler just as a posted WM_CLOSE does.
TEST_F(BusyTest, AClickOnTheCloseBoxDuringAHandlerClosesTheWindowWhenItReturns) {
  HWND w = NativeWindow(window);
  bool aliveAfterClick = false;
  first.OnClicked([&] {
    PostMessageW(w, WM_NCLBUTTONDOWN, HTCLOSE, 0);
    PostMessageW(w, WM_NCLBUTTONUP, HTCLOSE, 0);
    KeepPainting();
    aliveAfterClick = IsWindow(w) && IsWindowVisible(w);
  });
  SendMessageW(NativeWindow(first), BM_CLICK, 0, 0);
  EXPECT_TRUE(aliveAfterClick);
  EXPECT_FALSE(IsWindow(w));
}

// paintsSeen is 1 when the edit box's update region is empty after KeepPainting, that is, when it
// was repainted. Outside a handler the region stays. The final Pump paints it so nothing is left
// for later tests.
TEST_F(BusyTest, KeepPaintingRepaintsButDispatchesNothingOutsideAHandler) {
  int paintsSeen = 0;
  first.OnClicked([&] {
    edit.SetText("fetched");
    InvalidateRect(NativeWindow(edit), nullptr, TRUE);
    KeepPainting();
    paintsSeen = GetUpdateRect(NativeWindow(edit), nullptr, FALSE) ? 0 : 1;
  });
  SendMessageW(NativeWindow(first), BM_CLICK, 0, 0);
  EXPECT_EQ(paintsSeen, 1);
  EXPECT_EQ(edit.GetText(), "fetched");

  // Outside a handler it does nothing.
  InvalidateRect(NativeWindow(edit), nullptr, TRUE);
  KeepPainting();
  EXPECT_TRUE(GetUpdateRect(NativeWindow(edit), nullptr, FALSE));
  Pump();
}

// The three tasks are posted and the thread is joined, yet nothing runs until messages are
// dispatched. Then they run in posting order on the thread that created the window. The tasks
// capture ran and onGuiThread by reference; both outlive them because they run within this test.
TEST_F(BusyTest, WorkPostedFromAnotherThreadRunsOnTheGuiThreadInOrder) {
  std::vector<int> ran;
  bool onGuiThread = true;
  const DWORD gui = GetCurrentThreadId();
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      internal::PostToGuiThread([&, i] {
        ran.push_back(i);
        onGuiThread = onGuiThread && GetCurrentThreadId() == gui;
      });
    }
  });
  poster.join();
  EXPECT_TRUE(ran.empty());
  // KeepPainting inside a handler runs it too.
  first.OnClicked([] { KeepPainting(); });
  SendMessageW(NativeWindow(first), BM_CLICK, 0, 0);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onGuiThread);
}

// ---- The XP look ------------------------------------------------------------

struct SchemeColours {
  // The number passed to SetXpLook; 1 to 3 are the schemes checked here.
  int scheme;
  COLORREF frame;   // edit boxes and group boxes
  COLORREF border;  // push buttons
};

// The expected colours of each scheme, read at the pixel positions the tests use.
const SchemeColours kSchemes[] = {
    {1, RGB(123, 158, 189), RGB(0, 60, 116)},
    {2, RGB(164, 185, 127), RGB(55, 98, 6)},
    {3, RGB(198, 197, 215), RGB(118, 116, 151)},
};

class XpLookTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.Load()); }
  // The look is global, so it is switched off after each test to keep it from reaching later
  // tests.
  void TearDown() override { SetXpLook(0); }

  // The left edge of a control, half-way down (edit boxes: of the frame).
  COLORREF LeftEdge(const Control& c, bool frame = false) {
    RECT r;
    GetWindowRect(NativeWindow(c), &r);
    return PixelAt(NativeWindow(c), 0, (r.bottom - r.top) / 2, frame);
  }
  // A group box's top line runs through the middle of its caption's height. So y is half the font
  // height, and x is 20 pixels from the right, clear of the caption at the left.
  COLORREF GroupTop() {
    HWND g = NativeWindow(group);
    RECT r;
    GetClientRect(g, &r);
    HDC dc = GetDC(g);
    // The control's own font is selected so tmHeight is that font's height, not the DC's default.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(g, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    ReleaseDC(g, dc);
    return PixelAt(g, r.right - 20, tm.tmHeight / 2);
  }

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
    EXPECT_EQ(LeftEdge(line, true), s.frame);
    // One pixel inside the frame's left edge, read in window coordinates, must be white.
    EXPECT_EQ(PixelAt(NativeWindow(line), 1, 12, true), RGB(255, 255, 255));
    EXPECT_EQ(LeftEdge(multi, true), s.frame);
    EXPECT_EQ(LeftEdge(group), s.frame);
    EXPECT_EQ(GroupTop(), s.frame);
    EXPECT_EQ(LeftEdge(button), s.border);
    // Rounded: the corner pixel is not the border.
    EXPECT_NE(PixelAt(NativeWindow(button), 0, 0), s.border);
    // A light gradient from the top down.
    EXPECT_GT(Lightness(PixelAt(NativeWindow(button), 5, 3)),
              Lightness(PixelAt(NativeWindow(button), 5, 32 - 3)));
  }
}

TEST_F(XpLookTest, AnyOtherNumberSwitchesItOff) {
  // Each value is tried after switching scheme 1 on, so each must switch the look off and not
  // merely leave it off.
  for (int off : {0, 4, -1}) {
    SetXpLook(1);
    SetXpLook(off);
    EXPECT_EQ(XpLookScheme(), 0);
    for (const SchemeColours& s : kSchemes) {
      EXPECT_NE(LeftEdge(line, true), s.frame) << off;
      EXPECT_NE(LeftEdge(button), s.border) << off;
      EXPECT_NE(LeftEdge(group), s.frame) << off;
    }
  }
}

TEST_F(XpLookTest, ListsAndLabelsKeepTheirOwnLook) {
  SetXpLook(0);
  // The colours with the look off are the baseline that each scheme must leave unchanged.
  const COLORREF listEdge = LeftEdge(list, true);
  const COLORREF labelEdge = LeftEdge(label);
  for (const SchemeColours& s : kSchemes) {
    SetXpLook(s.scheme);
    EXPECT_EQ(LeftEdge(list, true), listEdge) << s.scheme;
    EXPECT_EQ(LeftEdge(label), labelEdge) << s.scheme;
  }
}

TEST_F(XpLookTest, ControlsMadeLaterGetIt) {
  // Set after Load: controls created afterwards pick up scheme 2, whose colours are kSchemes[1].
  SetXpLook(2);
  EditBox later(window, "later", {300, 10, 80, 20}, {});
  Button laterButton(window, "laterButton", {400, 10, 60, 24}, {.caption = "c"});
  EXPECT_EQ(LeftEdge(later, true), kSchemes[1].frame);
  EXPECT_EQ(LeftEdge(laterButton), kSchemes[1].border);
}

TEST_F(XpLookTest, AMessageBoxShownAfterwardsGetsIt) {
  // The real box shows through ShowRealBox, and CountButtons records its button's left edge.
  // kSchemes[2] holds scheme 3 and kSchemes[0] holds scheme 1. TearDown switches the look off
  // afterwards.
  const MessageBoxRunner previous = SetMessageBoxRunner(ShowRealBox);
  SetXpLook(3);
  g_real = {};
  ShowMessage("m", "t");
  EXPECT_EQ(g_real.buttonEdge, kSchemes[2].border);
  SetXpLook(1);
  g_real = {};
  ShowMessage("m", "t");
  EXPECT_EQ(g_real.buttonEdge, kSchemes[0].border);
  SetMessageBoxRunner(previous);
}

// ---- The picture box ----------------------------------------------------------

Bytes Fixture(const char* name) {
  // Reads the whole test data file in binary. A file that cannot be opened gives empty Bytes.
  std::ifstream in(std::string(QELVARO_PICTURE_TESTDATA) + "/" + name, std::ios::binary);
  return Bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The top byte (alpha) is dropped. For example, 0xFF112233 gives RGB(0x11, 0x22, 0x33); the RGB
// macro puts the channels in COLORREF's order.
COLORREF AsColorref(std::uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

class PicBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.Load()); }
  // Inside this class, Shown is the colour of a pixel of the picture box's client area, not the
  // text helper of the same name.
  COLORREF Shown(int x, int y) { return PixelAt(NativeWindow(box), x, y); }

  窗口 window{"窗口", TestWindow()};
  PicBox box{window, "图片框1", {30, 161, 240, 240}, {}};
};

TEST(Window, ShowsTheIconOfItsImageFileOrTheDefaultOne) {
  窗口 withIcon("窗口", {.caption = "a", .width = 100, .height = 100, .icon = Fixture("rgb24.bmp")});
  EXPECT_NE(SendMessageW(NativeWindow(withIcon), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(NativeWindow(withIcon), WM_GETICON, ICON_SMALL, 0), 0);
  // Bytes that are no image give the window no icon of its own, but the class icon is still there
  // to show.
  窗口 notAnImage("窗口", {.caption = "b", .width = 100, .height = 100,
                           .icon = Bytes(std::string("<html></html>"))});
  EXPECT_EQ(SendMessageW(NativeWindow(notAnImage), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(GetClassLongPtrW(NativeWindow(notAnImage), GCLP_HICON), 0);
}

TEST_F(PicBoxTest, DrawsAPictureAtItsNaturalSizeFromTheTopLeftCornerOnTheButtonFace) {
  const Bytes file = Fixture("rgb24.bmp");
  // The file is decoded here too, to know which colour each pixel of the box must have.
  const platform::Picture decoded = platform::DecodePicture(
      std::span<const std::uint8_t>(file.udata(), static_cast<std::size_t>(file.size())));
  ASSERT_FALSE(decoded.empty());
  const platform::Image& image = decoded.frames[0].image;
  // The image must be smaller than the 240 by 240 box, so the button face shows right of it and
  // below it.
  ASSERT_LT(image.width, 240);
  ASSERT_LT(image.height, 240);
  box.SetPicture(file);
  ASSERT_TRUE(box.HasPicture());
  // The four corner pixels and one inside point are compared.
  const int right = image.width - 1, bottom = image.height - 1;
  for (POINT p : {POINT{0, 0}, POINT{right, 0}, POINT{0, bottom}, POINT{right, bottom},
                  POINT{right / 2, bottom / 3}}) {
    EXPECT_EQ(Shown(p.x, p.y), AsColorref(image.pixel(p.x, p.y))) << p.x << "," << p.y;
  }
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The first column right of the image, the first row below it, and the box's last pixel (239,
  // 239) must all be button face.
  EXPECT_EQ(Shown(image.width, 0), face);
  EXPECT_EQ(Shown(0, image.height), face);
  EXPECT_EQ(Shown(239, 239), face);
}

TEST_F(PicBoxTest, EmptyBytesAndUnknownFormatsLeaveTheBoxEmpty) {
  box.SetPicture(Fixture("rgb24.bmp"));
  ASSERT_TRUE(box.HasPicture());
  // Empty bytes clear a picture that was set, and the box paints button face again.
  box.SetPicture(Bytes());
  EXPECT_FALSE(box.HasPicture());
  EXPECT_EQ(Shown(0, 0), GetSysColor(COLOR_BTNFACE));
  // This PNG file leaves the box without a picture, as the HTML text does.
  box.SetPicture(Fixture("image.png"));
  EXPECT_FALSE(box.HasPicture());
  box.SetPicture(Bytes(std::string("<html>not a picture</html>")));
  EXPECT_FALSE(box.HasPicture());
}

TEST_F(PicBoxTest, AnAnimatedGifPlays) {
  const Bytes file = Fixture("anim.gif");
  const platform::Picture decoded = platform::DecodePicture(
      std::span<const std::uint8_t>(file.udata(), static_cast<std::size_t>(file.size())));
  ASSERT_TRUE(decoded.animated());
  // A pixel that differs between the first two frames.
  const platform::Image& first = decoded.frames[0].image;
  const platform::Image& second = decoded.frames[1].image;
  POINT differs{-1, -1};
  // Finds the first pixel whose RGB differs between frames 0 and 1 while both frames are fully
  // opaque there (alpha 0xFF), so transparency cannot affect the comparison. Both loops stop once
  // it is found.
  for (int y = 0; y < first.height && differs.x < 0; ++y) {
    for (int x = 0; x < first.width && differs.x < 0; ++x) {
      if ((first.pixel(x, y) & 0xFFFFFF) != (second.pixel(x, y) & 0xFFFFFF) &&
          (first.pixel(x, y) >> 24) == 0xFF && (second.pixel(x, y) >> 24) == 0xFF) {
        differs = {x, y};
      }
    }
  }
  ASSERT_GE(differs.x, 0);
  box.SetPicture(file);
  EXPECT_EQ(Shown(differs.x, differs.y), AsColorref(first.pixel(differs.x, differs.y)));
  // The second frame shows within a generous bound.
  bool changed = false;
  // Polls for up to 10 seconds, pumping 20 ms at a time, so the animation's messages are
  // dispatched between reads.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!changed && std::chrono::steady_clock::now() < end) {
    Pump(20);
    changed = Shown(differs.x, differs.y) == AsColorref(second.pixel(differs.x, differs.y));
  }
  EXPECT_TRUE(changed);
}

// ---- The window's picture ------------------------------------------------------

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
  // The look is switched on in the created event, before the window is first shown, so the saved
  // picture is drawn with it.
  window.OnCreated([] { SetXpLook(1); });
  ASSERT_TRUE(window.Load());
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string path = std::string(dir) + "qelvaro-gui-test.png";
  ASSERT_TRUE(SaveWindowPicture(window, path.c_str()));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // A PNG starts with an 8-byte signature whose bytes 1 to 3 are "PNG". Next come the IHDR chunk's
  // length and type (8 bytes). Then its width (bytes 16 to 19) and height (bytes 20 to 23), both
  // big-endian.
  unsigned char head[24] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  ASSERT_EQ(n, sizeof head);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
  // The size in the header: 569 x 478.
  EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 569);
  EXPECT_EQ((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23], 478);
  // When QELVARO_KEEP_PICTURE names a path, a copy of the picture is kept there before the
  // temporary file is deleted.
  if (const char* keep = std::getenv("QELVARO_KEEP_PICTURE")) CopyFileA(path.c_str(), keep, FALSE);
  DeleteFileA(path.c_str());
  // An empty path must make the save fail.
  EXPECT_FALSE(SaveWindowPicture(window, ""));
  // This test has no fixture TearDown, so the look is switched off here.
  SetXpLook(0);
}

}  // namespace
}  // namespace qelvaro::gui
