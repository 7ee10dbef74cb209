// The picture box over Win32: a child window of the run time's panel class
// that draws the picture library's frames and plays animations on a timer.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/gui/controls.h"
#include "platform/gui/picture/picture.h"
#include "platform/gui/runtime_core.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui {

namespace {

using Clock = std::chrono::steady_clock;

// Subclass id passed both when PictureProc is installed and when it is removed on WM_NCDESTROY;
// the two calls must use the same value.
constexpr UINT_PTR kPictureSubclass = 0x51C2;
// Timer id for frame changes; WM_TIMER handles only this id and passes any other timer on.
constexpr UINT_PTR kFrameTimer = 1;

// What the box shows: the decoded picture, its frames' delays, when it was
// set, the frame shown.
struct PictureState final : internal::ControlExtra {
  platform::Picture picture;
  // One delay per frame, copied out of the frames so FrameDue works on this list alone.
  std::vector<std::chrono::milliseconds> delays;
  // Advance measures the elapsed time from here, and that time picks the frame.
  Clock::time_point start;
  // Index of the frame being drawn; Advance repaints only when FrameDue picks a different one.
  std::size_t shown = 0;
};

// The constructor stores a PictureState as the control's extra state, so this cast holds for a
// PicBox.
PictureState& StateOf(const Control& box) {
  return *static_cast<PictureState*>(internal::StateOf(box)->extra.get());
}

// COLORREF holds red in its low byte; this moves the button face colour into 0xRRGGBB, the order
// the other pixels here use.
std::uint32_t FaceRgb() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  return (static_cast<std::uint32_t>(GetRValue(face)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(face)) << 8) | GetBValue(face);
}

// Shows the frame due now and asks for the next one's time.
void Advance(HWND hwnd, PictureState& s) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.start);
  const platform::PicturePlayback at = internal::FrameDue(s.delays, s.picture.loopCount, elapsed);
  if (at.frame != s.shown) {
    s.shown = at.frame;
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  // If another frame is due, the timer is set to fire at that time; if none is, it is killed, so a
  // finished loop stops firing.
  if (at.untilNext) {
    SetTimer(hwnd, kFrameTimer, static_cast<UINT>(at.untilNext->count()), nullptr);
  } else {
    KillTimer(hwnd, kFrameTimer);
  }
}

void Paint(HWND hwnd, HDC dc, const PictureState& s) {
  RECT client;
  GetClientRect(hwnd, &client);
  // At natural size from the top-left corner, cut at the edges, on the
  // button-face colour.
  const platform::Image image =
      platform::RenderPictureFrame(s.picture, s.shown, client.right, client.bottom, FaceRgb());
  // Nothing is drawn when the render gives a null image.
  if (image.isNull()) return;
  // The rendered rows run top to bottom, so the DIB header is a top-down one, and the whole image
  // is sent in one call to the box's top-left corner.
  BITMAPINFO info = internal::TopDownDib(image.width, image.height);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height),
                    0, 0, 0, static_cast<UINT>(image.height), image.pixels.data(), &info,
                    DIB_RGB_COLORS);
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  // data carries the PictureState pointer the constructor registered with SetWindowSubclass.
  auto* s = reinterpret_cast<PictureState*>(data);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (dc != nullptr) Paint(hwnd, dc, *s);
      EndPaint(hwnd, &paint);
      return 0;
    }
    // Draws into the device context passed in wParam instead of the window's own.
    case WM_PRINTCLIENT:
      Paint(hwnd, reinterpret_cast<HDC>(wParam), *s);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // the paint covers the whole box
    case WM_TIMER:
      if (wParam == kFrameTimer) {
        Advance(hwnd, *s);
        return 0;
      }
      break;
    // On the window's last message the frame timer stops and the subclass is removed, and the
    // message still reaches DefSubclassProc.
    case WM_NCDESTROY:
      KillTimer(hwnd, kFrameTimer);
      RemoveWindowSubclass(hwnd, PictureProc, kPictureSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

PicBox::PicBox(Control& parent, const char* name, Rect place, Settings s)
    : Control(internal::MakeChild(parent, internal::ControlKind::kPicture, name,
                                  internal::kPanelClass, 0, 0, place, s.visible)) {
  internal::ControlState* state = internal::StateOf(*this);
  auto extra = std::make_unique<PictureState>();
  // The subclass goes on only if the window was created; the state moves into the control either
  // way, so StateOf and HasPicture work without a window.
  if (state->hwnd != nullptr) {
    SetWindowSubclass(state->hwnd, PictureProc, kPictureSubclass,
                      reinterpret_cast<DWORD_PTR>(extra.get()));
  }
  state->extra = std::move(extra);
}

void PicBox::SetPicture(const Bytes& bytes) {
  PictureState& s = StateOf(*this);
  const HWND hwnd = internal::StateOf(*this)->hwnd;
  // Empty bytes clear the picture without calling the decoder; other bytes are decoded, and data
  // that fail to decode leave an empty picture, which HasPicture reports.
  s.picture = bytes.empty() ? platform::Picture()
                            : platform::DecodePicture(std::span<const std::uint8_t>(
                                  bytes.udata(), static_cast<std::size_t>(bytes.size())));
  s.delays.clear();
  for (const platform::PictureFrame& frame : s.picture.frames) s.delays.push_back(frame.delay);
  // Resetting start and shown restarts playback at frame 0 for every picture set, even the same
  // bytes set again.
  s.start = Clock::now();
  s.shown = 0;
  if (hwnd == nullptr) return;
  // The previous picture's timer stops first; Advance starts a new one only for an animation, and
  // the whole box is invalidated so the new frame or the empty box is drawn.
  KillTimer(hwnd, kFrameTimer);
  if (s.picture.animated()) Advance(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
}

bool PicBox::HasPicture() const { return !StateOf(*this).picture.empty(); }

}  // namespace qelvaro::gui
