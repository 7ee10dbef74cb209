// The status under which a test sees a process end with exit code -1: 255
// on Linux (the low eight bits), -1 on Windows (the whole 32-bit code).
// Test support only, for death tests of the fatal error report.
//
// Example:
//   EXPECT_EXIT(Element(a, 0), ::testing::ExitedWithCode(kExitStatusOfMinusOne), ...);
#pragma once

namespace qelvaro::testing {

#ifdef _WIN32
inline constexpr int kExitStatusOfMinusOne = -1;
#else
inline constexpr int kExitStatusOfMinusOne = 255;
#endif

}  // namespace qelvaro::testing
