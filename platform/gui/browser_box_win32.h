// Private to platform/gui on Windows: the browser box's Win32 side. It owns
// the box's engine (platform/browser/engine.h) and everything the box
// shows of its own: the save dialog (through the seam of
// win32_browser_access.h) and the downloads window.
//
// Owns: the box's settings, carrying the engine's reports from its threads to
// the GUI thread, one save question at a time and the folder it starts in,
// the downloads window and its rows, the question before a window with
// running downloads closes. Does not own: loading (the engine), the
// control's window (the run time, win32_internal.h).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/engine.h"
#include "platform/gui/controls.h"
#include "platform/gui/win32_browser_access.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui::internal {

class DownloadsList;

class BrowserBox final : public ControlExtra, public browser::Client {
 public:
  // box: the record of the box's control, whose window the box stands on.
  BrowserBox(ControlState& box, HtmlViewer::Settings settings);
  // Stops every load (their .part files go) and joins their threads first.
  ~BrowserBox() override;
  BrowserBox(const BrowserBox&) = delete;
  BrowserBox& operator=(const BrowserBox&) = delete;

  HtmlViewer::Settings& settings() { return settings_; }

  // Starts loading; returns at once. A background load shows nothing, ever;
  // any other brings the downloads window up again when there is one.
  void Navigate(const std::string& address, bool background);

  // Whether the window the box is in may close: yes when no download runs;
  // else the user is asked whether to stop them and end, or to keep the
  // window open.
  bool MayClose();

  std::vector<DownloadStatus> Statuses() const;
  HWND Window() const;
  HWND RowControl(std::size_t row, const char* part) const;
  int ActiveLoads() const { return engine_.ActiveLoads(); }
  // Writes the downloads window's client area to a PNG file.
  bool SavePicture(const char* path) const;

  // ControlExtra: the box's window is going; the loads stop.
  void Destroyed() override;

  // browser::Client, called on the engine's threads.
  void AskSave(const browser::SaveQuestion& question,
               std::function<void(const browser::SaveChoice&)> answer) override;
  void Started(browser::DownloadId id, const browser::DownloadStart& start) override;
  void Progress(browser::DownloadId id, std::uint64_t received) override;
  void Finished(browser::DownloadId id, std::uint64_t received,
                const browser::Outcome& outcome) override;

  // Asks the next save question once no handler runs (the timer of the box's
  // window calls it again while one does).
  void AskNext();

 private:
  struct Question {
    browser::SaveQuestion question;
    std::function<void(const browser::SaveChoice&)> answer;
  };
  // Runs work on the GUI thread in the order posted, or never once the box
  // has gone. Any thread may post.
  void Post(std::function<void()> work);
  // Where the save dialog opens: the folder chosen last in this run, else
  // the Downloads folder, else the profile folder.
  std::wstring StartFolder() const;
  DownloadsList& OpenWindow();

  ControlState& box_;
  HtmlViewer::Settings settings_;
  // Whether the box is still there, for work posted to the GUI thread; read
  // and written on the GUI thread only.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<Question> questions_;
  bool asking_ = false;
  bool waiting_ = false;  // the timer waits for a handler to end
  std::wstring lastFolder_;
  std::unique_ptr<DownloadsList> window_;
  browser::Engine engine_;
};

}  // namespace qelvaro::gui::internal
