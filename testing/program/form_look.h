// What the platform itself shows of the program's window and its controls,
// for the window's tests: the class of each control's widget or window, its
// settings read back in words, the window's frame on the screen, the list's
// columns, the width of a text in a control's font.
//
// Owns: reading these back from Qt's widgets or Win32's windows (one file
// per platform). Does not own: what the tests expect of them (app/'s
// tests), clicking, typing or message boxes (the GUI test driver).
//
// Example (a test stating each platform's answer in one place):
//   const bool win32 = testing::CurrentPlatform() == testing::Platform::kWin32;
//   EXPECT_EQ(testing::NativeClass(box), win32 ? "Edit" : "QLineEdit");
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

namespace qelvaro::testing {

enum class Platform { kQt, kWin32 };
// The platform the run time stands on in this build.
Platform CurrentPlatform();

// The class of the control's widget ("QLineEdit") or window ("Edit").
std::string NativeClass(const gui::Control& control);

// The control's settings as the platform shows them, in words. The words
// both platforms can answer:
//   "tab stop", "disabled", "sunken border", "multi-line", "read-only",
//   "wraps at its width", "scrolls sideways", "horizontal scroll bar",
//   "vertical scroll bar", "password", "no length limit", "push button",
//   "default button", "group box", "vertically centred", "left-aligned",
//   "the program's font", "single selection", "sorted", "black on white",
//   "close box", "minimize box", "maximize box", "resizable", "icon"
// and those only one of them can ("click focus", "white background",
// "window-coloured background", "selectable by mouse", "the program's
// icon" on Qt; "caption", "topmost", "button-face background", "outer size
// as the style asks", "report view", "selection shown without focus",
// ... on Win32: see the platform's file).
std::set<std::string> LookOf(const gui::Control& control);

// Whether the widget or window that the platform finds by that name inside
// the window is the control's, and carries the name.
bool FoundByName(const gui::窗口& window, const char* name, const gui::Control& control);
// The name of the control whose widget or window holds this one's.
std::string ParentName(const gui::Control& control);
// The text the widget or window shows (a label's, a box's, a button's, a
// group box's caption), in UTF-8.
std::string ShownText(const gui::Control& control);
// Where the widget or window is in its parent's client area.
gui::Rect NativePlace(const gui::Control& control);
// Whether it is shown on the screen (its parents shown as well).
bool ShownOnScreen(const gui::Control& control);
// The names of the controls directly inside this one, in any order.
std::vector<std::string> ChildNames(const gui::Control& control);

// The top-level window's client area size, its frame's rectangle on the
// screen, and the screen's area for windows.
gui::Rect ClientArea(const gui::窗口& window);
gui::Rect Frame(const gui::窗口& window);
gui::Rect ScreenArea();

// A list view's column: header text (UTF-8), width in pixels, text at the
// left.
struct Column {
  std::string header;
  int width = 0;
  bool leftAligned = false;
  friend bool operator==(const Column&, const Column&) = default;
};
std::vector<Column> ColumnsOf(const gui::ListView& list);
// The rows the platform's list holds.
int NativeRowCount(const gui::ListView& list);

// The width in pixels of a UTF-8 text drawn in the control's font.
int TextWidth(const gui::Control& control, const std::string& utf8);

// A pixel of the control as it is drawn now, its frame included: (0, 0) is
// its outer top left corner.
struct Colour {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};
Colour PixelOf(const gui::Control& control, int x, int y);

}  // namespace qelvaro::testing
