// The character helpers of codepage.h: plain byte work, the same on every
// platform.
#include "platform/codepage/codepage.h"

#include <cstring>

namespace qelvaro::platform {
namespace {

// Case-insensitive ASCII comparison, lowercasing, trimming and percent-decoding over bytes, with
// the same comparison over UTF-16 units. LowerUnit and EqualsNoCaseUnits are templates shared by
// the char and char16_t overloads, so only A-Z is folded in both. PercentDecode finds each "%"
// with memchr, copies the stretch before it whole, then turns two following hex digits (read by
// HexDigitValue) into one byte or keeps the "%" as it is.
template <typename Unit>
Unit LowerUnit(Unit c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : c;
}

template <typename Unit>
bool EqualsNoCaseUnits(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerUnit(a[i]) != LowerUnit(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return EqualsNoCaseUnits(a, b); }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return EqualsNoCaseUnits(a, b); }

std::string_view TrimAscii(std::string_view s, std::string_view spaces) {
  const std::size_t begin = s.find_first_not_of(spaces);
  if (begin == std::string_view::npos) return {};
  // find_last_not_of cannot be npos here, because begin already found a kept byte; for " ab "
  // begin is 1, the last kept byte is 2, so the length is 2.
  return s.substr(begin, s.find_last_not_of(spaces) - begin + 1);
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());  // decoding never grows a text
  std::size_t i = 0;
  while (i < s.size()) {
    const void* percent = std::memchr(s.data() + i, '%', s.size() - i);
    const std::size_t p = percent == nullptr
                              ? s.size()
                              : static_cast<std::size_t>(static_cast<const char*>(percent) - s.data());
    out.append(s.data() + i, p - i);
    if (percent == nullptr) break;
    // p + 2 < size makes sure both digits exist before either is read; for "%4" p is 0 and the
    // size is 2, so hi is -1, the "%" stays and the next pass copies "4".
    const int hi = p + 2 < s.size() ? HexDigitValue(s[p + 1]) : -1;
    const int lo = hi >= 0 ? HexDigitValue(s[p + 2]) : -1;
    if (lo >= 0) {
      // For "%2f" hi is 2 and lo is 15, giving 2 * 16 + 15 = 47, which is "/".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i = p + 3;
    } else {
      out.push_back('%');  // not an escape: an ordinary percent sign
      i = p + 1;
    }
  }
  return out;
}

}  // namespace qelvaro::platform
