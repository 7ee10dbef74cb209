// Private to platform/gui: the browser box's Qt side. It owns the box's
// engine (platform/browser/engine.h) and everything the box shows of its
// own: the save dialog (through the seam of qt_access.h) and the downloads
// window.
//
// Owns: carrying the engine's reports from its threads to the GUI thread,
// one save question at a time and the folder it starts in, the downloads
// window and its rows, the question before a window with running downloads
// closes. Does not own: loading (the engine), the control's settings
// (controls_qt.cpp).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/browser/engine.h"
#include "platform/gui/qt_access.h"

namespace qelvaro::gui::internal {

class DownloadsWindow;

// Asks every browser box inside a top-level window (BrowserBox::MayClose);
// false when the user keeps the window open.
bool MayCloseWindow(QWidget* window);

class BrowserBox final : public browser::Client {
 public:
  // owner: the box's widget; reports are delivered through its event queue
  // and die with it.
  explicit BrowserBox(QWidget* owner);
  // Stops every load (their .part files go) and joins their threads first.
  ~BrowserBox() override;
  BrowserBox(const BrowserBox&) = delete;
  BrowserBox& operator=(const BrowserBox&) = delete;

  // Starts loading; returns at once. A background load shows nothing, ever;
  // any other brings the downloads window up again when there is one.
  void Navigate(const std::string& address, bool background);

  // Whether the window the box is in may close: yes when no download runs;
  // else the user is asked in the downloads window whether to stop them and
  // end, or to keep the window open.
  bool MayClose();

  std::vector<DownloadStatus> Statuses() const;
  QWidget* Window() const;
  // Loads whose threads have not ended yet.
  int ActiveLoads() const { return engine_.ActiveLoads(); }

  // browser::Client, called on the engine's threads.
  void AskSave(const browser::SaveQuestion& question,
               std::function<void(const browser::SaveChoice&)> answer) override;
  void Started(browser::DownloadId id, const browser::DownloadStart& start) override;
  void Progress(browser::DownloadId id, std::uint64_t received) override;
  void Finished(browser::DownloadId id, std::uint64_t received,
                const browser::Outcome& outcome) override;

 private:
  struct Question {
    browser::SaveQuestion question;
    std::function<void(const browser::SaveChoice&)> answer;
  };
  // Runs work on the GUI thread, in the order posted, or never once the
  // box's widget has gone. Any thread may post.
  void Post(std::function<void()> work);
  void AskNext();
  // Where the save dialog opens: the folder chosen last in this run, else
  // the download folder, else the home folder.
  QString StartFolder() const;
  DownloadsWindow* OpenWindow();

  // Work posted by the loads' threads and not run yet. The queue's own lock
  // hands it to the GUI thread (Qt's event queue only says when to look).
  struct PostedWork {
    std::mutex mutex;
    std::vector<std::function<void()>> items;
  };

  QWidget* const owner_;
  const std::shared_ptr<PostedWork> posted_ = std::make_shared<PostedWork>();
  std::deque<Question> questions_;
  bool asking_ = false;
  QString lastFolder_;
  QPointer<DownloadsWindow> window_;
  browser::Engine engine_;
};

}  // namespace qelvaro::gui::internal
