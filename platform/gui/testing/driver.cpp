// What the GUI test driver does the same way on every platform, over its
// platform's routines.
#include "platform/gui/testing/driver.h"

#include "platform/gui/testing/driver_internal.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qelvaro::gui::testing {

窗口::Settings TestWindow() { return {.caption = "test", .width = 569, .height = 478}; }

// A stream that fails to open yields an empty range, so a missing file and an empty file both come
// back as empty Bytes and nothing is thrown.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

// done() is checked before any dispatch, so a condition that already holds returns true at once.
// Each round dispatches for about 10 ms, so a wait can overrun ms by up to one round. With ms =
// 10000 that is about 1000 rounds.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Pump(10);
  }
  return true;
}

// The middle of the widget's own size: a 64 x 32 button is clicked at (32, 16).
bool Click(Widget widget) {
  const Rect place = PlaceInParent(widget);
  return ClickAt(widget, place.width / 2, place.height / 2);
}

// Each channel is compared on its own. With tolerance 8, (100, 100, 100) against (108, 92, 100) is
// near, but against (109, 100, 100) it is not.
bool Near(Colour a, Colour b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

int Lightness(Colour c) { return c.red + c.green + c.blue; }

// The global is set before the runner is installed, so a box shown right after installation
// already finds the recorder. The destructor undoes both in reverse order.
MessageBoxRecorder::MessageBoxRecorder() {
  box_runner::g_recorder = this;
  box_runner::InstallRecordingRunner();
}

MessageBoxRecorder::~MessageBoxRecorder() {
  box_runner::RestoreBoxRunner();
  box_runner::g_recorder = nullptr;
}

RealMessageBoxes::RealMessageBoxes() {
  box_runner::g_real = this;
  box_runner::InstallRealRunner();
}

RealMessageBoxes::~RealMessageBoxes() {
  box_runner::RestoreBoxRunner();
  box_runner::g_real = nullptr;
}

// A static empty record stands in when no box came, so the returned reference is never dangling. A
// later Add may move the vector's elements, so read it before more boxes arrive.
const RecordedBox& MessageBoxRecorder::Last() const {
  static const RecordedBox kNone;
  return boxes_.empty() ? kNone : boxes_.back();
}

const ShownBox& RealMessageBoxes::Last() const {
  static const ShownBox kNone;
  return boxes_.empty() ? kNone : boxes_.back();
}

}  // namespace qelvaro::gui::testing
