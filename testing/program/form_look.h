// What the platform itself shows of the program's window and its controls,
// for the program's tests, beyond what the GUI test driver reads: the class
// of each control's widget or window, its settings read back in words, the
// controls inside one, the rows of a list, the width of a text in a
// control's font, the order in which controls are shown and hidden, the
// program's top-level windows by name, message boxes written to standard
// error.
//
// Owns: reading these back from Qt's widgets or Win32's windows (one file
// per platform). Does not own: what the tests expect of them (app/'s
// tests); places, texts, pixels, clicks and message boxes
// (platform/gui/testing/driver.h).
//
// Example (a test stating each platform's answer in one place):
//   const bool win32 = testing::CurrentPlatform() == testing::Platform::kWin32;
//   EXPECT_EQ(testing::NativeClass(box), win32 ? "Edit" : "QLineEdit");
#pragma once

#include <memory>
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
//   "columns at the left", "close box", "minimize box", "maximize box",
//   "resizable", "icon"
// and those only one of them can ("click focus", "white background",
// "window-coloured background", "selectable by mouse", "the program's
// icon" on Qt; "caption", "topmost", "button-face background", "outer size
// as the style asks", "report view", "selection shown without focus",
// ... on Win32: see the platform's file).
std::set<std::string> LookOf(const gui::Control& control);

// The names of the controls directly inside this one, in any order.
std::vector<std::string> ChildNames(const gui::Control& control);

// The rows and the columns the platform's list holds.
int NativeRowCount(const gui::ListView& list);
int NativeColumnCount(const gui::ListView& list);

// The width in pixels of a UTF-8 text drawn in the control's font.
int TextWidth(const gui::Control& control, const std::string& utf8);

// The program's own top-level windows, found by name: whether one is shown,
// and asking the shown one to close as its close box does (false when none
// is shown).
bool WindowShown(const char* name);
bool CloseShownWindow(const char* name);

// From now on every message box the run time shows is answered OK at once
// and written to standard error as one line, in UTF-8:
//   box title=[TITLE] icon=error|none|other text=[TEXT]
// TEXT's line breaks as the platform's box takes them
// (gui::testing::BoxLineBreak). For a child process that ends through one.
void PrintMessageBoxes();

// While it lives, writes down in order each time one of the controls is
// shown or hidden: "show 标签2", "hide 按钮2".
class ShowHideLog {
 public:
  explicit ShowHideLog(const std::vector<const gui::Control*>& controls);
  ~ShowHideLog();
  ShowHideLog(const ShowHideLog&) = delete;
  ShowHideLog& operator=(const ShowHideLog&) = delete;

  const std::vector<std::string>& Seen() const;
  void Clear();

  struct Watch;

 private:
  std::unique_ptr<Watch> watch_;
};

}  // namespace qelvaro::testing
