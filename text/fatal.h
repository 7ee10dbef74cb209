// The fatal seam: how text/ and every library above it end the process on a
// fatal error (an element index out of range, memory that cannot be obtained)
// without knowing who reports it.
//
// Owns: the seam (SetFatalHandler, RaiseFatal), the report's text and title,
// the report for a failed allocation, the default report on standard error,
// and the global allocation functions (a failed allocation is fatal, never
// std::bad_alloc). Does not own: FatalError (app/fatal_error.h), which the
// program installs as the handler before anything else runs, or the message
// box it shows (platform/gui/runtime.h).
//
// Unset, the seam writes "错误: " and the report in UTF-8 to standard error
// and ends the process with status 255, so tools and tests that link only
// text/ end the same way the program does.
//
// Example:
//   int main() { SetFatalHandler(FatalError); ... }
//   RaiseFatal(4, "数组成员引用下标必须大于等于1"_gbk);   // never returns
#pragma once

#include <cstdint>

#include "text/text.h"

namespace qelvaro {

// A fatal error's handler: reports code and message and ends the process. It
// must not return.
using FatalHandler = void (*)(int code, const Text& message);

// Installs the handler; null restores the default. Returns the previous one.
FatalHandler SetFatalHandler(FatalHandler handler);

// Hands a fatal error to the installed handler (or the default) and never
// returns.
[[noreturn]] void RaiseFatal(int code, const Text& message);

// The report for memory that could not be obtained:
// RaiseFatal(0, "分配 N 字节内存失败!") with the byte count asked for.
[[noreturn]] void AllocationFailed(std::uint64_t bytes);

// The report text in code page 936:
//   "运行时出错!\r\n\r\n" ["错误代码：" code "\r\n\r\n"] ["错误信息：" message "\r\n"]
// where the code line appears only when code is not 0 and the message line
// only when message is not empty.
Text FatalReportText(int code, const Text& message);

// The report's title, "错误" in code page 936.
Text FatalReportTitle();

// For a handler, as it starts: a fatal error raised while another is being
// reported (say, memory ran out while building the report) ends the process
// at once with status 255.
void BeginFatalReport();

// For a handler, once the report has been shown: ends the process with exit
// code -1 (status 255). Nothing of the program runs after it.
[[noreturn]] void EndAfterFatalReport();

}  // namespace qelvaro
