/*
 * Makes an answer's decisions from strings alone: whether it is a page, which file name to
 * propose, where a Location leads, and single header values. File names start in
 * DispositionFileName or LastPathSegment and pass through NameToUtf8. SanitizeFileName then
 * decodes code points, drops or replaces characters, trims ends, fits the length with FitName and
 * guards device names. ResolveAddress splits base and reference with Split and SchemeEnd and
 * normalises paths with RemoveDotSegments. The routines keep no state of their own.
 */
#include "platform/browser/naming.h"

#include <vector>

#include "platform/codepage/codepage.h"

namespace qelvaro::browser {
namespace {

// Limits count bytes, not characters: a Chinese character takes three of the 200 bytes in UTF-8.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 16;

using platform::AsciiLower;
using platform::EqualsNoCase;
using platform::PercentDecode;
using platform::TrimAscii;

// Only these four ASCII bytes count as space; other Unicode spaces are ordinary characters here.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The code point at s[i] and its length; -1 (length 1 or more) for bytes that
// do not make a well-formed UTF-8 sequence.
std::pair<long, std::size_t> NextCodePoint(std::string_view s, std::size_t i) {
  const platform::Utf8Char c = platform::ReadUtf8(s, i);
  return {c.valid ? static_cast<long>(c.codePoint) : -1L, c.length};
}

// Empty input counts as UTF-8, so an empty name passes through NameToUtf8 unchanged.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = NextCodePoint(s, i);
    if (cp < 0) return false;
    i += n;
  }
  return true;
}

// Callers pass a code point from ReadUtf8, a Latin-1 byte value, U+FFFD or '_'; for example 0xE9
// gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Each byte becomes the code point of the same value, so any byte string converts; this is the
// fallback when the code-page conversion fails.
std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  for (char c : s) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// Bytes of a name as UTF-8: kept when they are UTF-8 already, else read as
// code page 936 (invalid pairs become U+FFFD).
std::string NameToUtf8(std::string_view bytes) {
  // Valid UTF-8 wins even when the same bytes would also read as code page 936, so a name already
  // in UTF-8 is never reinterpreted.
  if (IsUtf8(bytes)) return std::string(bytes);
  // Names are short; anything beyond the limit is cut later anyway.
  const std::string_view head = bytes.substr(0, 4096);
  const int len = static_cast<int>(head.size());
  // One wide unit per input byte, plus one, is room enough for the converted text.
  std::vector<char16_t> wide(head.size() + 1);
  const int n = platform::MultiByteToWideChar(platform::CP_GBK, 0, head.data(), len, wide.data(),
                                              static_cast<int>(wide.size()));
  // A failed conversion falls back to reading the bytes as Latin-1, so a name still comes out.
  if (n <= 0) return Latin1ToUtf8(head);
  // Three UTF-8 bytes per UTF-16 unit cover every unit; a surrogate pair is two units and four
  // bytes.
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  const int m = platform::WideCharToMultiByte(platform::CP_UTF8, 0, wide.data(), n, out.data(),
                                              static_cast<int>(out.size()));
  if (m <= 0) return Latin1ToUtf8(head);
  out.resize(static_cast<std::size_t>(m));
  return out;
}

// Characters a file name must not hold: controls, and format characters
// that would hide or reorder what the name shows (an extension spoofed by a
// right-to-left override, say).
bool IsDropped(long cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Characters no Windows file name may hold, replaced so that a name saved
// here can be copied there: the path separators and <>:"|?*.
bool IsForbidden(long cp) {
  switch (cp) {
    case '/':
    case '\\':
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

// Without its trailing spaces and dots, which Windows drops from a name.
std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '.' || IsSpace(s.back()))) s.remove_suffix(1);
  return s;
}

// A name Windows takes for a device whatever its extension and case: CON,
// PRN, AUX, NUL, COM0-9, LPT0-9 (superscript 1, 2, 3 too), CONIN$, CONOUT$,
// also with spaces before the first dot. Such a name gets a "_" in front.
bool IsDeviceName(std::string_view name) {
  // The stem is the text before the first dot with trailing spaces and dots trimmed, so "Con .txt"
  // gives "con" and "lpt1.a.b" gives "lpt1".
  std::string stem(TrimEnd(name.substr(0, name.find('.'))));
  for (char& c : stem) c = AsciiLower(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" ||
      stem == "conout$") {
    return true;
  }
  // Only com or lpt followed by exactly one digit or one of the listed two-byte sequences is left;
  // "com10" has the two-byte number "10" and fails both tests.
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
         number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// s within kMaxNameBytes: longer, the stem is cut at a character boundary
// so that an extension of up to kMaxExtensionBytes is kept.
std::string FitName(std::string_view s) {
  // An extension counts only when its dot is not the first byte and it is at most 16 bytes, dot
  // included; a 210-byte name ending ".mp3" leaves room for 196 bytes of stem.
  if (s.size() <= kMaxNameBytes) return std::string(s);
  std::string_view extension;
  const std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && s.size() - dot <= kMaxExtensionBytes) {
    extension = s.substr(dot);
  }
  const std::size_t room = kMaxNameBytes - extension.size();
  std::size_t cut = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = NextCodePoint(s, i).second;
    // Stopping before a code point that would cross room keeps a multibyte character whole, so the
    // stem can end up to three bytes short of room.
    if (i + n > room) break;
    i += n;
    cut = i;
  }
  std::string out(s.substr(0, cut));
  while (!out.empty() && IsSpace(out.back())) out.pop_back();
  out += extension;
  return std::string(TrimEnd(out));
}

// The parameters of a header value such as Content-Disposition, in order:
// "type; name=token; name=\"quoted\\\"string\"".
struct Parameter {
  std::string name;
  std::string value;
};

// Gives the parameters after the first ';' with lower-cased names and unquoted values; type
// receives the trimmed text before it. Parameters without a name are skipped, and repeated names
// are all kept in order. For example "attachment; FileName=\"a\\\"b\"" gives type "attachment" and
// one parameter filename with the value a"b.
std::vector<Parameter> Parameters(std::string_view value, std::string* type) {
  std::vector<Parameter> out;
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < value.size() && IsSpace(value[i])) ++i;
  };
  const std::size_t firstSemicolon = value.find(';');
  if (type != nullptr) *type = std::string(TrimAscii(value.substr(0, firstSemicolon)));
  if (firstSemicolon == std::string_view::npos) return out;
  i = firstSemicolon + 1;
  while (i < value.size()) {
    skipSpace();
    const std::size_t nameStart = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    Parameter p;
    p.name = std::string(TrimAscii(value.substr(nameStart, i - nameStart)));
    if (i < value.size() && value[i] == '=') {
      ++i;
      skipSpace();
      if (i < value.size() && value[i] == '"') {
        ++i;
        while (i < value.size() && value[i] != '"') {
          // A backslash takes the next byte literally, so an escaped quote does not end the value;
          // a lone backslash at the very end is kept.
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          p.value.push_back(value[i]);
          ++i;
        }
        // Text between the closing quote and the next ';' is skipped; a quote that is never closed
        // takes the rest of the value.
        if (i < value.size()) ++i;  // the closing quote
        while (i < value.size() && value[i] != ';') ++i;
      } else {
        const std::size_t valueStart = i;
        while (i < value.size() && value[i] != ';') ++i;
        p.value = std::string(TrimAscii(value.substr(valueStart, i - valueStart)));
      }
    }
    if (i < value.size() && value[i] == ';') ++i;
    for (char& c : p.name) c = AsciiLower(c);
    if (!p.name.empty()) out.push_back(std::move(p));
  }
  return out;
}

// filename*=charset'language'percent-encoded; empty when the charset is not
// one we read.
std::string ExtendedValue(std::string_view v) {
  // Two apostrophes are needed and the language between them is ignored; a "utf-8" value that does
  // not decode to valid UTF-8 gives empty, so the caller passes over it.
  const std::size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return {};
  const std::size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return {};
  const std::string_view charset = v.substr(0, q1);
  const std::string decoded = PercentDecode(v.substr(q2 + 1));
  if (EqualsNoCase(charset, "utf-8")) return IsUtf8(decoded) ? decoded : std::string();
  if (EqualsNoCase(charset, "iso-8859-1")) return Latin1ToUtf8(decoded);
  return {};
}

// The start of the authority part ("//") of an absolute address and the end
// of its scheme; npos when there is no scheme.
std::size_t SchemeEnd(std::string_view s) {
  // A scheme is a letter, then only letters, digits, '+', '-' or '.' up to a colon: "a.mp3" and
  // "/x:y" have none, while "c:\path" has the scheme "c".
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    return std::string_view::npos;
  }
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return std::string_view::npos;
  }
  return std::string_view::npos;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // "/a/b/../c/./" gives "/a/c/"; a ".." with nothing left to remove is dropped, so "/../x" gives
  // "/x".
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path.front() == '/';
  std::size_t i = absolute ? 1 : 0;
  bool trailingSlash = false;
  while (i <= path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view seg = path.substr(i, end - i);
    const bool last = slash == std::string_view::npos;
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(seg);
      trailingSlash = false;
    }
    if (last) break;
    i = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += '/';
    result += out[k];
  }
  // A final "." or ".." stands for a folder, so "/a/b/.." becomes "/a/" rather than "/a".
  if (trailingSlash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

struct SplitAddress {
  std::string scheme;     // "http"
  std::string authority;  // "host:81"
  std::string path;       // "/a/b"
  std::string query;      // "?x" or empty
};

std::optional<SplitAddress> Split(std::string_view address) {
  const std::size_t colon = SchemeEnd(address);
  if (colon == std::string_view::npos) return std::nullopt;
  SplitAddress a;
  a.scheme = std::string(address.substr(0, colon));
  for (char& c : a.scheme) c = AsciiLower(c);
  std::string_view rest = address.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authorityEnd = rest.find_first_of("/?");
  a.authority = std::string(rest.substr(0, authorityEnd));
  if (a.authority.empty()) return std::nullopt;
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  const std::size_t q = rest.find('?');
  a.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) a.query = std::string(rest.substr(q));
  if (a.path.empty()) a.path = "/";
  return a;
}

}  // namespace

// Only the disposition type is compared, so "attachment; filename=x" makes a file whatever the
// content type; the bare type "text/" is no page, since a byte must follow the slash.
bool IsPageAnswer(std::string_view contentType, std::string_view contentDisposition) {
  std::string disposition;
  Parameters(contentDisposition, &disposition);
  if (EqualsNoCase(disposition, "attachment")) return false;
  std::string type = std::string(TrimAscii(contentType.substr(0, contentType.find(';'))));
  for (char& c : type) c = AsciiLower(c);
  return type.starts_with("text/") && type.size() > 5;
}

// The first usable filename* wins wherever it stands; of the plain filename parameters only the
// first counts. A filename* without two apostrophes, with another charset or with bad UTF-8 is
// passed over.
std::string DispositionFileName(std::string_view contentDisposition) {
  std::string plain;
  bool hasPlain = false;
  for (const Parameter& p : Parameters(contentDisposition, nullptr)) {
    if (p.name == "filename*") {
      std::string extended = ExtendedValue(p.value);
      if (!extended.empty()) return extended;
    } else if (p.name == "filename" && !hasPlain) {
      plain = p.value;
      hasPlain = true;
    }
  }
  // With no plain name this converts an empty string and returns empty, which callers take as no
  // name.
  return NameToUtf8(plain);
}

std::string LastPathSegment(std::string_view address) {
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  if (const std::size_t colon = SchemeEnd(path); colon != std::string_view::npos) {
    path.remove_prefix(colon + 1);
    if (path.starts_with("//")) {
      path.remove_prefix(2);
      const std::size_t slash = path.find('/');
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Decoding comes after the split, so an encoded slash stays in the segment as '/', which
  // SanitizeFileName later turns into '_'.
  return NameToUtf8(PercentDecode(segment));
}

std::string SanitizeFileName(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    auto [cp, n] = NextCodePoint(name, i);
    i += n;
    // A byte that starts no valid sequence becomes U+FFFD, one replacement per ReadUtf8 length.
    if (cp < 0) cp = 0xFFFD;
    if (IsDropped(cp)) continue;
    if (IsForbidden(cp)) cp = '_';
    AppendUtf8(cleaned, cp);
  }
  std::string_view s = cleaned;
  while (!s.empty() && (s.front() == '.' || IsSpace(s.front()))) s.remove_prefix(1);
  s = TrimEnd(s);
  const std::string out = FitName(s);
  // The device check runs on the fitted name, while the "_" goes in front of the unfitted text, so
  // FitName can cut again when the prefix pushes it past 200 bytes.
  if (out.empty() || !IsDeviceName(out)) return out;
  return FitName("_" + std::string(s));
}

std::string ProposedFileName(std::string_view contentDisposition, std::string_view finalAddress) {
  // Each candidate is sanitised before the emptiness test, so a header name that sanitises to
  // nothing, such as "..", falls through to the address.
  std::string name = SanitizeFileName(DispositionFileName(contentDisposition));
  if (name.empty()) name = SanitizeFileName(LastPathSegment(finalAddress));
  if (name.empty()) name = "download";
  return name;
}

std::string ResolveAddress(std::string_view base, std::string_view reference) {
  const std::optional<SplitAddress> b = Split(base);
  if (!b) return {};
  reference = TrimAscii(reference);
  reference = reference.substr(0, reference.find('#'));
  // A reference with a scheme is rebuilt from its own parts with dot segments removed; one without
  // "//", such as "mailto:x", gives empty.
  if (SchemeEnd(reference) != std::string_view::npos) {
    const std::optional<SplitAddress> r = Split(reference);
    if (!r) return {};
    return r->scheme + "://" + r->authority + RemoveDotSegments(r->path) + r->query;
  }
  if (reference.starts_with("//")) {
    // A scheme-relative reference borrows the base's scheme and nothing else.
    const std::optional<SplitAddress> r = Split(b->scheme + ":" + std::string(reference));
    if (!r) return {};
    return r->scheme + "://" + r->authority + RemoveDotSegments(r->path) + r->query;
  }
  const std::string prefix = b->scheme + "://" + b->authority;
  // An empty reference, after trimming and dropping the fragment, means the base itself.
  if (reference.empty()) return prefix + b->path + b->query;
  const std::size_t q = reference.find('?');
  const std::string_view refPath = reference.substr(0, q);
  const std::string refQuery = q == std::string_view::npos ? "" : std::string(reference.substr(q));
  // A query-only reference keeps the base path and replaces the query.
  if (refPath.empty()) return prefix + b->path + refQuery;
  if (refPath.front() == '/') return prefix + RemoveDotSegments(refPath) + refQuery;
  // A relative path keeps the base path up to its last '/': base path "/a/b/c" and "../d" merge to
  // "/a/b/../d", which resolves to "/a/d".
  const std::string merged = b->path.substr(0, b->path.rfind('/') + 1) + std::string(refPath);
  return prefix + RemoveDotSegments(merged) + refQuery;
}

// The first line is skipped as the status line without looking at it, and lines without a colon
// are ignored; a block with no CR LF is a single line and yields nothing.
std::optional<std::string> HeaderValue(std::string_view rawHeaders, std::string_view name) {
  bool statusLine = true;
  while (!rawHeaders.empty()) {
    const std::size_t end = rawHeaders.find("\r\n");
    const std::string_view line = rawHeaders.substr(0, end);
    rawHeaders.remove_prefix(end == std::string_view::npos ? rawHeaders.size() : end + 2);
    if (statusLine) {
      statusLine = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (EqualsNoCase(TrimAscii(line.substr(0, colon)), name)) {
      return std::string(TrimAscii(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ParseContentLength(std::string_view value) {
  value = TrimAscii(value);
  // At most 18 digits stay below 10^18, far under the 64-bit limit, so n * 10 + digit cannot
  // overflow; "12x", "-1" and "" give none.
  if (value.empty() || value.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace qelvaro::browser
