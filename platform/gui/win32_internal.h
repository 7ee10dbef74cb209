// Private to platform/gui on Windows: what the files of the run time over
// Win32 share (controls_win32.cpp, runtime_win32.cpp, xp_look_win32.cpp, the
// browser box's files).
//
// Owns: the record the run time keeps for each control (ControlState, found
// from the Control object or from its window handle), making a child
// control's window, the GUI font, the text conversion at the Win32 boundary,
// running a handler, posting work to the GUI thread from any thread, and
// writing a window's client area to a PNG file. Does not own: what the
// program uses (controls.h, runtime.h) or the test seam (win32_access.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime_core.h"  // running handlers, posting work
#include "text/text.h"

namespace qelvaro::gui::internal {

enum class ControlKind { kWindow, kEdit, kButton, kLabel, kGroup, kPicture, kList, kBrowser };

// What a kind of control keeps beyond the common record (the picture box's
// frames, the browser box's engine). Destroyed with the window's records.
struct ControlExtra {
  virtual ~ControlExtra() = default;
  // The control's window is being destroyed (WM_DESTROY): stop what runs.
  virtual void Destroyed() {}
};

struct WindowState;

// The run time's record of one control. It lives as long as the window's
// 窗口 object (which owns every record of the window), so a Control stays
// usable after its window handle is gone (hwnd is null then).
struct ControlState {
  virtual ~ControlState() = default;

  ControlKind kind = ControlKind::kWindow;
  std::string name;         // the control's name in the form
  HWND hwnd = nullptr;      // null once destroyed, or when making it failed
  WindowState* window = nullptr;  // the top-level window's record
  Handler clicked;          // buttons and the list

  Text text;                // the text or caption exactly as last written
  // Edit boxes.
  bool multiLine = false;
  bool buttonFaceBackground = false;
  bool displayStale = false;  // written while hidden; shown once visible
  // The list: a view over its cells (the list view asks for the texts it
  // shows), told of the rows appended once per batch.
  CellStore cells{0};
  int shownRows = 0;               // the row count the list view was last told
  std::wstring shownCell;          // the text last given to the list view
  bool clickPending = false;       // a left press began in the list

  std::unique_ptr<ControlExtra> extra;
};

// The top-level window's record: every control made in it.
struct WindowState final : ControlState {
  Handler created;
  HICON icon = nullptr;
  std::vector<std::unique_ptr<ControlState>> controls;
};

// The record behind a control, and behind a window handle the run time made
// (null for any other window).
ControlState* StateOf(const Control& control);
ControlState* StateOf(HWND hwnd);

// Starts the run time once (InitializeRuntime): the window classes, the
// common controls, the GUI thread.
void EnsureRuntime();
// Whether the calling thread is the GUI thread of a started run time.
bool OnGuiThread();

// The window classes of the run time (InitializeRuntime registers them), and
// whether a window is a top-level window of the run time's class.
void RegisterWindowClasses(HINSTANCE instance);
bool IsRuntimeWindow(HWND hwnd);
// The run time's top-level windows not destroyed yet; when the last one
// goes, LastWindowDestroyed ends a running message loop.
int LiveWindows();
void LastWindowDestroyed();
// For a window's close box while a handler runs: the handler's network waits
// give up at once and the window closes as soon as the handler has returned
// (runtime_core.h). Does nothing outside a handler.
void CloseWhenHandlerEnds(HWND window);

// A plain child window class of the run time on the button-face colour (the
// picture box and the browser box stand on it).
inline constexpr wchar_t kPanelClass[] = L"QelvaroPanel";

// Makes a child control's window inside parent (a window or a group box):
// its record is added to the window's, the window handle gets its name and
// the GUI font, and its messages go through the run time (events, colours,
// the busy state, the XP look). style gets WS_CHILD, and WS_VISIBLE when
// visible. The record's hwnd is null when the platform refused.
ControlState* MakeChild(Control& parent, ControlKind kind, const char* name,
                        const wchar_t* windowClass, DWORD style, DWORD exStyle, Rect place,
                        bool visible);

// The system's default GUI font (DEFAULT_GUI_FONT), every control's.
HFONT GuiFont();

// The header of a top-down 32-bit DIB of that size, as the run time draws
// and reads pictures (0xAARRGGBB pixels, rows from the top).
inline BITMAPINFO TopDownDib(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Code page 936 to UTF-16 and back. Invalid byte pairs become U+FFFD;
// characters 936 cannot hold become "?".
std::wstring ToWide(const Text& text);
Text FromWide(std::wstring_view text);
// A window's text as UTF-16.
std::wstring WindowTextOf(HWND hwnd);

// Dispatches a message as RunMessageLoop does (Tab and Enter in the run
// time's windows go to the dialog navigation first).
void DispatchAsTheLoopDoes(MSG& m);

// Asks every browser box inside the top-level window whether the window may
// close (running downloads); false when the user keeps it open. The window
// calls it on WM_CLOSE outside handlers. Defined with the browser box.
bool MayCloseWindow(HWND topLevel);

// Writes the client area of a window, as it would be drawn now, to a PNG
// file (path in code page 936). False when it cannot be written. On the GUI
// thread (it uses COM, which the run time has initialised there).
bool SaveClientAreaPicture(HWND hwnd, const char* path);

// An icon made from the bytes of an image file (PNG, BMP, ICO, ...); null
// when they are not one.
HICON IconFromImageFile(const Bytes& bytes);

// Starts drawing the XP look on the GUI thread's push buttons, edit boxes
// and group boxes, those made from now on included (message boxes too); it
// shows while a scheme is chosen (SetXpLook). InitializeRuntime calls it.
void StartXpLook();

}  // namespace qelvaro::gui::internal
