#include "text/encodings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "text/two_parts.h"

namespace qelvaro {
namespace {

using platform::CP_ACP;
using platform::CP_UTF8;
using platform::MultiByteToWideChar;
using platform::WideCharToMultiByte;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The characters UrlEncodeKeyword escapes: the 32 ASCII punctuation
// characters, then CR and LF; TAB joins them when the table is built.
constexpr std::string_view kEscapeSetText = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n";

constexpr std::array<bool, 128> MakeEscapeSet() {
  std::array<bool, 128> set{};
  for (char c : kEscapeSetText) set[static_cast<unsigned char>(c)] = true;
  set['\t'] = true;
  return set;
}
constexpr std::array<bool, 128> kEscapeSet = MakeEscapeSet();

void AppendEscape(std::string& out, unsigned char b) {
  const char escape[3] = {'%', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
  out.append(escape, 3);
}

// A byte count as the int the conversion calls take; counts that do not fit
// could never become a Text or Bytes, so they are a failed allocation.
int CallLength(std::size_t n) {
  text_internal::CheckCount(static_cast<std::int64_t>(n));
  return static_cast<int>(n);
}

// The units of an ANSI text followed by one zero unit (size query, then the
// conversion into a buffer of that many units plus the zero unit).
std::u16string AnsiUnits(std::string_view s) {
  std::u16string units;
  const int len = CallLength(s.size());
  const int n = len == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, s.data(), len, nullptr, 0);
  if (n > 0) {
    units.resize(static_cast<std::size_t>(n) + 1);
    const int got = MultiByteToWideChar(CP_ACP, 0, s.data(), len, units.data(), n);
    units.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  }
  units.push_back(u'\0');
  return units;
}

void StoreLittleEndian(const char16_t* units, std::size_t n, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, units, n * sizeof(char16_t));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = static_cast<char>(units[i] & 0xFF);
      out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
  }
}

void LoadLittleEndian(const unsigned char* bytes, std::size_t n, char16_t* units) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(units, bytes, n * sizeof(char16_t));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
  }
}

// The units up to and including the first zero unit (all of them when there
// is none) converted to ANSI into a buffer of `room` bytes, cut at the first
// zero byte.
Text UnitsToAnsi(const char16_t* units, std::size_t n, std::size_t room) {
  const char16_t* zero = std::char_traits<char16_t>::find(units, n, u'\0');
  const std::size_t convert = zero != nullptr ? static_cast<std::size_t>(zero - units) + 1 : n;
  // A unit takes at most two bytes, so room never needs to exceed what fits
  // in an int for a result that fits in a Text.
  const std::size_t cap = std::min(room, static_cast<std::size_t>(INT_MAX));
  if (convert == 0 || cap == 0) return Text();
  auto out = std::make_unique_for_overwrite<char[]>(cap);
  const int got = WideCharToMultiByte(CP_ACP, 0, units, CallLength(convert), out.get(),
                                      static_cast<int>(cap));
  return Text(std::string_view(out.get(), static_cast<std::size_t>(got > 0 ? got : 0)));
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The ANSI bytes of every unit from U+0080 on that is no surrogate, as the
// code-page layer converts the unit on its own (no flags), asked of the layer
// 256 units at a time the first time one of them turns up and read without
// locking afterwards. A character of 936 is one or two bytes: packed as b, or
// as (b1 << 8) | b2 with a lead byte b1 (never zero); 0 marks a unit that
// converts to anything else, for which the layer is asked each time.
class AnsiOfUnits {
 public:
  static AnsiOfUnits& Get() {
    static AnsiOfUnits table;
    return table;
  }

  std::uint16_t Of(char16_t u) {
    const unsigned high = static_cast<unsigned>(u) >> 8;
    if (!ready_[high].load(std::memory_order_acquire)) Fill(high);
    return bytes_[high][u & 0xFF];
  }

 private:
  void Fill(unsigned high) {
    std::lock_guard lock(mutex_);
    if (ready_[high].load(std::memory_order_relaxed)) return;
    for (unsigned low = 0; low < 256; ++low) {
      const auto u = static_cast<char16_t>(high << 8 | low);
      std::uint16_t packed = 0;
      if (u >= 0x80 && (u < 0xD800 || u > 0xDFFF)) {
        unsigned char b[8];
        const int n = WideCharToMultiByte(CP_ACP, 0, &u, 1, reinterpret_cast<char*>(b), sizeof b);
        if (n == 1 && b[0] != 0) packed = b[0];
        if (n == 2 && b[0] != 0 && b[1] != 0) packed = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      }
      bytes_[high][low] = packed;
    }
    ready_[high].store(true, std::memory_order_release);
  }

  std::mutex mutex_;
  std::array<std::atomic<bool>, 256> ready_{};
  std::array<std::array<std::uint16_t, 256>, 256> bytes_{};
};

// UnitsThroughTable from unit i on, out holding the bytes of units [0, i)
// (ASCII, one byte each) and room for n bytes.
bool RestThroughTable(const char16_t* units, std::size_t n, std::size_t i, std::string& out) {
  AnsiOfUnits& ansi = AnsiOfUnits::Get();
  char* d = out.data();
  std::size_t o = i;
  for (; i < n; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      if (u == 0) break;
      d[o++] = static_cast<char>(u);
      continue;
    }
    const std::uint16_t bytes = ansi.Of(u);
    if (bytes == 0) return false;
    if (bytes > 0xFF) {
      if (out.size() < 2 * n) {
        out.resize(2 * n);
        d = out.data();
      }
      d[o++] = static_cast<char>(bytes >> 8);
    }
    d[o++] = static_cast<char>(bytes & 0xFF);
  }
  out.resize(o);
  return true;
}

// The ANSI bytes of units [0, n) up to the first zero unit, through
// AnsiOfUnits, written straight into out: a byte per unit to begin with, room
// for two per unit from the first unit that takes two. The ASCII units at the
// start, all of them in an id, go first in a loop of their own. False (out
// undefined) when a unit has no entry there.
bool UnitsThroughTable(const char16_t* units, std::size_t n, std::string& out) {
  out.resize(n);
  char* const d = out.data();
  std::size_t i = 0;
  while (i < n && static_cast<unsigned>(units[i]) - 1u < 0x7Fu) {  // 1 to 0x7F
    d[i] = static_cast<char>(units[i]);
    ++i;
  }
  if (i == n || units[i] == 0) {
    out.resize(i);
    return true;
  }
  return RestThroughTable(units, n, i, out);
}

// How many page bytes DecodePage works through between two calls of its
// callback.
constexpr std::size_t kChunkBytes = 16384;
// A stretch for the layer's two calls may end inside a run of continuation
// bytes once it is this long.
constexpr std::size_t kStretchBytes = 4096;

// UTF-8 (with Percent: percent-escaped, every "%" followed by two hex
// digits standing for the byte they name, escapes of the zero byte adding
// nothing) converted to ANSI as converting it all at once, followed by a zero
// byte, with the layer's two calls, MultiByteToWideChar with CP_UTF8 and then
// WideCharToMultiByte with CP_ACP, converts it. In one pass: ASCII sixteen bytes at a time, each
// well-formed character of two or three bytes (raw or escaped) through
// AnsiOfUnits, and a stretch holding anything else (a character beyond the
// BMP, malformed input) through the layer's two calls, up to where every
// decoder starts a new character (AppendStretch). The result is written
// into a buffer of kChunkBytes and appended from there; no character takes
// more bytes in 936 than in UTF-8, so the result fits the input's size.
template <bool Percent>
class Utf8ToAnsiConverter {
 public:
  // Converts `in`; the result keeps room for `room` bytes (at least the
  // input's size) so that a following part's result can join it.
  explicit Utf8ToAnsiConverter(std::string_view in, std::size_t room = 0)
      : s_(reinterpret_cast<const unsigned char*>(in.data())), n_(in.size()) {
    out_.reserve(std::max(n_, room));
  }

  bool Done() const { return at_ >= n_; }

  // Converts the next kChunkBytes of the input (a little more to finish the
  // character or stretch under way).
  void ConvertSome() {
    const unsigned char* const s = s_;
    const std::size_t n = n_;
    std::size_t i = at_;
    const std::size_t stop = std::min(n, i + kChunkBytes);
    const std::size_t blocksStop = n >= 16 ? std::min(stop, n - 15) : 0;
    const std::size_t wideBlocksStop = n >= 32 ? std::min(stop, n - 31) : 0;
    unsigned char* const c = buffer_.data();
    std::size_t o = 0;  // never more than the bytes read since the last flush
    while (i < stop) {
      // ASCII runs thirty-two bytes at a time, then sixteen near the end.
      // All of them go out; those from the first special one on are written
      // over by what follows.
      unsigned k = 32;
      while (i < wideBlocksStop) {
        k = platform::AsciiRun32<Percent>(s + i);
        std::memcpy(c + o, s + i, 32);
        i += k;
        o += k;
        if (k < 32) break;
      }
      while (k == 32 && i < blocksStop) {
        const unsigned r = platform::AsciiRun16<Percent>(s + i);
        std::memcpy(c + o, s + i, 16);
        i += r;
        o += r;
        if (r < 16) break;
      }
      if (i >= stop) break;
      const unsigned b = s[i];
      if (b < 0x80 && (!Percent || b != '%')) {
        c[o++] = static_cast<unsigned char>(b);
        ++i;
        continue;
      }
      // The common characters of two and three raw bytes, one after another.
      const std::size_t first = i;
      while (i < stop) {
        const unsigned lead = s[i];
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && n - i >= 3 &&
            IsUtf8Continuation(s[i + 1]) && IsUtf8Continuation(s[i + 2]) &&
            Put(((lead & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), c, o)) {
          i += 3;
        } else if (lead >= 0xC2 && lead <= 0xDF && n - i >= 2 && IsUtf8Continuation(s[i + 1]) &&
                   Put(((lead & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), c, o)) {
          i += 2;
        } else {
          break;
        }
      }
      if (i == first) i = Special(i, c, o);
    }
    out_.append(reinterpret_cast<const char*>(c), o);
    at_ = i;
  }

  Text Finish() {
    text_internal::CheckCount(static_cast<std::int64_t>(out_.size()));
    return Text::FromTrusted(std::move(out_));
  }

  // Finish() with the result of the converter of the input's next part
  // after this one's.
  Text FinishWith(const Utf8ToAnsiConverter& next) {
    out_.append(next.out_);
    return Finish();
  }

 private:
  // Writes the ANSI bytes of a unit of the BMP (no surrogate) at c[o] when
  // AnsiOfUnits has them; false when the layer must be asked.
  static bool Put(unsigned unit, unsigned char* c, std::size_t& o) {
    const std::uint16_t ansi = AnsiOfUnits::Get().Of(static_cast<char16_t>(unit));
    if (ansi > 0xFF) {
      c[o] = static_cast<unsigned char>(ansi >> 8);
      c[o + 1] = static_cast<unsigned char>(ansi);
      o += 2;
      return true;
    }
    if (ansi == 0) return false;
    c[o++] = static_cast<unsigned char>(ansi);
    return true;
  }

  // Everything but ASCII and the common raw characters: a "%", a character
  // with escaped bytes, and the stretches for the layer. Returns where the
  // conversion goes on.
  std::size_t Special(std::size_t i, unsigned char* c, std::size_t& o) {
    const unsigned char* const s = s_;
    const std::size_t n = n_;
    unsigned b = s[i];
    if (Percent && b == '%') {
      const int value = Escaped(i);
      if (value < 0) {  // an ordinary percent sign
        c[o++] = '%';
        return i + 1;
      }
      if (value < 0x80) {
        if (value != 0) c[o++] = static_cast<unsigned char>(value);
        return i + 3;
      }
    }
    // A character from b on: raw bytes are read where they are, escaped
    // ones gathered first.
    platform::Utf8Char ch;
    std::size_t next = 0;
    if (b != '%') {
      ch = platform::ReadUtf8(s, n, i);
      next = i + ch.length;
    }
    if (Percent && (b == '%' || (!ch.valid && next < n && s[next] == '%'))) {
      unsigned char bytes[4];
      std::size_t after[4];
      std::size_t got = 0;
      for (std::size_t p = i; got < 4 && p < n;) {
        const int value = DecodedByte(p);
        if (value != 0) {
          bytes[got] = static_cast<unsigned char>(value);
          after[got++] = p;
        }
      }
      ch = platform::ReadUtf8(bytes, got, 0);
      next = after[ch.length - 1];
    }
    if (ch.valid && ch.length <= 3 && Put(ch.codePoint, c, o)) return next;
    out_.append(reinterpret_cast<const char*>(c), o);
    o = 0;
    return AppendStretch(i);
  }

  // The byte that the escape at s[i] names, or -1 when that "%" opens none.
  int Escaped(std::size_t i) const {
    if (i + 2 >= n_) return -1;
    const int hi = platform::HexDigitValue(static_cast<char>(s_[i + 1]));
    const int lo = hi < 0 ? -1 : platform::HexDigitValue(static_cast<char>(s_[i + 2]));
    return lo < 0 ? -1 : hi * 16 + lo;
  }

  // The decoded byte at s[p] (0 for an escape of the zero byte, which adds
  // nothing), moving p past it.
  int DecodedByte(std::size_t& p) const {
    if (Percent && s_[p] == '%') {
      const int value = Escaped(p);
      if (value >= 0) {
        p += 3;
        return value;
      }
    }
    return s_[p++];
  }

  // Converts the stretch from i (at its first decoded byte) through the
  // layer's two calls and appends the result; returns where the stretch
  // ends. It ends before the next decoded byte that is no continuation byte
  // (or, in a long run of continuation bytes, anywhere more than three bytes
  // past the last byte that opens a sequence), but never before each opening
  // byte in it has the bytes its kind announces, which a decoder may read
  // ahead before it tells a broken sequence from a cut one; at the end of the
  // input in any case. Every decoder starts a new character there. A stretch
  // that ends the input is converted with the zero byte that ends the text
  // after it, as the whole text is: a decoder that meets the end of its input
  // inside a sequence may take every byte left as part of that sequence,
  // while before the zero byte it ends the sequence at the first byte that
  // cannot continue it.
  std::size_t AppendStretch(std::size_t i) {
    stretch_.clear();
    std::size_t p = i;
    std::size_t opened = 0;  // stretch_ size just after the last opening byte
    std::size_t needed = 0;  // the stretch size every opening byte's announced bytes need
    while (p < n_) {
      std::size_t q = p;
      const int value = DecodedByte(q);
      if (value == 0) {
        p = q;
        continue;
      }
      const auto b = static_cast<unsigned char>(value);
      const std::size_t len = stretch_.size();
      if (len > 0 && len >= needed &&
          (!IsUtf8Continuation(b) || (len >= kStretchBytes && len >= opened + 3))) {
        break;
      }
      stretch_.push_back(static_cast<char>(b));
      if (b >= 0xC0) {
        opened = stretch_.size();
        needed = std::max<std::size_t>(needed, opened + (b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3));
      }
      p = q;
    }
    const bool last = p >= n_;
    if (last) stretch_.push_back('\0');
    units_.resize(stretch_.size());
    int c = MultiByteToWideChar(CP_UTF8, 0, stretch_.data(), CallLength(stretch_.size()),
                                units_.data(), CallLength(units_.size()));
    if (last && c > 0 && units_[static_cast<std::size_t>(c) - 1] == u'\0') --c;  // the zero's unit
    if (c > 0) {
      narrowed_.resize(kMaxAnsiPerUnit * static_cast<std::size_t>(c));
      const int got = WideCharToMultiByte(CP_ACP, 0, units_.data(), c, narrowed_.data(),
                                          CallLength(narrowed_.size()));
      out_.append(narrowed_.data(), static_cast<std::size_t>(got > 0 ? got : 0));
    }
    return p;
  }

  // Room for any code page's bytes of one unit.
  static constexpr std::size_t kMaxAnsiPerUnit = 4;

  const unsigned char* s_;
  std::size_t n_;
  std::size_t at_ = 0;
  std::string out_;
  // A chunk's result, with room for the thirty-two bytes copied at its end and
  // for the character that runs past it.
  std::array<unsigned char, kChunkBytes + 64> buffer_;
  std::string stretch_;
  std::u16string units_;
  std::string narrowed_;
};

}  // namespace

Text UrlEncodeKeyword(const Text& keyword) {
  const std::string_view k = keyword.view();
  std::string out;
  out.reserve(k.size() + k.size() / 2);
  std::size_t i = 0;
  while (i < k.size()) {
    const auto b = static_cast<unsigned char>(k[i]);
    if (b >= 0x80) {
      // A double-byte character, converted as a whole: its trail byte may
      // look like ASCII punctuation and must not be judged on its own.
      const std::size_t len = i + 1 < k.size() ? 2 : 1;
      const Bytes utf8 = AnsiToUtf8(Text(k.substr(i, len)));
      for (unsigned char u : utf8.view()) {
        if (u != 0) AppendEscape(out, u);
      }
      i += 2;
    } else {
      if (kEscapeSet[b]) {
        AppendEscape(out, b);
      } else {
        out.push_back(static_cast<char>(b));
      }
      ++i;
    }
  }
  text_internal::CheckCount(static_cast<std::int64_t>(out.size()));
  return Text::FromTrusted(std::move(out));
}

Bytes AnsiToUtf16(const Text& t) {
  const std::u16string units = AnsiUnits(t.view());
  text_internal::CheckCount(static_cast<std::int64_t>(units.size()) * 2);
  std::string bytes(units.size() * 2, '\0');
  StoreLittleEndian(units.data(), units.size(), bytes.data());
  return Bytes(std::move(bytes));
}

Bytes AnsiToUtf8(const Text& t) {
  const std::u16string units = AnsiUnits(t.view());  // n units and the zero unit
  const int n = CallLength(units.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, units.data(), n, nullptr, 0);
  // Only a result beyond the largest count makes the size query fail.
  if (size <= 0) text_internal::CheckCount(kMaxCount + 1);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int got = WideCharToMultiByte(CP_UTF8, 0, units.data(), n, bytes.data(), size);
  bytes.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  // Up to and including the converted zero unit.
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string::npos) {
    bytes.push_back('\0');
  } else {
    bytes.resize(zero + 1);
  }
  return Bytes(std::move(bytes));
}

Text DecodePage(const Text& page) { return DecodePage(page, nullptr); }

namespace {

// Where a page of at least text_internal::SplitFrom() bytes may be split in
// two for DecodePage: just after six bytes, near the middle, that are all
// ASCII other than "%" and the zero byte. No character, escape or stretch
// for the layer's calls reaches across that place (a stretch takes at most
// three bytes after its last opening byte, and an escape's gathering four
// decoded bytes), and every decoder starts a new character there, so the
// two parts' results together are the whole page's. 0: not split.
std::size_t PageSplit(std::string_view page) {
  constexpr std::size_t kQuietBytes = 6;
  constexpr std::size_t kLookFor = 64 * 1024;  // bytes searched from the middle
  if (page.size() < std::max<std::size_t>(text_internal::SplitFrom(), 2 * kQuietBytes)) return 0;
  const std::size_t from = page.size() / 2;
  const std::size_t to = std::min(page.size() - 1, from + kLookFor);
  std::size_t quiet = 0;
  for (std::size_t i = from; i < to; ++i) {
    const auto b = static_cast<unsigned char>(page[i]);
    quiet = (b != 0 && b < 0x80 && b != '%') ? quiet + 1 : 0;
    if (quiet == kQuietBytes) return i + 1;
  }
  return 0;
}

}  // namespace

Text DecodePage(const Text& page, void (*between)()) {
  if (page.empty()) return Text();
  const std::string_view in = page.view();
  const std::size_t split = PageSplit(in);
  if (split == 0) {
    auto converter = std::make_unique<Utf8ToAnsiConverter<true>>(in);
    while (!converter->Done()) {
      converter->ConvertSome();
      if (between != nullptr) between();
    }
    return converter->Finish();
  }
  // A large page in two parts at once; between() is called on this thread
  // only, with the first part.
  auto first = std::make_unique<Utf8ToAnsiConverter<true>>(in.substr(0, split), in.size());
  auto second = std::make_unique<Utf8ToAnsiConverter<true>>(in.substr(split));
  text_internal::RunBoth(
      [&] {
        while (!first->Done()) {
          first->ConvertSome();
          if (between != nullptr) between();
        }
      },
      [&] {
        while (!second->Done()) second->ConvertSome();
      });
  return first->FinishWith(*second);
}

Text Utf8ToAnsi(const Bytes& data) {
  // The text ends at the first zero byte of the data.
  std::string_view s = data.view();
  if (const void* zero = std::memchr(s.data(), 0, s.size()); zero != nullptr) {
    s = s.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - s.data()));
  }
  if (s.empty()) return Text();
  auto converter = std::make_unique<Utf8ToAnsiConverter<false>>(s);
  while (!converter->Done()) converter->ConvertSome();
  return converter->Finish();
}

Text Utf16ToAnsi(std::u16string_view units) {
  // Units the table knows take at most two bytes each: a short string is
  // converted straight into the text's own bytes (from a buffer of bytes
  // just written one at a time, copying would wait on those writes).
  constexpr std::size_t kShort = 256;
  Text text = Text::FromTrustedFill([units](std::string& out) mutable {
    if (units.size() <= kShort && UnitsThroughTable(units.data(), units.size(), out)) return;
    units = units.substr(0, units.find(u'\0'));
    if (units.empty()) {
      out.clear();
      return;
    }
    if (UnitsThroughTable(units.data(), units.size(), out)) {
      text_internal::CheckCount(static_cast<std::int64_t>(out.size()));
      return;
    }
    const int u = CallLength(units.size());
    const int m = WideCharToMultiByte(CP_ACP, 0, units.data(), u, nullptr, 0);
    if (m <= 0) {
      out.clear();
      return;
    }
    out.assign(static_cast<std::size_t>(m), '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, units.data(), u, out.data(), m);
    // Up to the first zero byte.
    out.resize(std::min(static_cast<std::size_t>(written > 0 ? written : 0), out.find('\0')));
    text_internal::CheckCount(static_cast<std::int64_t>(out.size()));
  });
  return text;
}

Text Utf16ToAnsi(const Bytes& data) {
  const auto m = static_cast<std::size_t>(data.size());
  const std::size_t n = m / 2;  // an odd last byte is no unit
  if (n == 0) return Text();
  auto units = std::make_unique_for_overwrite<char16_t[]>(n);
  LoadLittleEndian(data.udata(), n, units.get());
  return UnitsToAnsi(units.get(), n, m);
}

}  // namespace qelvaro
