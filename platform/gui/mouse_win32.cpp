// A click through the system's input queue, for tests and the tour
// (win32_access.h).
#include "platform/gui/win32_access.h"

namespace qelvaro::gui {

bool ClickWithMouse(HWND hwnd, POINT at) {
  if (hwnd == nullptr || !ClientToScreen(hwnd, &at) || !SetCursorPos(at.x, at.y)) return false;
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, input, sizeof input[0]) == 2;
}

}  // namespace qelvaro::gui
