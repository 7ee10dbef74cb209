// Private to platform/gui on Windows: the browser box's Win32 side. It keeps
// the box's settings and gives the box's presenter (browser_presenter.h)
// what only Win32 can: the downloads window's controls, the save dialog, the
// close question's message box and the user's folders.
//
// Owns: the box's settings, those windows and dialogs. Does not own: the
// box's behaviour (the presenter), loading (the engine), the control's
// window (the run time, win32_internal.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/browser_presenter.h"
#include "platform/gui/controls.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui::internal {

class BrowserBox final : public ControlExtra, public BrowserHost {
 public:
  // box: the record of the box's control, whose window the box stands on.
  BrowserBox(ControlState& box, HtmlViewer::Settings settings);
  // Stops every load (their .part files go) and joins their threads first.
  ~BrowserBox() override;
  BrowserBox(const BrowserBox&) = delete;
  BrowserBox& operator=(const BrowserBox&) = delete;

  HtmlViewer::Settings& settings() { return settings_; }
  BrowserPresenter& presenter() { return presenter_; }

  // The downloads window; null until the first download.
  HWND Window() const;
  // Writes the downloads window's client area to a PNG file.
  bool SavePicture(const char* path) const;

  // ControlExtra: the box's window is going; the loads stop.
  void Destroyed() override;

  // BrowserHost.
  void AskAgainSoon(std::function<void()> work) override;
  void* TopLevel() override;
  std::unique_ptr<DownloadsView> MakeDownloadsWindow(DownloadsEvents& events) override;

  // The timer of the box's window: runs what AskAgainSoon was given.
  void AskAgainNow();

 private:
  ControlState& box_;
  HtmlViewer::Settings settings_;
  std::function<void()> askAgain_;
  BrowserPresenter presenter_;  // last: it goes first
};

}  // namespace qelvaro::gui::internal
