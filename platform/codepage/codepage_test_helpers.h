// Test helpers of the code-page conversions: hex dumps that make a failing
// case readable, and the size-query-then-convert round of each direction.
// Test support only.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"

namespace qelvaro::platform::conversion_test {

// Units as space-separated upper-case hex, so a failing case reads clearly.
inline std::string Hex(std::u16string_view units) {
  std::string out;
  char buf[8];
  for (char16_t u : units) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}
inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (char b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ",
                  static_cast<unsigned>(static_cast<unsigned char>(b)));
    out += buf;
  }
  return out;
}

// Size query, then conversion into exactly that size. The source is copied
// to a heap block of its exact length, so that the sanitizer builds catch any
// read past it.
inline std::u16string ToWide(UINT cp, std::string_view s) {
  const std::vector<char> src(s.begin(), s.end());
  const int len = static_cast<int>(src.size());
  int n = MultiByteToWideChar(cp, 0, src.data(), len, nullptr, 0);
  EXPECT_GT(n, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, 0, src.data(), len, out.data(), n), n);
  return out;
}
inline std::string ToMulti(UINT cp, std::u16string_view s, BOOL* used = nullptr) {
  const std::vector<char16_t> src(s.begin(), s.end());
  const int len = static_cast<int>(src.size());
  int n = WideCharToMultiByte(cp, 0, src.data(), len, nullptr, 0);
  EXPECT_GT(n, 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, src.data(), len, out.data(), n, nullptr, used), n);
  return out;
}

}  // namespace qelvaro::platform::conversion_test
