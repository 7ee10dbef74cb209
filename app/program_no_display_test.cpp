// The program started where the window system cannot be opened: X11 without
// a display. Linux only: a Windows program always has its desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qelvaro {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Program, WithoutADisplayItReportsThatTheWindowCannotBeLoadedAndEndsWith255) {
  const std::string errors = ::testing::TempDir() + "qelvaro_no_display.txt";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                              std::string(QELVARO_PROGRAM) + "' 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_THAT(ReadFile(errors), ::testing::HasSubstr("错误: 运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"));
  std::remove(errors.c_str());
}

}  // namespace
}  // namespace qelvaro
