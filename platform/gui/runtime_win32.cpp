// The run time over Win32: start and end, the message loop, the busy
// state's cursor and input, message boxes, waking the GUI thread for posted
// work. The rules themselves are the core's (runtime_core.h).
#include "platform/gui/runtime.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <atomic>

#include "platform/gui/runtime_core.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"
#include "text/fatal.h"

namespace qelvaro::gui {

namespace {

constexpr wchar_t kPostClass[] = L"QelvaroPosted";
constexpr UINT kRunPosted = WM_APP + 2;

DWORD g_guiThread = 0;
bool g_ready = false;
int g_loopDepth = 0;  // RunMessageLoop is running
HCURSOR g_cursorBeforeHandler = nullptr;
// The message-only window whose message says when to run the posted work.
std::atomic<HWND> g_postedWindow{nullptr};
std::atomic<MessageBoxRunner> g_runner{nullptr};
std::atomic<ExitHook> g_exitHook{nullptr};

LRESULT CALLBACK PostedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunPosted) return DefWindowProcW(hwnd, message, wParam, lParam);
  internal::RunPostedWork();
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

}  // namespace

namespace internal {

bool OnGuiThread() { return g_ready && GetCurrentThreadId() == g_guiThread; }

void EnsureRuntime() { InitializeRuntime(); }

void ShowWaitCursor() { g_cursorBeforeHandler = SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

void EndWaitCursor() {
  SetCursor(g_cursorBeforeHandler != nullptr ? g_cursorBeforeHandler
                                             : LoadCursorW(nullptr, IDC_ARROW));
}

void DropInputOfHandler() { DropInput(); }

void WakeGuiThread() {
  if (HWND window = g_postedWindow.load()) PostMessageW(window, kRunPosted, 0, 0);
}

void ShowPlatformBox(const Text& text, const Text& title, bool errorIcon) {
  MessageBoxRequest request;
  request.text = ToWide(BoxLines(text, "\r\n"));
  request.title = ToWide(title);
  // Task-modal: every window of the program waits for the box.
  request.flags = MB_OK | MB_TASKMODAL | (errorIcon ? MB_ICONERROR : 0);
  // A box a handler shows has the arrow, not the handler's wait cursor.
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  MessageBoxRunner runner = g_runner.load();
  (runner != nullptr ? runner : RunMessageBoxW)(request);
  SetCursor(previous);
}

void CloseWhenHandlerEnds(HWND window) {
  CloseWhenHandlerEnds([window] {
    if (IsWindow(window)) SendMessageW(window, WM_CLOSE, 0, 0);
  });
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
  g_postedWindow.store(CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr));
  internal::AcceptPostedWork(g_postedWindow.load() != nullptr);
  // OLE on the GUI thread for the whole run (the image files go through
  // COM); RunProgram takes and gives back one more around the program.
  OleInitialize(nullptr);
  internal::StartXpLook();
  g_ready = true;
}

int RunProgram(int, char**, int (*start)(), const Text& startFailure) {
  InitializeRuntime();
  if (g_postedWindow.load() == nullptr) RaiseFatal(0, startFailure);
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

void KeepPainting() {
  // The web layer calls this on any thread that waits; only the GUI thread's
  // own state may be looked at.
  if (!internal::OnGuiThread() || !HandlerRunning()) return;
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
