/*
 * Death tests run FatalError in a child process and check its exit status and standard error. The
 * report reaches standard error in UTF-8 with CR LF line ends, and an exit hook registered
 * beforehand leaves no trace in the output.
 */
#include "app/fatal_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/gui/runtime.h"
#include "testing/exit_status.h"
#include "text/gbk_literal.h"

namespace qelvaro {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// No run time runs in this test program: the report goes to standard error.

TEST(FatalErrorDeathTest, WithoutARunTimeWritesTheReportInUtf8ToStandardErrorAndEndsWith255) {
  EXPECT_EXIT(FatalError(0, "载入启动窗口失败"_gbk), ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
              HasSubstr("错误: 运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"));
}

// Writes to standard error, so if this text is missing from the child's output, the hook never
// ran.
void CountingHook() { std::fputs("exit hook ran\n", stderr); }

TEST(FatalErrorDeathTest, TheExitHookNeverRunsAfterAFatalError) {
  EXPECT_EXIT(
      {
        gui::RegisterExitHook(CountingHook);
        FatalError(4, "x");
      },
      ExitedWithCode(qelvaro::testing::kExitStatusOfMinusOne),
      ::testing::AllOf(HasSubstr("错误代码：4"), ::testing::Not(HasSubstr("exit hook ran"))));
}

}  // namespace
}  // namespace qelvaro
