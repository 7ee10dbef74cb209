// The browser box's test seam on Windows, for tests and the tour: the save
// dialog's runner, the close question's runner, the rows of the downloads
// window, its window handle and the loads still running.
//
// Owns: these entry points. Does not own: the box itself
// (platform/gui/browser_box_win32.h) or the run time's seams
// (platform/gui/win32_access.h). Code above platform/ never includes this
// header, except tests and the tour.
//
// Example (a test saving every download in a folder of its own):
//   SetSaveDialogRunner([dir](const SaveDialogQuestion& q) {
//     return SaveDialogAnswer{true, dir + L"\\" + q.fileName, false};
//   });
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/win32_access.h"

namespace qelvaro::gui {

// The browser box's save dialog: the question it asks when an answer is a
// file, and what the user said.
struct SaveDialogQuestion {
  HWND parent = nullptr;  // the window the box is in
  std::wstring folder;    // the folder chosen last in this run, else the
                          // Downloads folder, else the profile folder
  std::wstring fileName;  // the proposed, sanitised name
  std::wstring address;   // where the file comes from
};
struct SaveDialogAnswer {
  bool accepted = false;  // false: cancelled, the load is dropped
  std::wstring path;      // the chosen file
  bool replace = false;   // the file exists and the user agreed to replace it
};
// Runs on the GUI thread, one question at a time, never while a handler
// runs. The default is the platform's save dialog (GetSaveFileNameW), which
// asks before it lets an existing file be chosen.
using SaveDialogRunner = std::function<SaveDialogAnswer(const SaveDialogQuestion&)>;
// Installs a runner; an empty one restores the default. Returns the previous
// one.
SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner);

// The question before a window with running downloads closes, as a message
// box: IDYES stops them and closes ("停止并退出"), IDNO keeps the window
// ("继续下载"). The default shows it with MessageBoxW, the buttons so named.
using CloseQuestionRunner = int (*)(const MessageBoxRequest& request);
// Installs a runner; null restores the default. Returns the previous one.
CloseQuestionRunner SetCloseQuestionRunner(CloseQuestionRunner runner);

// One row of a browser box's downloads window.
struct DownloadStatus {
  std::wstring fileName;
  std::wstring path;        // empty for a load that failed before it was saved
  std::int64_t received = 0;
  std::int64_t total = -1;  // -1: unknown
  bool finished = false;
  bool succeeded = false;
  std::wstring outcome;     // "完成", "已取消", "失败：..." once finished
};
// The rows of the box's downloads window, oldest first.
std::vector<DownloadStatus> Downloads(const HtmlViewer& box);
// The box's downloads window; null until its first download.
HWND DownloadsWindow(const HtmlViewer& box);
// The window of a row's control: "name", "progress", "bytes", "rate",
// "outcome", "cancel" or "openFolder"; null when there is none.
HWND DownloadControl(const HtmlViewer& box, std::size_t row, const char* part);
// The box's loads that are still running. When it is 0, everything the
// loads reported is on its way to the GUI thread.
int ActiveLoads(const HtmlViewer& box);

}  // namespace qelvaro::gui
