// Private to platform/gui: the browser box's behaviour, the same on every
// platform. It owns the box's engine (platform/browser/engine.h) and decides
// everything the box shows of its own; the platform's file gives it the
// widgets through two small interfaces (BrowserHost, DownloadsView) and the
// dialogs and folders through the functions at the end.
//
// Owns: carrying the engine's reports from its threads to the GUI thread,
// one save question at a time (never while a handler runs) and the folder it
// starts in, the save dialog's and the close question's runners, the rows of
// the downloads window (their numbers, words and rates), the question before
// a window with running downloads closes. Does not own: loading (the
// engine), the control's settings, drawing (browser_box.cpp on Qt,
// browser_box_win32.cpp on Win32).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/download_row.h"
#include "platform/browser/engine.h"
#include "platform/gui/browser_access.h"
#include "text/text.h"

namespace qelvaro::gui::internal {

// What a row of the downloads window shows besides its rate while running.
struct DownloadRowView {
  std::string bytes;      // "1.0 KB / 2.0 KB"
  std::optional<int> bar; // out of 1000; nullopt: busy, the total is unknown
  bool finished = false;
  // Once finished: the cancel button goes, the open-folder button shows for
  // a download that succeeded.
  bool succeeded = false;
  Text outcome;
  std::string rate;       // once finished: over the whole download, or empty
};

// The downloads window: one row per download, newest last. Not modal; it
// goes with the main window and does not keep the program running.
class DownloadsView {
 public:
  virtual ~DownloadsView() = default;
  // Shows it and brings it to the top.
  virtual void Raise() = 0;
  // A new row below the others, in sight, showing the name (UTF-8), a
  // cancel button and a hidden open-folder button.
  virtual void AddRow(const std::string& fileName) = 0;
  virtual void ShowRow(std::size_t row, const DownloadRowView& view) = 0;
  virtual void ShowRate(std::size_t row, const std::string& rate) = 0;
  virtual void ShowOutcome(std::size_t row, const Text& outcome) = 0;
  // Opens the folder in the platform's file manager; false when none took it.
  virtual bool OpenFolder(const std::filesystem::path& folder) = 0;

  // For the test seam (browser_access.h).
  virtual DownloadsWindowLook Look() const = 0;
  virtual bool Press(std::size_t row, DownloadButton button) = 0;
  virtual void Close() = 0;
};

// What the downloads window tells the box.
class DownloadsEvents {
 public:
  virtual ~DownloadsEvents() = default;
  virtual void CancelPressed(std::size_t row) = 0;
  virtual void OpenFolderPressed(std::size_t row) = 0;
  // Every 500 ms while the window lives: the rates of running downloads.
  virtual void Tick() = 0;
};

// What the platform gives the box.
class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Calls work on the GUI thread in 50 ms, or never once the box's widget
  // has gone.
  virtual void AskAgainSoon(std::function<void()> work) = 0;
  // The window the box is in, as the platform's handle.
  virtual void* TopLevel() = 0;
  // Makes the downloads window beside the window the box is in.
  virtual std::unique_ptr<DownloadsView> MakeDownloadsWindow(DownloadsEvents& events) = 0;
};

class BrowserPresenter final : public browser::Client, private DownloadsEvents {
 public:
  // host must outlive the presenter.
  explicit BrowserPresenter(BrowserHost& host);
  // Shutdown() first.
  ~BrowserPresenter() override;
  BrowserPresenter(const BrowserPresenter&) = delete;
  BrowserPresenter& operator=(const BrowserPresenter&) = delete;

  // Starts loading; returns at once. A background load shows nothing, ever;
  // any other brings the downloads window up again when there is one.
  void Navigate(const std::string& address, bool background);

  // Whether the window the box is in may close: yes when no download runs;
  // else the downloads window comes up and the user is asked whether to stop
  // them and end, or to keep the window open.
  bool MayClose();

  // The box's widget is going: what the loads posted and the GUI thread has
  // not run yet is dropped, every load stops (their .part files go) and
  // their threads are joined.
  void Shutdown();

  std::vector<DownloadStatus> Statuses() const;
  // Null until the first download.
  DownloadsView* Window() const { return window_.get(); }
  int ActiveLoads() const { return engine_.ActiveLoads(); }

  // browser::Client, called on the engine's threads.
  void AskSave(const browser::SaveQuestion& question,
               std::function<void(const browser::SaveChoice&)> answer) override;
  void Started(browser::DownloadId id, const browser::DownloadStart& start) override;
  void Progress(browser::DownloadId id, std::uint64_t received) override;
  void Finished(browser::DownloadId id, std::uint64_t received,
                const browser::Outcome& outcome) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Question {
    browser::SaveQuestion question;
    std::function<void(const browser::SaveChoice&)> answer;
  };
  struct Row {
    browser::DownloadId id = 0;
    DownloadStatus status;
    Clock::time_point started;
    Clock::time_point finishedAt;
    browser::RateMeter rateMeter;
  };

  // DownloadsEvents.
  void CancelPressed(std::size_t row) override;
  void OpenFolderPressed(std::size_t row) override;
  void Tick() override;

  // Runs work on the GUI thread through the run time's queue, in the order
  // posted, or never once the box has gone. Any thread may post.
  void Post(std::function<void()> work);
  void AskNext();
  // Where the save dialog opens: the folder chosen last in this run, else
  // the download folder, else the home folder.
  std::filesystem::path StartFolder() const;
  DownloadsView& OpenWindow();
  Row* Find(browser::DownloadId id);
  void Sample(std::size_t row);
  void Show(std::size_t row);

  BrowserHost& host_;
  // Whether the box is still there, for work posted to the GUI thread; read
  // and written on the GUI thread only.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<Question> questions_;
  bool asking_ = false;
  std::filesystem::path lastFolder_;
  std::vector<Row> rows_;
  std::unique_ptr<DownloadsView> window_;
  browser::Engine engine_;
};

// Defined by the platform's file: the presenter of a browser box control;
// the platform's save dialog; the close question over the downloads window;
// the user's download folder and home folder as the platform names them (the
// home folder is where the save dialog opens when nothing else is a folder).
BrowserPresenter& PresenterOf(const HtmlViewer& box);
SaveDialogAnswer RunSaveDialog(const SaveDialogQuestion& question);
bool RunCloseQuestion(const CloseQuestion& question, DownloadsView& window);
std::filesystem::path DownloadFolder();
std::filesystem::path HomeFolder();

}  // namespace qelvaro::gui::internal
