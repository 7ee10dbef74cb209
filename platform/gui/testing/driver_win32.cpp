// The GUI test driver over Win32: input through the system's input queue
// (SendInput), the windows' own state through their messages.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <map>
#include <utility>

#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "platform/gui/testing/driver_internal.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui::testing {

namespace {

// Treats the widget's native handle as a window handle; a widget with no window gives null, which
// the callers below check or pass on to Win32.
HWND H(Widget widget) { return static_cast<HWND>(widget.native()); }

Colour FromColorref(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// Decides the coordinate convention used by the driver: a child control's points are measured from
// its frame, a top-level window's from its client area.
bool IsChild(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

// The offset of a window's client area inside its frame.
POINT ClientOffset(HWND hwnd) {
  RECT frame;
  GetWindowRect(hwnd, &frame);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return {origin.x - frame.left, origin.y - frame.top};
}

// Input outside a handler is acted on before the call returns; inside one
// it stays queued for the run time to drop.
void Settle() {
  if (!HandlerRunning()) Pump();
}

// Sends one mouse event with no coordinates, so the event acts at wherever MoveTo last put the
// cursor.
void SendMouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// Returns false for a null or vanished window before the cursor moves. It then places the cursor
// at the frame's top-left plus the point, after first shifting a top-level window's client point
// by the client offset.
bool MoveTo(HWND hwnd, int x, int y) {
  RECT frame;
  if (hwnd == nullptr || !GetWindowRect(hwnd, &frame)) return false;
  if (!IsChild(hwnd)) {
    // A top-level window's points are in its client area.
    const POINT offset = ClientOffset(hwnd);
    x += offset.x;
    y += offset.y;
  }
  return SetCursorPos(frame.left + x, frame.top + y) != FALSE;
}

void SendKey(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Keys outside this switch map to 0, and SendKey then sends that 0 as the virtual key.
WORD VirtualKey(Key key) {
  switch (key) {
    case Key::kTab: return VK_TAB;
    case Key::kEnter: return VK_RETURN;
    case Key::kSpace: return VK_SPACE;
    case Key::kEscape: return VK_ESCAPE;
    case Key::kUp: return VK_UP;
    case Key::kDown: return VK_DOWN;
    case Key::kLeft: return VK_LEFT;
    case Key::kRight: return VK_RIGHT;
    case Key::kHome: return VK_HOME;
    case Key::kEnd: return VK_END;
    case Key::kBackspace: return VK_BACK;
    case Key::kA: return 'A';
    case Key::kC: return 'C';
  }
  return 0;
}

// Holds the work of each pending RunLater timer, keyed by the timer id that SetTimer returned. It
// is a function-local static, so it exists before the first RunLater.
std::map<UINT_PTR, std::function<void()>>& Later() {
  static std::map<UINT_PTR, std::function<void()>> later;
  return later;
}

// Kills the timer first so each piece of work runs once. It moves the work out and erases the
// entry before calling it, so work that calls RunLater itself does not invalidate the iterator.
void CALLBACK RunLaterProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto it = Later().find(id);
  if (it == Later().end()) return;
  std::function<void()> work = std::move(it->second);
  Later().erase(it);
  work();
}

// The subclass data is the address of PaintCounter::Hook::paints. Each WM_PAINT is counted and
// then handed to the next procedure, so painting itself is unchanged.
LRESULT CALLBACK CountPaints(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  if (message == WM_PAINT) ++*reinterpret_cast<int*>(data);
  return DefSubclassProc(hwnd, message, wParam, lParam);
}
constexpr UINT_PTR kPaintCounterSubclass = 0x51E7;

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// ---- Message boxes ----

using box_runner::g_real;
using box_runner::g_recorder;
// The runner that was installed before box_runner::Use put in Record or ShowAndClose;
// Runner::kPrevious puts it back.
MessageBoxRunner g_previous = nullptr;

// Records the box that would have been shown, without showing it, and answers IDOK as if OK were
// pressed.
int Record(const MessageBoxRequest& request) {
  RecordedBox seen;
  seen.text = internal::FromWide(request.text);
  seen.title = internal::FromWide(request.title);
  seen.owned = request.owner != nullptr;
  const UINT icon = request.flags & MB_ICONMASK;
  // Only MB_ICONERROR counts as an error icon; MB_ICONWARNING, for example, becomes kOther.
  seen.icon = icon == 0 ? BoxIcon::kNone : icon == MB_ICONERROR ? BoxIcon::kError : BoxIcon::kOther;
  seen.okOnly = (request.flags & MB_TYPEMASK) == MB_OK;
  // Task-modal exactly: the program's windows wait, the rest of the desktop does not.
  seen.modal = (request.flags & MB_MODEMASK) == MB_TASKMODAL;
  if (g_recorder != nullptr) g_recorder->Add(std::move(seen));
  return IDOK;
}

struct Looking {
  HWND box = nullptr;
  ShownBox seen;
};

// Collects the visible buttons in enumeration order, and takes the text of only the first visible
// Static child. The OK button's colour is sampled at its frame's left edge, half way down its
// client height.
BOOL CALLBACK LookAtChild(HWND child, LPARAM data) {
  auto* looking = reinterpret_cast<Looking*>(data);
  if (!IsWindowVisible(child)) return TRUE;
  const std::wstring cls = ClassOf(child);
  if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
    looking->seen.buttons.push_back(internal::FromWide(internal::WindowTextOf(child)));
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & (BS_ICON | BS_BITMAP)) != 0 || SendMessageW(child, BM_GETIMAGE, IMAGE_ICON, 0) != 0) {
      looking->seen.buttonIcons = true;
    }
    if (GetDlgCtrlID(child) == IDOK) {
      RECT r;
      GetClientRect(child, &r);
      looking->seen.okEdge = PixelAt(Widget::FromNative(child), 0, r.bottom / 2);
    }
  } else if (lstrcmpiW(cls.c_str(), L"Static") == 0 && looking->seen.text.empty()) {
    looking->seen.text = internal::FromWide(internal::WindowTextOf(child));
  }
  return TRUE;
}

// Any other visible, enabled run-time window on this thread means the box did not disable the
// program's windows.
BOOL CALLBACK OthersBlocked(HWND hwnd, LPARAM data) {
  auto* looking = reinterpret_cast<Looking*>(data);
  if (hwnd != looking->box && IsWindowVisible(hwnd) && internal::IsRuntimeWindow(hwnd) &&
      IsWindowEnabled(hwnd)) {
    looking->seen.othersBlocked = false;
  }
  return TRUE;
}

// Stops at the first visible window of the system's dialog class. It fills in what the box shows
// and posts IDOK so the box closes, then returns FALSE to end the enumeration.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM data) {
  if (ClassOf(hwnd) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
  auto* looking = reinterpret_cast<Looking*>(data);
  looking->box = hwnd;
  ShownBox& seen = looking->seen;
  seen.title = internal::FromWide(internal::WindowTextOf(hwnd));
  seen.owned = GetWindow(hwnd, GW_OWNER) != nullptr;
  seen.buttonIcons = false;
  EnumChildWindows(hwnd, LookAtChild, data);
  seen.windowIcon = SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0 ||
                    SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0;
  RECT frame;
  GetWindowRect(hwnd, &frame);
  const Rect work = WorkArea();
  // Compares doubled centres, so there is no halving, with a tolerance of 2, that is about one
  // pixel. For example, a work area at x 0 with width 1920 gives 1920, and a frame from 760 to
  // 1160 also sums to 1920, so it counts as centred.
  seen.centred = std::abs((frame.left + frame.right) - (2 * work.x + work.width)) <= 2 &&
                 std::abs((frame.top + frame.bottom) - (2 * work.y + work.height)) <= 2;
  seen.othersBlocked = true;
  EnumThreadWindows(GetCurrentThreadId(), OthersBlocked, data);
  seen.waitCursor = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
  PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
  return FALSE;
}

// Looks every 50 ms until the box is there, then closes it.
void CALLBACK LookForBox(HWND, UINT, UINT_PTR id, DWORD) {
  Looking looking;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&looking));
  if (looking.box == nullptr) return;
  KillTimer(nullptr, id);
  if (g_real != nullptr) g_real->Add(std::move(looking.seen));
}

// The timer is set before RunMessageBoxW blocks, because only the box's modal loop runs while it
// is up.
int ShowAndClose(const MessageBoxRequest& request) {
  SetTimer(nullptr, 0, 50, LookForBox);
  return RunMessageBoxW(request);
}

}  // namespace

Widget::Widget(const Control& control) : native_(NativeWindow(control)) {}

// False when the window could not be loaded or did not become the active window after the pump.
bool ShowActive(窗口& window) {
  if (!window.Load()) return false;
  HWND w = NativeWindow(window);
  SetForegroundWindow(w);
  SetActiveWindow(w);
  Pump();
  return GetActiveWindow() == w;
}

// Drains the queue at least once, then polls every 5 ms until the time is up. A WM_QUIT taken from
// the queue is posted again and ends the pump, so the loop that owns the thread still sees it.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return;
      }
      internal::DispatchAsTheLoopDoes(m);
    }
    Sleep(5);
  } while (std::chrono::steady_clock::now() < end);
}

void RunLater(int ms, std::function<void()> work) {
  // When SetTimer fails and returns 0, the work is dropped and never runs.
  const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), RunLaterProc);
  if (id != 0) Later()[id] = std::move(work);
}

Widget Find(Widget topLevel, const char* name) {
  return Widget::FromNative(FindControl(H(topLevel), name));
}

std::string NameOf(Widget widget) { return ControlName(H(widget)); }

Widget ParentOf(Widget widget) {
  HWND h = H(widget);
  return h != nullptr && IsChild(h) ? Widget::FromNative(GetParent(h)) : Widget();
}

bool IsShown(Widget widget) { return H(widget) != nullptr && IsWindowVisible(H(widget)); }

// For a top-level window, returns its client size at (0,0). For a child, maps its screen frame
// into the parent's client coordinates, with the RECT passed as two POINTs.
Rect PlaceInParent(Widget widget) {
  HWND h = H(widget);
  if (h == nullptr) return {};
  RECT r;
  if (!IsChild(h)) {
    GetClientRect(h, &r);
    return {0, 0, r.right, r.bottom};
  }
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Rect FrameOnScreen(Widget window) {
  RECT r;
  GetWindowRect(H(window), &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Rect WorkArea() {
  RECT r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Text ShownText(Widget widget) {
  return H(widget) == nullptr ? Text() : internal::FromWide(internal::WindowTextOf(H(widget)));
}

int ShownLines(const EditBox& box) {
  return static_cast<int>(SendMessageW(NativeWindow(box), EM_GETLINECOUNT, 0, 0));
}

bool HasSelectedText(const EditBox& box) {
  DWORD start = 0, end = 0;
  SendMessageW(NativeWindow(box), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  return start != end;
}

bool HasOwnIcon(Widget window) { return SendMessageW(H(window), WM_GETICON, ICON_BIG, 0) != 0; }

// LVIR_LABEL in left selects the label part of the row. The rectangle comes back in the list's
// client coordinates and is shifted to its frame, which matches the convention ClickAt and PixelAt
// use for a child.
Rect RowPlace(const ListView& list, int row) {
  HWND h = NativeWindow(list);
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageW(h, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  const POINT offset = ClientOffset(h);
  return {r.left + offset.x, r.top + offset.y, r.right - r.left, r.bottom - r.top};
}

// The header's place is measured from the list's frame, not from its client area.
Rect HeaderPlace(const ListView& list) {
  HWND h = NativeWindow(list);
  HWND header = reinterpret_cast<HWND>(SendMessageW(h, LVM_GETHEADER, 0, 0));
  RECT frame, r;
  GetWindowRect(h, &frame);
  GetWindowRect(header, &r);
  return {r.left - frame.left, r.top - frame.top, r.right - r.left, r.bottom - r.top};
}

// Reads into a buffer of 65536 units, then trims it to the length LVM_GETITEMTEXTW returns.
Text ShownCell(const ListView& list, int row, int column) {
  std::wstring text(1 << 16, L'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  const LRESULT length = SendMessageW(NativeWindow(list), LVM_GETITEMTEXTW,
                                      static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  text.resize(static_cast<std::size_t>(length));
  return internal::FromWide(text);
}

int ShownRows(const ListView& list) {
  return static_cast<int>(SendMessageW(NativeWindow(list), LVM_GETITEMCOUNT, 0, 0));
}

Text ShownHeader(const ListView& list, int column) {
  wchar_t text[256] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = text;
  c.cchTextMax = 256;
  SendMessageW(NativeWindow(list), LVM_GETCOLUMNW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&c));
  return internal::FromWide(text);
}

int ShownColumnWidth(const ListView& list, int column) {
  return static_cast<int>(SendMessageW(NativeWindow(list), LVM_GETCOLUMNWIDTH,
                                       static_cast<WPARAM>(column), 0));
}

Colour PixelAt(Widget widget, int x, int y) {
  HWND h = H(widget);
  // Forces pending painting, and GdiFlush empties the batched GDI calls, so the pixel reflects the
  // current state.
  RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  // A control's points include its frame; a window's are in its client area.
  HDC dc = IsChild(h) ? GetWindowDC(h) : GetDC(h);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return FromColorref(c);
}

// The size comes from PlaceInParent: the full frame for a child, the client area for a window.
// This matches the DC chosen below, so the copy starts at the same origin the size was measured
// from.
Picture Grab(Widget widget) {
  HWND h = H(widget);
  RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  const Rect place = PlaceInParent(widget);
  Picture picture{place.width, place.height, {}};
  HDC dc = IsChild(h) ? GetWindowDC(h) : GetDC(h);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, place.width, place.height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, place.width, place.height, dc, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info = internal::TopDownDib(place.width, place.height);
  std::vector<DWORD> bgra(static_cast<std::size_t>(place.width * place.height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(place.height), bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(h, dc);
  picture.pixels.reserve(bgra.size());
  for (DWORD p : bgra) {
    // Each 32-bit pixel has red in bits 16 to 23, green in bits 8 to 15 and blue in the low byte.
    picture.pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                              static_cast<int>(p & 0xFF)});
  }
  return picture;
}

// Measures the font the control reports through WM_GETFONT, selected into its DC, and restores the
// DC's old font before releasing it.
int FontHeight(Widget widget) {
  HWND h = H(widget);
  HDC dc = GetDC(h);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return metrics.tmHeight;
}

int FirstShownLine(const EditBox& box) {
  return static_cast<int>(SendMessageW(NativeWindow(box), EM_GETFIRSTVISIBLELINE, 0, 0));
}

Colour ButtonFace() { return FromColorref(GetSysColor(COLOR_BTNFACE)); }

bool WaitCursorShown() { return GetCursor() == LoadCursorW(nullptr, IDC_WAIT); }

struct PaintCounter::Hook {
  HWND hwnd = nullptr;
  int paints = 0;
};

// The Hook is on the heap, so the counter address handed to the subclass stays fixed for as long
// as the counter lives.
PaintCounter::PaintCounter(Widget widget) : hook_(std::make_unique<Hook>()) {
  hook_->hwnd = H(widget);
  SetWindowSubclass(hook_->hwnd, CountPaints, kPaintCounterSubclass,
                    reinterpret_cast<DWORD_PTR>(&hook_->paints));
}
PaintCounter::~PaintCounter() {
  // The subclass is removed only if the window still exists; a destroyed window leaves nothing to
  // undo.
  if (IsWindow(hook_->hwnd)) RemoveWindowSubclass(hook_->hwnd, CountPaints, kPaintCounterSubclass);
}
int PaintCounter::Count() const { return hook_->paints; }
void PaintCounter::Reset() { hook_->paints = 0; }
void PaintCounter::Invalidate() { InvalidateRect(hook_->hwnd, nullptr, TRUE); }

bool ClickAt(Widget widget, int x, int y) {
  if (!MoveTo(H(widget), x, y)) return false;
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  SendMouse(MOUSEEVENTF_LEFTUP);
  Settle();
  return true;
}

bool DoubleClickAt(Widget widget, int x, int y) {
  if (!MoveTo(H(widget), x, y)) return false;
  // Two down and up pairs at one point; the system's double-click timing turns the second press
  // into a double click.
  for (int i = 0; i < 2; ++i) {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }
  Settle();
  return true;
}

void PressInCode(const Button& button) { SendMessageW(NativeWindow(button), BM_CLICK, 0, 0); }

// The modifier goes down before the key and comes up after it, so the key is seen with the
// modifier held.
void PressKey(Key key, Modifier modifier) {
  const WORD held = modifier == Modifier::kShift     ? VK_SHIFT
                    : modifier == Modifier::kControl ? VK_CONTROL
                                                     : 0;
  if (held != 0) SendKey(held, false);
  SendKey(VirtualKey(key), false);
  SendKey(VirtualKey(key), true);
  if (held != 0) SendKey(held, true);
  Settle();
}

void TypeText(std::string_view ascii) {
  for (char c : ascii) {
    // VkKeyScanW gives -1 for a character no key on the layout produces, and such characters are
    // skipped. Bit 0x100 of the result asks for Shift, as for 'A'.
    const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
    if (scan == -1) continue;
    const bool shift = (scan & 0x100) != 0;
    if (shift) SendKey(VK_SHIFT, false);
    SendKey(LOBYTE(scan), false);
    SendKey(LOBYTE(scan), true);
    if (shift) SendKey(VK_SHIFT, true);
  }
  Settle();
}

bool Focus(Widget widget) {
  SetFocus(H(widget));
  // Returns whether the focus actually landed, since SetFocus can be refused.
  return GetFocus() == H(widget);
}

bool HasFocus(Widget widget) { return H(widget) != nullptr && GetFocus() == H(widget); }

std::string FocusedName() { return ControlName(GetFocus()); }

void AskToClose(Widget window) { SendMessageW(H(window), WM_CLOSE, 0, 0); }

void ClickCloseBox(Widget window) {
  // Outside a handler, the close request is sent directly.
  if (!HandlerRunning()) {
    AskToClose(window);
    return;
  }
  // The click's messages, as the window system queues them.
  PostMessageW(H(window), WM_NCLBUTTONDOWN, HTCLOSE, 0);
  PostMessageW(H(window), WM_NCLBUTTONUP, HTCLOSE, 0);
}

Text ClipboardText() {
  // An empty text comes back when the clipboard cannot be opened or holds no Unicode text.
  if (!OpenClipboard(nullptr)) return {};
  Text text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = internal::FromWide(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void ClearClipboard() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  CloseClipboard();
}

// Lines in a message box's text are separated by CR LF.
Text BoxLineBreak() { return Text("\r\n"); }

void box_runner::Use(Runner runner) {
  // Installing Record or ShowAndClose saves the runner it replaced into g_previous, for
  // Runner::kPrevious to restore.
  if (runner == Runner::kPrevious) SetMessageBoxRunner(g_previous);
  else g_previous = SetMessageBoxRunner(runner == Runner::kReal ? ShowAndClose : Record);
}

}  // namespace qelvaro::gui::testing
