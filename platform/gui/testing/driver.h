// The GUI test driver: what a test of the run time's windows does to them and
// reads from them, the same on Linux (Qt, offscreen) and on Windows (Win32,
// under Wine), in the program's own types (Text, gui::Rect, std::string).
//
// Owns: showing a window active, dispatching events for a while, real mouse
// clicks and key presses, focus, a control's place, shown text and pixels,
// finding a control by name, recording message boxes or running the real
// ones and closing them, and the main of a GUI test binary (it starts the
// run time once). Does not own: the controls and the run time themselves
// (platform/gui/controls.h, platform/gui/runtime.h). Test support only:
// nothing of the program links it.
//
// Points are in pixels from a widget's top-left corner, its frame included
// (the corner of its Geometry()); colours are as drawn now.
//
// Input is real: a click or a key goes through the platform's input path
// (the window system's queue on Windows, the application's event delivery
// on Linux) to whatever is under the point or has the focus. Outside a
// handler each call returns once the input has been acted on; inside a
// handler it only delivers the input, which the run time drops.
//
// Example:
//   窗口 window("窗口", TestWindow());
//   Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk});
//   ASSERT_TRUE(ShowActive(window));
//   MessageBoxRecorder boxes;
//   button.OnClicked([] { ShowMessage("x", "提示"_gbk); });
//   Click(button);
//   EXPECT_EQ(boxes.Last().title, "提示"_gbk);
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/controls.h"
#include "text/text.h"

namespace qelvaro::gui {
// Failures print a place as numbers.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace qelvaro::gui

namespace qelvaro::gui::testing {

// A window or control as the platform has it: a control of the run time, a
// window the run time opened itself (the downloads window, a dialog) or a
// part of a control. Empty when there is none. A handle, valid while what
// it names lives.
class Widget {
 public:
  Widget() = default;
  // The widget behind a control (null once the control's window is gone).
  Widget(const Control& control);  // NOLINT(google-explicit-constructor): tests pass controls
  // From the platform's own handle: a QWidget* on Linux, an HWND on Windows.
  static Widget FromNative(void* native);

  void* native() const { return native_; }
  explicit operator bool() const { return native_ != nullptr; }
  friend bool operator==(const Widget&, const Widget&) = default;

 private:
  void* native_ = nullptr;
};

// A window of the program's size (569 x 478, captioned "test").
窗口::Settings TestWindow();

// Loads the window and waits until it is shown and active (input goes to
// it). False when it could not be loaded or made active.
bool ShowActive(窗口& window);

// Dispatches events for about ms milliseconds (at least once), as the
// message loop does (Tab moves the focus). Not for inside a handler.
void Pump(int ms = 150);
// Dispatches events until done() holds or ms milliseconds have passed;
// whether it held.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000);
// Runs work on the GUI thread from the event loop (RunMessageLoop or Pump)
// once ms milliseconds have passed.
void RunLater(int ms, std::function<void()> work);

// The bytes of a file (test data); empty when it cannot be read.
Bytes ReadFile(const std::string& path);

// ---- Reading what is shown --------------------------------------------------

// The control of that name anywhere inside the top-level window (the window
// itself when it has the name); empty when none.
Widget Find(Widget topLevel, const char* name);
// A control's name; empty for a widget the run time did not make.
std::string NameOf(Widget widget);
// The widget a control is placed in (a window or a group box).
Widget ParentOf(Widget widget);
// Whether it is shown on the screen (itself and every parent visible).
bool IsShown(Widget widget);
// Its place and size in its parent, frame included (a top-level window:
// the client area's size at 0, 0).
Rect PlaceInParent(Widget widget);
// A top-level window's frame on the screen, and the screen's area left for
// windows (without task bars and panels).
Rect FrameOnScreen(Widget window);
Rect WorkArea();
// The text it shows: a window's title, a button's, label's or group box's
// caption, an edit box's contents (line breaks as CR LF, cut at the display
// cap like the box).
Text ShownText(Widget widget);
// The lines an edit box shows its text on.
int ShownLines(const EditBox& box);
// Whether the edit box has text selected.
bool HasSelectedText(const EditBox& box);
// Whether a top-level window has an icon of its own in its title bar.
bool HasOwnIcon(Widget window);

// A list's first cell of a row, relative to the list's top-left corner, and
// its header's place there.
Rect RowPlace(const ListView& list, int row);
Rect HeaderPlace(const ListView& list);
// A cell's, a column header's text and a column's width as the list shows
// them.
Text ShownCell(const ListView& list, int row, int column);
// The rows the list shows.
int ShownRows(const ListView& list);
Text ShownHeader(const ListView& list, int column);
int ShownColumnWidth(const ListView& list, int column);

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "RGB(" << c.red << ", " << c.green << ", " << c.blue << ")";
  }
};
// A pixel of the widget as drawn now (of a top-level window: of its client
// area).
Colour PixelAt(Widget widget, int x, int y);
// The system's button-face colour (windows, group boxes, picture boxes).
Colour ButtonFace();
// Whether two colours differ by at most tolerance in every channel.
bool Near(Colour a, Colour b, int tolerance = 8);
// Red + green + blue: for "lighter than".
int Lightness(Colour c);

// The whole widget as drawn now (a top-level window: its client area).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Colour> pixels;  // row by row
  friend bool operator==(const Picture&, const Picture&) = default;
};
Picture Grab(Widget widget);

// The height of a line of text in the widget's font.
int FontHeight(Widget widget);
// The first line an edit box shows at its top (0 unless it scrolled).
int FirstShownLine(const EditBox& box);

// Whether the wait cursor is showing (the run time's busy state).
bool WaitCursorShown();

// Counts the times a widget is painted while the counter lives.
class PaintCounter {
 public:
  explicit PaintCounter(Widget widget);
  ~PaintCounter();
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int Count() const;
  void Reset();
  // Marks the whole widget for repainting (it is painted when events are
  // next dispatched).
  void Invalidate();

  struct Hook;

 private:
  std::unique_ptr<Hook> hook_;
};

// ---- Input -----------------------------------------------------------------

// A left click at the point (see above); false when the platform refused
// the input. Click clicks the middle.
bool ClickAt(Widget widget, int x, int y);
bool Click(Widget widget);
// Two left clicks at the point in quick succession: a double click.
bool DoubleClickAt(Widget widget, int x, int y);
// Presses the button as code does, not as input: its click event comes at
// once (the busy state drops it like any other while a handler runs).
void PressInCode(const Button& button);

enum class Key {
  kTab, kEnter, kSpace, kEscape, kUp, kDown, kLeft, kRight, kHome, kEnd, kBackspace,
  kA, kC,  // with kControl: select all, copy
};
enum class Modifier { kNone, kShift, kControl };
// Presses and releases a key on the widget with the keyboard focus.
void PressKey(Key key, Modifier modifier = Modifier::kNone);
// Types printable ASCII characters into the widget with the focus.
void TypeText(std::string_view ascii);
// Gives the widget the keyboard focus (false when it cannot take it).
bool Focus(Widget widget);
bool HasFocus(Widget widget);
// The name of the control with the keyboard focus; empty when none of the
// run time's has it.
std::string FocusedName();
// Asks a top-level window to close as its close box does (while a handler
// runs the run time closes it once the handler has returned).
void AskToClose(Widget window);
// The same request as a click on the title bar's close box: the window
// system's close request on Linux, the click's messages on Windows.
void ClickCloseBox(Widget window);

// The clipboard's text; ClearClipboard empties it.
Text ClipboardText();
void ClearClipboard();

// ---- Message boxes ------------------------------------------------------------

// The line break inside a message box's text, as the platform's box takes
// it (boxes break lines at CR LF, CR and LF alike, and hand the platform one
// kind).
Text BoxLineBreak();

enum class BoxIcon { kNone, kError, kOther };

// A message box as the run time asked for it.
struct RecordedBox {
  Text text;    // line breaks as BoxLineBreak()
  Text title;
  bool owned = true;       // it had an owner window
  BoxIcon icon = BoxIcon::kOther;
  bool okOnly = false;     // one button, OK
  bool modal = false;      // every window of the program, and only the program's, waits
};

// While it lives, every message box the run time shows is recorded instead
// of shown, and answered OK at once. One at a time.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const std::vector<RecordedBox>& Boxes() const { return boxes_; }
  int Count() const { return static_cast<int>(boxes_.size()); }
  // The last box; an empty record when none came.
  const RecordedBox& Last() const;

  void Add(RecordedBox box) { boxes_.push_back(std::move(box)); }

 private:
  std::vector<RecordedBox> boxes_;
};

// A message box as it was on the screen.
struct ShownBox {
  Text title;
  Text text;                 // line breaks as BoxLineBreak()
  bool owned = true;         // it had an owner window
  std::vector<Text> buttons; // the captions of its buttons
  bool buttonIcons = true;   // a button carries an icon
  bool windowIcon = true;    // its title bar carries an icon
  bool centred = false;      // its frame centred on the work area (2 px)
  bool othersBlocked = false;  // the program's other windows took no input
  bool waitCursor = true;    // the wait cursor showed over it
  Colour okEdge;             // the OK button's left edge, half-way down
};

// While it lives, message boxes are really shown; each is looked at once it
// is up, then closed with OK. One at a time.
class RealMessageBoxes {
 public:
  RealMessageBoxes();
  ~RealMessageBoxes();
  RealMessageBoxes(const RealMessageBoxes&) = delete;
  RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;

  const std::vector<ShownBox>& Boxes() const { return boxes_; }
  int Count() const { return static_cast<int>(boxes_.size()); }
  const ShownBox& Last() const;

  void Add(ShownBox box) { boxes_.push_back(std::move(box)); }

 private:
  std::vector<ShownBox> boxes_;
};

}  // namespace qelvaro::gui::testing
