// The browser box's Win32 side: the save dialog and the downloads window.
#include "platform/codepage/codepage.h"  // before <windows.h> (its CP_ macros)

namespace {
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
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/browser/download_row.h"
#include "platform/gui/runtime.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_runnerMutex;
SaveDialogRunner g_saveRunner;
std::atomic<CloseQuestionRunner> g_closeRunner{nullptr};

std::wstring Wide(const Text& text) { return internal::ToWide(text); }

std::wstring WideOfUtf8(const std::string& s) {
  if (s.empty() || s.size() > 0x7FFFFFFF) return {};
  std::u16string wide(s.size(), u'\0');
  const int n = platform::MultiByteToWideChar(kUtf8, 0, s.data(), static_cast<int>(s.size()),
                                              wide.data(), static_cast<int>(wide.size()));
  return n <= 0 ? std::wstring() : std::wstring(wide.begin(), wide.begin() + n);
}

std::string Utf8OfWide(const std::wstring& s) {
  if (s.empty() || s.size() > 0x1FFFFFFF) return {};
  std::string out(s.size() * 3, '\0');
  const int n = platform::WideCharToMultiByte(
      kUtf8, 0, reinterpret_cast<const char16_t*>(s.data()), static_cast<int>(s.size()),
      out.data(), static_cast<int>(out.size()));
  out.resize(n <= 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

bool IsFolder(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  if (separator == 2 && path.size() > 1 && path[1] == L':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, separator);
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && found != nullptr) folder = found;
  CoTaskMemFree(found);
  return folder;
}

// The platform's save dialog, in the program's words.
SaveDialogAnswer RunSaveDialog(const SaveDialogQuestion& q) {
  std::vector<wchar_t> file(32768, L'\0');
  std::copy_n(q.fileName.begin(), std::min(q.fileName.size(), file.size() - 1), file.begin());
  const std::wstring title = Wide("保存文件"_gbk);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = q.parent;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = q.folder.empty() ? nullptr : q.folder.c_str();
  dialog.lpstrTitle = title.c_str();
  // OFN_OVERWRITEPROMPT: the dialog asks before it lets an existing file be
  // chosen. OFN_NOCHANGEDIR: the program's working folder stays.
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_NOCHANGEDIR | OFN_NOREADONLYRETURN;
  if (!GetSaveFileNameW(&dialog)) return {};
  const std::wstring chosen = file.data();
  if (chosen.empty()) return {};
  return {true, chosen, GetFileAttributesW(chosen.c_str()) != INVALID_FILE_ATTRIBUTES};
}

SaveDialogAnswer AskUser(const SaveDialogQuestion& q) {
  SaveDialogRunner runner;
  {
    std::lock_guard lock(g_runnerMutex);
    runner = g_saveRunner;
  }
  return runner ? runner(q) : RunSaveDialog(q);
}

// The close question's buttons get their names when the box appears.
thread_local HHOOK t_nameButtons = nullptr;

LRESULT CALLBACK NameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    SetDlgItemTextW(box, IDYES, Wide("停止并退出"_gbk).c_str());
    SetDlgItemTextW(box, IDNO, Wide("继续下载"_gbk).c_str());
  }
  return CallNextHookEx(t_nameButtons, code, wParam, lParam);
}

int AskTheCloseQuestion(const MessageBoxRequest& request) {
  if (CloseQuestionRunner runner = g_closeRunner.load()) return runner(request);
  t_nameButtons = SetWindowsHookExW(WH_CBT, NameButtons, nullptr, GetCurrentThreadId());
  const int answer = RunMessageBoxW(request);
  if (t_nameButtons != nullptr) UnhookWindowsHookEx(t_nameButtons);
  t_nameButtons = nullptr;
  return answer;
}

// An ASCII text of the row's (download_row.h) as the window shows it.
std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  SaveDialogRunner previous = std::move(g_saveRunner);
  g_saveRunner = std::move(runner);
  return previous;
}

CloseQuestionRunner SetCloseQuestionRunner(CloseQuestionRunner runner) {
  return g_closeRunner.exchange(runner);
}

namespace internal {

namespace {

constexpr wchar_t kDownloadsClass[] = L"QelvaroDownloads";
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 170;
constexpr int kRowHeight = 66;
constexpr int kMargin = 8;
constexpr UINT_PTR kRateTimer = 1;
constexpr UINT_PTR kAskTimer = 0x51C1;
constexpr int kFirstRowId = 100;

}  // namespace

// The downloads window: one row per download, newest last. Not modal; owned
// by the main window, so it stays above it and goes with it; closing it
// hides it.
class DownloadsList {
 public:
  // icon: the main window's, or null.
  DownloadsList(HWND owner, HICON icon, std::function<void(browser::DownloadId)> cancel)
      : cancel_(std::move(cancel)) {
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
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VSCROLL | WS_CLIPCHILDREN;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    frame.right += GetSystemMetrics(SM_CXVSCROLL);  // the scroll bar is always there
    hwnd_ = CreateWindowExW(0, kDownloadsClass, Wide("下载"_gbk).c_str(), style, 0, 0,
                            frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                            GetModuleHandleW(nullptr), this);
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
  ~DownloadsList() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  DownloadsList(const DownloadsList&) = delete;
  DownloadsList& operator=(const DownloadsList&) = delete;

  HWND hwnd() const { return hwnd_; }

  void Raise() {
    if (hwnd_ == nullptr) return;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  void Add(browser::DownloadId id, const browser::DownloadStart& start) {
    order_.push_back(id);
    Entry& e = entries_[id];
    e.status.fileName = WideOfUtf8(start.fileName);
    e.status.path = WideOfUtf8(start.path);
    e.status.total = start.total ? static_cast<std::int64_t>(*start.total) : -1;
    e.started = Clock::now();
    if (hwnd_ != nullptr) {
      const int base = kFirstRowId + static_cast<int>(order_.size() - 1) * 8;
      auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, int part) {
        const HWND w = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                       0, hwnd_, reinterpret_cast<HMENU>(INT_PTR{base + part}),
                                       GetModuleHandleW(nullptr), nullptr);
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        return w;
      };
      e.name = make(L"STATIC", e.status.fileName, SS_NOPREFIX | SS_ENDELLIPSIS, 0);
      e.cancel = make(L"BUTTON", Wide("取消"_gbk), BS_PUSHBUTTON, 1);
      e.open = make(L"BUTTON", Wide("打开文件夹"_gbk), BS_PUSHBUTTON, 2);
      ShowWindow(e.open, SW_HIDE);
      e.bar = make(PROGRESS_CLASSW, L"", PBS_SMOOTH, 3);
      e.bytes = make(L"STATIC", L"", SS_NOPREFIX, 4);
      e.rate = make(L"STATIC", L"", SS_NOPREFIX, 5);
      e.outcome = make(L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, 6);
      UpdateScrollRange();
      // The newest row in sight.
      ScrollTo(INT_MAX);
    }
    Sample(e);
    Show(e);
  }

  void Update(browser::DownloadId id, std::uint64_t received) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.status.finished) return;
    it->second.status.received = static_cast<std::int64_t>(received);
    Sample(it->second);
    Show(it->second);
  }

  void Finish(browser::DownloadId id, std::uint64_t received, const browser::Outcome& outcome) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.status.finished) return;
    Entry& e = it->second;
    e.status.received = static_cast<std::int64_t>(received);
    e.status.finished = true;
    e.status.succeeded = outcome.failure == browser::Failure::kNone;
    e.status.outcome = Wide(browser::OutcomeText(outcome));
    e.finishedAt = Clock::now();
    Show(e);
  }

  std::vector<DownloadStatus> Statuses() const {
    std::vector<DownloadStatus> out;
    for (browser::DownloadId id : order_) out.push_back(entries_.at(id).status);
    return out;
  }

  HWND RowControl(std::size_t row, const std::string& part) const {
    if (row >= order_.size()) return nullptr;
    const Entry& e = entries_.at(order_[row]);
    if (part == "name") return e.name;
    if (part == "progress") return e.bar;
    if (part == "bytes") return e.bytes;
    if (part == "rate") return e.rate;
    if (part == "outcome") return e.outcome;
    if (part == "cancel") return e.cancel;
    if (part == "openFolder") return e.open;
    return nullptr;
  }

  // The downloads that have not finished yet.
  int Running() const {
    int running = 0;
    for (const auto& [id, e] : entries_) running += e.status.finished ? 0 : 1;
    return running;
  }

 private:
  struct Entry {
    DownloadStatus status;
    Clock::time_point started;
    Clock::time_point finishedAt;
    browser::RateMeter rateMeter;
    HWND name = nullptr;
    HWND bar = nullptr;
    HWND bytes = nullptr;
    HWND rate = nullptr;
    HWND outcome = nullptr;
    HWND cancel = nullptr;
    HWND open = nullptr;
  };

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* list = static_cast<DownloadsList*>(
          reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(list));
    }
    auto* list = reinterpret_cast<DownloadsList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (list != nullptr) {
      LRESULT result = 0;
      if (list->Handle(message, wParam, lParam, &result)) return result;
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
        ShowWindow(hwnd_, SW_HIDE);
        return true;
      case WM_TIMER:
        if (wParam != kRateTimer) return false;
        for (auto& [id, e] : entries_) {
          if (!e.status.finished) Sample(e);
        }
        return true;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) Clicked(reinterpret_cast<HWND>(lParam));
        return true;
      case WM_VSCROLL:
        Scroll(LOWORD(wParam));
        return true;
      case WM_MOUSEWHEEL:
        ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) * kRowHeight / WHEEL_DELTA);
        return true;
      case WM_CTLCOLORSTATIC:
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
    for (auto& [id, e] : entries_) e.name = e.bar = e.bytes = e.rate = e.outcome = e.cancel = e.open = nullptr;
  }

  void Clicked(HWND button) {
    for (auto& [id, e] : entries_) {
      if (button == e.cancel) {
        cancel_(id);
        return;
      }
      if (button == e.open) {
        const std::wstring folder = FolderOf(e.status.path);
        const auto opened = reinterpret_cast<INT_PTR>(
            ShellExecuteW(hwnd_, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // No file manager took it: the row says so.
        if (opened <= 32) {
          SetWindowTextW(e.outcome, (e.status.outcome + Wide("，无法打开文件夹"_gbk)).c_str());
        }
        return;
      }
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
    int x = main.right + 8;
    int y = main.top;
    if (x + width > room.right || y + height > room.bottom || y < room.top) {
      x = room.right - width;
      y = room.top;
    }
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  int ContentHeight() const { return static_cast<int>(order_.size()) * kRowHeight + kMargin; }

  void UpdateScrollRange() {
    SCROLLINFO info{sizeof info};
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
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
      case SB_THUMBPOSITION: to = info.nTrackPos; break;
      case SB_TOP: to = 0; break;
      case SB_BOTTOM: to = INT_MAX; break;
      default: return;
    }
    ScrollTo(to);
  }

  void ScrollTo(int to) {
    scroll_ = std::clamp(to, 0, std::max(ContentHeight() - kClientHeight, 0));
    UpdateScrollRange();
    Layout();
  }

  // Every row's controls where the scroll position puts them.
  void Layout() {
    RECT client{0, 0, kClientWidth, kClientHeight};
    GetClientRect(hwnd_, &client);
    const int width = std::max(static_cast<int>(client.right) - 2 * kMargin, 240);
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const Entry& e = entries_.at(order_[i]);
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
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  static void Sample(Entry& e) {
    e.rateMeter.Sample(Clock::now(), e.status.received);
    if (e.rate == nullptr) return;
    if (const std::optional<std::string> rate = e.rateMeter.Text()) {
      SetWindowTextW(e.rate, Ascii(*rate).c_str());
    }
  }

  static void SetBar(HWND bar, int value, bool busy) {
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    const bool marquee = (style & PBS_MARQUEE) != 0;
    if (busy != marquee) {
      SetWindowLongPtrW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
      SendMessageW(bar, PBM_SETMARQUEE, busy ? TRUE : FALSE, 50);
    }
    if (!busy) {
      SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
      SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
  }

  static void Show(Entry& e) {
    if (e.bytes == nullptr) return;  // the window is gone
    const DownloadStatus& s = e.status;
    SetWindowTextW(e.bytes, Ascii(browser::BytesText(s.received, s.total)).c_str());
    if (!s.finished) {
      const std::optional<int> value = browser::BarValue(s.received, s.total);
      SetBar(e.bar, value.value_or(0), !value);  // busy while the total is unknown
      return;
    }
    SetWindowTextW(e.outcome, s.outcome.c_str());
    ShowWindow(e.cancel, SW_HIDE);
    ShowWindow(e.open, s.succeeded ? SW_SHOW : SW_HIDE);
    if (!s.succeeded) {
      // A failed or cancelled download left nothing: an empty bar, no rate.
      SetBar(e.bar, 0, false);
      SetWindowTextW(e.rate, L"");
      return;
    }
    SetBar(e.bar, 1000, false);
    // The rate over the whole download.
    SetWindowTextW(
        e.rate, Ascii(browser::AverageRateText(s.received, e.finishedAt - e.started)).c_str());
  }

  HWND hwnd_ = nullptr;
  std::function<void(browser::DownloadId)> cancel_;
  std::vector<browser::DownloadId> order_;
  std::map<browser::DownloadId, Entry> entries_;
  int scroll_ = 0;
};

namespace {

// The timer of the box's window: the save question waits for a handler to
// end.
void CALLBACK AskLater(HWND hwnd, UINT, UINT_PTR, DWORD) {
  ControlState* state = StateOf(hwnd);
  if (state == nullptr || state->extra == nullptr) {
    KillTimer(hwnd, kAskTimer);
    return;
  }
  static_cast<BrowserBox*>(state->extra.get())->AskNext();
}

}  // namespace

bool MayCloseWindow(HWND topLevel) {
  auto* window = dynamic_cast<WindowState*>(StateOf(topLevel));
  if (window == nullptr) return true;
  for (const auto& control : window->controls) {
    if (control->kind != ControlKind::kBrowser || control->extra == nullptr) continue;
    if (!static_cast<BrowserBox*>(control->extra.get())->MayClose()) return false;
  }
  return true;
}

BrowserBox::BrowserBox(ControlState& box, HtmlViewer::Settings settings)
    : box_(box), settings_(std::move(settings)), engine_(*this) {}

BrowserBox::~BrowserBox() {
  *alive_ = false;
  engine_.Shutdown();
  if (box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
}

void BrowserBox::Destroyed() {
  // What the loads posted and the GUI thread has not run yet dies with the
  // box's window: no downloads window opens after the program's has gone.
  *alive_ = false;
  engine_.Shutdown();
  if (box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
}

void BrowserBox::Navigate(const std::string& address, bool background) {
  // A download asked for by hand brings the list up again, closed or not.
  if (!background && window_ != nullptr) window_->Raise();
  engine_.Navigate(address, background ? browser::Engine::kBackground : browser::Engine::kReported);
}

bool BrowserBox::MayClose() {
  const int running = window_ != nullptr ? window_->Running() : 0;
  if (running == 0) return true;
  window_->Raise();
  MessageBoxRequest request;
  request.owner = nullptr;  // task-modal: every window of the program waits
  request.title = Wide("下载"_gbk);
  request.text = Wide("还有 "_gbk) + std::to_wstring(running) +
                 Wide(" 个下载未完成，退出将停止并删除它们。"_gbk);
  // IDYES: 停止并退出; IDNO, the default: 继续下载.
  request.flags = MB_YESNO | MB_DEFBUTTON2 | MB_TASKMODAL;
  return AskTheCloseQuestion(request) == IDYES;
}

std::vector<DownloadStatus> BrowserBox::Statuses() const {
  return window_ != nullptr ? window_->Statuses() : std::vector<DownloadStatus>{};
}

HWND BrowserBox::Window() const { return window_ != nullptr ? window_->hwnd() : nullptr; }

HWND BrowserBox::RowControl(std::size_t row, const char* part) const {
  return window_ != nullptr && part != nullptr ? window_->RowControl(row, part) : nullptr;
}

bool BrowserBox::SavePicture(const char* path) const {
  const HWND window = Window();
  return window != nullptr && path != nullptr && SaveClientAreaPicture(window, path);
}

void BrowserBox::Post(std::function<void()> work) {
  PostToGuiThread([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

void BrowserBox::AskSave(const browser::SaveQuestion& question,
                         std::function<void(const browser::SaveChoice&)> answer) {
  Post([this, q = question, a = std::move(answer)]() mutable {
    questions_.push_back({std::move(q), std::move(a)});
    AskNext();
  });
}

void BrowserBox::AskNext() {
  if (asking_ || questions_.empty()) {
    if (waiting_ && box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
    waiting_ = false;
    return;
  }
  if (HandlerRunning()) {
    // Not in the middle of a handler: ask once it has returned.
    if (!waiting_ && box_.hwnd != nullptr) SetTimer(box_.hwnd, kAskTimer, 50, AskLater);
    waiting_ = true;
    return;
  }
  if (waiting_ && box_.hwnd != nullptr) KillTimer(box_.hwnd, kAskTimer);
  waiting_ = false;
  Question next = std::move(questions_.front());
  questions_.pop_front();
  SaveDialogQuestion q;
  q.parent = box_.hwnd != nullptr ? GetAncestor(box_.hwnd, GA_ROOT) : nullptr;
  q.folder = StartFolder();
  q.fileName = WideOfUtf8(next.question.proposedName);
  q.address = WideOfUtf8(next.question.address);

  asking_ = true;
  const std::shared_ptr<bool> alive = alive_;
  const SaveDialogAnswer a = AskUser(q);
  if (!*alive) {
    next.answer({});  // the box went while the dialog was open
    return;
  }
  asking_ = false;
  browser::SaveChoice choice;
  choice.accepted = a.accepted && !a.path.empty();
  if (choice.accepted) lastFolder_ = FolderOf(a.path);
  choice.path = Utf8OfWide(a.path);
  choice.mayReplace = a.replace;
  next.answer(choice);
  if (!questions_.empty()) Post([this] { AskNext(); });
}

std::wstring BrowserBox::StartFolder() const {
  // Remembered for the run only: a new run starts in the Downloads folder.
  if (IsFolder(lastFolder_)) return lastFolder_;
  const std::wstring downloads = KnownFolder(FOLDERID_Downloads);
  if (IsFolder(downloads)) return downloads;
  const std::wstring profile = KnownFolder(FOLDERID_Profile);
  return IsFolder(profile) ? profile : std::wstring();
}

DownloadsList& BrowserBox::OpenWindow() {
  if (window_ == nullptr) {
    const HWND main = box_.hwnd != nullptr ? GetAncestor(box_.hwnd, GA_ROOT) : nullptr;
    const auto* state = dynamic_cast<const WindowState*>(StateOf(main));
    window_ = std::make_unique<DownloadsList>(
        main, state != nullptr ? state->icon : nullptr,
        [this](browser::DownloadId id) { engine_.Cancel(id); });
  }
  window_->Raise();
  return *window_;
}

void BrowserBox::Started(browser::DownloadId id, const browser::DownloadStart& start) {
  Post([this, id, start] { OpenWindow().Add(id, start); });
}

void BrowserBox::Progress(browser::DownloadId id, std::uint64_t received) {
  Post([this, id, received] {
    if (window_ != nullptr) window_->Update(id, received);
  });
}

void BrowserBox::Finished(browser::DownloadId id, std::uint64_t received,
                          const browser::Outcome& outcome) {
  Post([this, id, received, outcome] {
    if (window_ != nullptr) window_->Finish(id, received, outcome);
  });
}

}  // namespace internal
}  // namespace qelvaro::gui
