/*
 * Implements the Variant conversions and equality, and the null-safe call helpers over Dispatch.
 * Each conversion inspects the stored kind through the If* accessors. Text becomes a number
 * through ParseNumber, and ToBytes builds on ToString. Every helper goes through Invoke, which
 * empties the result before the call and again on failure, so GetProperty and CallMethod return an
 * empty Variant whenever the call fails.
 */
#include "platform/regexp/variant.h"

#include <charconv>
#include <cmath>

#include "platform/codepage/codepage.h"

namespace qelvaro::platform {
namespace {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A decimal number as the late-bound layer accepts it: optional spaces,
// optional sign, digits with an optional fraction and exponent.
std::optional<double> ParseNumber(std::u16string_view text) {
  // from_chars works on char, so the text is narrowed first; any unit above 0x7F rejects the whole
  // string.
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  // Only spaces and tabs are trimmed; text that is all blank gives nullopt.
  std::size_t begin = ascii.find_first_not_of(" \t");
  std::size_t end = ascii.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  std::string_view body(ascii.data() + begin, end - begin + 1);
  // from_chars takes no leading '+', so it is dropped here: " +2.5 " reads as 2.5.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Trailing characters reject the text ("1.5x" gives nullopt), and so does an out-of-range value
  // such as "1e999".
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which are refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

Variant::Variant(DispatchPtr object) {
  if (object) value_ = std::move(object);
}

VARTYPE Variant::Type() const {
  // The indexes follow the order of the alternatives in value_: monostate 0, bool 1, int32 2,
  // double 3, string 4, byte array 5, object 6.
  switch (value_.index()) {
    case 1: return VT_BOOL;
    case 2: return VT_I4;
    case 3: return VT_R8;
    case 4: return VT_BSTR;
    case 5: return VT_ARRAY | VT_UI1;
    case 6: return VT_DISPATCH;
    default: return VT_EMPTY;
  }
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.value_.index() != b.value_.index()) return false;
  // Equal indexes guarantee that b also holds bytes. The arrays are shared pointers, so their
  // contents are compared rather than the pointers.
  if (const ByteArray* bytes = a.IfBytes()) return *bytes == *b.IfBytes();
  // For objects, shared_ptr equality compares the referenced object, which gives equality by
  // reference.
  return a.value_ == b.value_;
}

DispatchPtr Variant::Object() const {
  const DispatchPtr* p = std::get_if<DispatchPtr>(&value_);
  return p ? *p : nullptr;
}

std::optional<std::u16string> Variant::ToString() const {
  if (IsEmpty()) return std::u16string();
  if (const bool* b = IfBool()) return Widen(*b ? "-1" : "0");
  if (const std::int32_t* i = IfInt()) return Widen(std::to_string(*i));
  if (const double* d = IfDouble()) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    if (ec != std::errc()) return std::nullopt;
    return Widen(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
  }
  if (const std::u16string* s = IfString()) return *s;
  if (const ByteArray* bytes = IfBytes()) {
    std::u16string units(bytes->size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Units are read little-endian: the bytes {0x41, 0x00} give u'A', and a fifth byte of five
      // is dropped.
      units[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    return units;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Variant::ToBytes() const {
  if (const ByteArray* bytes = IfBytes()) {
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }
  std::optional<std::u16string> text = ToString();
  if (!text) return std::nullopt;
  std::vector<std::uint8_t> bytes(text->size() * 2);
  for (std::size_t i = 0; i < text->size(); ++i) {
    // Each unit is split low byte first, so "A" gives {0x41, 0x00}. An object fails earlier, in
    // ToString.
    bytes[2 * i] = static_cast<std::uint8_t>((*text)[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((*text)[i] >> 8);
  }
  return bytes;
}

std::optional<double> Variant::ToDouble() const {
  if (IsEmpty()) return 0.0;
  if (const bool* b = IfBool()) return *b ? -1.0 : 0.0;
  if (const std::int32_t* i = IfInt()) return static_cast<double>(*i);
  if (const double* d = IfDouble()) return *d;
  if (const std::u16string* s = IfString()) return ParseNumber(*s);
  return std::nullopt;
}

std::optional<bool> Variant::ToBool() const {
  if (const bool* b = IfBool()) return *b;
  if (const std::u16string* s = IfString()) {
    // The comparison ignores case, so "TRUE" is accepted. Other strings fall through to
    // ParseNumber: "2" gives true, "abc" gives nullopt.
    if (SameMemberName(*s, u"True")) return true;
    if (SameMemberName(*s, u"False")) return false;
  }
  std::optional<double> number = ToDouble();
  if (!number || std::isnan(*number)) return std::nullopt;
  return *number != 0.0;
}

bool SameMemberName(std::u16string_view a, std::u16string_view b) { return EqualsNoCase(a, b); }

HRESULT Invoke(const DispatchPtr& object, std::u16string_view member, CallKind kind,
               std::span<Variant> args, Variant* result) {
  Variant scratch;
  // The scratch Variant gives the implementation a target even when the caller passes no result.
  Variant* out = result ? result : &scratch;
  *out = Variant();
  if (!object) return E_POINTER;
  HRESULT hr = object->Invoke(member, kind, args, out);
  // The result is cleared again because an implementation may have written into it before failing.
  if (FAILED(hr)) *out = Variant();
  return hr;
}

Variant GetProperty(const DispatchPtr& object, std::u16string_view member,
                    std::span<Variant> args) {
  Variant result;
  Invoke(object, member, CallKind::kPropertyGet, args, &result);
  return result;
}

Variant GetProperty(const DispatchPtr& object, std::u16string_view member,
                    std::initializer_list<Variant> args) {
  // initializer_list elements are const, and a method may write back into its arguments, so a
  // mutable copy is passed; any write-backs are discarded.
  std::vector<Variant> copy(args);
  return GetProperty(object, member, std::span<Variant>(copy));
}

bool PutProperty(const DispatchPtr& object, std::u16string_view member, Variant value) {
  return SUCCEEDED(Invoke(object, member, CallKind::kPropertyPut, std::span<Variant>(&value, 1),
                          nullptr));
}

Variant CallMethod(const DispatchPtr& object, std::u16string_view member,
                   std::span<Variant> args) {
  Variant result;
  Invoke(object, member, CallKind::kMethod, args, &result);
  return result;
}

Variant CallMethod(const DispatchPtr& object, std::u16string_view member,
                   std::initializer_list<Variant> args) {
  std::vector<Variant> copy(args);
  return CallMethod(object, member, std::span<Variant>(copy));
}

}  // namespace qelvaro::platform
