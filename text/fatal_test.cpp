/*
 * Tests the fatal seam end to end: the report text and title, the default report on standard
 * error, installed and returning handlers, a fatal error raised during a report, and allocation
 * failures from operator new, std::string and an uncaught std::bad_alloc. Each death test runs its
 * body in a child process, so a handler it installs ends with that child. The one non-death
 * handler test runs in the test process and leaves null installed.
 */
#include "text/fatal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "testing/exit_status.h"
#include "text/gbk_literal.h"

namespace qelvaro {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The four cases cover each combination: code and message, message only, code only (a negative
// code printed by std::to_string as "-7"), and neither.
TEST(FatalReportText, CodeAndMessageLinesAppearOnlyWhenGiven) {
  struct Case {
    int code;
    Text message;
    Text want;
  } cases[] = {
      {4, "数组成员引用下标必须大于等于1"_gbk,
       "运行时出错!\r\n\r\n错误代码：4\r\n\r\n错误信息：数组成员引用下标必须大于等于1\r\n"_gbk},
      {0, "载入启动窗口失败"_gbk, "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"_gbk},
      {-7, Text(), "运行时出错!\r\n\r\n错误代码：-7\r\n\r\n"_gbk},
      {0, Text(), "运行时出错!\r\n\r\n"_gbk},
  };
  for (const Case& c : cases) EXPECT_EQ(FatalReportText(c.code, c.message), c.want);
  EXPECT_EQ(FatalReportTitle(), "错误"_gbk);
}

TEST(FatalSeamDeathTest, UnsetItWritesTheReportInUtf8ToStandardErrorAndEndsWith255) {
  // The default writes the title, ": " and the report converted to UTF-8, so the expected text is
  // a plain UTF-8 literal, not a code-page-936 one; EndAfterFatalReport's _Exit(-1) gives status
  // 255.
  EXPECT_EXIT(RaiseFatal(1, "数组成员引用下标超出定义范围"_gbk), ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
              HasSubstr("错误: 运行时出错!\r\n\r\n错误代码：1\r\n\r\n"
                        "错误信息：数组成员引用下标超出定义范围\r\n"));
}

// A handler that writes what it was given and ends the process on its own
// terms, so the test sees that it, not the default, ran.
void RecordingHandler(int code, const Text& message) {
  // message.str() yields the raw code-page-936 bytes; "m" is ASCII, so it reads the same in UTF-8.
  const std::string line = "handler code=" + std::to_string(code) + " message=[" + message.str() + "]";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Status 7 differs from the default's 255, so the exit code shows which path ran.
  std::_Exit(7);
}

TEST(FatalSeamDeathTest, AnInstalledHandlerGetsTheCodeAndTheMessage) {
  EXPECT_EXIT(
      {
        SetFatalHandler(RecordingHandler);
        RaiseFatal(4, "m"_gbk);
      },
      ExitedWithCode(7), HasSubstr("handler code=4 message=[m]"));
}

void ReturningHandler(int, const Text&) {}

// ReturningHandler returns, so RaiseFatal falls through to the default stderr report.
TEST(FatalSeamDeathTest, AHandlerThatReturnsStillEndsTheProcessWithTheReport) {
  EXPECT_EXIT(
      {
        SetFatalHandler(ReturningHandler);
        RaiseFatal(0, "m"_gbk);
      },
      ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne), HasSubstr("错误: 运行时出错!\r\n\r\n错误信息：m\r\n"));
}

TEST(FatalSeam, SetReturnsThePreviousHandlerAndNullRestoresTheDefault) {
  // Expects null first, so no earlier test in this process may leave a handler installed.
  EXPECT_EQ(SetFatalHandler(RecordingHandler), nullptr);
  EXPECT_EQ(SetFatalHandler(nullptr), RecordingHandler);
  EXPECT_EQ(SetFatalHandler(nullptr), nullptr);
}

// The first RaiseFatal sets the reporting flag here; the second one re-enters this handler, whose
// BeginFatalReport finds the flag set, writes the notice and exits before "again" is printed.
void RaisingAgainHandler(int, const Text&) {
  BeginFatalReport();
  RaiseFatal(0, "again"_gbk);
}

TEST(FatalSeamDeathTest, AFatalErrorWhileOneIsReportedEndsAtOnce) {
  EXPECT_EXIT(
      {
        SetFatalHandler(RaisingAgainHandler);
        RaiseFatal(0, "first"_gbk);
      },
      ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
      ::testing::AllOf(HasSubstr("fatal error while reporting a fatal error"),
                       ::testing::Not(HasSubstr("again"))));
}

// Far more than any machine can give, and more than a 64-bit address space
// holds (2^48 bytes): the allocation fails at once, without touching memory.
// (Wine tries to provide 2^46 bytes, holding gigabytes of memory meanwhile.)
constexpr std::size_t kImpossible = std::size_t{1} << 60;

TEST(AllocationDeathTest, AFailedAllocationReportsCodeZeroWithTheSize) {
  // AllocationFailed gets n itself; 2^60 is nonzero, so the size-zero adjustment leaves it
  // unchanged.
  const std::string want = "错误信息：分配 " + std::to_string(kImpossible) + " 字节内存失败!\r\n";
  EXPECT_EXIT(
      {
        volatile std::size_t n = kImpossible;
        void* volatile p = ::operator new(n);
        (void)p;
      },
      ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne), HasSubstr(want));
  // Only the tail is checked, since the byte count std::string asks the allocator for is its own.
  EXPECT_EXIT(
      {
        std::string s;
        s.reserve(kImpossible);
      },
      ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne), HasSubstr("字节内存失败!"));
}

TEST(AllocationDeathTest, AFailedAllocationGoesThroughTheInstalledHandler) {
  EXPECT_EXIT(
      {
        SetFatalHandler(RecordingHandler);
        volatile std::size_t n = kImpossible;
        void* volatile p = ::operator new[](n);
        (void)p;
      },
      ExitedWithCode(7), HasSubstr("handler code=0 message=[" +
                                   ("分配 "_gbk).str() + std::to_string(kImpossible)));
}

// An exception leaving a thread's function calls std::terminate, which reaches OnTerminate and
// turns bad_alloc into RaiseFatal(0, ...).
TEST(AllocationDeathTest, BadAllocThrownByALibraryEndsInTheReport) {
  // Uncaught on a thread of its own, as an exception escaping a library would be.
  EXPECT_EXIT(std::thread([] { throw std::bad_alloc(); }).join(), ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
              HasSubstr("运行时出错!"));
}

TEST(Allocation, NothrowFormsStillReturnNull) {
  volatile std::size_t n = kImpossible;
  // The nothrow form calls malloc directly and returns its null; deleting the null pointer
  // afterwards does nothing.
  void* p = ::operator new(n, std::nothrow);
  EXPECT_EQ(p, nullptr);
  ::operator delete(p);
}

}  // namespace
}  // namespace qelvaro
