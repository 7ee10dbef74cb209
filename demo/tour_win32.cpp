// The tour's platform part on Win32: the buttons are pressed with BM_CLICK,
// the list is clicked through the system's input queue, as a person's click
// comes, and the real dialogs (the common save dialog and its question
// whether to replace the file) are found among the GUI thread's windows by a
// thread timer, which also fires inside their modal loops, and answered with
// their own buttons.

// Before any header that brings <windows.h> (codepage.h says why).
#include "platform/codepage/codepage.h"

#include <windows.h>
// After <windows.h>, which it stands on.
#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "demo/tour_platform.h"
#include "platform/gui/win32_access.h"

namespace qelvaro::demo::tour {
namespace {

// The path as the wide calls take it (the tour's paths come from the
// command line, in the ANSI code page).
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Dispatches the thread's messages for a moment. False when the quit
// message came.
bool Dispatch(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return false;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    const DWORD waited = GetTickCount() - start;
    if (waited >= ms) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(ms - waited, 20), QS_ALLINPUT);
  }
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

}  // namespace

std::string MakeAbsoluteFolder(const std::string& dir) {
  if (dir.empty()) return {};
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return {};
  const std::string absolute(full, n);
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(Wide(absolute)), failed);
  if (!std::filesystem::is_directory(std::filesystem::path(Wide(absolute)), failed)) return {};
  return absolute;
}

void Settle(int ms) { Dispatch(static_cast<DWORD>(ms)); }

bool WaitUntil(const std::function<bool()>& done, int patienceMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > static_cast<DWORD>(patienceMs) || !Dispatch(50)) return false;
  }
  return true;
}

void Press(const gui::Button& button) {
  SendMessageW(gui::NativeWindow(button), BM_CLICK, 0, 0);
}

bool ClickFirstRow(const gui::ListView& control) {
  const HWND list = gui::NativeWindow(control);
  RECT row{};
  row.left = LVIR_LABEL;
  if (SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)) == 0) return false;
  return gui::ClickWithMouse(list, {(row.left + row.right) / 2, (row.top + row.bottom) / 2});
}

void BringToFront(const gui::窗口& window) { SetForegroundWindow(gui::NativeWindow(window)); }

// A thread timer has no room for a pointer of its own: one answerer at a time.
struct DialogAnswerer::State {
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current != nullptr) current->Look();
  }
  static BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") {
      reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    }
    return TRUE;
  }
  void Look() {
    if (busy) return;
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), &State::Collect, reinterpret_cast<LPARAM>(&dialogs));
    if (dialogs.empty()) {
      seen = nullptr;
      return;
    }
    // The newest dialog is on top: the question over the save dialog.
    const HWND dialog = GetAncestor(GetForegroundWindow(), GA_ROOT);
    const HWND target = std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end()
                            ? dialog
                            : dialogs.front();
    if (target != seen) {
      // A moment for the dialog to lay itself out and list the folder.
      seen = target;
      seenAt = GetTickCount();
      return;
    }
    if (GetTickCount() - seenAt < 500) return;
    busy = true;
    Answer(target);
    busy = false;
    seen = nullptr;
  }
  void Picture(HWND dialog, const std::string& path) {
    if (!gui::SaveClientAreaPicture(dialog, path.c_str())) answers.unwrittenPicture = path;
  }
  void Answer(HWND dialog) {
    if (HWND yes = GetDlgItem(dialog, IDYES); yes != nullptr) {
      if (answers.replaceQuestions++ == 0) Picture(dialog, pictures[1]);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   reinterpret_cast<LPARAM>(yes));
    } else if (HWND ok = GetDlgItem(dialog, IDOK); ok != nullptr) {
      if (answers.saveDialogs++ == 0) Picture(dialog, pictures[0]);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(ok));
    }
  }

  static inline State* current = nullptr;
  Answers answers;
  std::string pictures[2];
  UINT_PTR timer = 0;
  HWND seen = nullptr;
  DWORD seenAt = 0;
  bool busy = false;
};

DialogAnswerer::DialogAnswerer(std::string saveDialogPicture, std::string replacePicture)
    : state_(std::make_unique<State>()) {
  state_->pictures[0] = std::move(saveDialogPicture);
  state_->pictures[1] = std::move(replacePicture);
  State::current = state_.get();
  state_->timer = SetTimer(nullptr, 0, 50, &State::Tick);
}
DialogAnswerer::~DialogAnswerer() {
  if (state_->timer != 0) KillTimer(nullptr, state_->timer);
  State::current = nullptr;
}
const Answers& DialogAnswerer::answers() const { return state_->answers; }

}  // namespace qelvaro::demo::tour
