#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage/codepage_test_helpers.h"

namespace qelvaro::platform {
namespace {

using conversion_test::Hex;
using conversion_test::ToMulti;
using conversion_test::ToWide;

// On Windows the conversions are the platform's own; where its results differ
// from ours, a case gives the platform's result too (docs/windows.md).
#ifdef _WIN32
constexpr bool kPlatformCalls = true;
#else
constexpr bool kPlatformCalls = false;
#endif

struct ToWideCase {
  std::string_view in;
  const char* want;
  const char* onWindows = nullptr;  // when the platform gives another result
};

const char* Want(const ToWideCase& c) {
  return kPlatformCalls && c.onWindows != nullptr ? c.onWindows : c.want;
}

TEST(MultiByteToWideChar, Utf8) {
  const ToWideCase cases[] = {
      {"ab", "0061 0062"},
      {"\xC3\xA9", "00E9"},
      {"\xE6\x88\x91", "6211"},
      {"\xF0\x9F\x98\x80", "D83D DE00"},                  // 4 bytes: a surrogate pair
      {"\xF4\x8F\xBF\xBF", "DBFF DFFF"},                  // U+10FFFF
      {"a\xE6\x88\x91z", "0061 6211 007A"},
      {"\x80", "FFFD"},                                   // stray continuation byte
      {"\xC0\xAF", "FFFD FFFD"},                          // overlong, 2 bytes
      {"\xE0\x80\xAF", "FFFD FFFD FFFD", "FFFD FFFD"},     // overlong, 3 bytes
      {"\xF0\x8F\xBF\xBF", "FFFD FFFD FFFD FFFD", "FFFD FFFD FFFD"},  // overlong, 4 bytes
      {"\xED\xA0\x80", "FFFD FFFD FFFD", "FFFD FFFD"},     // a surrogate in UTF-8
      {"\xF4\x90\x80\x80", "FFFD FFFD FFFD FFFD", "FFFD FFFD FFFD"},  // above U+10FFFF
      {"\xF5\x80", "FFFD FFFD"},
      {"\xFF\xFE", "FFFD FFFD"},
      {"\xE6\x88", "FFFD"},                               // truncated at the end
      {"\xE6\x88x", "FFFD 0078"},                         // one U+FFFD for the subpart
      {"\xF0\x9F\x98" "a", "FFFD 0061"},
      {"\xC2", "FFFD"},
      {"\xE6\xE6\x88\x91", "FFFD 6211"},                  // the breaking byte starts anew
      {std::string_view("a\0b", 3), "0061 0000 0062"},    // a counted zero is a unit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ToWide(CP_UTF8, c.in)), Want(c)) << Hex(c.in);
  }
}

TEST(MultiByteToWideChar, Gbk) {
  const ToWideCase cases[] = {
      {"ab", "0061 0062"},
      {"\xCE\xD2", "6211"},
      {"a\xCE\xD2z", "0061 6211 007A"},
      {"\x80", "20AC"},                          // the euro sign, as on Windows
      {"\x95\x5C", "661E"},                      // trail byte "\"
      {"\x81\x7C", "4E85"},                      // trail byte "|"
      // No trail: only the lead is consumed. The platform takes the byte
      // after a lead byte whatever it is and makes "?" of the two.
      {"\x81\x20", "FFFD 0020", "003F"},
      {"\x81\x7F", "FFFD 007F", "003F"},
      {"\x81\xFF", "FFFD F8F5", "003F"},
      {"\xCE", "FFFD", "003F"},                  // lead byte at the very end
      {"a\xCE", "0061 FFFD", "0061 003F"},
      {std::string_view("\xCE\0", 2), "FFFD 0000", "003F 0000"},
      {"\xFF", "F8F5"},                          // a single byte, in the private use area
      {"\xFF\xCE\xD2", "F8F5 6211"},
      {"\xA1\x40", "E4C6"},                      // user-defined: the private use area
      {"\xA1\x40\xCE\xD2", "E4C6 6211"},
      {"\x80\x81\x41", "20AC 4E04"},             // 0x80 is a single byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ToWide(CP_GBK, c.in)), Want(c)) << Hex(c.in);
    EXPECT_EQ(ToWide(CP_ACP, c.in), ToWide(CP_GBK, c.in)) << Hex(c.in);
  }
}

struct ToMultiCase {
  std::u16string_view in;
  const char* want;
  bool replaced;
  const char* onWindows = nullptr;  // when the platform gives another result
};

const char* Want(const ToMultiCase& c) {
  return kPlatformCalls && c.onWindows != nullptr ? c.onWindows : c.want;
}

TEST(WideCharToMultiByte, Utf8) {
  const ToMultiCase cases[] = {
      {u"ab", "61 62", false},
      {u"\u00E9", "C3 A9", false},
      {u"\u6211", "E6 88 91", false},
      {u"\xD83D\xDE00", "F0 9F 98 80", false},
      {u"\xD800", "EF BF BD", true},                       // lone high surrogate at the end
      {u"\xDC00" u"a", "EF BF BD 61", true},               // lone low surrogate
      {u"\xD800\xD800\xDC00", "EF BF BD F0 90 80 80", true},
      {std::u16string_view(u"a\0b", 3), "61 00 62", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ToMulti(CP_UTF8, c.in)), Want(c)) << Hex(c.in);
    // The platform takes no usedDefaultChar with UTF-8.
    if (kPlatformCalls) continue;
    BOOL used = -1;
    EXPECT_EQ(Hex(ToMulti(CP_UTF8, c.in, &used)), c.want) << Hex(c.in);
    EXPECT_EQ(used, c.replaced ? 1 : 0) << Hex(c.in);
  }
}

TEST(WideCharToMultiByte, Gbk) {
  const ToMultiCase cases[] = {
      {u"ab", "61 62", false},
      {u"\u6211", "CE D2", false},
      {u"\u20AC", "80", false},
      {u"\u661E\u4E85", "95 5C 81 7C", false},
      {u"\u00E9", "A8 A6", false},
      {u"\xD83D\xDE00", "3F", true, "3F 3F"},           // one "?" for the pair (platform: one a unit)
      {u"\xD800", "3F", true},
      {u"a\xD800", "61 3F", true},
      {u"\xDC00" u"a", "3F 61", true},
      {u"\u6211\xD800\u6211", "CE D2 3F CE D2", true},
      {u"\u0080\uFFFD", "3F 3F", true},                 // unmapped
      {u"\u6211\uFFFD\u6211", "CE D2 3F CE D2", true},
      {u"\uE4C6\uF8F5", "A1 40 FF", false},            // the private use area
      // The platform writes a look-alike where it knows one ("best fit").
      {u"\u00AA", "3F", true, "61"},
      {u"\u00C0", "3F", true, "A8 A4"},
  };
  for (const auto& c : cases) {
    BOOL used = -1;
    EXPECT_EQ(Hex(ToMulti(CP_GBK, c.in, &used)), Want(c)) << Hex(c.in);
    if (kPlatformCalls && c.onWindows != nullptr) continue;
    EXPECT_EQ(used, c.replaced ? 1 : 0) << Hex(c.in);
    EXPECT_EQ(ToMulti(CP_ACP, c.in), ToMulti(CP_GBK, c.in)) << Hex(c.in);
  }
}

TEST(CodePage, MinusOneLengthIncludesTheZero) {
  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
  EXPECT_EQ(Hex(std::u16string_view(wide, 3)), "0061 0062 0000");
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xCE\xD2", -1, wide, 8), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, wide, 8), 1);

  char multi[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u6211", -1, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u6211", -1, multi, 8), 3);
  EXPECT_EQ(Hex(std::string_view(multi, 3)), "CE D2 00");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u6211", -1, multi, 8), 4);
}

TEST(CodePage, SizeQueryLeavesTheBufferAlone) {
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "a\xCE\xD2", 3, wide, 0), 2);
  EXPECT_EQ(Hex(std::u16string_view(wide, 4)), "0078 0078 0078 0078");
  char multi[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u6211", 1, multi, 0), 3);
  EXPECT_EQ(std::string_view(multi, 4), "xxxx");
}

// A size query of 936 bytes gives exactly the units the conversion writes,
// for runs of lead bytes of every length and parity reaching across the
// 64-byte blocks a size query may count in, ending in trail bytes in the
// ASCII range or in bytes no lead byte takes, with 0x80 and 0xFF among them.
TEST(CodePage, GbkSizeQueryCountsWhatTheConversionWrites) {
  const std::string_view pieces[] = {"a", "<", "@", "~", "\x7F", "\xCE", "\xCE\xD2", "\x81\x40",
                                     "\xFE", "\x80", "\xFF", "\xA1\xA1\xA1"};
  std::mt19937 rng(5);
  for (int n = 0; n < 4000; ++n) {
    std::string gbk;
    const std::size_t size = 1 + rng() % 300;
    while (gbk.size() < size) {
      const std::string_view piece = pieces[rng() % std::size(pieces)];
      for (std::size_t times = 1 + rng() % 40 * (rng() % 4 == 0); times > 0; --times) gbk += piece;
    }
    const int length = static_cast<int>(gbk.size());
    std::u16string wide(gbk.size(), u'\0');
    const int written = MultiByteToWideChar(CP_GBK, 0, gbk.data(), length, wide.data(), length);
    ASSERT_GT(written, 0);
    ASSERT_EQ(MultiByteToWideChar(CP_GBK, 0, gbk.data(), length, nullptr, 0), written) << Hex(gbk);
  }
}

TEST(CodePage, TooSmallBufferFailsWithoutWritingPastIt) {
  for (UINT cp : {CP_GBK, CP_UTF8}) {
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", 3, wide, 2), 0) << cp;
    EXPECT_EQ(wide[2], u'x') << cp;
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", 3, wide, 3), 3) << cp;
    EXPECT_EQ(wide[3], u'x') << cp;

    char multi[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a\u6211", 2, multi, 2), 0) << cp;
    EXPECT_EQ(multi[2], 'x') << cp;
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a\u6211\u6211", 3, multi, 4), 0) << cp;
    EXPECT_EQ(multi[4], 'x') << cp;
  }
  // Wine writes the first unit of the pair alone and returns 1 there.
  if (!kPlatformCalls) {
    char16_t pair[2] = {u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, pair, 1), 0);
    EXPECT_EQ(pair[1], u'x');
  }
}

TEST(CodePage, BadParametersFail) {
  char16_t wide[4];
  char multi[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 0, wide, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 2, wide, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, nullptr, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, wide, -1), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", 0, multi, 4), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, 2, multi, 4), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", 2, nullptr, 4), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"ab", 2, multi, 4), 2);
}

// Our layer knows three code pages and no flags; the platform knows many of
// both, and (as Wine runs it) reads any negative length as -1.
TEST(CodePage, OtherCodePagesFlagsAndLengthsFailOnlyInOurLayer) {
  char16_t wide[4];
  char multi[4];
  const int fails = kPlatformCalls ? 2 : 0;
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", 2, wide, 4), fails);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 8, "ab", 2, wide, 4), fails);
  EXPECT_EQ(WideCharToMultiByte(437, 0, u"ab", 2, multi, 4), fails);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0x400, u"ab", 2, multi, 4), fails);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -2, wide, 4), kPlatformCalls ? 3 : 0);
}

// The user-defined areas of 936 and its other open pairs are private-use
// units, one each, both ways: AAA1-AFFE, F8A1-FEFE, A140-A7A0 from U+E000,
// the open pairs among the symbols and in D7 and FE from U+E766; the single
// byte 0xFF is U+F8F5.
TEST(CodePage, PrivateUseAreasRoundTrip) {
  const ToWideCase cases[] = {
      {"\xAA\xA1", "E000"}, {"\xAF\xFE", "E233"}, {"\xF8\xA1", "E234"},
      {"\xFE\xFE", "E4C5"}, {"\xA1\x40", "E4C6"}, {"\xA1\x7E", "E504"},
      {"\xA1\x80", "E505"}, {"\xA2\x40", "E526"}, {"\xA7\xA0", "E765"},
      {"\xA2\xAB", "E766"}, {"\xA4\xF4", "E772"}, {"\xD7\xFA", "E810"},
      {"\xFE\x50", "E815"}, {"\xFE\xA0", "E864"}, {"\xFF", "F8F5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ToWide(CP_GBK, c.in)), c.want) << Hex(c.in);
  }
  int wrong = 0;
  for (char32_t cp = 0xE000; cp <= 0xE864; ++cp) {
    const char16_t unit = static_cast<char16_t>(cp);
    const std::string bytes = ToMulti(CP_GBK, std::u16string_view(&unit, 1));
    if ((bytes.size() != 2 || ToWide(CP_GBK, bytes) != std::u16string(1, unit)) && ++wrong <= 5) {
      ADD_FAILURE() << Hex(std::u16string_view(&unit, 1)) << " gives " << Hex(bytes);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Long runs cross the internal scratch area of the size query and the
// boundaries between ASCII and double-byte stretches; query and conversion
// must agree, and the two directions must round-trip.
TEST(CodePage, LongMixedInputRoundTrips) {
  std::string gbk;
  for (int i = 0; i < 20000; ++i) {
    gbk += (i % 7 == 0) ? "<a href=\"x\">" : "\xCE\xD2\x95\x5C";
    if (i % 1000 == 0) gbk += "\x80";
  }
  std::u16string wide = ToWide(CP_GBK, gbk);
  EXPECT_EQ(ToMulti(CP_GBK, wide), gbk);
  std::string utf8 = ToMulti(CP_UTF8, wide);
  EXPECT_EQ(ToWide(CP_UTF8, utf8), wide);
}

// ASCII runs go sixteen at a time; a character above ASCII at any place of
// such a block, in either direction, must come out as it does on its own.
TEST(CodePage, AsciiBlocksStopAtEveryOtherCharacter) {
  const std::u16string others[] = {u"\u6211", u"\u0100", u"\u8000", u"\uFF80", u"\u00E9",
                                   u"\xD800"};
  for (const std::u16string& other : others) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::u16string wide(48, u'x');
      wide.replace(at, 1, other);
      std::string expected;
      for (char16_t u : wide) expected += ToMulti(CP_GBK, std::u16string_view(&u, 1));
      EXPECT_EQ(ToMulti(CP_GBK, wide), expected) << Hex(other) << " at " << at;
      EXPECT_EQ(ToWide(CP_UTF8, ToMulti(CP_UTF8, wide)), wide[at] == 0xD800
                                                             ? wide.substr(0, at) + u"\uFFFD" +
                                                                   wide.substr(at + 1)
                                                             : wide)
          << Hex(other) << " at " << at;
    }
  }
  for (std::string_view other : {std::string_view("\xCE\xD2"), std::string_view("\x80"),
                                 std::string_view("\x81\x41")}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string gbk(48, 'x');
      gbk.replace(at, 1, other);
      auto piece = [](std::string_view s) { return s.empty() ? u"" : ToWide(CP_GBK, s); };
      const std::u16string expected = piece(std::string_view(gbk).substr(0, at)) + piece(other) +
                                      piece(std::string_view(gbk).substr(at + other.size()));
      EXPECT_EQ(ToWide(CP_GBK, gbk), expected) << Hex(other) << " at " << at;
    }
  }
}

TEST(CodePage, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      int good = 1;
      for (int i = 0; i < 200; ++i) {
        char16_t wide[4];
        char multi[8];
        int n = MultiByteToWideChar(CP_GBK, 0, "\xCE\xD2\x81\x40", 4, wide, 4);
        int m = WideCharToMultiByte(CP_GBK, 0, u"\u6211\uFFFD", 2, multi, 8);
        good &= (n == 2 && wide[0] == 0x6211 && wide[1] == 0x4E02 && m == 3 &&
                 std::string_view(multi, 3) == "\xCE\xD2?");
      }
      ok[static_cast<std::size_t>(t)] = good;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace qelvaro::platform
