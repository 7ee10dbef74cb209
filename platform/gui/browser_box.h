// Private to platform/gui: the browser box's Qt side. It gives the box's
// presenter (browser_presenter.h) what only Qt can: the downloads window's
// widgets, the file dialog, the close question's message box, the user's
// folders and the way to the GUI thread.
//
// Owns: those widgets and dialogs, and the queue that carries the loads'
// reports to the GUI thread. Does not own: the box's behaviour (the
// presenter), loading (the engine), the control's settings (controls_qt.cpp).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/browser_presenter.h"

namespace qelvaro::gui::internal {

// Asks every browser box inside a top-level window (BrowserPresenter::
// MayClose); false when the user keeps the window open.
bool MayCloseWindow(QWidget* window);

class BrowserBox final : public BrowserHost {
 public:
  // owner: the box's widget; reports are delivered through its event queue
  // and die with it.
  explicit BrowserBox(QWidget* owner);
  // Stops every load (their .part files go) and joins their threads first.
  ~BrowserBox() override;
  BrowserBox(const BrowserBox&) = delete;
  BrowserBox& operator=(const BrowserBox&) = delete;

  BrowserPresenter& presenter() { return presenter_; }
  void Navigate(const std::string& address, bool background) {
    presenter_.Navigate(address, background);
  }
  // The downloads window; null until the first download.
  QWidget* Window() const;

  // BrowserHost.
  void Post(std::function<void()> work) override;
  void AskAgainSoon(std::function<void()> work) override;
  void* TopLevel() override;
  std::unique_ptr<DownloadsView> MakeDownloadsWindow(DownloadsEvents& events) override;

 private:
  // Work posted by the loads' threads and not run yet. The queue's own lock
  // hands it to the GUI thread (Qt's event queue only says when to look).
  struct PostedWork {
    std::mutex mutex;
    std::vector<std::function<void()>> items;
  };

  QWidget* const owner_;
  const std::shared_ptr<PostedWork> posted_ = std::make_shared<PostedWork>();
  BrowserPresenter presenter_;  // last: it goes first
};

}  // namespace qelvaro::gui::internal
