// Internal, Linux: the automation shape over the C++ library. What a Variant
// keeps, the reference-counted objects behind DispatchPtr, and the built-in
// "VBScript.RegExp" component.
//
// Owns: the value representation (a tagged union), Dispatch (the base of every
// late-bound object of this layer, counting its own references) and the way
// from the public handles to them. Does not own: the public interface
// (automation.h), matching (regexp_pcre2.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/automation/automation.h"

namespace qelvaro::platform {

class MatchCollection;

// A late-bound object. Implementations look `member` up by name on every call
// (ASCII case-insensitive). args are the positional arguments; a method may
// write back into them. A property put passes the new value as the single
// argument. On failure *result stays empty. Made with MakeObject.
class Dispatch {
 public:
  Dispatch() = default;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch() = default;
  virtual HRESULT Invoke(std::u16string_view member, CallKind kind, std::span<Variant> args,
                         Variant* result) = 0;
  // The typed collection behind a match collection of the built-in
  // component; null for every other object.
  virtual const MatchCollection* TypedMatches() const { return nullptr; }

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<long> refs_{1};
};

using SharedByteArray = std::shared_ptr<const ByteArray>;
// What a Variant holds. A byte array cannot be changed once made, so copies
// of a Variant share it.
using VariantValue = std::variant<std::monostate, bool, std::int32_t, double, std::u16string,
                                  SharedByteArray, DispatchPtr>;

struct AutomationAccess {
  static VariantValue& Value(Variant& v) { return *std::launder(reinterpret_cast<VariantValue*>(v.storage_)); }
  static const VariantValue& Value(const Variant& v) {
    return *std::launder(reinterpret_cast<const VariantValue*>(v.storage_));
  }
  static void* Storage(Variant& v) { return v.storage_; }
  static Dispatch* Object(const DispatchPtr& p) { return static_cast<Dispatch*>(p.object_); }
  // Takes over the one reference the object was made with.
  static DispatchPtr Adopt(Dispatch* object) {
    DispatchPtr p;
    p.object_ = object;
    return p;
  }
};

template <class T, class... Args>
DispatchPtr MakeObject(Args&&... args) {
  return AutomationAccess::Adopt(new T(std::forward<Args>(args)...));
}

// The byte array of a Variant itself, to keep it alive without copying it;
// null unless VT_ARRAY | VT_UI1.
inline SharedByteArray SharedBytes(const Variant& v) {
  const SharedByteArray* bytes = std::get_if<SharedByteArray>(&AutomationAccess::Value(v));
  return bytes != nullptr ? *bytes : nullptr;
}

// A new object of the built-in regular-expression component, as
// CreateObject("VBScript.RegExp") makes it unless that ProgID is hidden or
// registered locally. Members: IgnoreCase, Multiline, Global, Pattern (get
// and put), Execute(subject) giving a match collection (Count, Item(index))
// of matches (Value, FirstIndex, Length, SubMatches with Count and
// Item(index)), and Replace(subject, replacement). A subject may be a string
// or a byte array of UTF-16LE units; indexes are numbers, rounded to the
// nearest integer with ties to even. There is no Singleline member.
DispatchPtr NewRegExpObject();

// The typed collection behind a match collection object of the built-in
// component; null for any other object.
const MatchCollection* TypedMatchCollection(const DispatchPtr& object);

}  // namespace qelvaro::platform
