// The tour on the Win32 run time: the same journey and pictures as on Linux
// (tour_qt.cpp). The buttons are pressed with BM_CLICK, the list is clicked
// through the system's input queue, as a person's click comes,
// and the real dialogs (the common save dialog and its question whether to
// replace the file) are found among the GUI thread's windows by a thread
// timer, which also fires inside their modal loops, and answered with their
// own buttons.

// Before any header that brings <windows.h> (codepage.h says why).
#include "platform/codepage/codepage.h"

#include "demo/tour.h"

#include <windows.h>
// After <windows.h>, which it stands on.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/fatal_error.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/gui/browser_access.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "regex/regex_object.h"

namespace qelvaro::demo {
namespace {

constexpr DWORD kPatienceMs = 60000;

int Fail(const std::string& why) {
  std::fprintf(stderr, "qelvaro-demo --tour: %s\n", why.c_str());
  return 1;
}

// The path as the wide calls take it (the tour's paths come from the
// command line, in the ANSI code page).
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Dispatches the thread's messages for a moment, so that the window draws
// and the box reports. False when the quit message came.
bool Settle(DWORD ms = 100) {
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

// Dispatches messages until done() holds or the patience runs out.
template <typename Done>
bool WaitUntil(Done done, DWORD patienceMs = kPatienceMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > patienceMs || !Settle(50)) return false;
  }
  return true;
}

void Press(const gui::Button& button) {
  SendMessageW(gui::NativeWindow(button), BM_CLICK, 0, 0);
}

bool Picture(const gui::窗口& window, const std::string& path) {
  Settle();
  return gui::SaveWindowPicture(window, path.c_str());
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// Answers the real dialogs as a person does: the save dialog with its OK
// button (保存) where it proposes, the question whether to replace the file
// with 是. The first time each shows, it is pictured first. One answerer at a
// time: a thread timer has no room for a pointer of its own.
class DialogAnswerer {
 public:
  DialogAnswerer(std::string saveDialogPicture, std::string replacePicture)
      : pictures_{std::move(saveDialogPicture), std::move(replacePicture)} {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 50, &DialogAnswerer::Tick);
  }
  ~DialogAnswerer() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  int saveDialogs = 0;
  int replaceQuestions = 0;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ != nullptr) current_->Look();
  }
  static BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") {
      reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    }
    return TRUE;
  }
  void Look() {
    if (busy_) return;
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), &DialogAnswerer::Collect,
                      reinterpret_cast<LPARAM>(&dialogs));
    if (dialogs.empty()) {
      seen_ = nullptr;
      return;
    }
    // The newest dialog is on top: the question over the save dialog.
    const HWND dialog = GetAncestor(GetForegroundWindow(), GA_ROOT);
    const HWND target = std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end()
                            ? dialog
                            : dialogs.front();
    if (target != seen_) {
      // A moment for the dialog to lay itself out and list the folder.
      seen_ = target;
      seenAt_ = GetTickCount();
      return;
    }
    if (GetTickCount() - seenAt_ < 500) return;
    busy_ = true;
    Answer(target);
    busy_ = false;
    seen_ = nullptr;
  }
  void Answer(HWND dialog) {
    if (HWND yes = GetDlgItem(dialog, IDYES); yes != nullptr) {
      if (replaceQuestions++ == 0) gui::SaveClientAreaPicture(dialog, pictures_[1].c_str());
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   reinterpret_cast<LPARAM>(yes));
    } else if (HWND ok = GetDlgItem(dialog, IDOK); ok != nullptr) {
      if (saveDialogs++ == 0) gui::SaveClientAreaPicture(dialog, pictures_[0].c_str());
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(ok));
    }
  }

  static inline DialogAnswerer* current_ = nullptr;
  std::string pictures_[2];
  UINT_PTR timer_ = 0;
  HWND seen_ = nullptr;
  DWORD seenAt_ = 0;
  bool busy_ = false;
};

std::size_t FinishedDownloads(const gui::HtmlViewer& box) {
  const auto rows = gui::Downloads(box);
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.finished; }));
}

// Waits until the downloads window lists `count` finished downloads.
bool WaitForDownloads(const gui::HtmlViewer& box, std::size_t count) {
  const bool done = WaitUntil([&] { return FinishedDownloads(box) >= count; });
  Settle();
  return done;
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int RunTour(ProgramService& service, const std::string& dirName) {
  // The folder and those above it, when missing.
  const std::filesystem::path dir(Wide(dirName));
  std::error_code failed;
  std::filesystem::create_directories(dir, failed);
  if (dirName.empty() || !std::filesystem::is_directory(dir, failed)) {
    return Fail("cannot make " + dirName);
  }
  auto at = [&dirName](const char* name) { return dirName + "\\" + name; };

  // As start-up does.
  CreateSharedRegex();
  gui::RegisterExitHook(ReleaseGlobals);
  MainWindow window;
  if (!window.Load()) FatalError(0, WindowLoadFailure());
  SetForegroundWindow(gui::NativeWindow(window.窗口));

  DialogAnswerer answerer(at("04-save-dialog.png"), at("05-replace.png"));

  // Step 1: the window as it opens.
  if (!Picture(window.窗口, at("01-window.png"))) return Fail("cannot write the pictures");

  // Step 2: search for the initial text.
  Press(window.按钮1);
  if (window.超级列表框1.RowCount() == 0) return Fail("the search found nothing");
  Picture(window.窗口, at("02-search.png"));

  // Step 3: click the first result.
  const HWND list = gui::NativeWindow(window.超级列表框1);
  RECT row{};
  row.left = LVIR_LABEL;
  if (SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)) == 0) {
    return Fail("the list shows no first row");
  }
  if (!gui::ClickWithMouse(list, {(row.left + row.right) / 2, (row.top + row.bottom) / 2})) {
    return Fail("the mouse cannot click the list");
  }
  if (!WaitUntil([&] { return window.按钮2.Visible(); }, 20000)) {
    return Fail("the song's details did not show");
  }
  const std::string id = window.超级列表框1.Cell(0, 1).str();
  // The singer's picture is fetched by the same click; a moment to draw it.
  Picture(window.窗口, at("03-details.png"));

  // Step 4: press 下载, save where the dialog proposes, wait for the download.
  Press(window.按钮2);
  if (!WaitForDownloads(window.超文本浏览框1, 1)) return Fail("the download did not finish in time");
  // Step 5: press 下载 again: the same name, and the file is there already.
  Press(window.按钮2);
  const bool finished = WaitForDownloads(window.超文本浏览框1, 2);
  gui::SaveDownloadsWindowPicture(window.超文本浏览框1, at("06-downloads.png").c_str());
  if (!finished) return Fail("the second download did not finish in time");
  if (answerer.saveDialogs != 2) return Fail("the save dialog did not show for each download");
  if (answerer.replaceQuestions < 1) return Fail("the save dialog did not ask to replace the file");
  const auto rows = gui::Downloads(window.超文本浏览框1);
  for (const auto& r : rows) {
    if (!r.succeeded) return Fail("a download failed");
  }
  const std::wstring saved = rows.back().path.wstring();

  // Step 6: the file holds what the service served.
  const std::string bytes = ReadFile(saved);
  const std::string served = service.service().Mp3Bytes(id);
  if (served.empty() || bytes != served) {
    return Fail("the saved file differs from the MP3 the service served");
  }
  std::printf("qelvaro-demo --tour: %ls (%zu bytes), the pictures in %s\n", saved.c_str(),
              bytes.size(), dirName.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace qelvaro::demo
