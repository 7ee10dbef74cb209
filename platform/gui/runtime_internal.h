// Private to platform/gui: how controls hand their events to the run time.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/runtime_core.h"  // running handlers, posting work

class QMessageBox;
class QWidget;

namespace qelvaro::gui::internal {

// Shows a box the run time has built, modally, with the arrow cursor (also
// inside a handler), through the runner a test installed
// (SetMessageBoxRunner); returns when it is closed.
void RunMessageBox(QMessageBox& box);

// Places a top-level window so that it is centred on the screen with its
// frame, as far as the window system has told the frame's size.
void CentreOnScreen(QWidget* window);
// For a window's close box while a handler runs: the handler's network waits
// give up at once (they fail as a lost connection does) and the window
// closes as soon as the handler has returned (runtime_core.h). Does nothing
// outside a handler.
void CloseWhenHandlerEnds(QWidget* window);

}  // namespace qelvaro::gui::internal
