// The browser box on Windows: for now a hidden child window that keeps its
// settings and address; it loads nothing yet.
#include <memory>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui {

namespace {

struct BrowserSettings final : internal::ControlExtra {
  HtmlViewer::Settings settings;
};

HtmlViewer::Settings& SettingsOf(const HtmlViewer& box) {
  return static_cast<BrowserSettings*>(internal::StateOf(box)->extra.get())->settings;
}

}  // namespace

HtmlViewer::HtmlViewer(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, internal::ControlKind::kBrowser, name,
                                  internal::kPanelClass, WS_TABSTOP, 0, place, s.visible)) {
  auto extra = std::make_unique<BrowserSettings>();
  extra->settings = std::move(s);
  internal::StateOf(*this)->extra = std::move(extra);
}

void HtmlViewer::SetAddress(const Text& address) { SettingsOf(*this).address = address; }
Text HtmlViewer::Address() const { return SettingsOf(*this).address; }
bool HtmlViewer::Offline() const { return SettingsOf(*this).offline; }
bool HtmlViewer::Silent() const { return SettingsOf(*this).silent; }
HtmlViewer::FontSize HtmlViewer::GetFontSize() const { return SettingsOf(*this).fontSize; }

bool SaveDownloadsWindowPicture(const HtmlViewer&, const char*) { return false; }

namespace internal {

bool MayCloseWindow(HWND) { return true; }

}  // namespace internal

}  // namespace qelvaro::gui
