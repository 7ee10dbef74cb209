// Private to platform/gui: the browser box's Qt side. It gives the box's
// presenter (browser_presenter.h) what only Qt can: the downloads window's
// widgets, the file dialog, the close question's message box and the user's
// folders.
//
// Owns: those widgets and dialogs. Does not own: the box's behaviour (the
// presenter), loading (the engine), the control's settings (controls_qt.cpp).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/browser_presenter.h"

namespace qelvaro::gui::internal {

// Asks every browser box inside a top-level window (BrowserPresenter::
// MayClose); false when the user keeps the window open.
bool MayCloseWindow(QWidget* window);

class BrowserBox final : public BrowserHost {
 public:
  // owner: the box's widget.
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
  void AskAgainSoon(std::function<void()> work) override;
  void* TopLevel() override;
  std::unique_ptr<DownloadsView> MakeDownloadsWindow(DownloadsEvents& events) override;

 private:
  QWidget* const owner_;
  BrowserPresenter presenter_;  // last: it goes first
};

}  // namespace qelvaro::gui::internal
