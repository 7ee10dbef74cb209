// The browser box control on Windows: a hidden child window of the run time
// that holds the box (browser_box_win32.h), with its settings.
#include <memory>
#include <utility>

#include "platform/gui/browser_box_win32.h"
#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui {

namespace {

internal::BrowserBox& BoxOf(const HtmlViewer& viewer) {
  return *static_cast<internal::BrowserBox*>(internal::StateOf(viewer)->extra.get());
}

// Starts loading the box's address, unless the box is offline or the
// address is empty.
void StartLoading(internal::BrowserBox& box, bool background) {
  const HtmlViewer::Settings& s = box.settings();
  if (s.offline || s.address.empty()) return;
  box.presenter().Navigate(s.address.str(), background);
}

}  // namespace

HtmlViewer::HtmlViewer(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, internal::ControlKind::kBrowser, name,
                                  internal::kPanelClass, WS_TABSTOP, 0, place, s.visible)) {
  // The settings first, then the address, which starts loading at once: in
  // the background, so that nothing the start page does is shown.
  internal::ControlState* state = internal::StateOf(*this);
  auto box = std::make_unique<internal::BrowserBox>(*state, std::move(s));
  internal::BrowserBox& made = *box;
  state->extra = std::move(box);
  StartLoading(made, /*background=*/true);
}

void HtmlViewer::SetAddress(const Text& address) {
  internal::BrowserBox& box = BoxOf(*this);
  box.settings().address = address;
  StartLoading(box, /*background=*/false);
}

Text HtmlViewer::Address() const { return BoxOf(*this).settings().address; }
bool HtmlViewer::Offline() const { return BoxOf(*this).settings().offline; }
bool HtmlViewer::Silent() const { return BoxOf(*this).settings().silent; }
HtmlViewer::FontSize HtmlViewer::GetFontSize() const { return BoxOf(*this).settings().fontSize; }

bool SaveDownloadsWindowPicture(const HtmlViewer& box, const char* path) {
  return BoxOf(box).SavePicture(path);
}

HWND DownloadsWindow(const HtmlViewer& box) { return BoxOf(box).Window(); }

namespace internal {

BrowserPresenter& PresenterOf(const HtmlViewer& box) { return BoxOf(box).presenter(); }

}  // namespace internal
}  // namespace qelvaro::gui
