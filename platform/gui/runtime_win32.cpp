// The run time over Win32: start and end, the message loop, the busy state,
// message boxes, work posted to the GUI thread.
#include "platform/gui/runtime.h"

#include "platform/inet/inet.h"
#include "platform/automation/automation.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"
#include "text/fatal.h"

namespace qelvaro::gui {

namespace {

constexpr wchar_t kPostClass[] = L"QelvaroPosted";
constexpr UINT kRunPosted = WM_APP + 2;

DWORD g_guiThread = 0;
bool g_ready = false;
bool g_handlerRunning = false;
int g_loopDepth = 0;  // RunMessageLoop is running
// A window the user asked to close while the handler ran: the handler's
// waits give up, and the window closes when the handler has returned.
HWND g_closeAsked = nullptr;
std::atomic<MessageBoxRunner> g_runner{nullptr};
std::atomic<ExitHook> g_exitHook{nullptr};

// Work posted to the GUI thread, under its own lock; the message only says
// when to look.
struct Posted {
  std::mutex mutex;
  std::vector<std::function<void()>> items;
  HWND window = nullptr;
};
Posted& ThePosted() {
  static Posted* posted = new Posted();  // lives to the end: threads may post late
  return *posted;
}

LRESULT CALLBACK PostedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunPosted) return DefWindowProcW(hwnd, message, wParam, lParam);
  std::vector<std::function<void()>> items;
  {
    std::lock_guard lock(ThePosted().mutex);
    items.swap(ThePosted().items);
  }
  for (auto& work : items) work();
  return 0;
}

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
         (message >= WM_NCMOUSEHOVER && message <= WM_MOUSELEAVE) || message == WM_INPUT;
}

// A click on the close box of one of the run time's windows while a handler
// runs asks for the close that follows when it returns.
void NoteCloseBox(const MSG& m) {
  if (m.message != WM_NCLBUTTONDOWN || m.wParam != HTCLOSE) return;
  if (internal::IsRuntimeWindow(m.hwnd)) internal::CloseWhenHandlerEnds(m.hwnd);
}

// Drops the input waiting in the thread's queue.
void DropInput() {
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&m, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) NoteCloseBox(m);
}

// The internet layer's blocking hook: the windows repaint, and the wait goes
// on unless the user has asked to close a window during this handler.
bool PaintWhileBlocked() {
  KeepPainting();
  return !(internal::OnGuiThread() && g_handlerRunning && g_closeAsked != nullptr);
}

void WriteUtf8ToStderr(const Text& title, const Text& report) {
  std::string line = internal::ToUtf8(title) + ": " + internal::ToUtf8(report);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A message-box text as the box shows it: CR LF, a bare CR and a bare LF
// each break the line.
std::wstring BoxText(const Text& text) {
  const std::wstring wide = internal::ToWide(text);
  std::wstring shown;
  shown.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\r' || wide[i] == L'\n') {
      if (wide[i] == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n') ++i;
      shown.append(L"\r\n");
    } else {
      shown.push_back(wide[i]);
    }
  }
  return shown;
}

void ShowBox(UINT icon, const Text& text, const Text& title) {
  MessageBoxRequest request;
  request.text = BoxText(text);
  request.title = internal::ToWide(title);
  // Task-modal: every window of the program waits for the box.
  request.flags = MB_OK | MB_TASKMODAL | icon;
  MessageBoxRunner runner = g_runner.load();
  (runner != nullptr ? runner : RunMessageBoxW)(request);
}

}  // namespace

namespace internal {

bool OnGuiThread() { return g_ready && GetCurrentThreadId() == g_guiThread; }

void EnsureRuntime() { InitializeRuntime(); }

void RunHandler(const Handler& handler) {
  if (!handler || g_handlerRunning) return;
  g_handlerRunning = true;
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  handler();
  // Input that came while the handler ran is dropped instead of acted on.
  DropInput();
  g_handlerRunning = false;
  SetCursor(previous != nullptr ? previous : LoadCursorW(nullptr, IDC_ARROW));
  // A close asked for meanwhile is carried out now.
  if (HWND window = std::exchange(g_closeAsked, nullptr); window != nullptr && IsWindow(window)) {
    SendMessageW(window, WM_CLOSE, 0, 0);
  }
}

void CloseWhenHandlerEnds(HWND window) {
  if (g_handlerRunning) g_closeAsked = window;
}

void LastWindowDestroyed() {
  if (g_loopDepth > 0) PostQuitMessage(0);
}

void DispatchAsTheLoopDoes(MSG& m) {
  // Tab moves between the controls of the run time's windows.
  const HWND root = m.hwnd != nullptr ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && IsRuntimeWindow(root) && IsDialogMessageW(root, &m)) return;
  TranslateMessage(&m);
  DispatchMessageW(&m);
}

void PostToGuiThread(std::function<void()> work) {
  Posted& posted = ThePosted();
  std::lock_guard lock(posted.mutex);
  if (posted.window == nullptr) return;
  const bool wasEmpty = posted.items.empty();
  posted.items.push_back(std::move(work));
  if (wasEmpty) PostMessageW(posted.window, kRunPosted, 0, 0);
}

}  // namespace internal

void InitializeRuntime() {
  if (g_ready) return;
  g_guiThread = GetCurrentThreadId();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  internal::RegisterWindowClasses(instance);
  WNDCLASSEXW posted{};
  posted.cbSize = sizeof posted;
  posted.lpfnWndProc = PostedProc;
  posted.hInstance = instance;
  posted.lpszClassName = kPostClass;
  RegisterClassExW(&posted);
  {
    std::lock_guard lock(ThePosted().mutex);
    ThePosted().window = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         instance, nullptr);
  }
  // OLE on the GUI thread for the whole run (the image files go through
  // COM); RunProgram takes and gives back one more around the program.
  OleInitialize(nullptr);
  internal::StartXpLook();
  // A web request blocks the handler that makes it; meanwhile the window
  // keeps repainting (and takes no input), and a close asked for meanwhile
  // ends the wait.
  platform::SetBlockingHook(PaintWhileBlocked);
  platform::SetExecuteHook(KeepPaintingNowAndThen);
  g_ready = true;
}

int RunProgram(int, char**, int (*start)(), const Text& startFailure) {
  InitializeRuntime();
  {
    std::lock_guard lock(ThePosted().mutex);
    if (ThePosted().window == nullptr) RaiseFatal(0, startFailure);
  }
  const HRESULT ole = OleInitialize(nullptr);
  const int status = start();
  if (ExitHook hook = g_exitHook.exchange(nullptr)) hook();
  if (SUCCEEDED(ole)) OleUninitialize();
  return status;
}

void RegisterExitHook(ExitHook hook) { g_exitHook.store(hook); }

void DropExitHook() { g_exitHook.store(nullptr); }

int RunMessageLoop() {
  if (internal::LiveWindows() == 0) return 0;
  ++g_loopDepth;
  MSG m;
  int status = 0;
  while (true) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      status = static_cast<int>(m.wParam);
      break;
    }
    if (got < 0) break;
    internal::DispatchAsTheLoopDoes(m);
  }
  --g_loopDepth;
  return status;
}

bool HandlerRunning() { return g_handlerRunning; }

void KeepPainting() {
  // The web layer calls this on any thread that waits; only the GUI thread's
  // own state may be looked at.
  if (!internal::OnGuiThread() || !g_handlerRunning) return;
  MSG m;
  // Bounded: a window that keeps invalidating itself cannot hold the
  // handler here.
  for (int budget = 1000; budget > 0 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); --budget) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (IsInput(m.message)) {
      NoteCloseBox(m);
      continue;
    }
    DispatchMessageW(&m);
  }
}

void ShowMessage(const Text& text, const Text& title) {
  if (!internal::OnGuiThread()) {
    WriteUtf8ToStderr(title, text);
    return;
  }
  ShowBox(0, text, title);
}

void ShowFatalReport(const Text& report, const Text& title) {
  if (!internal::OnGuiThread()) {
    WriteUtf8ToStderr(title, report);
    return;
  }
  ShowBox(MB_ICONERROR, report, title);
}

MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner) { return g_runner.exchange(runner); }

int RunMessageBoxW(const MessageBoxRequest& request) {
  return MessageBoxW(request.owner, request.text.c_str(), request.title.c_str(), request.flags);
}

bool SaveClientAreaPicture(HWND hwnd, const char* path) {
  return internal::SaveClientAreaPicture(hwnd, path);
}

bool SaveWindowPicture(const 窗口& window, const char* path) {
  return internal::SaveClientAreaPicture(NativeWindow(window), path);
}

}  // namespace qelvaro::gui
