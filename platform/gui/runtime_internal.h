// Private to platform/gui: how controls hand their events to the run time.
#pragma once

#include "platform/gui/controls.h"

class QWidget;

namespace qelvaro::gui::internal {

// Runs an event's handler as the run time requires: not at all while another
// handler runs; otherwise with the wait cursor shown and the program's
// windows taking no input until it returns. Input that arrived meanwhile is
// dropped when it ends. An empty handler does nothing.
void RunHandler(Handler handler);

// For a window's close box while a handler runs: the handler's network waits
// give up at once (they fail as a lost connection does) and the window
// closes as soon as the handler has returned. Does nothing outside a handler.
void CloseWhenHandlerEnds(QWidget* window);

}  // namespace qelvaro::gui::internal
