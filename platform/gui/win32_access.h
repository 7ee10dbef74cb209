// The Win32 side of the GUI run time, for the rest of platform/gui, for
// tests and the tour: the window behind a control, finding a control by its
// name, the message-box seam and the run time's set-up.
//
// Owns: these few entry points and the window of the browser box's
// downloads window. Does not own: anything the program itself uses
// (platform/gui/controls.h, platform/gui/runtime.h) or the browser box's
// seam (platform/gui/browser_access.h); code above
// platform/ never includes this header, except tests and the tour.
//
// Example (a test answering every message box):
//   SetMessageBoxRunner([](const MessageBoxRequest& r) { g_seen = r; return IDOK; });
//   ShowMessage("x", "提示"_gbk);   // returns at once; g_seen.text == L"x"
//
// Example (a test clicking a control found by name):
//   HWND button = FindControl(NativeWindow(window), "按钮1");
#pragma once

#include <windows.h>

#include <string>

#include "platform/gui/controls.h"

namespace qelvaro::gui {

// The window behind a control (an EDIT, BUTTON, STATIC, SysListView32 or a
// window of the run time's own classes; the top-level window for 窗口). Null
// once the window has been destroyed.
HWND NativeWindow(const Control& control);

// The window of the control of that name anywhere inside the top-level
// window (the window itself when it has the name); null when none.
HWND FindControl(HWND topLevel, const char* name);
// The name of a control's window; empty for a window the run time did not make.
std::string ControlName(HWND hwnd);

// Starts the run time on the calling thread, which becomes its GUI thread:
// the window classes, the common controls. RunProgram and the first control
// made call it; calling it again does nothing.
void InitializeRuntime();

// A left click as a person makes it, through the system's input queue: the
// cursor moves to the point of the window's client area, the left button
// goes down and up. The click arrives when the thread next dispatches its
// messages. False when the system refused the input.
bool ClickWithMouse(HWND hwnd, POINT at);

// Writes the client area of any window of the program (a dialog the
// platform shows, say), as it would be drawn now, to a PNG file. False when
// it cannot be written.
bool SaveClientAreaPicture(HWND hwnd, const char* path);

// A message box as the run time asks for it: MessageBoxW's arguments.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring title;
  UINT flags = 0;
};
// Shows a box and returns the button pressed. The default runs MessageBoxW.
using MessageBoxRunner = int (*)(const MessageBoxRequest& request);
// Installs a runner; null restores the default. Returns the previous one.
MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner);
// The default runner: MessageBoxW with the request's arguments.
int RunMessageBoxW(const MessageBoxRequest& request);

// The browser box's downloads window; null until its first download. The
// rest of the box's seam is the same on every platform (browser_access.h).
HWND DownloadsWindow(const HtmlViewer& box);

}  // namespace qelvaro::gui
