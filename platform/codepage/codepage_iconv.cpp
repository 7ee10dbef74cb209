// MultiByteToWideChar and WideCharToMultiByte over glibc iconv (code page
// 936) and a hand-written UTF-8 codec.
//
// Every conversion runs through an Output that either writes into the
// caller's buffer (and fails as soon as the buffer is full) or only counts,
// so the size query and the real conversion take the same path and always
// agree. ASCII runs are found and widened or narrowed sixteen bytes at a
// time. Code page 936 is stateless, one character at a time, so its
// conversions read two tables filled from iconv: a row of the decoding table
// (one lead byte) or a page of the encoding table (one high byte of a unit)
// is asked of iconv the first time a character of it turns up, and is read
// without locking afterwards. iconv is asked in code points: glibc's
// "WCHAR_T" is its internal UCS-4, so CP936 <-> WCHAR_T is one step.

#include "platform/codepage/codepage.h"

#include <iconv.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace qelvaro::platform {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kDefaultChar = '?';

constexpr const char* kIconvGbk = "CP936";
constexpr const char* kIconvCodePoints = "WCHAR_T";  // native UCS-4
static_assert(sizeof(wchar_t) == sizeof(char32_t), "glibc's WCHAR_T is 32-bit UCS-4");

// ---- iconv descriptor -------------------------------------------------------

class Iconv {
 public:
  Iconv() = default;
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { Close(); }
  Iconv(Iconv&& other) noexcept : cd_(std::exchange(other.cd_, Invalid())) {}
  Iconv& operator=(Iconv&& other) noexcept {
    if (this != &other) {
      Close();
      cd_ = std::exchange(other.cd_, Invalid());
    }
    return *this;
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != Invalid(); }
  // Converts the whole of in[0, n) into out; the bytes written, or -1 when
  // iconv stops short (an invalid, incomplete or unmappable input, or no
  // room). Starts from the initial shift state.
  long Whole(const void* in, std::size_t n, void* out, std::size_t room) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* i = static_cast<char*>(const_cast<void*>(in));  // iconv does not write through it
    char* o = static_cast<char*>(out);
    std::size_t inLeft = n;
    std::size_t outLeft = room;
    if (iconv(cd_, &i, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
      return -1;
    }
    return static_cast<long>(room - outLeft);
  }

 private:
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
  void Close() {
    if (ok()) iconv_close(std::exchange(cd_, Invalid()));
  }

  iconv_t cd_ = Invalid();
};

// ---- code page 936 tables ----------------------------------------------------

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr std::array<bool, 256> MakeGbkTrails() {
  std::array<bool, 256> trails{};
  for (unsigned b = 0x40; b <= 0xFE; ++b) trails[b] = b != 0x7F;
  return trails;
}
constexpr std::array<bool, 256> kGbkTrails = MakeGbkTrails();
bool IsGbkTrail(unsigned char b) { return kGbkTrails[b]; }
bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// ---- code page 936's private use ---------------------------------------------

// Code page 936 maps the pairs that GBK leaves open to the private use area,
// one unit each, both ways (iconv refuses them): the three user-defined areas
// AAA1-AFFE, F8A1-FEFE and A140-A7A0 in that order from U+E000, then the
// unassigned pairs in the rows of symbols and in D7 and FE, in byte order,
// from U+E766. The single byte 0xFF is U+F8F5.
struct OpenRun {
  unsigned char lead, firstTrail, lastTrail;
};
constexpr OpenRun kOpenRuns[] = {
    {0xA2, 0xAB, 0xB0}, {0xA2, 0xE3, 0xE4}, {0xA2, 0xEF, 0xF0}, {0xA2, 0xFD, 0xFE},
    {0xA4, 0xF4, 0xFE}, {0xA5, 0xF7, 0xFE}, {0xA6, 0xB9, 0xC0}, {0xA6, 0xD9, 0xDF},
    {0xA6, 0xEC, 0xED}, {0xA6, 0xF3, 0xF3}, {0xA6, 0xF6, 0xFE}, {0xA7, 0xC2, 0xD0},
    {0xA7, 0xF2, 0xFE}, {0xA8, 0x96, 0xA0}, {0xA8, 0xBC, 0xBC}, {0xA8, 0xBF, 0xBF},
    {0xA8, 0xC1, 0xC4}, {0xA8, 0xEA, 0xFE}, {0xA9, 0x58, 0x58}, {0xA9, 0x5B, 0x5B},
    {0xA9, 0x5D, 0x5F}, {0xA9, 0x89, 0x95}, {0xA9, 0x97, 0xA3}, {0xA9, 0xF0, 0xFE},
    {0xD7, 0xFA, 0xFE}, {0xFE, 0x50, 0x7E}, {0xFE, 0x80, 0xA0},
};
constexpr char16_t kFirstOpenUnit = 0xE766;
constexpr char16_t kLastOpenUnit = 0xE864;
constexpr char16_t kSingleFFUnit = 0xF8F5;

// The private-use unit of a pair, or U+FFFD for a pair outside those areas.
char16_t PrivateUseUnit(unsigned lead, unsigned trail) {
  if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1 && trail <= 0xFE) {
    return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
  }
  if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE) {
    return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
  }
  if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F) {
    return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) -
                                 (trail > 0x7F ? 1 : 0));
  }
  unsigned unit = kFirstOpenUnit;
  for (const OpenRun& run : kOpenRuns) {
    if (run.lead == lead && trail >= run.firstTrail && trail <= run.lastTrail) {
      return static_cast<char16_t>(unit + (trail - run.firstTrail));
    }
    unit += run.lastTrail - run.firstTrail + 1u;
  }
  return kReplacementChar;
}

// The bytes of a private-use unit, packed as in GbkTables::Encoded; 0 for a
// unit outside the areas.
std::uint16_t PrivateUseBytes(char16_t u) {
  auto pack = [](unsigned lead, unsigned trail) {
    return static_cast<std::uint16_t>(lead << 8 | trail);
  };
  if (u == kSingleFFUnit) return 0xFF;
  if (u >= 0xE000 && u < 0xE234) return pack(0xAA + (u - 0xE000) / 94, 0xA1 + (u - 0xE000) % 94);
  if (u >= 0xE234 && u < 0xE4C6) return pack(0xF8 + (u - 0xE234) / 94, 0xA1 + (u - 0xE234) % 94);
  if (u >= 0xE4C6 && u < kFirstOpenUnit) {
    const unsigned column = (u - 0xE4C6) % 96;
    return pack(0xA1 + (u - 0xE4C6) / 96, 0x40 + column + (column >= 0x3F ? 1 : 0));
  }
  if (u >= kFirstOpenUnit && u <= kLastOpenUnit) {
    unsigned unit = kFirstOpenUnit;
    for (const OpenRun& run : kOpenRuns) {
      const unsigned count = run.lastTrail - run.firstTrail + 1u;
      if (u < unit + count) return pack(run.lead, run.firstTrail + (u - unit));
      unit += count;
    }
  }
  return 0;
}

// What iconv makes of each 936 character and of each unit, asked once.
//   Decoding: a byte >= 0x80 standing alone (0x80, 0xFF, a lead byte without
//   its trail byte) and every pair of a lead and a trail byte give one unit,
//   U+FFFD when 936 does not map it (or iconv gives anything but one unit).
//   The pairs and the byte that iconv leaves open take their private-use
//   units (above).
//   Encoding: a unit >= 0x80 that is no surrogate gives its bytes, packed as
//   b for one byte and (b1 << 8) | b2 for two, or 0 when 936 cannot hold it.
class GbkTables {
 public:
  // Null when iconv has no CP936.
  static GbkTables* Get() {
    static GbkTables* tables = [] {
      auto* made = new GbkTables();  // lives as long as the process
      if (made->toUnits_.ok() && made->toBytes_.ok()) return made;
      delete made;
      return static_cast<GbkTables*>(nullptr);
    }();
    return tables;
  }

  char16_t Single(unsigned char b) { return Row(0x80)[b]; }
  char16_t Pair(unsigned char lead, unsigned char trail) { return Row(lead)[trail]; }
  std::uint16_t Encoded(char16_t u) { return Page(static_cast<unsigned>(u) >> 8)[u & 0xFF]; }

 private:
  GbkTables() : toUnits_(kIconvCodePoints, kIconvGbk), toBytes_(kIconvGbk, kIconvCodePoints) {}

  // Row 0x80 (no lead byte) holds the bytes standing alone.
  const char16_t* Row(unsigned lead) {
    Ready(rowReady_[lead], [&] { FillRow(lead); });
    return rows_[lead].data();
  }

  const std::uint16_t* Page(unsigned high) {
    Ready(pageReady_[high], [&] { FillPage(high); });
    return pages_[high].data();
  }

  // Runs fill once, the first time anyone asks, while others wait for it.
  template <class Fill>
  void Ready(std::atomic<bool>& ready, Fill fill) {
    if (ready.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    if (ready.load(std::memory_order_relaxed)) return;
    fill();
    ready.store(true, std::memory_order_release);
  }

  char16_t Decode(const unsigned char* bytes, std::size_t n) {
    char32_t cp[2];
    const long got = toUnits_.Whole(bytes, n, cp, sizeof cp);
    if (got != sizeof(char32_t) || cp[0] >= 0x10000 || IsSurrogate(static_cast<char16_t>(cp[0]))) {
      return kReplacementChar;
    }
    return static_cast<char16_t>(cp[0]);
  }

  void FillRow(unsigned lead) {
    std::array<char16_t, 256>& row = rows_[lead];
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(b)};
      if (lead == 0x80) {
        row[b] = b < 0x80 ? kReplacementChar : Decode(bytes + 1, 1);
        if (b == 0xFF && row[b] == kReplacementChar) row[b] = kSingleFFUnit;
      } else {
        row[b] = IsGbkTrail(bytes[1]) ? Decode(bytes, 2) : kReplacementChar;
        if (IsGbkTrail(bytes[1]) && row[b] == kReplacementChar) row[b] = PrivateUseUnit(lead, b);
      }
    }
  }

  void FillPage(unsigned high) {
    std::array<std::uint16_t, 256>& page = pages_[high];
    for (unsigned low = 0; low < 256; ++low) {
      const char32_t cp = (high << 8) | low;
      page[low] = 0;
      if (cp < 0x80 || IsSurrogate(static_cast<char16_t>(cp))) continue;
      unsigned char bytes[4];
      const long got = toBytes_.Whole(&cp, sizeof cp, bytes, sizeof bytes);
      if (got == 1 && bytes[0] != 0) page[low] = bytes[0];
      if (got == 2 && bytes[0] != 0) {
        page[low] = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
      }
      if (page[low] == 0) page[low] = PrivateUseBytes(static_cast<char16_t>(cp));
    }
  }

  std::mutex mutex_;
  Iconv toUnits_;
  Iconv toBytes_;
  std::array<std::atomic<bool>, 256> rowReady_{};
  std::array<std::atomic<bool>, 256> pageReady_{};
  std::array<std::array<char16_t, 256>, 256> rows_{};
  std::array<std::array<std::uint16_t, 256>, 256> pages_{};
};

// ---- output ----------------------------------------------------------------

// Widens the run of bytes below 0x80 at the start of s[0, n) into d (when d
// is not null); returns the run's length.
std::size_t WidenAscii(const unsigned char* s, std::size_t n, char16_t* d) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int high = _mm_movemask_epi8(v);
    if (d != nullptr) {
      // All sixteen go out; those from the first high byte on are written
      // over by what follows (d has room for n units).
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    i += 16;
  }
#endif
  while (i < n && s[i] < 0x80) {
    if (d != nullptr) d[i] = s[i];
    ++i;
  }
  return i;
}

// Narrows the run of units below 0x80 at the start of s[0, n) into d (when d
// is not null); returns the run's length.
std::size_t NarrowAscii(const char16_t* s, std::size_t n, char* d) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (n - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    // One bit for every unit of 0x80 or more: the all-ones lanes of the
    // ASCII units pack to 0xFF bytes, the others to zero bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
    const int wide = _mm_movemask_epi8(ascii) ^ 0xFFFF;
    if (d != nullptr) {
      // As above: bytes from the first wide unit on are written over later.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
    }
    if (wide != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(wide)));
    i += 16;
  }
#endif
  while (i < n && s[i] < 0x80) {
    if (d != nullptr) d[i] = static_cast<char>(s[i]);
    ++i;
  }
  return i;
}

// Where converted units go: the caller's buffer, or nowhere (size query).
template <class Unit>
class Output {
 public:
  Output(Unit* dst, int capacity) : dst_(capacity > 0 ? dst : nullptr), capacity_(capacity) {}

  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }

  void Put(Unit u) {
    if (dst_ != nullptr) {
      if (count_ >= capacity_) {
        failed_ = true;
        return;
      }
      dst_[count_] = u;
    }
    ++count_;
  }

  // Copies the ASCII run at the start of s[0, n), widening or narrowing it;
  // returns its length (0 when s does not start with one). Fails when the
  // run does not fit.
  template <class Src>
  std::size_t PutAscii(const Src* s, std::size_t n) {
    std::size_t limit = n;
    Unit* d = nullptr;
    if (dst_ != nullptr) {
      limit = std::min<std::size_t>(n, static_cast<std::size_t>(capacity_ - count_));
      d = dst_ + count_;
    }
    std::size_t run;
    if constexpr (sizeof(Unit) == 2) {
      run = WidenAscii(s, limit, d);
    } else {
      run = NarrowAscii(s, limit, d);
    }
    if (run == limit && limit < n && static_cast<unsigned>(s[limit]) < 0x80) failed_ = true;
    count_ += static_cast<long long>(run);
    return run;
  }

  // The caller's buffer when it has room for n more units and nothing has
  // been put yet; null otherwise (a size query among them).
  Unit* Room(std::size_t n) const {
    if (dst_ == nullptr || count_ != 0 || failed_) return nullptr;
    return n <= static_cast<unsigned long long>(capacity_) ? dst_ : nullptr;
  }
  // Counts the n units written through Room.
  void Wrote(std::size_t n) { count_ = static_cast<long long>(n); }

  int Result() const {
    if (failed_ || count_ > INT_MAX) return 0;
    return static_cast<int>(count_);
  }

 private:
  Unit* dst_;
  long long capacity_;
  long long count_ = 0;
  bool failed_ = false;
};

// ---- UTF-8 -> UTF-16 ----------------------------------------------------------

// Malformed input becomes one U+FFFD per maximal invalid subpart: a byte that
// cannot start a sequence, or the longest prefix of a well-formed sequence
// that breaks off (overlongs, UTF-8-encoded surrogates and values above
// U+10FFFF break off at their second byte).
void DecodeUtf8(const unsigned char* s, std::size_t n, Output<WCHAR>& out) {
  std::size_t i = 0;
  while (i < n && !out.failed()) {
    if (s[i] < 0x80) {
      i += out.PutAscii(s + i, n - i);
      continue;
    }
    const Utf8Char c = ReadUtf8(s, n, i);
    i += c.length;
    char32_t cp = c.codePoint;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
      out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.Put(static_cast<WCHAR>(cp));
    }
  }
}

// ---- UTF-16 -> UTF-8 ----------------------------------------------------------

// Lone surrogates become U+FFFD.
void EncodeUtf8(const WCHAR* s, std::size_t n, Output<char>& out, bool& replaced) {
  std::size_t i = 0;
  while (i < n && !out.failed()) {
    char32_t u = s[i];
    if (u < 0x80) {
      i += out.PutAscii(s + i, n - i);
      continue;
    }
    ++i;
    if (u < 0x800) {
      out.Put(static_cast<char>(0xC0 | (u >> 6)));
      out.Put(static_cast<char>(0x80 | (u & 0x3F)));
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(u)) && i < n && IsLowSurrogate(s[i])) {
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[i] - 0xDC00);
      ++i;
      out.Put(static_cast<char>(0xF0 | (cp >> 18)));
      out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacementChar;
      replaced = true;
    }
    out.Put(static_cast<char>(0xE0 | (u >> 12)));
    out.Put(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.Put(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// ---- 936 -> UTF-16 ----------------------------------------------------------

// A lead byte without a trail byte becomes U+FFFD on its own (every pair of
// a lead and a trail byte maps to a unit). The single bytes 0x80 and 0xFF are
// the euro sign and U+F8F5. A lead byte takes the byte after it only when
// that is a trail byte, which may lie in the ASCII range.
void DecodeGbk(const unsigned char* s, std::size_t n, Output<WCHAR>& out) {
  GbkTables* tables = GbkTables::Get();
  if (tables == nullptr) {
    out.Fail();
    return;
  }
  if (char16_t* d = out.Room(n)) {
    // Room for a unit per byte: nothing can run short, so the units go
    // straight out, ASCII sixteen bytes at a time and the characters after
    // it one after another.
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
      const std::size_t run = WidenAscii(s + i, n - i, d + o);
      i += run;
      o += run;
      while (i < n && s[i] >= 0x80) {
        const unsigned char b = s[i];
        if (IsGbkLead(b) && i + 1 < n && IsGbkTrail(s[i + 1])) {
          d[o++] = tables->Pair(b, s[i + 1]);
          i += 2;
        } else {
          d[o++] = tables->Single(b);
          ++i;
        }
      }
      // A trail byte in the ASCII range was taken with its lead byte above;
      // what follows is ASCII or the end.
    }
    out.Wrote(o);
    return;
  }
  std::size_t i = 0;
  while (i < n && !out.failed()) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      i += out.PutAscii(s + i, n - i);
    } else if (IsGbkLead(b) && i + 1 < n && IsGbkTrail(s[i + 1])) {
      out.Put(tables->Pair(b, s[i + 1]));
      i += 2;
    } else {
      out.Put(tables->Single(b));
      ++i;
    }
  }
}

// ---- UTF-16 -> 936 ----------------------------------------------------------

// What 936 cannot hold becomes "?": a surrogate pair (a character beyond the
// BMP, which 936 lacks) as one "?", and so does a lone surrogate.
void EncodeGbk(const WCHAR* s, std::size_t n, Output<char>& out, bool& replaced) {
  GbkTables* tables = GbkTables::Get();
  if (tables == nullptr) {
    out.Fail();
    return;
  }
  std::size_t i = 0;
  while (i < n && !out.failed()) {
    const char16_t u = s[i];
    if (u < 0x80) {
      i += out.PutAscii(s + i, n - i);
      continue;
    }
    if (IsSurrogate(u)) {
      i += (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) ? 2 : 1;
      out.Put(kDefaultChar);
      replaced = true;
      continue;
    }
    ++i;
    const std::uint16_t bytes = tables->Encoded(u);
    if (bytes == 0) {
      out.Put(kDefaultChar);
      replaced = true;
    } else if (bytes > 0xFF) {
      out.Put(static_cast<char>(bytes >> 8));
      out.Put(static_cast<char>(bytes & 0xFF));
    } else {
      out.Put(static_cast<char>(bytes));
    }
  }
}

// ---- parameters --------------------------------------------------------------

enum class Page { kGbk, kUtf8, kUnknown };

Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_GBK:
      return Page::kGbk;
    case CP_UTF8:
      return Page::kUtf8;
    default:
      return Page::kUnknown;
  }
}

// The source length, resolving -1; -1 when the arguments are bad.
template <class Src, class Dst>
long long SourceLength(const Src* src, int srcLen, const Dst* dst, int dstLen) {
  if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0) return -1;
  if (dstLen > 0 && dst == nullptr) return -1;
  if (dstLen > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst)) return -1;
  if (srcLen > 0) return srcLen;
  std::size_t len = std::char_traits<Src>::length(src) + 1;  // with the zero
  if (len > static_cast<std::size_t>(INT_MAX)) return -1;
  return static_cast<long long>(len);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, WCHAR* dst,
                        int dstLen) {
  Page page = PageOf(codePage);
  long long n = SourceLength(src, srcLen, dst, dstLen);
  if (page == Page::kUnknown || flags != 0 || n < 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  Output<WCHAR> out(dst, dstLen);
  if (page == Page::kUtf8) {
    DecodeUtf8(s, static_cast<std::size_t>(n), out);
  } else {
    DecodeGbk(s, static_cast<std::size_t>(n), out);
  }
  return out.Result();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen, char* dst,
                        int dstLen, const char* /*defaultChar*/, BOOL* usedDefaultChar) {
  Page page = PageOf(codePage);
  long long n = SourceLength(src, srcLen, dst, dstLen);
  if (page == Page::kUnknown || (flags & ~WC_COMPOSITECHECK) != 0 || n < 0) return 0;
  Output<char> out(dst, dstLen);
  bool replaced = false;
  if (page == Page::kUtf8) {
    EncodeUtf8(src, static_cast<std::size_t>(n), out, replaced);
  } else {
    EncodeGbk(src, static_cast<std::size_t>(n), out, replaced);
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = replaced ? 1 : 0;
  return out.Result();
}

}  // namespace qelvaro::platform
