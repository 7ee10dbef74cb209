// The code-page conversions of the platform: MultiByteToWideChar and
// WideCharToMultiByte with the Windows calling contract, for the ANSI code
// page, code page 936 and UTF-8.
//
// Owns: the two conversion calls and their constants. On Windows they are
// the platform's own (codepage_win32.cpp, every argument passed through).
// Elsewhere (codepage_iconv.cpp) code page 936 goes through glibc iconv
// ("CP936"), with ASCII runs copied directly and the pairs iconv leaves open
// (the user-defined areas) in the private use area as on Windows; UTF-8 is
// converted by hand. Does not own: any notion of Text or Bytes (see text/).
// Where the two differ, docs/windows.md says how and why.
//
// The contract the callers rely on:
//   - dstLen == 0 asks for the size only: the result is the number of units
//     the conversion needs, and dst is not touched (it may be null).
//   - srcLen == -1 means "up to and including the terminating zero"; the zero
//     is converted and counted in the result. srcLen == 0, or below -1, fails.
//   - The result is the number of units written (or needed); 0 means failure:
//     bad parameters, an unknown code page, or a dst too small for the whole
//     conversion (nothing useful is promised in dst then).
//   - Malformed input never fails a conversion: malformed UTF-8 and a 936
//     lead byte without its trail byte become U+FFFD; characters that 936
//     cannot represent (lone surrogates included) become "?" (0x3F).
//   - Include this header before <windows.h>, which defines CP_ACP, CP_UTF8
//     and WC_COMPOSITECHECK as macros.
//   - flags must be 0; WideCharToMultiByte also accepts WC_COMPOSITECHECK.
//     Any other flag fails.
//   - On Linux there is no active ANSI code page, so CP_ACP means 936.
//
// Example:
//   char16_t out[8];
//   int n = MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 8);  // 3: 'a' 'b' 0
//
// Also owns the small character helpers the layers above share, once: ASCII
// comparison without regard to case, trimming, hex digits, percent-decoding,
// finding the end of an ASCII run and reading one UTF-8 character. They need no code page table and behave the same on
// every platform (characters.cpp).
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelvaro::platform {

using UINT = unsigned int;
using DWORD = std::uint32_t;
using WCHAR = char16_t;
using BOOL = int;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_GBK = 936;
inline constexpr UINT CP_UTF8 = 65001;

// Accepted and ignored: the conversions never decompose or compose.
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen,
                        WCHAR* dst, int dstLen);

// defaultChar and usedDefaultChar are accepted for the Windows shape; "?" is
// always the replacement and usedDefaultChar, when given, is set to whether
// any character was replaced.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar = nullptr,
                        BOOL* usedDefaultChar = nullptr);

// ---- Character helpers ------------------------------------------------------

// The ASCII capitals A-Z as a-z; every other byte as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
//   AsciiLower("Content-Type") == "content-type"
std::string AsciiLower(std::string_view s);

// Equal when the lengths match and every byte (or UTF-16 unit) matches, the
// ASCII letters A-Z compared as a-z; nothing else is mapped.
//   EqualsNoCase("Content-Type", "content-TYPE") == true
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// s without the bytes of `spaces` at its start and end.
//   TrimAscii(" a b\r\n") == "a b";  TrimAscii("\ta ", " ") == "\ta"
std::string_view TrimAscii(std::string_view s, std::string_view spaces = " \t\r\n");

// The value of a hexadecimal digit of either case; -1 for any other byte.
//   HexDigitValue('b') == 11;  HexDigitValue('g') == -1
inline int HexDigitValue(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= '0' && b <= '9') return b - '0';
  const unsigned lower = b | 0x20u;  // A-F to a-f; no other byte lands in a-f
  if (lower >= 'a' && lower <= 'f') return static_cast<int>(lower - 'a' + 10);
  return -1;
}

// How many of the sixteen bytes at s come before the first that is 0x80 or
// above or, with Percent, a "%": 16 when there is none. All sixteen are
// compared at once.
//   AsciiRun16<true>("abc%...") == 3
template <bool Percent = false>
inline unsigned AsciiRun16(const unsigned char* s) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  if constexpr (Percent) v = _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
  const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(v));
  return special == 0 ? 16 : static_cast<unsigned>(std::countr_zero(special));
#else
  for (unsigned k = 0; k < 16; ++k) {
    if (s[k] >= 0x80 || (Percent && s[k] == '%')) return k;
  }
  return 16;
#endif
}

// AsciiRun16 over thirty-two bytes: how many come before the first that is
// 0x80 or above or, with Percent, a "%"; 32 when there is none.
//   AsciiRun32<true>("abcdefghijklmnopqrstuvwxyz0123%5") == 30
template <bool Percent = false>
inline unsigned AsciiRun32(const unsigned char* s) {
#ifdef __SSE2__
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  if constexpr (Percent) {
    const __m128i percent = _mm_set1_epi8('%');
    a = _mm_or_si128(a, _mm_cmpeq_epi8(a, percent));
    b = _mm_or_si128(b, _mm_cmpeq_epi8(b, percent));
  }
  const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                           static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
  return special == 0 ? 32 : static_cast<unsigned>(std::countr_zero(special));
#else
  const unsigned first = AsciiRun16<Percent>(s);
  return first < 16 ? first : 16 + AsciiRun16<Percent>(s + 16);
#endif
}

// Every "%" followed by two hexadecimal digits (either case) becomes the byte
// they name (%00 a zero byte); a "%" without them stays as it is.
//   PercentDecode("a%2fb%4") == "a/b%4"
std::string PercentDecode(std::string_view s);

// One character read from UTF-8.
struct Utf8Char {
  char32_t codePoint = 0;  // U+FFFD when the sequence is malformed
  std::size_t length = 1;  // bytes taken, at least 1
  bool valid = false;
};

// Reads the character that starts at s[at] (at < size). A malformed sequence
// (a byte that cannot begin one, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut short) reads as U+FFFD over its longest
// well-formed beginning, at least one byte, as the conversions above replace
// it.
//   ReadUtf8("\xE6\x88\x91", 3, 0) == {U+6211, 3, true}
//   ReadUtf8("\xE6\x88A", 3, 0) == {U+FFFD, 2, false}
inline Utf8Char ReadUtf8(const unsigned char* s, std::size_t size, std::size_t at) {
  const unsigned b = s[at];
  if (b < 0x80) return {b, 1, true};
  unsigned need;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;       // overlong
    else if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;       // overlong
    else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t j = at + 1;
  for (unsigned k = 0; k < need; ++k, ++j) {
    if (j >= size || s[j] < lo || s[j] > hi) return {0xFFFD, j - at, false};
    cp = (cp << 6) | (s[j] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, j - at, true};
}
inline Utf8Char ReadUtf8(std::string_view s, std::size_t at) {
  return ReadUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), at);
}

}  // namespace qelvaro::platform
