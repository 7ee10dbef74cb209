// Variant and DispatchPtr over the C++ library (Linux).

#include <sys/mman.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/automation/automation.h"
#include "platform/automation/internal/automation_std.h"

namespace qelvaro::platform {

namespace regexp_internal {

// Only the whole 2 MiB pages inside the array are advised: the start is rounded up to the next 2
// MiB boundary and the end is rounded down. For example, begin 0x1F0000 with 0x500000 bytes gives
// first 0x200000 and last 0x600000, so 4 MiB are advised. An array that holds no whole aligned
// page leaves last <= first, and nothing is asked.
void AdviseLargeArray(void* p, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  // Transparent huge pages where the system lets a program ask for them; an
  // error (a kernel without them) leaves the array as it is.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace regexp_internal

namespace {

// Make constructs a VariantValue in place in the Variant's own storage, so these asserts stop the
// build if a new alternative makes the value larger or more strictly aligned than this.
static_assert(sizeof(VariantValue) <= sizeof(std::u16string) + 8, "a value fits a Variant");
static_assert(alignof(VariantValue) <= 8, "a value fits a Variant");

using Access = AutomationAccess;

// Copies each byte into one code unit, which is right only for ASCII input; the callers pass
// digits, signs and exponents from to_string and to_chars.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A decimal number as the late-bound layer accepts it: optional spaces,
// optional sign, digits with an optional fraction and exponent.
std::optional<double> ParseNumber(std::u16string_view text) {
  // A single unit above 0x7F rejects the whole text. Spaces and tabs are trimmed from both ends,
  // and text that is empty or all blank gives nullopt. For example, u" +1.5e2 " trims to "+1.5e2",
  // drops the '+' (which from_chars does not accept) and parses to 150.
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  std::size_t begin = ascii.find_first_not_of(" \t");
  std::size_t end = ascii.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  std::string_view body(ascii.data() + begin, end - begin + 1);
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars must use up the whole body, so trailing characters such as "12ab" are rejected; an
  // out-of-range number also fails here.
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", so these are refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Placement new does not destroy any previous value, so Make is only for storage that holds no
// live value yet, as in the constructors.
template <class T>
void Make(Variant& v, T&& value) {
  ::new (Access::Storage(v)) VariantValue(std::forward<T>(value));
}

}  // namespace

// ---- DispatchPtr ---------------------------------------------------------------

DispatchPtr DispatchPtr::Share() const {
  Dispatch* object = Access::Object(*this);
  if (object == nullptr) return nullptr;
  // The new DispatchPtr adopts a reference of its own, so both pointers must be released
  // separately.
  object->AddRef();
  return Access::Adopt(object);
}

// The pointer is emptied before Release, so anything that Release reaches sees this DispatchPtr
// already empty rather than pointing at a released object.
void DispatchPtr::reset() noexcept {
  if (Dispatch* object = Access::Object(*this)) {
    object_ = nullptr;
    object->Release();
  }
}

// ---- Variant -------------------------------------------------------------------

Variant::Variant() noexcept { Make(*this, std::monostate()); }
Variant::Variant(bool value) { Make(*this, value); }
Variant::Variant(std::int32_t value) { Make(*this, value); }
Variant::Variant(double value) { Make(*this, value); }
Variant::Variant(std::u16string value) { Make(*this, std::move(value)); }
Variant::Variant(std::u16string_view value) { Make(*this, std::u16string(value)); }
Variant::Variant(ByteArray bytes) {
  Make(*this, SharedByteArray(std::make_shared<const ByteArray>(std::move(bytes))));
}
Variant::Variant(std::span<const std::uint8_t> bytes)
    : Variant(ByteArray(bytes.begin(), bytes.end())) {}
// A null object is stored as empty, so Type() reports VT_EMPTY and never VT_DISPATCH with a null
// pointer.
Variant::Variant(DispatchPtr object) {
  if (object) {
    Make(*this, std::move(object));
  } else {
    Make(*this, std::monostate());
  }
}

// The destructor is called explicitly because the value was built with placement new.
Variant::~Variant() { Access::Value(*this).~VariantValue(); }

// The source is set to empty rather than left in a moved-from state, so its Type() afterwards is
// VT_EMPTY.
Variant::Variant(Variant&& other) noexcept {
  Make(*this, std::move(Access::Value(other)));
  Access::Value(other) = std::monostate();
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // The value is taken into a local first, so the source is empty before the old value of *this
    // is destroyed by the assignment.
    VariantValue taken = std::move(Access::Value(other));
    Access::Value(other) = std::monostate();
    Access::Value(*this) = std::move(taken);
  }
  return *this;
}

Variant Variant::Copy() const {
  Variant copy;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // An object is shared with an added reference rather than copied plainly; every other
        // alternative is copied by assignment.
        if constexpr (std::is_same_v<T, DispatchPtr>) {
          Access::Value(copy) = value.Share();
        } else {
          Access::Value(copy) = value;
        }
      },
      Access::Value(*this));
  return copy;
}

VARTYPE Variant::Type() const {
  // The cases follow the order of the VariantValue alternatives used by the constructors:
  // monostate, bool, int32, double, string, bytes and object. Reordering the alternatives means
  // this switch must change too.
  switch (Access::Value(*this).index()) {
    case 1: return VT_BOOL;
    case 2: return VT_I4;
    case 3: return VT_R8;
    case 4: return VT_BSTR;
    case 5: return VT_ARRAY | VT_UI1;
    case 6: return VT_DISPATCH;
    default: return VT_EMPTY;
  }
}

// The view stays valid only while this Variant keeps the same string.
std::optional<std::u16string_view> Variant::StringView() const {
  const std::u16string* s = std::get_if<std::u16string>(&Access::Value(*this));
  if (s == nullptr) return std::nullopt;
  return std::u16string_view(*s);
}

std::optional<std::span<const std::uint8_t>> Variant::BytesView() const {
  const SharedByteArray* bytes = std::get_if<SharedByteArray>(&Access::Value(*this));
  if (bytes == nullptr) return std::nullopt;
  return std::span<const std::uint8_t>((*bytes)->data(), (*bytes)->size());
}

DispatchPtr Variant::Object() const {
  // Returns a new reference, or null for any value that is not an object.
  const DispatchPtr* p = std::get_if<DispatchPtr>(&Access::Value(*this));
  return p ? p->Share() : nullptr;
}

bool operator==(const Variant& a, const Variant& b) {
  const VariantValue& x = Access::Value(a);
  const VariantValue& y = Access::Value(b);
  // Values of different kinds are never equal, even when they would convert to the same number:
  // int 1 and double 1.0 compare unequal. Since the kinds match, b.BytesView() below is known to
  // be present, and the bytes are compared by their content.
  if (x.index() != y.index()) return false;
  if (auto bytes = a.BytesView()) {
    auto other = *b.BytesView();
    return std::equal(bytes->begin(), bytes->end(), other.begin(), other.end());
  }
  return x == y;
}

std::optional<std::u16string> Variant::ToString() const {
  const VariantValue& v = Access::Value(*this);
  if (IsEmpty()) return std::u16string();
  // True is written as "-1", as in the late-bound layer.
  if (const bool* b = std::get_if<bool>(&v)) return Widen(*b ? "-1" : "0");
  if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) return Widen(std::to_string(*i));
  if (const double* d = std::get_if<double>(&v)) {
    char buf[64];
    // to_chars writes the shortest text that reads back to the same double: 0.1 gives "0.1" and
    // 150.0 gives "150".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    if (ec != std::errc()) return std::nullopt;
    return Widen(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
  }
  if (const std::u16string* s = std::get_if<std::u16string>(&v)) return *s;
  if (auto bytes = BytesView()) {
    // The bytes are read as little-endian UTF-16 pairs, and an odd last byte is dropped: {0x41,
    // 0x00, 0x42} gives u"A". Objects reach the final nullopt.
    std::u16string units(bytes->size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    return units;
  }
  return std::nullopt;
}

std::optional<double> Variant::ToDouble() const {
  const VariantValue& v = Access::Value(*this);
  // Empty counts as 0 and true as -1; strings go through ParseNumber; bytes and objects give
  // nullopt.
  if (IsEmpty()) return 0.0;
  if (const bool* b = std::get_if<bool>(&v)) return *b ? -1.0 : 0.0;
  if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) return static_cast<double>(*i);
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const std::u16string* s = std::get_if<std::u16string>(&v)) return ParseNumber(*s);
  return std::nullopt;
}

std::optional<bool> Variant::ToBool() const {
  const VariantValue& v = Access::Value(*this);
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  if (const std::u16string* s = std::get_if<std::u16string>(&v)) {
    if (SameMemberName(*s, u"True")) return true;
    if (SameMemberName(*s, u"False")) return false;
  }
  // Empty gives false, "2.5" gives true, and "abc" or a stored NaN gives nullopt.
  std::optional<double> number = ToDouble();
  if (!number || std::isnan(*number)) return std::nullopt;
  return *number != 0.0;
}

// ---- calls by name ---------------------------------------------------------------

HRESULT Invoke(const DispatchPtr& object, std::u16string_view member, CallKind kind,
               std::span<Variant> args, Variant* result) {
  // When the caller passes no result, the call still gets somewhere to write. The result is
  // emptied before the call and again after a failure, so a caller never sees a partial value; a
  // null object returns E_POINTER with the result left empty.
  Variant scratch;
  Variant* out = result ? result : &scratch;
  *out = Variant();
  Dispatch* target = Access::Object(object);
  if (target == nullptr) return E_POINTER;
  HRESULT hr = target->Invoke(member, kind, args, out);
  if (FAILED(hr)) *out = Variant();
  return hr;
}

}  // namespace qelvaro::platform
