// The browser box's Win32 side: the downloads window's controls, the save
// dialog and the close question.
#include "platform/codepage/codepage.h"  // before <windows.h> (its CP_ macros)

namespace {
// The value is copied here, while the name still means the codepage header's constant and not the
// macro that <windows.h> defines.
constexpr auto kUtf8 = qelvaro::platform::CP_UTF8;  // before <windows.h> makes CP_UTF8 a macro
}  // namespace

#include "platform/gui/browser_box_win32.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gui/win32_access.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui::internal {

namespace {

namespace fs = std::filesystem;

// Turns UTF-8 into UTF-16 through the codepage layer, returning an empty string for empty input,
// for input longer than an int can count, or when the conversion fails (n <= 0).
std::wstring WideOfUtf8(const std::string& s) {
  if (s.empty() || s.size() > 0x7FFFFFFF) return {};
  // The UTF-16 result never has more units than the UTF-8 input has bytes, so a buffer of s.size()
  // is enough, and only the first n units are kept.
  std::u16string wide(s.size(), u'\0');
  const int n = platform::MultiByteToWideChar(kUtf8, 0, s.data(), static_cast<int>(s.size()),
                                              wide.data(), static_cast<int>(wide.size()));
  return n <= 0 ? std::wstring() : std::wstring(wide.begin(), wide.begin() + n);
}

// Returns the empty path when the shell cannot give the folder; the shell's buffer is freed on
// both paths.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && found != nullptr) folder = found;
  CoTaskMemFree(found);
  return folder;
}

// The close question's buttons get their names when the box appears.
thread_local HHOOK t_nameButtons = nullptr;
// Set by RunCloseQuestion before the hook goes in, so NameButtons reads the words of the question
// being asked on this thread.
thread_local std::wstring t_stop, t_keep;

// A CBT hook: when the message box is about to be activated, its Yes and No buttons are renamed to
// the stop and keep words, and the event is then passed on down the hook chain.
LRESULT CALLBACK NameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    SetDlgItemTextW(box, IDYES, t_stop.c_str());
    SetDlgItemTextW(box, IDNO, t_keep.c_str());
  }
  return CallNextHookEx(t_nameButtons, code, wParam, lParam);
}

// An ASCII text of the row's (download_row.h) as the window shows it.
std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Class name of the downloads window, registered once per process by the first DownloadsList.
constexpr wchar_t kDownloadsClass[] = L"QelvaroDownloads";
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 170;
// Height in pixels of one row; Layout, ContentHeight and the mouse wheel all step by it.
constexpr int kRowHeight = 66;
constexpr int kMargin = 8;
constexpr UINT_PTR kRateTimer = 1;
// Timer id on the box's own window, used by AskAgainSoon, and not on the downloads window.
constexpr UINT_PTR kAskTimer = 0x51C1;
// Each row takes eight child ids from here on, of which parts 0 to 6 are used: row 2 gets ids 116
// to 122.
constexpr int kFirstRowId = 100;

// The downloads window: one row per download, newest last. Not modal; owned
// by the main window, so it stays above it and goes with it; closing it
// hides it.
class DownloadsList final : public DownloadsView {
 public:
  // icon: the main window's, or null.
  DownloadsList(HWND owner, HICON icon, DownloadsEvents& events) : events_(events) {
    // Registers the class and loads the progress and standard common controls once, however many
    // lists are made.
    static const bool registered = [] {
      INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
      InitCommonControlsEx(&controls);
      WNDCLASSEXW c{};
      c.cbSize = sizeof c;
      c.lpfnWndProc = Proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      c.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      c.lpszClassName = kDownloadsClass;
      return RegisterClassExW(&c) != 0;
    }();
    (void)registered;
    // WS_VSCROLL always shows the bar, and SIF_DISABLENOSCROLL later keeps it visible but greyed
    // when every row fits.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VSCROLL | WS_CLIPCHILDREN;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    // Grows the client size into a frame size; the bar's width is added by hand because the
    // adjustment leaves it out.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    frame.right += GetSystemMetrics(SM_CXVSCROLL);  // the scroll bar is always there
    // this is passed as the create parameter so that Proc can tie the window to the object at
    // WM_NCCREATE.
    hwnd_ = CreateWindowExW(0, kDownloadsClass, ToWide("下载"_gbk).c_str(), style, 0, 0,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                            GetModuleHandleW(nullptr), this);
    // When creation fails, hwnd_ stays null and every later call does nothing or reports no
    // window.
    if (hwnd_ == nullptr) return;
    if (icon != nullptr) {
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    Place(owner);
    // The rate of a download that waits for data falls to nothing.
    SetTimer(hwnd_, kRateTimer, 500, nullptr);
    UpdateScrollRange();
  }
  // Skipped when the owner already destroyed the window, since Forget has then nulled hwnd_.
  ~DownloadsList() override {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  DownloadsList(const DownloadsList&) = delete;
  DownloadsList& operator=(const DownloadsList&) = delete;

  HWND hwnd() const { return hwnd_; }

  void Raise() override {
    if (hwnd_ == nullptr) return;
    // SW_SHOWNORMAL also brings back a window that Close or the close box only hid.
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  void AddRow(const std::string& fileName) override {
    // The row is recorded even without a window, so indices stay the same as the caller's.
    const std::size_t index = rows_.size();
    Row& e = rows_.emplace_back();
    if (hwnd_ == nullptr) return;
    const int base = kFirstRowId + static_cast<int>(index) * 8;
    auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, int part) {
      // Controls start with zero size; Layout gives them their places.
      const HWND w = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                     0, hwnd_, reinterpret_cast<HMENU>(INT_PTR{base + part}),
                                     GetModuleHandleW(nullptr), nullptr);
      SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
      return w;
    };
    e.name = make(L"STATIC", WideOfUtf8(fileName), SS_NOPREFIX | SS_ENDELLIPSIS, 0);
    e.cancel = make(L"BUTTON", ToWide("取消"_gbk), BS_PUSHBUTTON, 1);
    e.open = make(L"BUTTON", ToWide("打开文件夹"_gbk), BS_PUSHBUTTON, 2);
    // Open shares the Cancel button's rectangle and only replaces it when a download succeeds.
    ShowWindow(e.open, SW_HIDE);
    e.bar = make(PROGRESS_CLASSW, L"", PBS_SMOOTH, 3);
    e.bytes = make(L"STATIC", L"", SS_NOPREFIX, 4);
    e.rate = make(L"STATIC", L"", SS_NOPREFIX, 5);
    e.outcome = make(L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, 6);
    UpdateScrollRange();
    // The newest row in sight.
    ScrollTo(INT_MAX);
  }

  void ShowRow(std::size_t index, const DownloadRowView& view) override {
    const Row* e = At(index);
    if (e == nullptr) return;
    SetWindowTextW(e->bytes, Ascii(view.bytes).c_str());
    // A known total gives a position in thousandths of the bar; no total makes it a marquee.
    SetBar(e->bar, view.bar.value_or(0), !view.bar);  // busy while the total is unknown
    // The outcome, the buttons and the final rate change only once the download has finished; a
    // running row's rate comes through ShowRate.
    if (!view.finished) return;
    SetWindowTextW(e->outcome, ToWide(view.outcome).c_str());
    ShowWindow(e->cancel, SW_HIDE);
    ShowWindow(e->open, view.succeeded ? SW_SHOW : SW_HIDE);
    SetWindowTextW(e->rate, Ascii(view.rate).c_str());
  }

  void ShowRate(std::size_t index, const std::string& rate) override {
    if (const Row* e = At(index)) SetWindowTextW(e->rate, Ascii(rate).c_str());
  }

  void ShowOutcome(std::size_t index, const Text& outcome) override {
    if (const Row* e = At(index)) SetWindowTextW(e->outcome, ToWide(outcome).c_str());
  }

  bool OpenFolder(const fs::path& folder) override {
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(hwnd_, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32.
    return opened > 32;
  }

  // Reads everything back from the controls themselves, so the look reflects what is on screen;
  // without a window it is the default look with exists false.
  DownloadsWindowLook Look() const override {
    DownloadsWindowLook look;
    if (hwnd_ == nullptr) return look;
    look.exists = true;
    look.shown = IsWindowVisible(hwnd_) != FALSE;
    look.title = FromWide(WindowTextOf(hwnd_));
    for (const Row& e : rows_) {
      DownloadRowLook row;
      row.name = FromWide(WindowTextOf(e.name));
      row.bytes = FromWide(WindowTextOf(e.bytes));
      row.rate = FromWide(WindowTextOf(e.rate));
      row.outcome = FromWide(WindowTextOf(e.outcome));
      row.bar = static_cast<int>(SendMessageW(e.bar, PBM_GETPOS, 0, 0));
      // With FALSE, PBM_GETRANGE returns the upper limit, which SetBar puts at 1000 for a bar that
      // is not busy.
      row.barMax = static_cast<int>(SendMessageW(e.bar, PBM_GETRANGE, FALSE, 0));
      row.busy = (GetWindowLongPtrW(e.bar, GWL_STYLE) & PBS_MARQUEE) != 0;
      // The WS_VISIBLE style is tested rather than IsWindowVisible, so a button counts as shown
      // even while the whole window is hidden.
      row.cancelShown = (GetWindowLongPtrW(e.cancel, GWL_STYLE) & WS_VISIBLE) != 0;
      row.cancel = FromWide(WindowTextOf(e.cancel));
      row.openShown = (GetWindowLongPtrW(e.open, GWL_STYLE) & WS_VISIBLE) != 0;
      row.open = FromWide(WindowTextOf(e.open));
      look.rows.push_back(row);
    }
    return look;
  }

  bool Press(std::size_t index, DownloadButton button) override {
    const Row* e = At(index);
    if (e == nullptr) return false;
    const HWND pressed = button == DownloadButton::kCancel ? e->cancel : e->open;
    // A hidden button cannot be pressed, as for a user.
    if ((GetWindowLongPtrW(pressed, GWL_STYLE) & WS_VISIBLE) == 0) return false;
    // BM_CLICK makes the button send WM_COMMAND to this window, which reaches the events through
    // Clicked.
    SendMessageW(pressed, BM_CLICK, 0, 0);
    return true;
  }

  void Close() override {
    // Goes through the same path as the close box, so the window is only hidden.
    if (hwnd_ != nullptr) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

 private:
  struct Row {
    HWND name = nullptr;
    HWND bar = nullptr;
    HWND bytes = nullptr;
    HWND rate = nullptr;
    HWND outcome = nullptr;
    HWND cancel = nullptr;
    HWND open = nullptr;
  };

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no object and go to the default procedure.
    if (message == WM_NCCREATE) {
      auto* list = static_cast<DownloadsList*>(
          reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(list));
    }
    auto* list = reinterpret_cast<DownloadsList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (list != nullptr) {
      LRESULT result = 0;
      if (list->Handle(message, wParam, lParam, &result)) return result;
      // The owned window is destroyed with its owner while the object lives on, so the link is cut
      // and every handle forgotten, and later calls on the list become no-ops.
      if (message == WM_NCDESTROY) {
        // The main window took it along: the rows stay readable.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        list->Forget();
      }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
      case WM_CLOSE:
        // Hidden, not destroyed, so the rows and their controls remain for a later Raise.
        ShowWindow(hwnd_, SW_HIDE);
        return true;
      case WM_TIMER:
        if (wParam != kRateTimer) return false;
        events_.Tick();
        return true;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) Clicked(reinterpret_cast<HWND>(lParam));
        return true;
      case WM_VSCROLL:
        Scroll(LOWORD(wParam));
        return true;
      case WM_MOUSEWHEEL:
        // One wheel notch of WHEEL_DELTA moves by one row: +120 scrolls 66 pixels up.
        ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) * kRowHeight / WHEEL_DELTA);
        return true;
      case WM_CTLCOLORSTATIC:
        // Static texts get the button-face background that the class brush paints behind them.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        *result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        return true;
      default:
        (void)lParam;
        return false;
    }
  }

  void Forget() {
    hwnd_ = nullptr;
    for (Row& e : rows_) e = Row{};
  }

  // A row whose controls are still there.
  const Row* At(std::size_t index) const {
    // Null when the window has gone or the index is past the last row.
    return hwnd_ != nullptr && index < rows_.size() ? &rows_[index] : nullptr;
  }

  void Clicked(HWND button) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Matches the clicking button by its handle and stops at the first row that owns it.
      if (button == rows_[i].cancel) return events_.CancelPressed(i);
      if (button == rows_[i].open) return events_.OpenFolderPressed(i);
    }
  }

  // Beside the main window, where the screen has room.
  void Place(HWND owner) {
    RECT mine;
    GetWindowRect(hwnd_, &mine);
    const int width = mine.right - mine.left;
    const int height = mine.bottom - mine.top;
    RECT main{0, 0, 0, 0};
    if (owner != nullptr) GetWindowRect(owner, &main);
    RECT room{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO monitor{sizeof monitor};
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
      room = monitor.rcWork;
    }
    // Tried first: 8 pixels right of the main window, tops level; if that leaves the monitor's
    // work area, the top right corner of the area is used instead, so with main.right 900, width
    // 460 and area right 1280, x becomes 820.
    int x = main.right + 8;
    int y = main.top;
    if (x + width > room.right || y + height > room.bottom || y < room.top) {
      x = room.right - width;
      y = room.top;
    }
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // All rows plus a bottom margin: one row gives 74, less than the 170-pixel page.
  int ContentHeight() const { return static_cast<int>(rows_.size()) * kRowHeight + kMargin; }

  void UpdateScrollRange() {
    SCROLLINFO info{sizeof info};
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // nMax is inclusive, hence the minus one; the page is the client height.
    info.nMax = std::max(ContentHeight() - 1, 0);
    info.nPage = kClientHeight;
    info.nPos = scroll_;
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  }

  void Scroll(WORD how) {
    SCROLLINFO info{sizeof info};
    info.fMask = SIF_ALL;
    GetScrollInfo(hwnd_, SB_VERT, &info);
    int to = scroll_;
    switch (how) {
      case SB_LINEUP: to -= 16; break;
      case SB_LINEDOWN: to += 16; break;
      case SB_PAGEUP: to -= kClientHeight; break;
      case SB_PAGEDOWN: to += kClientHeight; break;
      case SB_THUMBTRACK:
      // nTrackPos is filled because SIF_ALL includes SIF_TRACKPOS.
      case SB_THUMBPOSITION: to = info.nTrackPos; break;
      case SB_TOP: to = 0; break;
      case SB_BOTTOM: to = INT_MAX; break;
      // Other codes, such as SB_ENDSCROLL, leave the position alone.
      default: return;
    }
    ScrollTo(to);
  }

  void ScrollTo(int to) {
    // Keeps the position between 0 and the content height less one page; content shorter than a
    // page always stays at 0.
    scroll_ = std::clamp(to, 0, std::max(ContentHeight() - kClientHeight, 0));
    UpdateScrollRange();
    Layout();
  }

  // Every row's controls where the scroll position puts them.
  void Layout() {
    RECT client{0, 0, kClientWidth, kClientHeight};
    GetClientRect(hwnd_, &client);
    // Never narrower than 240 even if the client area reports less.
    const int width = std::max(static_cast<int>(client.right) - 2 * kMargin, 240);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& e = rows_[i];
      // Row 1 at scroll 36 starts at 8 + 66 - 36 = 38.
      const int y = kMargin + static_cast<int>(i) * kRowHeight - scroll_;
      const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
      SetWindowPos(e.name, nullptr, kMargin, y + 4, width - 96, 18, flags);
      SetWindowPos(e.cancel, nullptr, kMargin + width - 88, y, 88, 24, flags);
      SetWindowPos(e.open, nullptr, kMargin + width - 88, y, 88, 24, flags);
      SetWindowPos(e.bar, nullptr, kMargin, y + 28, width, 12, flags);
      SetWindowPos(e.bytes, nullptr, kMargin, y + 44, 130, 18, flags);
      SetWindowPos(e.rate, nullptr, kMargin + 134, y + 44, 90, 18, flags);
      SetWindowPos(e.outcome, nullptr, kMargin + 228, y + 44, width - 228, 18, flags);
    }
    // The whole client area is erased and repainted so that moved controls leave no traces.
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  static void SetBar(HWND bar, int value, bool busy) {
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    const bool marquee = (style & PBS_MARQUEE) != 0;
    // The style and the animation are changed only on a switch, so each repeated update does not
    // restart the marquee.
    if (busy != marquee) {
      SetWindowLongPtrW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
      SendMessageW(bar, PBM_SETMARQUEE, busy ? TRUE : FALSE, 50);
    }
    if (!busy) {
      // The range is set again with each update, so a bar that was a marquee comes back with 0 to
      // 1000.
      SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
  }

  // The events object must outlive the list; timer ticks and button clicks go to it.
  DownloadsEvents& events_;
  HWND hwnd_ = nullptr;
  std::vector<Row> rows_;
  // Pixels scrolled from the top of the rows.
  int scroll_ = 0;
};

// The timer of the box's window: the save question waits for a handler to
// end.
void CALLBACK AskLater(HWND hwnd, UINT, UINT_PTR, DWORD) {
  // Killed first so the timer fires only once per AskAgainSoon.
  KillTimer(hwnd, kAskTimer);
  // The box's control state carries the BrowserBox as its extra; without one nothing runs.
  ControlState* state = StateOf(hwnd);
  if (state != nullptr && state->extra != nullptr) {
    static_cast<BrowserBox*>(state->extra.get())->AskAgainNow();
  }
}

}  // namespace

// Any browser box on the top-level window whose presenter refuses closes the door at once; a
// window without window state may always close.
bool MayCloseWindow(HWND topLevel) {
  auto* window = dynamic_cast<WindowState*>(StateOf(topLevel));
  if (window == nullptr) return true;
  for (const auto& control : window->controls) {
    if (control->kind != ControlKind::kBrowser || control->extra == nullptr) continue;
    if (!static_cast<BrowserBox*>(control->extra.get())->presenter().MayClose()) return false;
  }
  return true;
}

BrowserBox::BrowserBox(ControlState& box, HtmlViewer::Settings settings)
    : box_(box), settings_(std::move(settings)), presenter_(*this) {}

BrowserBox::~BrowserBox() {
  // Stops a pending AskLater from running after the box has gone.
  if (box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
}

void BrowserBox::Destroyed() {
  // What the loads posted and the GUI thread has not run yet dies with the
  // box's window: no downloads window opens after the program's has gone.
  presenter_.Shutdown();
  if (box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
}

HWND BrowserBox::Window() const {
  // The presenter's window is always a DownloadsList made by MakeDownloadsWindow; no open window
  // gives null.
  const auto* window = static_cast<const DownloadsList*>(presenter_.Window());
  return window != nullptr ? window->hwnd() : nullptr;
}

bool BrowserBox::SavePicture(const char* path) const {
  const HWND window = Window();
  return window != nullptr && path != nullptr && SaveClientAreaPicture(window, path);
}

void BrowserBox::AskAgainSoon(std::function<void()> work) {
  // A newer request replaces any pending one; setting the timer again with the same id restarts
  // its 50 ms.
  askAgain_ = std::move(work);
  // Without a window, the work is kept but no timer runs it.
  if (box_.hwnd != nullptr) SetTimer(box_.hwnd, kAskTimer, 50, AskLater);
}

void BrowserBox::AskAgainNow() {
  // The work is taken out and the member cleared before running, so the work may call AskAgainSoon
  // again without losing its new request.
  const std::function<void()> work = std::move(askAgain_);
  askAgain_ = nullptr;
  if (work) work();
}

// GA_ROOT gives the top-level window that owns the downloads window and the dialogs.
void* BrowserBox::TopLevel() { return box_.hwnd != nullptr ? GetAncestor(box_.hwnd, GA_ROOT) : nullptr; }

// The platform's save dialog, in the program's words.
SaveDialogAnswer RunSaveDialog(const SaveDialogQuestion& q) {
  const std::wstring name = q.fileName.wstring();
  const std::wstring folder = q.folder.wstring();
  // 32768 wide characters leave room for long paths; the name is cut so at least one terminating
  // zero stays.
  std::vector<wchar_t> file(32768, L'\0');
  std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
  const std::wstring title = ToWide("保存文件"_gbk);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(q.parent);
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.c_str();
  // OFN_OVERWRITEPROMPT: the dialog asks before it lets an existing file be
  // chosen. OFN_NOCHANGEDIR: the program's working folder stays.
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_NOCHANGEDIR | OFN_NOREADONLYRETURN;
  // A cancelled or failed dialog gives the default answer, which accepts nothing.
  if (!GetSaveFileNameW(&dialog)) return {};
  const std::wstring chosen = file.data();
  if (chosen.empty()) return {};
  // The third field tells whether the chosen file already exists, which the dialog has already
  // confirmed with the user.
  return {true, fs::path(chosen), GetFileAttributesW(chosen.c_str()) != INVALID_FILE_ATTRIBUTES};
}

bool RunCloseQuestion(const CloseQuestion& q, DownloadsView& /*window: the box has no owner*/) {
  MessageBoxRequest request;
  // With no owner, MB_TASKMODAL keeps the question above every window of the thread.
  request.owner = nullptr;  // task-modal: every window of the program waits
  request.title = ToWide(q.title);
  request.text = ToWide(q.text);
  // IDYES: stop; IDNO, the default: keep.
  request.flags = MB_YESNO | MB_DEFBUTTON2 | MB_TASKMODAL;
  t_stop = ToWide(q.stop);
  t_keep = ToWide(q.keep);
  // The hook is installed only for this thread and only around the message box, then removed.
  t_nameButtons = SetWindowsHookExW(WH_CBT, NameButtons, nullptr, GetCurrentThreadId());
  const int answer = RunMessageBoxW(request);
  if (t_nameButtons != nullptr) UnhookWindowsHookEx(t_nameButtons);
  t_nameButtons = nullptr;
  // Only Yes, named with the stop word, stops the downloads; any other answer keeps them.
  return answer == IDYES;
}

// The Downloads folder.
fs::path DownloadFolder() { return KnownFolder(FOLDERID_Downloads); }

// The profile folder; none when that is no folder.
fs::path HomeFolder() {
  const fs::path profile = KnownFolder(FOLDERID_Profile);
  std::error_code failed;
  // The error_code form never throws; an empty or unusable profile path yields the empty path.
  return fs::is_directory(profile, failed) ? profile : fs::path();
}

std::unique_ptr<DownloadsView> BrowserBox::MakeDownloadsWindow(DownloadsEvents& events) {
  // The downloads window is owned by the box's top-level window and takes its icon, or none when
  // that window has no state.
  const auto main = static_cast<HWND>(TopLevel());
  const auto* state = dynamic_cast<const WindowState*>(StateOf(main));
  return std::make_unique<DownloadsList>(main, state != nullptr ? state->icon : nullptr, events);
}

}  // namespace qelvaro::gui::internal
