#include "platform/automation/internal/pattern_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qelvaro::platform::regexp_internal {
namespace {

// Start-of-pattern settings; those ending in "=" take a number.
constexpr std::array<std::u16string_view, 20> kLeadingSettings = {
    u"UTF",         u"UCP",          u"NO_AUTO_POSSESS", u"NO_DOTSTAR_ANCHOR",
    u"NO_JIT",      u"NO_START_OPT", u"NOTEMPTY",        u"NOTEMPTY_ATSTART",
    u"LIMIT_HEAP=", u"LIMIT_MATCH=", u"LIMIT_DEPTH=",    u"LIMIT_RECURSION=",
    u"CR",          u"LF",           u"CRLF",            u"ANYCRLF",
    u"ANY",         u"NUL",          u"BSR_ANYCRLF",     u"BSR_UNICODE"};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsKnownSetting(std::u16string_view body) {
  for (std::u16string_view name : kLeadingSettings) {
    if (name.back() == u'=') {
      if (body.size() > name.size() && body.substr(0, name.size()) == name &&
          std::all_of(body.begin() + static_cast<std::ptrdiff_t>(name.size()), body.end(),
                      IsDigit)) {
        return true;
      }
    } else if (body == name) {
      return true;
    }
  }
  return false;
}

bool StartsQuantifier(std::u16string_view p, std::size_t at) {
  return at < p.size() && (p[at] == u'*' || p[at] == u'+' || p[at] == u'?' || p[at] == u'{');
}

// Length of a `.*`, `.*?`, `.+` or `.+?` at `at` that is not itself followed
// by a quantifier (which would make it possessive, or quantify it again);
// 0 when there is none.
std::size_t DotRepeatLength(std::u16string_view p, std::size_t at) {
  if (at + 1 >= p.size() || p[at] != u'.' || (p[at + 1] != u'*' && p[at + 1] != u'+')) return 0;
  std::size_t length = 2;
  if (at + 2 < p.size() && p[at + 2] == u'?') length = 3;
  if (StartsQuantifier(p, at + length)) return 0;
  return length;
}

// Escapes after which the rest of the match could depend on more than the
// position, or whose text the scan below could misread.
bool IsUnsafeEscape(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'g' || c == u'k' || c == u'G' || c == u'K' ||
         c == u'Q' || c == u'E' || c == u'c';
}

// Whether the "[" at `at` inside a class opens a POSIX item such as
// "[:alpha:]" (or "[.x.]", "[=x=]"), read as the compiler reads it: the
// terminator and "]" must come before any "]" or another "[" with the
// terminator; "\\]" and "\\\\" are passed over. *end is then the offset just
// past the item. Otherwise the "[" is an ordinary character of the class.
bool OpensPosixItem(std::u16string_view p, std::size_t at, std::size_t* end) {
  if (at + 2 >= p.size()) return false;
  const char16_t terminator = p[at + 1];
  if (terminator != u':' && terminator != u'.' && terminator != u'=') return false;
  for (std::size_t j = at + 2; j + 1 < p.size(); ++j) {
    if (p[j] == u'\\' && (p[j + 1] == u']' || p[j + 1] == u'\\')) {
      ++j;
    } else if ((p[j] == u'[' && p[j + 1] == terminator) || p[j] == u']') {
      return false;
    } else if (p[j] == terminator && p[j + 1] == u']') {
      *end = j + 2;
      return true;
    }
  }
  return false;
}

// The offset just past the character class opening at `at`, or npos when its
// text is not plainly understood. Mirrors the compile options in use: an
// immediate "]" closes an empty class.
std::size_t SkipClass(std::u16string_view p, std::size_t at) {
  std::size_t i = at + 1;
  if (i < p.size() && p[i] == u'^') ++i;
  if (i < p.size() && p[i] == u']') return i + 1;
  while (i < p.size()) {
    char16_t c = p[i];
    std::size_t itemEnd = 0;
    if (c == u'\\') {
      if (i + 1 >= p.size() || IsUnsafeEscape(p[i + 1])) return std::u16string_view::npos;
      i += 2;
    } else if (c == u'[' && OpensPosixItem(p, i, &itemEnd)) {
      i = itemEnd;
    } else if (c == u']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::u16string_view::npos;
}

// Group openers that leave the match depending on the position only.
std::size_t SafeGroupOpenerLength(std::u16string_view p, std::size_t at) {
  std::u16string_view rest = p.substr(at);
  if (rest.size() < 2 || rest[1] != u'?') return (rest.size() >= 2 && rest[1] == u'*') ? 0 : 1;
  for (std::u16string_view opener : {std::u16string_view(u"(?:"), std::u16string_view(u"(?="),
                                     std::u16string_view(u"(?!"), std::u16string_view(u"(?<="),
                                     std::u16string_view(u"(?<!"), std::u16string_view(u"(?>")}) {
    if (rest.substr(0, opener.size()) == opener) return opener.size();
  }
  return 0;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiAlnum(char16_t c) { return IsAsciiLetter(c) || IsDigit(c); }

// Escapes of a single character or a character type that the start-up
// optimisations read correctly (the backslash-letter forms; others are
// back-references, assertions or the compiler's own extensions).
bool IsPlainEscapeLetter(char16_t c) {
  return std::u16string_view(u"dDwWsSbBnrtfaexuc").find(c) != std::u16string_view::npos;
}

// What a class matches when the component's rules replace an escape: the
// vertical tab alone, or every unit but it.
constexpr std::u16string_view kVerticalTab = u"\\x0B";
constexpr std::u16string_view kNotVerticalTabRanges = u"\\x00-\\x0A\\x0C-\\uFFFF";
// A class that matches no unit, and can be repeated zero times and measured
// in a lookbehind.
constexpr std::u16string_view kNoUnit = u"[^\\x00-\\uFFFF]";

// The walk of PreparePattern: copies the pattern into out, rewriting the
// forms the component reads otherwise, and notes what the pattern holds.
class PatternWalk {
 public:
  explicit PatternWalk(std::u16string_view p) : p_(p) { out_.text.reserve(p.size() + 16); }

  PreparedPattern Run() {
    while (i_ < p_.size()) Step();
    return std::move(out_);
  }

 private:
  void Copy(std::size_t count) {
    count = std::min(count, p_.size() - i_);
    out_.text.append(p_.substr(i_, count));
    i_ += count;
  }
  void CopyThrough(char16_t end) {
    std::size_t at = p_.find(end, i_);
    Copy(at == std::u16string_view::npos ? p_.size() - i_ : at - i_ + 1);
  }
  bool At(std::size_t k, char16_t c) const { return i_ + k < p_.size() && p_[i_ + k] == c; }
  bool Extended() const { return extended_.back() != kNotExtended; }
  bool ExtendedMore() const { return extended_.back() == kExtendedMore; }
  void NotPlain() { out_.plain = false; }

  void Step() {
    const char16_t c = p_[i_];
    if (c == u'\\') {
      Escape(false);
    } else if (c == u'[') {
      Class();
    } else if (c == u'(') {
      Open();
    } else if (c == u')') {
      if (extended_.size() > 1) extended_.pop_back();
      Copy(1);
    } else if (c == u'#' && Extended()) {
      NotPlain();
      CopyThrough(u'\n');
    } else if (c == u'{') {
      Brace();
    } else {
      if (c == u'+' && i_ > 0 && (p_[i_ - 1] == u'*' || p_[i_ - 1] == u'+' ||
                                  p_[i_ - 1] == u'?' || p_[i_ - 1] == u'}')) {
        NotPlain();  // a possessive quantifier
      }
      Copy(1);
    }
  }

  // A backslash outside (inClass false) or inside a class.
  void Escape(bool inClass) {
    if (i_ + 1 >= p_.size()) {
      Copy(1);
      return;
    }
    const char16_t e = p_[i_ + 1];
    if (e == u'Q') {
      NotPlain();
      Copy(2);
      Quoted();
    } else if (e == u'v') {
      out_.text.append(kVerticalTab);
      i_ += 2;
    } else if (e == u'V') {
      if (inClass) {
        out_.text.append(kNotVerticalTabRanges);
      } else {
        out_.text.push_back(u'[');
        out_.text.push_back(u'^');
        out_.text.append(kVerticalTab);
        out_.text.push_back(u']');
      }
      i_ += 2;
    } else if (e == u'c') {
      Copy(3);  // \c and the character it makes a control character of
    } else {
      if (e == u'G') out_.searchStartMatters = true;
      if (IsAsciiAlnum(e) && !IsPlainEscapeLetter(e)) NotPlain();
      Copy(2);
    }
  }

  // After \Q: everything up to \E, or to the end, is literal.
  void Quoted() {
    std::size_t end = p_.find(u"\\E", i_);
    Copy(end == std::u16string_view::npos ? p_.size() - i_ : end - i_ + 2);
  }

  void Class() {
    // The compiler passes over \E, \Q\E (and in (?xx) spaces and tabs)
    // before and after a leading ^; a "]" then closes an empty class.
    std::size_t j = i_ + 1;
    bool negated = false;
    for (;;) {
      if (p_.substr(j, 2) == u"\\E") {
        j += 2;
      } else if (p_.substr(j, 4) == u"\\Q\\E") {
        j += 4;
      } else if (ExtendedMore() && j < p_.size() && (p_[j] == u' ' || p_[j] == u'\t')) {
        ++j;
      } else if (!negated && j < p_.size() && p_[j] == u'^') {
        negated = true;
        ++j;
      } else {
        break;
      }
    }
    if (j < p_.size() && p_[j] == u']') {
      // [^] matches every unit as the compiler reads it; [] matches none.
      out_.text.append(negated ? std::u16string_view(u"[^]") : kNoUnit);
      i_ = j + 1;
      return;
    }
    Copy(1);
    while (i_ < p_.size()) {
      const char16_t c = p_[i_];
      std::size_t itemEnd = 0;
      if (c == u'\\') {
        Escape(true);
      } else if (c == u'[' && OpensPosixItem(p_, i_, &itemEnd)) {
        Copy(itemEnd - i_);
      } else if (c == u']') {
        Copy(1);
        return;
      } else {
        Copy(1);
      }
    }
  }

  // A "(" outside a class: a group, an assertion, a comment, a callout, a
  // verb, an option setting or a call.
  void Open() {
    if (At(1, u'*')) {
      NotPlain();
      if (i_ + 2 < p_.size() && p_[i_ + 2] >= u'a' && p_[i_ + 2] <= u'z') {
        // (*pla:...), (*atomic:...) and the like open a group.
        extended_.push_back(Extended());
        CopyThrough(u':');
      } else {
        CopyThrough(u')');  // a verb or a setting
      }
      return;
    }
    if (!At(1, u'?')) {
      extended_.push_back(Extended());
      Copy(1);
      return;
    }
    const char16_t k = i_ + 2 < p_.size() ? p_[i_ + 2] : u'\0';
    if (k == u':') {
      extended_.push_back(Extended());
      Copy(3);
      return;
    }
    NotPlain();
    if (k == u'#') {
      CopyThrough(u')');
    } else if (k == u'C') {
      Callout();
    } else if (k == u'P' && (At(3, u'=') || At(3, u'>'))) {
      CopyThrough(u')');  // a back-reference or a call by name
    } else if (k == u'R' || k == u'&' || IsDigit(k) ||
               ((k == u'+' || k == u'-') && i_ + 3 < p_.size() && IsDigit(p_[i_ + 3]))) {
      CopyThrough(u')');  // recursion or a call
    } else if (k == u'^' || k == u'-' || IsAsciiLetter(k)) {
      Options();
    } else {
      // Assertions, atomic groups, named groups, branch resets and
      // conditions: a group whose "(?" and next unit are copied; a
      // condition's own parenthesis opens a group of its own.
      extended_.push_back(Extended());
      Copy(2);
    }
  }

  // (?C), (?Cn) or (?C followed by a delimited string, then ")".
  void Callout() {
    Copy(3);
    if (i_ < p_.size()) {
      char16_t open = p_[i_];
      char16_t close = open == u'{' ? u'}' : open;
      if (std::u16string_view(u"`'\"^%#${").find(open) != std::u16string_view::npos) {
        Copy(1);
        while (i_ < p_.size()) {
          if (p_[i_] == close) {
            if (At(1, close)) {
              Copy(2);  // a doubled delimiter stands for itself
              continue;
            }
            Copy(1);
            break;
          }
          Copy(1);
        }
      }
    }
    CopyThrough(u')');
  }

  // (?flags) for the rest of the enclosing group, or (?flags: opening one.
  void Options() {
    std::uint8_t extended = extended_.back();
    bool unset = false;
    std::size_t j = i_ + 2;
    for (; j < p_.size() && p_[j] != u')' && p_[j] != u':'; ++j) {
      char16_t f = p_[j];
      if (f == u'^') {
        extended = kNotExtended;
      } else if (f == u'-') {
        unset = true;
      } else if (f == u'x') {
        const bool twice = j + 1 < p_.size() && p_[j + 1] == u'x';
        if (unset) {
          extended = kNotExtended;
        } else {
          extended = std::max(extended, twice ? kExtendedMore : kExtended);
        }
        if (twice) ++j;
      } else if (!IsAsciiLetter(f)) {
        break;
      }
    }
    if (j < p_.size() && p_[j] == u')') {
      extended_.back() = extended;
    } else if (j < p_.size() && p_[j] == u':') {
      extended_.push_back(extended);
    } else {
      // Not an option setting, such as (?P<name>: a group.
      extended_.push_back(Extended());
      Copy(2);
      return;
    }
    Copy(j - i_ + 1);
  }

  // A "{": a quantifier such as {2} or {1,3}, or a literal brace. A maximum
  // of zero repeats keeps the start-up optimisations off.
  void Brace() {
    std::size_t j = i_ + 1;
    // The digits from j on: whether there were any, and all zeros.
    auto number = [&](bool* zero) {
      const std::size_t begin = j;
      *zero = true;
      for (; j < p_.size() && IsDigit(p_[j]); ++j) *zero = *zero && p_[j] == u'0';
      return j > begin;
    };
    bool maxZero = false;
    const bool quantifier = number(&maxZero);
    if (quantifier && j < p_.size() && p_[j] == u',') {
      ++j;
      bool zero = false;
      maxZero = number(&zero) && zero;
    }
    if (quantifier && j < p_.size() && p_[j] == u'}' && maxZero) NotPlain();
    Copy(1);
  }

  std::u16string_view p_;
  std::size_t i_ = 0;
  // Whether extended mode is on, (?x) or (?xx), per open group.
  static constexpr std::uint8_t kNotExtended = 0;
  static constexpr std::uint8_t kExtended = 1;
  static constexpr std::uint8_t kExtendedMore = 2;
  std::vector<std::uint8_t> extended_ = {kNotExtended};
  PreparedPattern out_;
};

}  // namespace

std::size_t LeadingSettingsLength(std::u16string_view pattern) {
  std::size_t at = 0;
  for (;;) {
    std::u16string_view rest = pattern.substr(at);
    if (rest.size() < 3 || rest[0] != u'(' || rest[1] != u'*') return at;
    std::size_t close = rest.find(u')');
    if (close == std::u16string_view::npos || !IsKnownSetting(rest.substr(2, close - 2))) {
      return at;
    }
    at += close + 1;
  }
}

std::vector<std::size_t> LineScanPoints(std::u16string_view p) {
  std::vector<std::size_t> points;
  int depth = 0;
  std::size_t i = 0;
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 >= p.size() || IsUnsafeEscape(p[i + 1])) return {};
      i += 2;
    } else if (c == u'[') {
      i = SkipClass(p, i);
      if (i == std::u16string_view::npos) return {};
    } else if (c == u'(') {
      std::size_t opener = SafeGroupOpenerLength(p, i);
      if (opener == 0) return {};
      if (depth == 0 && (opener == 1 || (opener == 3 && p[i + 2] == u':'))) {
        // A group whose only content is a dot repetition.
        std::size_t body = i + (opener == 1 ? 1 : 3);
        std::size_t repeat = DotRepeatLength(p, body);
        std::size_t close = body + repeat;
        if (repeat != 0 && close < p.size() && p[close] == u')' &&
            !StartsQuantifier(p, close + 1)) {
          points.push_back(i);
        }
      }
      ++depth;
      i += opener;
    } else if (c == u')') {
      if (--depth < 0) return {};
      ++i;
    } else if (c == u'|') {
      if (depth == 0) return {};
      ++i;
    } else {
      if (depth == 0 && DotRepeatLength(p, i) != 0) points.push_back(i);
      ++i;
    }
  }
  if (depth != 0) return {};
  return points;
}

namespace {

constexpr std::u16string_view kMetacharacters = u"[]()|*+?{}^$";

// Length of one unquantified unit at `at` that matches a single unit other
// than the line feed with no choice: a plain literal, an escaped ASCII
// punctuation mark or the dot; 0 for anything else.
std::size_t SingleUnitLength(std::u16string_view p, std::size_t at) {
  const char16_t c = p[at];
  std::size_t length = 1;
  if (c == u'\\') {
    if (at + 1 >= p.size()) return 0;
    const char16_t e = p[at + 1];
    if (e > 0x7E || e < 0x21 || IsAsciiAlnum(e)) return 0;
    length = 2;
  } else if (c == u'\n' || kMetacharacters.find(c) != std::u16string_view::npos) {
    return 0;
  }
  return StartsQuantifier(p, at + length) ? 0 : length;
}

}  // namespace

std::size_t LiteralChainPoints(std::u16string_view p, const std::vector<std::size_t>& points) {
  std::size_t i = 0;
  std::size_t reached = 0;
  while (reached < points.size()) {
    if (i == points[reached]) {
      ++reached;
      const bool group = p[i] == u'(';
      const std::size_t body = group ? i + SafeGroupOpenerLength(p, i) : i;
      const std::size_t repeat = DotRepeatLength(p, body);
      // After a greedy repetition the next point is reached further back.
      if (repeat != 3) break;
      i = body + repeat + (group ? 1 : 0);
    } else {
      if (i >= p.size() || i > points[reached]) break;
      const std::size_t length = SingleUnitLength(p, i);
      if (length == 0) break;
      i += length;
    }
  }
  return reached;
}

}  // namespace qelvaro::platform::regexp_internal

namespace qelvaro::platform::regexp_internal {

PreparedPattern PreparePattern(std::u16string_view pattern) { return PatternWalk(pattern).Run(); }

}  // namespace qelvaro::platform::regexp_internal
