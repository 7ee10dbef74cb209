/*
 * Table-driven gtest checks of the codepage.h character helpers. Most tests list inputs with their
 * expected results and loop over them. The hex-digit test builds its expectation from a lowered
 * digit string for all 256 byte values. The ASCII-run tests plant special bytes at every offset of
 * a 32-byte block. Failure messages stream the input so the failing case can be named.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace qelvaro::platform {
namespace {

// "[" against "{" and "@" against "`" differ only by 0x20, so folding by that bit alone would
// wrongly match them.
TEST(EqualsNoCase, MapsOnlyAsciiLetters) {
  const struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"a", "ab", false},
      {"[", "{", false},            // 0x5B and 0x7B differ by 0x20 but are no letters
      {"@", "`", false},
      {"\xC4\xE3", "\xC4\xC3", false},  // bytes from 0x80 up are never mapped
      {"HTTP/1.0", "http/1.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(EqualsNoCase(u"IgnoreCase", u"ignorecase"));
  // U+00C4 and U+00E4 are a case pair outside ASCII, so they must stay unequal.
  EXPECT_FALSE(EqualsNoCase(u"\u00C4", u"\u00E4"));
}

TEST(TrimAscii, CutsTheGivenBytesAtBothEndsOnly) {
  EXPECT_EQ(TrimAscii(" \t a b \r\n"), "a b");
  // Only the given bytes are cut, so with a space-only set the leading tab is kept.
  EXPECT_EQ(TrimAscii("\ta ", " "), "\ta");
  EXPECT_EQ(TrimAscii(" \r\n"), "");
  EXPECT_EQ(TrimAscii(""), "");
  EXPECT_EQ(TrimAscii("x"), "x");
}

TEST(HexDigitValue, IsTheDigitsValueForExactlyTheTwentyTwoDigits) {
  const std::string_view digits = "0123456789abcdef";
  // The expected value is the byte's position in the lowered digit string: "A" lowers to "a" and
  // gives 10, and any byte not found gives -1. That accepts 10 + 6 + 6 = 22 digits.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::size_t lower = digits.find(AsciiLower(c));
    const int want = lower == std::string_view::npos ? -1 : static_cast<int>(lower);
    EXPECT_EQ(HexDigitValue(c), want) << b;
  }
}

// A special byte at every place in thirty-two: a high byte stops both kinds
// of run, a "%" only the Percent kind; the first special byte counts.
TEST(AsciiRun, StopsAtTheFirstSpecialByteAnywhereInTheBlock) {
  const unsigned char specials[] = {0x80, 0xE6, 0xFF, '%'};
  for (unsigned char special : specials) {
    for (unsigned at = 0; at < 32; ++at) {
      unsigned char block[32];
      for (unsigned k = 0; k < 32; ++k) block[k] = static_cast<unsigned char>('a' + k % 26);
      block[at] = special;
      if (at + 3 < 32) block[at + 3] = 0x80;  // a later special byte changes nothing
      const bool high = special >= 0x80;
      SCOPED_TRACE(testing::Message() << "byte " << unsigned{special} << " at " << at);
      EXPECT_EQ(AsciiRun32<true>(block), at);
      // Without Percent a "%" does not stop the run, so the planted 0x80 at at + 3 does; for at 30
      // nothing is planted and the run is 32.
      EXPECT_EQ(AsciiRun32<false>(block), high ? at : std::min(at + 3, 32u));
      EXPECT_EQ(AsciiRun16<true>(block), std::min(at, 16u));
      // Only the first sixteen bytes are looked at, so every result is capped at 16; for "%" at 14
      // without Percent, the 0x80 at 17 lies outside the sixteen and the result is 16.
      EXPECT_EQ(AsciiRun16<false>(block), std::min(high ? at : at + 3, 16u));
    }
  }
  // The array is 33 bytes to hold the literal's terminating zero, which is never read; plain + 16
  // covers bytes 16 to 31.
  const unsigned char plain[33] = "abcdefghijklmnopqrstuvwxyz012345";
  EXPECT_EQ(AsciiRun32<true>(plain), 32u);
  EXPECT_EQ(AsciiRun16<true>(plain + 16), 16u);
}

TEST(PercentDecode, DecodesEveryEscapeOfEitherCaseAndKeepsTheRest) {
  const struct Case {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"a%2fb%2F", "a/b/"},
      {"%E6%88%91", "\xE6\x88\x91"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g%41", "%4gA"},
      {"a%00b", std::string("a\0b", 3)},
      {"100%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(ReadUtf8, ReadsOneCharacterOrItsLongestMalformedBeginning) {
  const struct Case {
    std::string_view s;
    char32_t codePoint;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA4", 0xE4, 2, true},
      {"\xE6\x88\x91", 0x6211, 3, true},
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4, true},
      {"\xE6\x88" "A", 0xFFFD, 2, false},    // cut short
      {"\xC0\xAF", 0xFFFD, 1, false},        // cannot begin a sequence
      {"\xE0\x80\x80", 0xFFFD, 1, false},    // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},    // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xF0\x9F\x8E", 0xFFFD, 3, false},    // ends inside
      {"\x80", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    const Utf8Char got = ReadUtf8(c.s, 0);
    EXPECT_EQ(got.codePoint, c.codePoint);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
  }
  // Reading starts at offset 1, which skips the "a".
  EXPECT_EQ(ReadUtf8("a\xC3\xA4", 1).codePoint, 0xE4u);
}

}  // namespace
}  // namespace qelvaro::platform
