// The program's window read back from Win32's windows: class names, style
// and extended style bits, the messages the standard controls answer.
#include <windows.h>
// After <windows.h>, which it stands on.
#include <commctrl.h>

#include <cstdio>
#include <map>

#include "platform/gui/win32_access.h"
#include "testing/program/form_look.h"

namespace qelvaro::testing {
namespace {

using gui::NativeWindow;

// Runs a size query first and then the conversion into a buffer of that size. Empty text returns
// at once, since a zero-length call fails. The explicit length keeps any terminating zero out of
// the result.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The zeroed buffer gives an empty name when the call fails; longer names are cut at 63
// characters.
std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return Utf8(name);
}

bool Is(HWND hwnd, const wchar_t* windowClass) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  // The comparison ignores case, so a class registered as "EDIT" matches L"Edit".
  return _wcsicmp(name, windowClass) == 0;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
DWORD ExStyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)); }

// Each pair adds its word when any of its bits is set in value, so a pair of two bits fires on
// either one. A word given twice is kept once by the set.
void Bits(DWORD value, std::initializer_list<std::pair<DWORD, const char*>> words,
          std::set<std::string>& look) {
  for (const auto& [bit, word] : words) {
    if ((value & bit) != 0) look.insert(word);
  }
}

void EditLook(HWND hwnd, DWORD style, std::set<std::string>& look) {
  Bits(style,
       {{ES_MULTILINE, "multi-line"}, {ES_READONLY, "read-only"}, {ES_AUTOHSCROLL, "scrolls sideways"},
        {ES_PASSWORD, "password"}, {ES_NOHIDESEL, "selection shown without focus"},
        {ES_CENTER, "centred"}, {ES_RIGHT, "right-aligned"}, {ES_UPPERCASE, "upper case"},
        {ES_LOWERCASE, "lower case"}, {ES_NUMBER, "digits only"}, {ES_WANTRETURN, "keeps Enter"}},
       look);
  // A multi-line edit without ES_AUTOHSCROLL wraps at its width, so this pair of bits gets a word
  // of its own.
  if ((style & ES_MULTILINE) != 0 && (style & ES_AUTOHSCROLL) == 0) look.insert("wraps at its width");
  // A password character set after creation also counts. The set keeps a single "password" when
  // the style bit already gave one.
  if (SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0) != 0) look.insert("password");
  // Any limit from 0x7FFFFFFE up counts as none, 0xFFFFFFFF included; the edit control's default
  // limit of 30000 gets no word.
  if (static_cast<DWORD>(SendMessageW(hwnd, EM_GETLIMITTEXT, 0, 0)) >= 0x7FFFFFFE) {
    look.insert("no length limit");
  }
}

void LabelLook(DWORD style, std::set<std::string>& look) {
  Bits(style, {{SS_CENTERIMAGE, "vertically centred"}, {SS_SUNKEN, "sunken edge"}}, look);
  const DWORD type = style & SS_TYPEMASK;
  // Any other type is named by its number. For example, SS_CENTER (1) gives "static type 1".
  look.insert(type == SS_LEFT || type == SS_LEFTNOWORDWRAP ? std::string("left-aligned")
                                                           : "static type " + std::to_string(type));
}

void ButtonLook(DWORD style, std::set<std::string>& look) {
  const DWORD type = style & BS_TYPEMASK;
  // For example, BS_AUTOCHECKBOX (3) gives "button type 3".
  look.insert(type == BS_PUSHBUTTON      ? std::string("push button")
              : type == BS_DEFPUSHBUTTON ? std::string("default button")
              : type == BS_GROUPBOX      ? std::string("group box")
                                         : "button type " + std::to_string(type));
}

void ListLook(HWND hwnd, DWORD style, std::set<std::string>& look) {
  // Only the report view gets a word; the icon, small icon and list views get none.
  if ((style & LVS_TYPEMASK) == LVS_REPORT) look.insert("report view");
  Bits(style,
       {{LVS_SINGLESEL, "single selection"}, {LVS_SHOWSELALWAYS, "selection shown without focus"},
        {LVS_SORTASCENDING | LVS_SORTDESCENDING, "sorted"}, {LVS_EDITLABELS, "edits labels"},
        {LVS_NOCOLUMNHEADER, "no header"}, {LVS_NOSORTHEADER, "headers not clickable"},
        {LVS_OWNERDRAWFIXED, "owner-drawn"}},
       look);
  // The extended list view styles belong to the control rather than the window's style bits, so
  // they are asked for with a message.
  Bits(static_cast<DWORD>(SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)),
       {{LVS_EX_FULLROWSELECT, "whole row selected"}, {LVS_EX_GRIDLINES, "grid lines"},
        {LVS_EX_CHECKBOXES, "check boxes"}, {LVS_EX_TRACKSELECT, "hot tracking"},
        {LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE, "activates on click"}},
       look);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
  // Columns are counted through the header. With no header the count is zero and "columns at the
  // left" holds, as it does for an empty list.
  const int columns = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  bool left = true;
  for (int i = 0; i < columns; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    // A column whose format cannot be read makes left false. The && stops further LVM_GETCOLUMNW
    // messages once left is false.
    left = left && SendMessageW(hwnd, LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(&column)) != 0 &&
           (column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_LEFT;
  }
  if (left) look.insert("columns at the left");
  // CLR_DEFAULT: the system's window colours.
  const auto text = static_cast<COLORREF>(SendMessageW(hwnd, LVM_GETTEXTCOLOR, 0, 0));
  const auto back = static_cast<COLORREF>(SendMessageW(hwnd, LVM_GETBKCOLOR, 0, 0));
  // CLR_DEFAULT is replaced by the matching system colour before the comparison. A list left at
  // its defaults therefore gets "black on white" only when the system scheme has black text on
  // white.
  if ((text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text) == RGB(0, 0, 0) &&
      (back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : back) == RGB(255, 255, 255)) {
    look.insert("black on white");
  }
}

void WindowLook(HWND hwnd, DWORD style, std::set<std::string>& look) {
  // WS_CAPTION is the border and dialog frame bits together, so both must be set.
  if ((style & WS_CAPTION) == WS_CAPTION) look.insert("caption");
  // WS_SYSMENU is what gives a caption its close box, so it is reported under that word.
  Bits(style,
       {{WS_SYSMENU, "close box"}, {WS_MINIMIZEBOX, "minimize box"}, {WS_MAXIMIZEBOX, "maximize box"},
        {WS_THICKFRAME, "resizable"}, {WS_DISABLED, "disabled"}},
       look);
  if ((ExStyleOf(hwnd) & WS_EX_TOPMOST) != 0) look.insert("topmost");
  // The class brush is compared with the system colour index plus one, the form a class takes to
  // paint with the button-face colour.
  if (reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND)) ==
      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)) {
    look.insert("button-face background");
  }
  // Both the big and the small icon must be set.
  if (SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0 &&
      SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0) {
    look.insert("icon");
  }
  // The outer size is the client area with the frame and title bar the
  // style asks for.
  RECT client, outer;
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  // The client rectangle starts at 0,0, so only sizes are compared after AdjustWindowRectEx grows
  // it by the frame and caption the style asks for. The FALSE says there is no menu bar.
  AdjustWindowRectEx(&client, style, FALSE, ExStyleOf(hwnd));
  if (client.right - client.left == outer.right - outer.left &&
      client.bottom - client.top == outer.bottom - outer.top) {
    look.insert("outer size as the style asks");
  }
}

}  // namespace

Platform CurrentPlatform() { return Platform::kWin32; }

std::string NativeClass(const gui::Control& control) { return ClassOf(NativeWindow(control)); }

std::set<std::string> LookOf(const gui::Control& control) {
  const HWND hwnd = NativeWindow(control);
  const DWORD style = StyleOf(hwnd);
  std::set<std::string> look;
  // A window with no parent is treated as the program's window and gets window words only.
  if (GetParent(hwnd) == nullptr) {
    WindowLook(hwnd, style, look);
    return look;
  }
  Bits(style,
       {{WS_TABSTOP, "tab stop"}, {WS_DISABLED, "disabled"}, {WS_BORDER, "thin border"},
        {WS_HSCROLL, "horizontal scroll bar"}, {WS_VSCROLL, "vertical scroll bar"}},
       look);
  Bits(ExStyleOf(hwnd), {{WS_EX_CLIENTEDGE, "sunken border"}, {WS_EX_STATICEDGE, "static edge"}},
       look);
  // Classes are matched by registered name, so a control under another class name gets none of the
  // class words and no font word.
  const bool standard = Is(hwnd, L"Edit") || Is(hwnd, L"Static") || Is(hwnd, L"Button") ||
                        Is(hwnd, WC_LISTVIEWW);
  if (Is(hwnd, L"Edit")) EditLook(hwnd, style, look);
  if (Is(hwnd, L"Static")) LabelLook(style, look);
  if (Is(hwnd, L"Button")) ButtonLook(style, look);
  if (Is(hwnd, WC_LISTVIEWW)) ListLook(hwnd, style, look);
  // The picture and browser boxes show no text of theirs.
  if (standard && reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)) ==
                      static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
    look.insert("the program's font");
  }
  return look;
}

std::vector<std::string> ChildNames(const gui::Control& control) {
  std::vector<std::string> names;
  // Only direct children, in Z order from the top, through GW_CHILD and then GW_HWNDNEXT.
  for (HWND c = GetWindow(NativeWindow(control), GW_CHILD); c != nullptr;
       c = GetWindow(c, GW_HWNDNEXT)) {
    names.push_back(gui::ControlName(c));
  }
  return names;
}

int NativeRowCount(const gui::ListView& list) {
  return static_cast<int>(SendMessageW(NativeWindow(list), LVM_GETITEMCOUNT, 0, 0));
}

int NativeColumnCount(const gui::ListView& list) {
  // Counted through the header; a list without a header gives 0.
  const HWND header = reinterpret_cast<HWND>(SendMessageW(NativeWindow(list), LVM_GETHEADER, 0, 0));
  return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int TextWidth(const gui::Control& control, const std::string& utf8) {
  const HWND hwnd = NativeWindow(control);
  const std::wstring text = Wide(utf8);
  HDC dc = GetDC(hwnd);
  // The control's font is selected into the window's DC for the measurement. The previous font is
  // put back before the DC is released, and the width is in pixels.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return size.cx;
}

namespace {

BOOL CALLBACK FindShown(HWND hwnd, LPARAM data) {
  auto* wanted = reinterpret_cast<std::pair<const char*, HWND>*>(data);
  if (IsWindowVisible(hwnd) && gui::ControlName(hwnd) == wanted->first) {
    wanted->second = hwnd;
    // Returning FALSE stops the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

HWND ShownWindow(const char* name) {
  std::pair<const char*, HWND> wanted{name, nullptr};
  // Only top-level windows of the calling thread are searched.
  EnumThreadWindows(GetCurrentThreadId(), FindShown, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

int PrintBox(const gui::MessageBoxRequest& box) {
  // MB_ICONERROR shares its value with MB_ICONHAND and MB_ICONSTOP, so those print as error too;
  // every other icon prints as other.
  const UINT icon = box.flags & MB_ICONMASK;
  const std::string line = "box title=[" + Utf8(box.title) + "] icon=" +
                           (icon == MB_ICONERROR ? "error" : icon == 0 ? "none" : "other") +
                           " text=[" + Utf8(box.text) + "]\n";
  std::fputs(line.c_str(), stderr);
  // Answers IDOK, as if OK had been pressed.
  return IDOK;
}

}  // namespace

bool WindowShown(const char* name) { return ShownWindow(name) != nullptr; }

bool CloseShownWindow(const char* name) {
  const HWND hwnd = ShownWindow(name);
  // WM_CLOSE is sent and handled before the call returns; the window's handler decides whether it
  // actually closes.
  if (hwnd != nullptr) SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return hwnd != nullptr;
}

void PrintMessageBoxes() { gui::SetMessageBoxRunner(PrintBox); }

// Each control's window is subclassed; a change of its visible bit after a
// move, size or show is written down.
struct ShowHideLog::Watch {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) {
    // The default processing runs first, so the style read afterwards shows the state the message
    // brought.
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGED || message == WM_SHOWWINDOW) {
      auto* watch = reinterpret_cast<Watch*>(data);
      const bool visible = (StyleOf(hwnd) & WS_VISIBLE) != 0;
      bool& was = watch->visible[hwnd];
      // The last state is kept per window, so each change is recorded once, at whichever of the
      // two messages first finds the visible bit changed.
      if (visible != was) {
        was = visible;
        watch->seen.push_back((visible ? "show " : "hide ") + gui::ControlName(hwnd));
      }
    }
    return result;
  }
  std::map<HWND, bool> visible;
  std::vector<std::string> seen;
};

namespace {
// Together with Proc, this id names this subclass, so the destructor removes exactly it.
constexpr UINT_PTR kShowHideSubclass = 0x5E11;
}  // namespace

ShowHideLog::ShowHideLog(const std::vector<const gui::Control*>& controls)
    : watch_(std::make_unique<Watch>()) {
  for (const gui::Control* c : controls) {
    const HWND hwnd = NativeWindow(*c);
    // The starting visibility is stored before subclassing, so the first message is compared with
    // the real state.
    watch_->visible[hwnd] = (StyleOf(hwnd) & WS_VISIBLE) != 0;
    // The Watch is passed as reference data. It must outlive the subclass, which the destructor
    // removes.
    SetWindowSubclass(hwnd, Watch::Proc, kShowHideSubclass, reinterpret_cast<DWORD_PTR>(watch_.get()));
  }
}

ShowHideLog::~ShowHideLog() {
  for (const auto& [hwnd, visible] : watch_->visible) {
    // Windows already destroyed are skipped, since their subclass went with them.
    if (IsWindow(hwnd)) RemoveWindowSubclass(hwnd, Watch::Proc, kShowHideSubclass);
  }
}

const std::vector<std::string>& ShowHideLog::Seen() const { return watch_->seen; }
void ShowHideLog::Clear() { watch_->seen.clear(); }

}  // namespace qelvaro::testing
