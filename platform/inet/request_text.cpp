/*
 * Stateless text helpers for the internet layer: escaping object paths, checking hosts, planning
 * request header lines, parsing proxy and bypass lists, and reading status lines and raw header
 * blocks. PlanRequestHeaders expects the output of SplitHeaderText and uses HeaderName to
 * recognise lines, as FindHeader does. NormaliseProxy passes hosts through UrlHostText, and
 * ParseProxyList relies on it for each entry. Nothing is kept between calls, so the functions can
 * be called in any order.
 */
#include "platform/inet/request_text.h"

#include <arpa/inet.h>

#include <cstddef>

namespace qelvaro::platform::inet_internal {
namespace {

// Indexed by a nibble (0 to 15), giving the upper-case hex digits used by EscapeBytes.
constexpr char kHex[] = "0123456789ABCDEF";

unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

bool IsIpv6Literal(std::string_view s) {
  // Texts longer than 45 bytes are rejected before the copy. inet_pton needs a NUL-terminated
  // string, which is why the view is copied into a std::string.
  if (s.empty() || s.size() > 45) return false;
  const std::string text(s);
  unsigned char address[16];
  return inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Splits s at any byte of separators, skipping empty pieces.
std::vector<std::string_view> SplitAny(std::string_view s,
                                       std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound is inclusive so the piece after the last separator is still taken. For example,
  // "a;;b" yields "a" (0..1), skips the empty piece at 2, yields "b" (3..4), and stops when start
  // reaches 5.
  while (start <= s.size()) {
    std::size_t end = s.find_first_of(separators, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// "host[:port]" with an optional "http://" in front and "/" behind, as
// "host:port" (port 80 when absent); empty when it is not that.
std::string NormaliseProxy(std::string_view v) {
  if (StartsWithNoCase(v, "http://")) v.remove_prefix(7);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  if (v.empty()) return {};
  std::string_view host = v;
  std::string_view port;
  // A bracketed IPv6 host may be followed only by ":port". Other hosts are split at their last
  // colon.
  if (v.front() == '[') {
    const std::size_t close = v.find(']');
    if (close == std::string_view::npos) return {};
    host = v.substr(0, close + 1);
    std::string_view rest = v.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {};
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = v.rfind(':'); colon != std::string_view::npos) {
    host = v.substr(0, colon);
    port = v.substr(colon + 1);
  }
  std::optional<std::string> h = UrlHostText(host);
  if (!h) return {};
  unsigned long number = 80;
  if (!port.empty()) {
    // At most five digits are accepted, so the accumulation cannot overflow. "8080" becomes 8080,
    // while "0" and "70000" are rejected.
    if (port.size() > 5) return {};
    number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number == 0 || number > 65535) return {};
  }
  return *h + ":" + std::to_string(number);
}

// Glob match with "*", ASCII case ignored.
bool GlobMatch(std::string_view pattern, std::string_view text) {
  // The matcher backtracks: star remembers the last "*" seen and mark the text position it started
  // covering. On a mismatch the star takes one more byte and matching resumes there. For example,
  // "*.com" against "a.com" first fails "." against "a", then retries from t=1 and matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() &&
               Lower(static_cast<unsigned char>(pattern[p])) ==
                   Lower(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z');
    // Any other byte, including any byte from 0x80 up, makes the text no token.
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(ch) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string EscapeObjectPath(std::string_view path) {
  // Everything from the first "#" on is never sent.
  if (const std::size_t hash = path.find('#'); hash != std::string_view::npos) {
    path = path.substr(0, hash);
  }
  std::string out;
  if (path.empty() || path.front() != '/') out.push_back('/');
  return out + EscapeBytes(path, false);
}

std::string EscapeBytes(std::string_view s, bool spacesOnly) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // c <= 0x20 covers the control bytes and space, and c >= 0x7F covers DEL and high bytes. For
    // example, 0x80 becomes "%80" through kHex[8] and kHex[0].
    const bool escape = spacesOnly ? c == ' ' : (c <= 0x20 || c >= 0x7F);
    if (escape) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::optional<std::string> UrlHostText(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    // Requires at least one byte between the brackets, and that the inner text is an IPv6 literal.
    if (host.size() < 3 || host.back() != ']' ||
        !IsIpv6Literal(host.substr(1, host.size() - 2))) {
      return std::nullopt;
    }
    return std::string(host);
  }
  // An unbracketed colon can only belong to an IPv6 literal, which is returned with brackets
  // added.
  if (host.find(':') != std::string_view::npos) {
    if (!IsIpv6Literal(host)) return std::nullopt;
    return "[" + std::string(host) + "]";
  }
  for (char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' ||
                    c >= 0x80;
    if (!ok) return std::nullopt;
  }
  return std::string(host);
}

std::string DropLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

std::vector<std::string> SplitHeaderText(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  auto finish = [&] {
    if (!IsBlank(line)) lines.push_back(line);
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a CR LF pair ends a line, and a lone CR or LF is dropped. So "A: 1\nB: 2\r\n" gives the
    // single line "A: 1B: 2".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      finish();
      ++i;
    } else if (c != '\r' && c != '\n') {
      line.push_back(c);
    }
  }
  finish();
  return lines;
}

std::string_view HeaderName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  // A line such as ":x" gives an empty name, so callers treat it as no header line.
  return TrimSpace(line.substr(0, colon));
}

RequestHeaderPlan PlanRequestHeaders(const std::vector<std::string>& acceptTypes,
                                     std::string_view referrer,
                                     const std::vector<std::string>& lines) {
  RequestHeaderPlan plan;
  auto textHas = [&](std::string_view name) {
    for (const std::string& l : lines) {
      if (EqualsNoCase(HeaderName(l), name)) return true;
    }
    return false;
  };

  std::string accept;
  for (const std::string& entry : acceptTypes) {
    std::string_view v = TrimSpace(entry);
    if (StartsWithNoCase(v, "Accept:")) v = TrimSpace(v.substr(7));
    const std::string value = DropLineBreaks(v);
    if (value.empty()) continue;
    if (!accept.empty()) accept += ", ";
    accept += value;
  }
  const bool textAccept = textHas("Accept");
  // A caller's own Accept line takes precedence over the acceptTypes.
  if (!accept.empty() && !textAccept) plan.entries.push_back("Accept: " + accept);
  const std::string ref = DropLineBreaks(TrimSpace(referrer));
  if (!ref.empty() && !textHas("Referer")) plan.entries.push_back("Referer: " + ref);

  for (const std::string& l : lines) {
    const std::string_view name = HeaderName(l);
    if (name.empty()) continue;  // not a header line
    // Any User-Agent line, even one with an empty value, stops the root's agent from being sent.
    if (EqualsNoCase(name, "User-Agent")) plan.sendAgent = false;
    const std::size_t colon = l.find(':');
    // colon is always found here, because a non-empty name implies a ":". An empty value becomes
    // "Name;".
    if (TrimSpace(std::string_view(l).substr(colon + 1)).empty()) {
      plan.entries.push_back(l.substr(0, colon) + ";");  // sent as "Name:"
    } else {
      plan.entries.push_back(l);
    }
  }
  // When no Accept, Expect or Content-Type was given, these bare "Name:" entries remove the
  // transport's own defaults.
  if (accept.empty() && !textAccept) plan.entries.push_back("Accept:");
  if (!textHas("Expect")) plan.entries.push_back("Expect:");
  if (!textHas("Content-Type")) plan.entries.push_back("Content-Type:");
  return plan;
}

ProxyChoice ParseProxyList(std::string_view list) {
  std::optional<std::string> http, https, any;
  // For each key the first entry wins, even one that failed to normalise, whose value is empty and
  // so means direct. An entry without "=" is the fallback for both schemes, and other keys are
  // ignored. For example, "http=p:8080 q" gives http "p:8080" and https "q:80".
  for (std::string_view entry : SplitAny(list, " \t;")) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (!any) any = NormaliseProxy(entry);
      continue;
    }
    const std::string_view key = entry.substr(0, eq);
    const std::string value = NormaliseProxy(entry.substr(eq + 1));
    if (EqualsNoCase(key, "http")) {
      if (!http) http = value;
    } else if (EqualsNoCase(key, "https")) {
      if (!https) https = value;
    }
  }
  ProxyChoice choice;
  choice.http = http ? *http : any.value_or("");
  choice.https = https ? *https : any.value_or("");
  return choice;
}

bool BypassMatches(std::string_view bypass, std::string_view host) {
  for (std::string_view entry : SplitAny(bypass, " \t;,")) {
    // "<local>" matches only hosts with neither a dot nor a colon.
    if (EqualsNoCase(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos &&
          host.find(':') == std::string_view::npos) {
        return true;
      }
    } else if (GlobMatch(entry, host)) {
      return true;
    }
  }
  return false;
}

int StatusCode(std::string_view line) {
  // After the first run of spaces, the code must be exactly three digits followed by a space or
  // the end. "HTTP/1.1 200 OK" gives 200, while "HTTP/1.1 2000" gives 0.
  if (!StartsWithNoCase(line, "HTTP/")) return 0;
  std::size_t i = line.find(' ');
  if (i == std::string_view::npos) return 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i + 3 > line.size()) return 0;
  int code = 0;
  for (std::size_t k = i; k < i + 3; ++k) {
    if (line[k] < '0' || line[k] > '9') return 0;
    code = code * 10 + (line[k] - '0');
  }
  if (i + 3 < line.size() && line[i + 3] != ' ') return 0;
  return code;
}

std::optional<std::string_view> FindHeader(std::string_view block,
                                           std::string_view name,
                                           std::uint32_t index) {
  // Scanning starts after the first CR LF. An empty line ends the block, and a block without any
  // CR LF yields nothing.
  std::size_t pos = block.find("\r\n");  // skip the status line
  while (pos != std::string_view::npos) {
    pos += 2;
    const std::size_t end = block.find("\r\n", pos);
    if (end == std::string_view::npos || end == pos) break;
    const std::string_view line = block.substr(pos, end - pos);
    if (EqualsNoCase(HeaderName(line), name)) {
      // index counts only lines with a matching name, so index 1 returns the second header of that
      // name.
      if (index == 0) return TrimSpace(line.substr(line.find(':') + 1));
      --index;
    }
    pos = end;
  }
  return std::nullopt;
}

}  // namespace qelvaro::platform::inet_internal
