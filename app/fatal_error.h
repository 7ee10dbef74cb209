// The fatal error report: the one way the program stops on an error.
//
// Owns: FatalError, the program's handler of the fatal seam. Does not own:
// the seam, the report's text or the global allocation functions
// (text/fatal.h), the exit hook or the report box (platform/gui/runtime.h).
//
// The program points the seam at FatalError before anything else runs, so
// the fatal errors of the libraries below it (an element index out of range,
// memory that cannot be obtained, a window system that cannot be opened) end
// in the same report:
//   int main(int argc, char** argv) { SetFatalHandler(FatalError); ... }
//   FatalError(0, "载入启动窗口失败"_gbk);   // never returns
#pragma once

#include "text/text.h"

namespace qelvaro {

// Drops the exit hook, shows the report (FatalReportText) under the title
// "错误" in the run time's report box (on standard error in UTF-8 while no
// run time is running) and ends the process with exit code -1 (status 255).
[[noreturn]] void FatalError(int code, const Text& message);

}  // namespace qelvaro
