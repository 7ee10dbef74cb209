// The browser box's test seam, the same on every platform, for tests and the
// tour: the save dialog's runner, the close question's runner, the rows the
// box keeps of its downloads, the downloads window as its widgets show it,
// what the user does in that window, and the loads still running.
//
// Owns: these entry points and their types. Does not own: the box's
// behaviour (platform/gui/browser_presenter.h), its widgets and the
// platform's dialogs (browser_box.cpp on Qt, browser_box_win32.cpp on
// Win32); the native handle of the downloads window (qt_access.h,
// win32_access.h). Code above platform/ never includes this header, except
// tests and the tour.
//
// Example (a test saving every download in a folder of its own):
//   SetSaveDialogRunner([dir](const SaveDialogQuestion& q) {
//     return SaveDialogAnswer{true, dir / q.fileName, false};
//   });
//   box.SetAddress(address);   // ... until Downloads(box)[0].finished
//   Downloads(box)[0].outcome == "完成"_gbk
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "text/text.h"

namespace qelvaro::gui {

// The browser box's save dialog: the question it asks when an answer is a
// file, and what the user said.
struct SaveDialogQuestion {
  void* parent = nullptr;        // the window the box is in: its QWidget* on
                                 // Linux, its HWND on Windows
  std::filesystem::path folder;  // the folder chosen last in this run, else
                                 // the download folder, else the home folder
  std::filesystem::path fileName;  // the proposed, sanitised name
  std::string address;             // where the file comes from (UTF-8)
};
struct SaveDialogAnswer {
  bool accepted = false;       // false: cancelled, the load is dropped
  std::filesystem::path path;  // the chosen file
  bool replace = false;        // the file exists and the user agreed to replace it
};
// Runs on the GUI thread, one question at a time, never while a handler
// runs. The default is the platform's save dialog (Qt's own file dialog on
// Linux, GetSaveFileNameW on Windows), which asks before it lets an existing
// file be chosen.
using SaveDialogRunner = std::function<SaveDialogAnswer(const SaveDialogQuestion&)>;
// Installs a runner; an empty one restores the default. Returns the previous
// one.
SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner);

// The question before a window with running downloads closes.
struct CloseQuestion {
  Text title;  // "下载"
  Text text;   // "还有 N 个下载未完成，退出将停止并删除它们。"
  Text stop;   // "停止并退出": the downloads stop, the window closes
  Text keep;   // "继续下载", the default: the window stays, the downloads go on
};
// Answers the question: true for stop. Runs on the GUI thread with the
// downloads window up. The default is a message box of the platform whose
// buttons read `stop` and `keep`, every window of the program waiting for it.
using CloseQuestionRunner = std::function<bool(const CloseQuestion&)>;
// Installs a runner; an empty one restores the default. Returns the previous
// one.
CloseQuestionRunner SetCloseQuestionRunner(CloseQuestionRunner runner);

// One row of a browser box's downloads window, as the box keeps it.
struct DownloadStatus {
  std::filesystem::path fileName;
  std::filesystem::path path;  // empty for a load that failed before it was saved
  std::int64_t received = 0;
  std::int64_t total = -1;     // -1: unknown
  bool finished = false;
  bool succeeded = false;
  Text outcome;                // "完成", "已取消", "失败：..." once finished
};
// The rows of the box's downloads window, oldest first.
std::vector<DownloadStatus> Downloads(const HtmlViewer& box);
// The box's loads that are still running. When it is 0, everything the
// loads reported is on its way to the GUI thread.
int ActiveLoads(const HtmlViewer& box);

// A row of the downloads window as its widgets show it.
struct DownloadRowLook {
  Text name;
  Text bytes;       // "48.8 KB / 48.8 KB"
  Text rate;        // "4.4 MB/s"; empty when none
  Text outcome;     // empty while it runs
  int bar = 0;      // the bar's position
  int barMax = 0;   // its range's end (1000)
  bool busy = false;  // a busy bar: the total is unknown
  bool cancelShown = false;
  Text cancel;      // "取消"
  bool openShown = false;
  Text open;        // "打开文件夹"
};
// The downloads window as it is on the screen.
struct DownloadsWindowLook {
  bool exists = false;  // false until the box's first download
  bool shown = false;
  Text title;           // "下载"
  std::vector<DownloadRowLook> rows;  // oldest first
};
DownloadsWindowLook LookOfDownloadsWindow(const HtmlViewer& box);

// What the user does in the downloads window: a row's button pressed, the
// window's close box. False when there is no such row or window.
enum class DownloadButton { kCancel, kOpenFolder };
bool PressDownloadButton(const HtmlViewer& box, std::size_t row, DownloadButton button);
bool CloseDownloadsWindow(const HtmlViewer& box);

}  // namespace qelvaro::gui
