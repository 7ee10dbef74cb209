#include "text/fatal.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "text/encodings.h"
#include "text/gbk_literal.h"
#include "text/primitives.h"

namespace qelvaro {

namespace {

std::atomic<FatalHandler> g_handler{nullptr};
std::atomic<bool> g_reporting{false};

void WriteToStderr(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// A code-page-936 text in UTF-8, for the terminal.
std::string Utf8(const Text& t) {
  const Bytes utf8 = AnsiToUtf8(t);
  const std::string_view bytes = utf8.view();
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// The report when no handler is installed: title and report in UTF-8 on
// standard error.
[[noreturn]] void ReportOnStderr(int code, const Text& message) {
  BeginFatalReport();
  WriteToStderr(Utf8(FatalReportTitle()) + ": " + Utf8(FatalReportText(code, message)));
  EndAfterFatalReport();
}

}  // namespace

FatalHandler SetFatalHandler(FatalHandler handler) { return g_handler.exchange(handler); }

void RaiseFatal(int code, const Text& message) {
  if (FatalHandler handler = g_handler.load()) handler(code, message);
  // A handler that returned has not ended the process: the default does.
  ReportOnStderr(code, message);
}

void AllocationFailed(std::uint64_t bytes) {
  RaiseFatal(0, ConcatText("分配 "_gbk, std::to_string(bytes), " 字节内存失败!"_gbk));
}

Text FatalReportText(int code, const Text& message) {
  Text report = "运行时出错!\r\n\r\n"_gbk;
  if (code != 0) {
    report = ConcatText(report, "错误代码："_gbk, std::to_string(code), "\r\n\r\n");
  }
  if (!message.empty()) report = ConcatText(report, "错误信息："_gbk, message, "\r\n");
  return report;
}

Text FatalReportTitle() { return "错误"_gbk; }

void BeginFatalReport() {
  if (g_reporting.exchange(true)) {
    WriteToStderr("fatal error while reporting a fatal error\n");
    EndAfterFatalReport();
  }
}

void EndAfterFatalReport() { std::_Exit(-1); }

namespace {

// Memory that a library (Qt, the C++ library) failed to get and reported as
// std::bad_alloc ends in the same report instead of an abort.
[[noreturn]] void OnTerminate();

const std::terminate_handler g_previous_terminate = std::set_terminate(OnTerminate);

void OnTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      RaiseFatal(0, "内存不足"_gbk);
    } catch (...) {
    }
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

}  // namespace qelvaro

// The global allocation functions: a failed allocation is reported through
// the fatal seam with the size asked for, so std::bad_alloc never escapes.
namespace {

void* Allocate(std::size_t n) {
  if (n == 0) n = 1;
  void* p = std::malloc(n);
  if (p == nullptr) qelvaro::AllocationFailed(n);
  return p;
}

// Over-aligned blocks come from malloc too, with room to move up to the
// alignment and to keep malloc's own address just before the aligned one.
void* AllocateAligned(std::size_t n, std::align_val_t al) {
  const std::size_t a = static_cast<std::size_t>(al);
  if (n == 0) n = 1;
  const std::size_t extra = a + sizeof(void*);
  void* block = n <= SIZE_MAX - extra ? std::malloc(n + extra) : nullptr;
  if (block == nullptr) qelvaro::AllocationFailed(n);
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
  void** aligned = reinterpret_cast<void**>((start + a - 1) / a * a);
  aligned[-1] = block;
  return aligned;
}

void FreeAligned(void* p) {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
// The nothrow forms ask for a null result instead; their callers cope with it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
