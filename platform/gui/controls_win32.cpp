// The controls over Win32 windows and the common controls.
#include "platform/gui/controls.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui {

using internal::ControlKind;
using internal::ControlState;
using internal::WindowState;

namespace {

constexpr wchar_t kWindowClass[] = L"QelvaroWindow";
constexpr wchar_t kStateProperty[] = L"Qelvaro.Control";
constexpr UINT_PTR kControlSubclass = 0x51C0;
// Posted to the top-level window: the list's click, handled once the list has
// finished with the mouse.
constexpr UINT kListClicked = WM_APP + 1;
// Posted to the list when a row is appended to rows it has been told of: it
// learns the new count at its next message (one message per batch of rows).
constexpr UINT kListRowsAdded = WM_APP + 2;
// Control identifiers start above the dialog manager's IDOK and IDCANCEL.
constexpr int kFirstControlId = 1000;

int g_liveWindows = 0;  // top-level windows of the run time not destroyed yet

// What a single-line box, a label, a button or a list cell shows, and what
// a multi-line box shows (runtime_core.h).
std::wstring SingleLineWide(const Text& text) { return internal::ToWide(internal::SingleLineDisplay(text)); }
std::wstring MultiLineWide(const Text& text) { return internal::ToWide(internal::MultiLineDisplay(text)); }

bool OwnVisibleFlag(HWND hwnd) {
  return hwnd != nullptr && (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

void ShowEditText(ControlState& s) {
  s.displayStale = false;
  const std::wstring shown = s.multiLine ? MultiLineWide(s.text) : SingleLineWide(s.text);
  SetWindowTextW(s.hwnd, shown.c_str());
}

// The list view asks for the text of a cell it shows: what the cell shows,
// converted into the list's buffer, then copied into the view's.
void GiveCellText(ControlState& s, LVITEMW& item) {
  if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
  s.shownCell = SingleLineWide(s.cells.Get(item.iItem, item.iSubItem));
  lstrcpynW(item.pszText, s.shownCell.c_str(), item.cchTextMax);
}

// Typing in the list: the first row from the start (wrapping round when
// asked) whose first cell shows the typed text, or begins with it, case
// aside; -1 when none does.
int FindRow(ControlState& s, const NMLVFINDITEMW& find) {
  const LVFINDINFOW& info = find.lvfi;
  if ((info.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || info.psz == nullptr) return -1;
  const int typed = lstrlenW(info.psz);
  const bool partial = (info.flags & LVFI_PARTIAL) != 0;
  const int rows = s.cells.Rows();
  const int start = find.iStart >= 0 && find.iStart < rows ? find.iStart : 0;
  for (int k = 0; k < rows; ++k) {
    int row = start + k;
    if (row >= rows) {
      if ((info.flags & LVFI_WRAP) == 0) break;
      row -= rows;
    }
    s.shownCell = SingleLineWide(s.cells.Get(row, 0));
    const int length = static_cast<int>(s.shownCell.size());
    if (partial ? length < typed : length != typed) continue;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, s.shownCell.c_str(), typed,
                       info.psz, typed) == CSTR_EQUAL) {
      return row;
    }
  }
  return -1;
}

// Tells the list view how many rows there are, when it does not know yet:
// the rows it shows are repainted, the rest only move its scroll bar.
void TellRowCount(HWND hwnd, ControlState& s) {
  if (s.shownRows == s.cells.Rows()) return;
  s.shownRows = s.cells.Rows();
  SendMessageW(hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(s.shownRows),
               LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

HBRUSH FaceBrush() { return GetSysColorBrush(COLOR_BTNFACE); }
HBRUSH WhiteBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

// The colours of a control's text and background (WM_CTLCOLOR*), asked of
// its parent. False: the default.
bool ControlColours(UINT message, HDC dc, HWND control, LRESULT& result) {
  const ControlState* s = internal::StateOf(control);
  if (s == nullptr) return false;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (s->kind == ControlKind::kEdit) {
    // Read-only and disabled boxes ask with WM_CTLCOLORSTATIC; only the
    // setting decides their background.
    const bool face = s->buttonFaceBackground;
    SetBkColor(dc, face ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
    result = reinterpret_cast<LRESULT>(face ? FaceBrush() : WhiteBrush());
    return true;
  }
  if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    result = reinterpret_cast<LRESULT>(FaceBrush());
    return true;
  }
  return false;
}

// The messages a parent (the window or the group box) gets from its
// controls: events and colours. False: not handled here.
bool FromChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      ControlState* s = internal::StateOf(reinterpret_cast<HWND>(lParam));
      if (s == nullptr) return false;
      if (s->kind == ControlKind::kButton && HIWORD(wParam) == BN_CLICKED) {
        internal::RunHandler(s->clicked);
      }
      result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      ControlState* s = internal::StateOf(header->hwndFrom);
      if (s == nullptr || s->kind != ControlKind::kList) return false;
      result = 0;
      if (header->code == LVN_GETDISPINFOW) {
        GiveCellText(*s, reinterpret_cast<NMLVDISPINFOW*>(lParam)->item);
      } else if (header->code == LVN_ODFINDITEMW) {
        result = FindRow(*s, *reinterpret_cast<const NMLVFINDITEMW*>(lParam));
      } else if (header->code == NM_CLICK && s->clickPending) {
        s->clickPending = false;
        if (s->window != nullptr && s->window->hwnd != nullptr) {
          PostMessageW(s->window->hwnd, kListClicked, 0, reinterpret_cast<LPARAM>(s));
        }
      } else if (header->code == NM_DBLCLK) {
        s->clickPending = false;
      }
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ControlColours(message, reinterpret_cast<HDC>(wParam),
                            reinterpret_cast<HWND>(lParam), result);
    default:
      return false;
  }
}

// While a handler runs, the program's windows show the wait cursor (a
// message box the handler shows keeps its own).
bool BusyCursor(HWND hwnd, UINT message) {
  if (message != WM_SETCURSOR || !HandlerRunning()) return false;
  const ControlState* s = internal::StateOf(hwnd);
  if (s == nullptr) return false;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

// Every control's window: the busy cursor, what a group box's children send
// it, the list's clicks, the end of the window.
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  auto* s = reinterpret_cast<ControlState*>(data);
  LRESULT result = 0;
  // Whatever reaches the list finds it knowing every row appended.
  if (s->kind == ControlKind::kList && message != WM_DESTROY && message != WM_NCDESTROY) {
    TellRowCount(hwnd, *s);
    if (message == kListRowsAdded) return 0;
  }
  if (BusyCursor(hwnd, message)) return TRUE;
  switch (message) {
    case WM_LBUTTONDOWN:
      if (s->kind == ControlKind::kList) {
        // The list raises its click once it has updated its selection; a
        // click on no row leaves none selected.
        s->clickPending = true;
        LVHITTESTINFO hit{};
        hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        SendMessageW(hwnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        result = DefSubclassProc(hwnd, message, wParam, lParam);
        if (hit.iItem < 0) {
          LVITEMW none{};
          none.stateMask = LVIS_SELECTED;
          SendMessageW(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(&none));
        }
        return result;
      }
      break;
    case WM_LBUTTONDBLCLK:
      // The second click of a double click raises nothing.
      if (s->kind == ControlKind::kList) s->clickPending = false;
      break;
    case WM_GETDLGCODE:
      // Tab leaves a multi-line box instead of going into it; Enter goes
      // into it only where it can be typed.
      if (s->kind == ControlKind::kEdit && s->multiLine) {
        const LRESULT code = DefSubclassProc(hwnd, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        const bool typedEnter = key != nullptr && key->message == WM_KEYDOWN &&
                                key->wParam == VK_RETURN &&
                                !(GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY);
        return typedEnter ? code : code & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
      }
      break;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (s->kind == ControlKind::kGroup && FromChild(message, wParam, lParam, result)) {
        return result;
      }
      break;
    case WM_ERASEBKGND:
      // The group box holds children: its whole face is its own to fill.
      if (s->kind == ControlKind::kGroup || s->kind == ControlKind::kPicture ||
          s->kind == ControlKind::kBrowser) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, FaceBrush());
        return TRUE;
      }
      break;
    case WM_DESTROY:
      if (s->extra != nullptr) s->extra->Destroyed();
      break;
    case WM_NCDESTROY:
      RemovePropW(hwnd, kStateProperty);
      RemoveWindowSubclass(hwnd, ControlProc, kControlSubclass);
      s->hwnd = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The run time's own child windows (the picture box, the browser box) keep
// the font they are given, as the platform's controls do.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      SetWindowLongPtrW(hwnd, 0, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam) != 0) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(hwnd, 0);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void CloseWindowNow(HWND hwnd) {
  if (!internal::MayCloseWindow(hwnd)) return;
  DestroyWindow(hwnd);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (BusyCursor(hwnd, message)) return TRUE;
  if (FromChild(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* s = static_cast<WindowState*>(create->lpCreateParams);
      s->hwnd = hwnd;
      SetPropW(hwnd, kStateProperty, s);
      ++g_liveWindows;
      break;
    }
    case WM_COMMAND:
      // Enter outside a box that wants it: the dialog manager asks for the
      // default button, and the window has none. A focused push button is
      // pressed, as it is in a dialog; anything else does nothing.
      if (LOWORD(wParam) == IDOK && lParam == 0) {
        const HWND focus = GetFocus();
        const ControlState* s = internal::StateOf(focus);
        if (s != nullptr && s->kind == ControlKind::kButton && IsChild(hwnd, focus)) {
          internal::RunHandler(s->clicked);
        }
        return 0;
      }
      break;
    case kListClicked: {
      auto* s = reinterpret_cast<ControlState*>(lParam);
      internal::RunHandler(s->clicked);
      return 0;
    }
    case WM_CLOSE:
      if (HandlerRunning()) {
        // Not now, but as soon as the handler has returned.
        internal::CloseWhenHandlerEnds(hwnd);
        return 0;
      }
      CloseWindowNow(hwnd);
      return 0;
    case WM_NCDESTROY: {
      if (auto* s = internal::StateOf(hwnd)) s->hwnd = nullptr;
      RemovePropW(hwnd, kStateProperty);
      if (--g_liveWindows == 0) internal::LastWindowDestroyed();
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The parent window a control is made in, and the top-level window's record.
WindowState* WindowOf(ControlState* s) {
  if (s == nullptr) return nullptr;
  if (s->kind == ControlKind::kWindow) return static_cast<WindowState*>(s);
  return s->window;
}

// Places a window at x, y of its parent's client area with the given size.
Rect PlaceOf(HWND hwnd) {
  RECT r;
  if (hwnd == nullptr || !GetWindowRect(hwnd, &r)) return {};
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

namespace internal {

ControlState* StateOf(const Control& control) {
  return static_cast<ControlState*>(NativeHandle(control));
}

ControlState* StateOf(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return static_cast<ControlState*>(GetPropW(hwnd, kStateProperty));
}

HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void RegisterWindowClasses(HINSTANCE instance) {
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.style = CS_DBLCLKS;
  window.lpfnWndProc = WindowProc;
  window.hInstance = instance;
  window.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window.lpszClassName = kWindowClass;
  RegisterClassExW(&window);

  WNDCLASSEXW panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = PanelProc;
  panel.cbWndExtra = sizeof(LONG_PTR);
  panel.hInstance = instance;
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  panel.lpszClassName = kPanelClass;
  RegisterClassExW(&panel);
}

bool IsRuntimeWindow(HWND hwnd) {
  wchar_t name[32] = {};
  GetClassNameW(hwnd, name, 32);
  return lstrcmpiW(name, kWindowClass) == 0;
}

int LiveWindows() { return g_liveWindows; }

ControlState* MakeChild(Control& parent, ControlKind kind, const char* name,
                        const wchar_t* windowClass, DWORD style, DWORD exStyle, Rect place,
                        bool visible) {
  EnsureRuntime();
  ControlState* parentState = StateOf(parent);
  WindowState* window = WindowOf(parentState);
  auto owned = std::make_unique<ControlState>();
  ControlState* s = owned.get();
  s->kind = kind;
  s->name = name;
  s->window = window;
  const int id = kFirstControlId + static_cast<int>(window->controls.size());
  window->controls.push_back(std::move(owned));
  if (parentState->hwnd == nullptr) return s;
  style |= WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0);
  s->hwnd = CreateWindowExW(exStyle, windowClass, L"", style, place.x, place.y, place.width,
                            place.height, parentState->hwnd,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
  if (s->hwnd == nullptr) return s;
  SetPropW(s->hwnd, kStateProperty, s);
  SetWindowSubclass(s->hwnd, ControlProc, kControlSubclass, reinterpret_cast<DWORD_PTR>(s));
  SendMessageW(s->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  return s;
}

std::wstring WindowTextOf(HWND hwnd) {
  if (hwnd == nullptr) return {};
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

}  // namespace internal

void* NativeHandle(const Control& control) { return control.native_; }

HWND NativeWindow(const Control& control) {
  const ControlState* s = internal::StateOf(control);
  return s == nullptr ? nullptr : s->hwnd;
}

HWND FindControl(HWND topLevel, const char* name) {
  if (topLevel == nullptr || name == nullptr) return nullptr;
  if (ControlName(topLevel) == name) return topLevel;
  struct Search {
    const char* name;
    HWND found = nullptr;
  } search{name};
  EnumChildWindows(
      topLevel,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (ControlName(child) != s->name) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ControlName(HWND hwnd) {
  const ControlState* s = internal::StateOf(hwnd);
  return s == nullptr ? std::string() : s->name;
}

// ---- Control ----------------------------------------------------------------

void Control::SetVisible(bool visible) {
  ControlState* s = internal::StateOf(*this);
  if (s->hwnd == nullptr) return;
  if (visible && s->kind == ControlKind::kEdit && s->displayStale) ShowEditText(*s);
  ShowWindow(s->hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool Control::Visible() const { return OwnVisibleFlag(internal::StateOf(*this)->hwnd); }

bool Control::Enabled() const {
  const HWND hwnd = internal::StateOf(*this)->hwnd;
  return hwnd != nullptr && IsWindowEnabled(hwnd);
}

Rect Control::Geometry() const {
  const ControlState* s = internal::StateOf(*this);
  if (s->kind != ControlKind::kWindow) return PlaceOf(s->hwnd);
  // The window: its client area on the screen.
  RECT client;
  POINT origin{0, 0};
  if (s->hwnd == nullptr || !GetClientRect(s->hwnd, &client)) return {};
  ClientToScreen(s->hwnd, &origin);
  return {origin.x, origin.y, client.right, client.bottom};
}

// ---- The window ---------------------------------------------------------------

namespace {

WindowState* AsWindow(const Control& c) { return static_cast<WindowState*>(internal::StateOf(c)); }

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

}  // namespace

窗口::窗口(const char* name, Settings settings) : Control(new WindowState()) {
  internal::EnsureRuntime();
  WindowState* s = AsWindow(*this);
  s->kind = ControlKind::kWindow;
  s->name = name;
  s->window = s;
  RECT frame{0, 0, settings.width, settings.height};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  CreateWindowExW(0, kWindowClass, L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                  GetModuleHandleW(nullptr), s);
  SetCaption(settings.caption);
  if (s->hwnd != nullptr && !settings.icon.empty()) {
    s->icon = internal::IconFromImageFile(settings.icon);
    if (s->icon != nullptr) {
      SendMessageW(s->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(s->icon));
      SendMessageW(s->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(s->icon));
    }
  }
}

窗口::~窗口() {
  WindowState* s = AsWindow(*this);
  if (s->hwnd != nullptr) DestroyWindow(s->hwnd);
  if (s->icon != nullptr) DestroyIcon(s->icon);
  delete s;
}

void 窗口::SetCaption(const Text& caption) {
  WindowState* s = AsWindow(*this);
  s->text = caption;
  if (s->hwnd != nullptr) SetWindowTextW(s->hwnd, SingleLineWide(caption).c_str());
}

Text 窗口::Caption() const { return AsWindow(*this)->text; }

void 窗口::OnCreated(Handler handler) { AsWindow(*this)->created = std::move(handler); }

bool 窗口::Load() {
  WindowState* s = AsWindow(*this);
  if (s->hwnd == nullptr) return false;
  internal::RunHandler(s->created);
  if (s->hwnd == nullptr) return false;
  // Centred on the screen's work area, frame included.
  RECT frame, work;
  GetWindowRect(s->hwnd, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(s->hwnd, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(s->hwnd, SW_SHOW);
  UpdateWindow(s->hwnd);
  if (HWND first = GetNextDlgTabItem(s->hwnd, nullptr, FALSE)) SetFocus(first);
  return true;
}

// ---- Edit boxes -----------------------------------------------------------------

EditBox::EditBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(
          parent, ControlKind::kEdit, name, L"EDIT",
          WS_TABSTOP | ES_LEFT | (s.multiLine ? ES_MULTILINE : ES_AUTOHSCROLL) |
              (s.multiLine && s.scrollBars ? WS_VSCROLL | ES_AUTOVSCROLL : 0) |
              (s.readOnly ? ES_READONLY : 0) | (s.enabled ? 0 : WS_DISABLED),
          s.border ? WS_EX_CLIENTEDGE : 0, place, s.visible)) {
  ControlState* state = internal::StateOf(*this);
  state->multiLine = s.multiLine;
  state->buttonFaceBackground = s.buttonFaceBackground;
  // No length limit.
  if (state->hwnd != nullptr) SendMessageW(state->hwnd, EM_SETLIMITTEXT, 0, 0);
  SetText(s.text);
}

void EditBox::SetText(const Text& text) {
  ControlState* s = internal::StateOf(*this);
  s->text = text;
  // Hidden boxes serve as storage; their display is made when they are shown.
  if (OwnVisibleFlag(s->hwnd)) {
    ShowEditText(*s);
  } else {
    s->displayStale = true;
    // What the box shows no longer belongs to its text.
    if (s->hwnd != nullptr) SetWindowTextW(s->hwnd, L"");
  }
}

Text EditBox::GetText() const {
  const ControlState* s = internal::StateOf(*this);
  // The user's edits (the box's modified flag, which writing clears).
  if (s->hwnd != nullptr && SendMessageW(s->hwnd, EM_GETMODIFY, 0, 0) != 0) {
    return internal::FromWide(internal::WindowTextOf(s->hwnd));
  }
  return s->text;
}

// ---- Buttons, labels and the group box ------------------------------------------------

namespace {

void SetShownCaption(ControlState* s, const Text& caption) {
  s->text = caption;
  if (s->hwnd != nullptr) SetWindowTextW(s->hwnd, SingleLineWide(caption).c_str());
}

}  // namespace

Button::Button(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, ControlKind::kButton, name, L"BUTTON",
                                  WS_TABSTOP | BS_PUSHBUTTON, 0, place, s.visible)) {
  SetCaption(s.caption);
}

void Button::SetCaption(const Text& caption) { SetShownCaption(internal::StateOf(*this), caption); }
Text Button::Caption() const { return internal::StateOf(*this)->text; }
void Button::OnClicked(Handler handler) { internal::StateOf(*this)->clicked = std::move(handler); }

Label::Label(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, ControlKind::kLabel, name, L"STATIC",
                                  SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX, 0, place,
                                  s.visible)) {
  SetCaption(s.caption);
}

void Label::SetCaption(const Text& caption) {
  ControlState* s = internal::StateOf(*this);
  SetShownCaption(s, caption);
  if (s->hwnd != nullptr) InvalidateRect(s->hwnd, nullptr, TRUE);
}

Text Label::Caption() const { return internal::StateOf(*this)->text; }

GroupBox::GroupBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, ControlKind::kGroup, name, L"BUTTON",
                                  BS_GROUPBOX | WS_CLIPCHILDREN, 0, place, s.visible)) {
  SetShownCaption(internal::StateOf(*this), s.caption);
}

Text GroupBox::Caption() const { return internal::StateOf(*this)->text; }

// ---- The list -------------------------------------------------------------------------

ListView::ListView(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, ControlKind::kList, name, WC_LISTVIEWW,
                                  WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA,
                                  WS_EX_CLIENTEDGE, place, s.visible)) {
  ControlState* state = internal::StateOf(*this);
  state->cells = internal::CellStore(static_cast<int>(s.columns.size()));
  if (state->hwnd == nullptr) return;
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    std::wstring header = SingleLineWide(s.columns[i].header);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = s.columns[i].width;
    column.pszText = header.data();
    column.iSubItem = static_cast<int>(i);
    SendMessageW(state->hwnd, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

int ListView::AppendRow() {
  ControlState* s = internal::StateOf(*this);
  const int row = s->cells.AppendRow();
  // The first row of a batch: the list learns the count at its next message.
  if (s->hwnd != nullptr && row == s->shownRows) PostMessageW(s->hwnd, kListRowsAdded, 0, 0);
  return row;
}

void ListView::SetCell(int row, int column, const Text& text) {
  ControlState* s = internal::StateOf(*this);
  // A row the list view knows of is repainted when it shows; it asks for
  // the texts again.
  if (!s->cells.Set(row, column, text) || s->hwnd == nullptr || row >= s->shownRows) return;
  SendMessageW(s->hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

Text ListView::Cell(int row, int column) const {
  return internal::StateOf(*this)->cells.Get(row, column);
}

int ListView::RowCount() const { return internal::StateOf(*this)->cells.Rows(); }

int ListView::CurrentSelection() const {
  const ControlState* s = internal::StateOf(*this);
  if (s->hwnd == nullptr) return -1;
  return static_cast<int>(
      SendMessageW(s->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListView::OnClicked(Handler handler) { internal::StateOf(*this)->clicked = std::move(handler); }

}  // namespace qelvaro::gui
