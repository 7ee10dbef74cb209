#include "text/encodings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/codepage_test_helpers.h"
#include "text/two_parts.h"

namespace qelvaro {
namespace {

// What the code-page layer makes of what 936 lacks or of malformed input is
// its own choice (it differs between the platforms); these give its results,
// so that the cases below test what the encodings add around it.
std::string Ansi(std::u16string_view units) {
  return platform::conversion_test::ToMulti(platform::CP_ACP, units);
}
std::u16string Wide(std::string_view ansi) {
  return platform::conversion_test::ToWide(platform::CP_ACP, ansi);
}
using platform::conversion_test::Hex;

// The escapes of the UTF-8 form of ANSI bytes, as UrlEncodeKeyword writes them.
std::string EscapedUtf8(std::string_view ansi) {
  std::string out;
  char buf[8];
  const auto utf8 = AnsiToUtf8(Text(ansi));  // the loop reads it: it must outlive the loop
  for (char b : utf8.view()) {
    if (b == 0) continue;
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(b)));
    out += buf;
  }
  return out;
}
// A string's bytes as hex, as the byte cases below give them.
std::string HexOf(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return Hex(bytes);
}

struct TextCase {
  std::string_view in;
  std::string_view want;
};

TEST(UrlEncodeKeyword, Cases) {
  const TextCase cases[] = {
      {"", ""},
      {"ab 12", "ab 12"},                             // the space stays a space
      {"a+b", "a%2Bb"},
      {"50%", "50%25"},
      {"a-b_c.d~e", "a%2Db%5Fc%2Ed%7Ee"},
      {"\t\r\n", "%09%0D%0A"},
      {"\x01\x1F\x7F", "\x01\x1F\x7F"},               // other control bytes pass
      {"\xCE\xD2", "%E6%88%91"},
      {"\xCE\xD2x", "%E6%88%91x"},
      {"\xA8\xA6", "%C3%A9"},                         // upper-case hex digits
      {"\x80", "%E2%82%AC"},                          // the euro sign
      // Trail bytes in the ASCII range belong to their character.
      {"\x95\x5C", "%E6%98%9E"},                      // trail "\"
      {"a\x81\x7C|", "a%E4%BA%85%7C"},                // trail "|", then a real "|"
      {"\x95\x5C" "a", "%E6%98%9Ea"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlEncodeKeyword(Text(c.in)).view(), c.want) << Hex(c.in);
  }
  // Half a character at the end is converted alone.
  EXPECT_EQ(UrlEncodeKeyword(Text("a\xCE")).view(), "a" + EscapedUtf8("\xCE"));
  EXPECT_NE(EscapedUtf8("\xCE"), "");
  // A lead byte before a non-trail byte: the pair is converted together, and
  // every byte of that conversion is escaped, even a space.
  EXPECT_EQ(UrlEncodeKeyword(Text("\x81 x")).view(), EscapedUtf8("\x81 ") + "x");
  EXPECT_EQ(EscapedUtf8("\x81 ").find(' '), std::string::npos);
}

TEST(UrlEncodeKeyword, EscapesExactlyPunctuationTabCrLf) {
  int escaped = 0;
  for (int b = 1; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    const bool escape = std::ispunct(b) || c == '\t' || c == '\r' || c == '\n';
    char want[4];
    std::snprintf(want, sizeof want, "%%%02X", static_cast<unsigned>(b));
    EXPECT_EQ(UrlEncodeKeyword(Text(std::string_view(&c, 1))).view(),
              escape ? std::string_view(want) : std::string_view(&c, 1))
        << b;
    escaped += escape;
  }
  EXPECT_EQ(escaped, 35);
}

// Every mapped double-byte character survives the trip out and back, which
// also shows that no trail byte is ever taken for ASCII.
TEST(UrlEncodeKeyword, EveryCharacterRoundTripsThroughDecodePage) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const Text ch(std::string_view(pair, 2));
      if (AnsiToUtf16(ch).view() == std::string_view("\xFD\xFF\0\0", 4)) continue;  // unmapped
      ++mapped;
      const Text encoded = UrlEncodeKeyword(ch);
      ASSERT_EQ(encoded.view().find_first_not_of("%0123456789ABCDEF"), std::string::npos)
          << Hex(ch);
      ASSERT_EQ(DecodePage(encoded), ch) << Hex(ch);
    }
  }
  EXPECT_GT(mapped, 21000);
}

TEST(DecodePage, Cases) {
  const TextCase cases[] = {
      {"", ""},
      {"%E6%88%91", "\xCE\xD2"},
      {"%e6%88%91", "\xCE\xD2"},                 // either digit case
      {"\xE6\x88\x91", "\xCE\xD2"},              // raw UTF-8
      {"%E6\x88%91", "\xCE\xD2"},                // escaped and raw bytes side by side
      {"a%00b", "ab"},
      {"a%41b", "aAb"},
      {"a+b", "a+b"},
      {"%0a", "\n"},
      {"%2541", "%41"},                          // decoded once only
      // A "%" without two hex digits is an ordinary byte.
      {"100%", "100%"},
      {"%4", "%4"},
      {"%", "%"},
      {"50% off", "50% off"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%4%41", "%4A"},
      {"\xE2\x82\xAC", "\x80"},                  // the euro sign
      // Malformed UTF-8 and characters 936 lacks become "?".
      {"\xFF", "?"},
      {"%FF", "?"},
      {"a\xE6\x88", "a?"},
      {"%C0%AF", "??"},
      // A sequence cut short near the end keeps the bytes after it.
      {"<p>a\xE6\n", "<p>a?\n"},
      {"a%E6\n", "a?\n"},
      {"\xE6" "a", "?a"},
      {"\xF0\x9F" "ab", "?ab"},
      {"\xE6" "a%00", "?a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodePage(Text(c.in)).view(), c.want) << c.in;
  }
  // A character beyond the BMP, which 936 lacks: whatever "?"s the layer
  // writes for its two units.
  EXPECT_EQ(DecodePage(Text("\xF0\x9F\x98\x80!")).view(), Ansi(u"\xD83D\xDE00!"));
  EXPECT_EQ(DecodePage(Text("%F0%9F%98%80!")).view(), Ansi(u"\xD83D\xDE00!"));
}

struct BytesCase {
  std::string_view in;
  const char* want;  // as hex
};

TEST(AnsiToUtf16, Cases) {
  const BytesCase cases[] = {
      {"ab", "61 00 62 00 00 00"},
      {"", "00 00"},
      {"\xCE\xD2", "11 62 00 00"},
      {"\x80", "AC 20 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(AnsiToUtf16(Text(c.in)).view()), c.want) << Hex(c.in);
  // Half a character: the layer's replacement, then the zero unit.
  EXPECT_EQ(Hex(AnsiToUtf16(Text("\xCE")).view()), HexOf(Wide("\xCE")) + " 00 00");
}

TEST(AnsiToUtf8, Cases) {
  const BytesCase cases[] = {
      {"ab", "61 62 00"},
      {"", "00"},
      {"\xCE\xD2", "E6 88 91 00"},
      {"\x95\x5C", "E6 98 9E 00"},
      {"\xA1\x40", "EE 93 86 00"},                // user-defined: U+E4C6
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(AnsiToUtf8(Text(c.in)).view()), c.want) << Hex(c.in);
}

TEST(Utf8ToAnsi, Cases) {
  const TextCase cases[] = {
      {"ab", "ab"},
      {"", ""},
      {std::string_view("a\0b", 3), "a"},        // ends at the first zero byte
      {"\xE6\x88\x91", "\xCE\xD2"},
      {"\xC3\xA9", "\xA8\xA6"},
      // A sequence cut short at the end of the text keeps the bytes after it.
      {"\xE6" "a", "?a"},
      {"\xE0\x01", "?\x01"},
      {std::string_view("\xE6" "a\0b", 4), "?a"},
      {"x\xF0\x9F\x98\n", "x?\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(Bytes(c.in)).view(), c.want) << Hex(c.in);
  EXPECT_EQ(Utf8ToAnsi(Bytes(std::string_view("\xF0\x9F\x98\x80"))).view(), Ansi(u"\xD83D\xDE00"));
  // Malformed UTF-8: one "?" for each replacement the layer makes.
  const std::u16string replaced = [] {
    std::u16string units(4, u'\0');
    units.resize(static_cast<std::size_t>(
        platform::MultiByteToWideChar(platform::CP_UTF8, 0, "\xED\xA0\x80", 3, units.data(), 4)));
    return units;
  }();
  EXPECT_EQ(replaced.find_first_not_of(u'\xFFFD'), std::u16string::npos);
  EXPECT_EQ(Utf8ToAnsi(Bytes(std::string_view("\xED\xA0\x80"))).view(), std::string(replaced.size(), '?'));
}

TEST(Utf16ToAnsi, Cases) {
  const TextCase cases[] = {
      {std::string_view("a\0b\0\0\0", 6), "ab"},
      {std::string_view("a\0\0\0b\0", 6), "a"},   // stops at the first zero unit
      {std::string_view("a\0b\0", 4), "ab"},      // no zero unit: all units
      {std::string_view("a\0b", 3), "a"},         // an odd last byte is no unit
      {"a", ""},
      {"", ""},
      {"\x11\x62", "\xCE\xD2"},
      {"\xAC\x20", "\x80"},
      {std::string_view("\x00\xD8" "a\0", 4), "?a"},  // lone surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToAnsi(Bytes(c.in)).view(), c.want) << Hex(c.in);
  // A pair 936 lacks: the layer's "?"s.
  EXPECT_EQ(Utf16ToAnsi(Bytes(std::string_view("\x3D\xD8\x00\xDE", 4))).view(), Ansi(u"\xD83D\xDE00"));
  EXPECT_NE(Ansi(u"\xD83D\xDE00").find('?'), std::string::npos);
}

// Units as the late-bound layer hands strings back: every unit, alone and
// between others, converts as the layer converts it, and the text ends at
// the first zero unit.
TEST(Utf16ToAnsi, UnitsConvertAsTheLayerDoes) {
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    const std::u16string units = {u'a', static_cast<char16_t>(u), u'b', static_cast<char16_t>(u)};
    ASSERT_EQ(Hex(Utf16ToAnsi(std::u16string_view(units)).view()), Hex(Ansi(units))) << u;
  }
  const std::u16string pair = u"x\xD83D\xDE00y\xDE00\xD83Dz";
  EXPECT_EQ(Utf16ToAnsi(std::u16string_view(pair)).view(), Ansi(pair));
  EXPECT_EQ(Utf16ToAnsi(std::u16string_view(u"a\0b", 3)).view(), "a");
  EXPECT_EQ(Utf16ToAnsi(std::u16string_view(u"\0b", 2)).view(), "");
  EXPECT_EQ(Utf16ToAnsi(std::u16string_view()).view(), "");
  const std::u16string lng(5000, u'\x6211');  // 我
  EXPECT_EQ(Utf16ToAnsi(std::u16string_view(lng)).view(), Ansi(lng));
}

// Long pages are converted piecewise; the pieces must join as if the page
// were converted at once, whatever sequence a piece boundary falls into.
TEST(DecodePage, LongPagesConvertLikeShortOnes) {
  const std::string_view raw = "\xE6\x88\x91" "\xF0\x9F\x98\x80" "\xC3\xA9" "\xE6\x88";
  const std::string want = "\xCE\xD2" + Ansi(u"\xD83D\xDE00") + "\xA8\xA6" "?";
  for (int shift = 0; shift < 4; ++shift) {
    std::string page(static_cast<std::size_t>(shift), 'a');
    std::string expected = page;
    while (page.size() < 70000) {
      page += raw;
      expected += want;
    }
    EXPECT_EQ(Utf8ToAnsi(Bytes(page)).view(), expected) << shift;
    page += "%41";
    expected += "A";
    EXPECT_EQ(DecodePage(Text(page)).view(), expected) << shift;
  }
  const std::string strays(50000, '\x80');  // continuation bytes only
  EXPECT_EQ(Utf8ToAnsi(Bytes(strays)).view(), std::string(50000, '?'));
}

// DecodePage as the layer gives it when asked once for the whole page:
// percent-decoding, the zero bytes dropped, then UTF-8 (with the zero byte
// that ends the text) to units and units to ANSI in one call each, up to the
// converted zero.
std::string DecodedAtOnce(std::string_view page) {
  std::string decoded = platform::PercentDecode(page);
  std::erase(decoded, '\0');
  if (decoded.empty()) return decoded;
  decoded.push_back('\0');
  const std::string ansi = Ansi(platform::conversion_test::ToWide(platform::CP_UTF8, decoded));
  return ansi.substr(0, ansi.find('\0'));
}

void ExpectDecodedAsAtOnce(const std::string& page) {
  const std::string want = DecodedAtOnce(page);
  ASSERT_EQ(Hex(DecodePage(Text(page)).view()), Hex(want)) << Hex(page);
  const std::string raw = platform::PercentDecode(page);
  if (raw.find('\0') == std::string::npos) {
    ASSERT_EQ(Hex(Utf8ToAnsi(Bytes(raw)).view()), Hex(want)) << Hex(raw);
  }
}

// Every input of one and two bytes, raw and escaped, every character of the
// BMP and a few beyond it, and three-byte sequences over the bytes where
// UTF-8's rules change: each converts as the layer converts it at once.
TEST(DecodePage, EveryShortInputConvertsAsTheLayerDoesAtOnce) {
  auto escaped = [](unsigned b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    return std::string(buf);
  };
  for (unsigned a = 1; a < 256; ++a) {
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(std::string(1, static_cast<char>(a))));
    for (unsigned b = 1; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(two));
    }
  }
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; b += 1 + (a < 0x80 ? 16 : 0)) {
      ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(escaped(a) + escaped(b)));
      const std::string after(1, static_cast<char>(b ? b : 1));
      ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce("x" + escaped(a) + after));
    }
  }
  for (char32_t cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x1111) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
              static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce("a" + utf8 + "b" + utf8));
  }
  const unsigned edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                            0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0,
                            0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  for (unsigned a : edges) {
    for (unsigned b : edges) {
      for (unsigned c : edges) {
        for (unsigned d : {0x41u, 0x80u, 0xBFu, 0xE6u}) {
          const std::string four = {static_cast<char>(a), static_cast<char>(b),
                                    static_cast<char>(c), static_cast<char>(d)};
          ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(four));
        }
      }
    }
  }
}

// Long pages of every kind of fragment, raw and escaped, so that the pieces
// the conversion works in end inside sequences, escapes and stretches of
// malformed input of every length.
TEST(DecodePage, LongMixedPagesConvertAsTheLayerDoesAtOnce) {
  const std::string_view fragments[] = {
      "<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/1/\" title=\"",
      "abc", " ", "\xE6\x88\x91", "%E6%88%91", "%e6\x88%91", "\xC3\xA9", "\xC2\x80",
      "\xF0\x9F\x98\x80", "%F0%9F%98%80", "\xE2\x82\xAC", "\xEE\x80\x80", "\xEF\xBF\xBF",
      "\xE6\x88", "\xE6", "\x80", "\x80\x80\x80\x80\x80", "\xBF", "\xC0\xAF", "\xE0\x80\xAF",
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xFE", "%00",
      "%", "%4", "%zz", "100%", "%41", "%2541", "%C3", "%A9", "\r\n", "\t"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    std::string page;
    const std::size_t size = 20000 + seed * 7001;
    while (page.size() < size) {
      const std::size_t k = rng() % std::size(fragments);
      // Long ASCII and long malformed stretches now and then.
      const std::size_t times = rng() % 50 == 0 ? 1 + rng() % 3000 : 1;
      for (std::size_t t = 0; t < times; ++t) page += fragments[k];
    }
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(page));
  }
}

// Pages decoded in two parts at once, splitting forced on short pages so
// that the parts meet, near each page's middle, next to every kind of
// fragment: escapes cut short, characters, stretches of malformed input and
// escaped zero bytes just before or after the place. The result is still
// the one-piece result.
TEST(DecodePage, PagesDecodedInTwoPartsConvertAsTheLayerDoesAtOnce) {
  const text_internal::ScopedSplitFrom splitShortPages(2);
  const std::string_view fragments[] = {
      "abcdef", "<a>", " ", "\"", "\xE6\x88\x91", "%E6%88%91", "%e6\x88%91", "\xC3\xA9",
      "\xF0\x9F\x98\x80", "%F0%9F%98%80", "\xF0", "\xF0\x9F", "%F0", "\xE6\x88", "\xE6",
      "%E6", "\x80", "\x80\x80\x80", "\xBF", "\xED\xA0\x80", "\xFF", "%00", "%", "%4",
      "%zz", "%41", "%2541", "%C3", "%A9", "\n"};
  std::mt19937 rng(7);
  for (int n = 0; n < 6000; ++n) {
    std::string page;
    const std::size_t size = 12 + rng() % 120;
    while (page.size() < size) page += fragments[rng() % std::size(fragments)];
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAsAtOnce(page));
  }
}

int g_betweenCalls = 0;
void CountBetween() { ++g_betweenCalls; }

TEST(DecodePage, ALargePageCallsBackBetweenPiecesAndDecodesTheSame) {
  std::string page;
  while (page.size() < 1000000) page += "%E6%88%91 \xE6\x88\x91 %41\n";
  struct Case {
    std::string page;
    int atLeast, atMost;
  } cases[] = {{"%E6%88%91", 0, 1}, {page, 20, 1000}};
  for (const Case& c : cases) {
    g_betweenCalls = 0;
    EXPECT_EQ(DecodePage(Text(c.page), CountBetween), DecodePage(Text(c.page)));
    EXPECT_GE(g_betweenCalls, c.atLeast) << c.page.size();
    EXPECT_LE(g_betweenCalls, c.atMost) << c.page.size();
  }
}

// Arbitrary bytes: every routine returns, stays inside its input (checked by
// the sanitizer builds) and gives a result of bounded size.
TEST(Encodings, ArbitraryBytesGiveBoundedResults) {
  std::mt19937 rng(12345);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng() % 255 + 1);  // no zero byte
  const Text text(noise);
  const Bytes bytes(noise);
  ASSERT_EQ(text.size(), static_cast<std::int32_t>(noise.size()));

  EXPECT_LE(DecodePage(text).size(), text.size());
  EXPECT_LE(Utf8ToAnsi(bytes).size(), bytes.size());
  EXPECT_LE(Utf16ToAnsi(bytes).size(), bytes.size());
  const Text encoded = UrlEncodeKeyword(text);
  EXPECT_LE(encoded.size(), 6 * text.size());
  EXPECT_EQ(AnsiToUtf8(text).view().back(), '\0');
}

}  // namespace
}  // namespace qelvaro
