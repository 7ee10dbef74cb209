// The GUI run time around the controls: running the program, the exit hook,
// the message loop, the busy state while a handler runs, message boxes, the
// fatal report box and the XP look.
//
// Owns: the application object and its look (palette, the application font,
// the plain and XP styles), its language (Qt's own dialogs and buttons in
// Simplified Chinese on every locale), keeping Qt from storing anything, the
// exit hook (registered by the program, run once on orderly termination,
// dropped on a fatal error), the wait cursor, the input block and the
// repainting while a handler runs (and a close asked for meanwhile, carried
// out when it returns), message boxes. Does not own: which waits of the
// program repaint (the program connects them, app/program.h).
// Does not own: the controls (platform/gui/controls.h), the fatal report's
// text (text/fatal.h) or FatalError, which uses this run time to drop the
// exit hook and show the report (app/fatal_error.h).
//
// Example:
//   int StartProgram() { RegisterExitHook(ReleaseGlobals); ...; window.Load();
//                        gui::RunMessageLoop(); return 0; }
//   int main(int argc, char** argv) {
//     SetFatalHandler(FatalError);
//     return gui::RunProgram(argc, argv, StartProgram, "载入启动窗口失败"_gbk);
//   }
#pragma once

#include "platform/gui/controls.h"
#include "text/text.h"

namespace qelvaro::gui {

// Starts the run time (the application object, unless one exists already),
// calls start, then runs the exit hook, when one is registered, and cleans
// up. Gives start's result. When the window system cannot be opened (no
// display), the program ends through the fatal error (0, startFailure)
// (text/fatal.h).
int RunProgram(int argc, char** argv, int (*start)(), const Text& startFailure);

// The exit hook: a routine without arguments that RunProgram calls once
// after start has returned (orderly termination). Registering replaces the
// hook registered before; the hook is forgotten once it has run, so it runs
// at most once.
using ExitHook = void (*)();
void RegisterExitHook(ExitHook hook);
// Forgets the hook without running it: a fatal error does this, so the hook
// never runs after one.
void DropExitHook();

// Dispatches events until the last window of the program has been closed;
// gives 0 then.
int RunMessageLoop();

// For blocking work inside a handler (a web request waiting on the network):
// repaints the windows and lets timers run, without delivering input and
// without starting another handler. Does nothing outside a handler.
void KeepPainting();

// KeepPainting at most every 40 ms or so: cheap enough to call at every step
// of a long piece of work inside a handler (each row appended to a list).
void KeepPaintingNowAndThen();

// For a wait that blocks a handler (a web request waiting on the network):
// KeepPainting, then whether the wait should go on. False once the user has
// asked to close a window during this handler: the wait gives up, and the
// window closes when the handler has returned. True outside a handler and
// on other threads. The program connects its blocking waits to it.
//   platform::SetBlockingHook(gui::KeepPaintingWhileWaiting);
bool KeepPaintingWhileWaiting();

// Whether a handler is running now.
bool HandlerRunning();

// A task-modal message box without an owner window, centred on the screen,
// with one button reading 确定, no icon (none on the button either) and the
// given title; returns when the box is closed. Only CR LF, a bare CR or a
// bare LF break its lines.
//   ShowMessage("请点击列表中的歌曲名字选择歌曲"_gbk, "提示"_gbk);
void ShowMessage(const Text& text, const Text& title);

// The fatal report box (FatalError shows it): the report under the title
// with the error icon, 确定 only; returns when it is closed. Without a running
// run time (before it starts, or called from another thread) it writes the
// title and report to standard error in UTF-8 instead.
void ShowFatalReport(const Text& report, const Text& title);

// The XP look for push buttons, edit boxes and group boxes, those that exist
// and those made later (message boxes included): scheme 1 blue, 2 olive green,
// 3 silver. Any other number switches it off. Switching it on again replaces
// the previous scheme. List views, labels, picture boxes and the browser box
// keep their own look.
//   SetXpLook(1);   // blue: edit frames in RGB 123, 158, 189
//   SetXpLook(0);   // the plain look
void SetXpLook(int scheme);
// The scheme in use, 0 when the look is off.
int XpLookScheme();

// Writes the client area of the window, as it would be drawn now, to a PNG
// file. False when it cannot be written.
bool SaveWindowPicture(const 窗口& window, const char* path);

// The same for the browser box's downloads window. False before its first
// download (there is no window yet) or when the file cannot be written.
bool SaveDownloadsWindowPicture(const HtmlViewer& box, const char* path);

}  // namespace qelvaro::gui
