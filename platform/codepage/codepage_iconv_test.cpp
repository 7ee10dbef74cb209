// The iconv-based conversions against iconv itself, character by character.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/codepage_test_helpers.h"

namespace qelvaro::platform {
namespace {

using conversion_test::Hex;
using conversion_test::ToMulti;
using conversion_test::ToWide;

// One character through iconv on its own: the code points it makes, or
// nothing when iconv refuses it.
std::u32string IconvToCodePoints(std::string_view bytes) {
  iconv_t cd = iconv_open("WCHAR_T", "CP936");
  char32_t out[4];
  char* in = const_cast<char*>(bytes.data());
  char* o = reinterpret_cast<char*>(out);
  std::size_t inLeft = bytes.size(), outLeft = sizeof out;
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok || inLeft != 0) return {};
  return std::u32string(out, static_cast<std::size_t>(reinterpret_cast<char32_t*>(o) - out));
}
std::string IconvToGbk(char32_t cp) {
  iconv_t cd = iconv_open("CP936", "WCHAR_T");
  char out[8];
  char* in = reinterpret_cast<char*>(&cp);
  char* o = out;
  std::size_t inLeft = sizeof cp, outLeft = sizeof out;
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, static_cast<std::size_t>(o - out)) : std::string();
}

// Every lead byte with every byte after it, and every unit, against iconv
// itself: the conversions must make what iconv makes of each character.
// What iconv leaves open of 936 (its user-defined areas, its other open
// pairs and the single byte 0xFF) is the private use area, unit by unit
// (tested on its own with the platform's values), and nothing else is.
bool IsPrivateUse(char32_t cp) { return (cp >= 0xE000 && cp <= 0xE864) || cp == 0xF8F5; }

TEST(CodePage, GbkAgreesWithIconvForEveryCharacter) {
  int differences = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int next = 0; next <= 0xFF; ++next) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(next)};
      const bool isPair = lead >= 0x81 && lead <= 0xFE &&
                          ((next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFE));
      std::u32string want = IconvToCodePoints(isPair ? pair : pair.substr(0, 1));
      std::u16string expected(1, want.size() == 1 ? static_cast<char16_t>(want[0]) : u'\xFFFD');
      if (!isPair) expected += ToWide(CP_GBK, pair.substr(1));
      const std::u16string got = ToWide(CP_GBK, pair);
      const bool open = (isPair || lead == 0xFF) && want.empty();
      if (open && !got.empty() && IsPrivateUse(got[0]) && got.substr(1) == expected.substr(1)) {
        continue;
      }
      if (got != expected && ++differences <= 5) {
        ADD_FAILURE() << Hex(pair) << " gives " << Hex(ToWide(CP_GBK, pair)) << ", iconv "
                      << Hex(expected);
      }
    }
  }
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string want = IconvToGbk(cp);
    if (want.empty() && IsPrivateUse(cp)) continue;
    if (want.empty() || want.size() > 2) want = "?";
    const char16_t unit = static_cast<char16_t>(cp);
    if (ToMulti(CP_GBK, std::u16string_view(&unit, 1)) != want && ++differences <= 5) {
      ADD_FAILURE() << Hex(std::u16string_view(&unit, 1)) << " gives "
                    << Hex(ToMulti(CP_GBK, std::u16string_view(&unit, 1))) << ", iconv "
                    << Hex(want);
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace qelvaro::platform
