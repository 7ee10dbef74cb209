/*
 * Reports a fatal error and ends the process, dropping the exit hook before anything else.
 */
#include "app/fatal_error.h"

#include "platform/gui/runtime.h"
#include "text/fatal.h"

namespace qelvaro {

void FatalError(int code, const Text& message) {
  gui::DropExitHook();
  BeginFatalReport();
  gui::ShowFatalReport(FatalReportText(code, message), FatalReportTitle());
  EndAfterFatalReport();
}

}  // namespace qelvaro
