// The platform's automation interface as the regex object uses it: the
// `Variant` value, object references called late-bound by member name, the
// apartment count, creation by ProgID and the "VBScript.RegExp" component.
//
// Owns: Variant (empty, Boolean, 32-bit integer, double, string, byte array,
// object reference) and the conversions a late-bound caller needs (to string,
// to bytes, to number, to Boolean), DispatchPtr (one counted reference to an
// object), the calls by name, CoInitialize / CoUninitialize, CreateObject with
// process-local registrations over the machine's, and the quick read of a
// group of a match collection. Does not own: how a component matches (on
// Windows the registered component itself; on Linux regexp_pcre2.h), the
// system's code-page texts.
//
// Two implementations stand behind this header, picked by the build:
//   - Windows: the real thing. Variant holds a VARIANT (BSTR strings,
//     SAFEARRAY byte arrays, IDispatch references), DispatchPtr an IDispatch
//     pointer; calls go through IDispatch::GetIDsOfNames and Invoke;
//     conversions are oleaut32's VariantChangeType; objects come from
//     CLSIDFromProgID and CoCreateInstance (automation_oleaut32.cpp).
//   - Linux: the same shape over the C++ library, with one built-in
//     component, "VBScript.RegExp" over PCRE2 (variant_std.cpp,
//     com_builtin.cpp, dispatch_pcre2.cpp).
//
// Handles are movable and never copied by accident: a second reference to an
// object is taken with DispatchPtr::Share, a second value with Variant::Copy.
// Calls never throw. A call that cannot be made (no object, no member of that
// name, a wrong argument, the member failed) returns a failure HRESULT and
// leaves the result empty. Member names are compared without regard to ASCII
// case, as automation does.
//
// Example:
//   DispatchPtr re = CreateObject(u"VBScript.RegExp");
//   PutProperty(re, u"Pattern", Variant(u"a(b)"));
//   Variant matches = CallMethod(re, u"Execute", Variant(u"xab"));
//   Variant count = GetProperty(matches.Object(), u"Count");   // VT_I4 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The platform's own headers define some of these names as macros; the
// declarations below are kept clear of them, and the macros (with the same
// values) are restored afterwards.
#pragma push_macro("S_OK")
#pragma push_macro("S_FALSE")
#pragma push_macro("E_FAIL")
#pragma push_macro("E_POINTER")
#pragma push_macro("E_INVALIDARG")
#pragma push_macro("E_OUTOFMEMORY")
#pragma push_macro("DISP_E_MEMBERNOTFOUND")
#pragma push_macro("DISP_E_TYPEMISMATCH")
#pragma push_macro("DISP_E_UNKNOWNNAME")
#pragma push_macro("DISP_E_BADINDEX")
#pragma push_macro("DISP_E_BADPARAMCOUNT")
#pragma push_macro("DISP_E_EXCEPTION")
#pragma push_macro("CO_E_CLASSSTRING")
#pragma push_macro("SUCCEEDED")
#pragma push_macro("FAILED")
#pragma push_macro("VARIANT_TRUE")
#pragma push_macro("VARIANT_FALSE")
#undef S_OK
#undef S_FALSE
#undef E_FAIL
#undef E_POINTER
#undef E_INVALIDARG
#undef E_OUTOFMEMORY
#undef DISP_E_MEMBERNOTFOUND
#undef DISP_E_TYPEMISMATCH
#undef DISP_E_UNKNOWNNAME
#undef DISP_E_BADINDEX
#undef DISP_E_BADPARAMCOUNT
#undef DISP_E_EXCEPTION
#undef CO_E_CLASSSTRING
#undef SUCCEEDED
#undef FAILED
#undef VARIANT_TRUE
#undef VARIANT_FALSE

namespace qelvaro::platform {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
// The script run-time's "Syntax error in regular expression".
inline constexpr HRESULT VBSE_REGEXP_SYNTAX = static_cast<HRESULT>(0x800A1399u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

namespace regexp_internal {

// Arrays from this size on (a search page's subject) are worth large pages.
inline constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;

// Asks the system to back the whole 2 MiB pages inside the new array
// [p, p + bytes) with large pages, so that reading all of it misses the
// address translation less often. A hint: where the system has no such
// pages for ordinary memory (Windows without the lock-memory privilege) it
// does nothing, and it never fails.
//   AdviseLargeArray(p, 16 << 20);  // p's pages large where the system allows
void AdviseLargeArray(void* p, std::size_t bytes) noexcept;

}  // namespace regexp_internal

// Storage of a byte array being built. Like std::vector<std::uint8_t>, except
// that growing it leaves the new bytes uninitialised: a conversion that fills
// a page-sized array at once pays no pass of zeroes first; and a large array
// is advised onto large pages.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    if (n >= regexp_internal::kLargeArrayBytes / sizeof(T)) {
      regexp_internal::AdviseLargeArray(p, n * sizeof(T));
    }
    return p;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ByteArray = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The implementations' way into the two handles below.
struct AutomationAccess;

// One counted reference to a late-bound object, or none. Releasing the
// handle releases the reference.
class DispatchPtr {
 public:
  constexpr DispatchPtr() noexcept = default;
  constexpr DispatchPtr(std::nullptr_t) noexcept {}
  ~DispatchPtr() { reset(); }
  DispatchPtr(DispatchPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  DispatchPtr& operator=(DispatchPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  DispatchPtr(const DispatchPtr&) = delete;
  DispatchPtr& operator=(const DispatchPtr&) = delete;

  // A second reference to the same object (none for none).
  DispatchPtr Share() const;
  void reset() noexcept;
  explicit operator bool() const { return object_ != nullptr; }

  // The same object.
  friend bool operator==(const DispatchPtr& a, const DispatchPtr& b) {
    return a.object_ == b.object_;
  }
  friend bool operator==(const DispatchPtr& a, std::nullptr_t) { return a.object_ == nullptr; }

 private:
  friend struct AutomationAccess;
  void* object_ = nullptr;
};

// One automation value. The empty Variant is the failure value of every call.
class Variant {
 public:
  Variant() noexcept;  // VT_EMPTY
  // Each constructor is explicit: a string literal must not turn into a Boolean.
  explicit Variant(bool value);
  explicit Variant(std::int32_t value);
  explicit Variant(double value);
  explicit Variant(std::u16string value);
  explicit Variant(std::u16string_view value);
  explicit Variant(const char16_t* value) : Variant(std::u16string_view(value)) {}
  // VT_ARRAY | VT_UI1: a one-dimensional byte array, 0-based.
  explicit Variant(ByteArray bytes);
  explicit Variant(std::span<const std::uint8_t> bytes);
  explicit Variant(const std::vector<std::uint8_t>& bytes)
      : Variant(std::span<const std::uint8_t>(bytes)) {}
  // VT_DISPATCH, taking over the reference; a null reference makes an empty
  // Variant.
  explicit Variant(DispatchPtr object);

  ~Variant();
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  // A second value equal to this one (an object: one more reference).
  Variant Copy() const;

  // VT_EMPTY, VT_BOOL, VT_I4, VT_R8, VT_BSTR, VT_ARRAY | VT_UI1 or
  // VT_DISPATCH (on Windows also any other kind a component returns).
  VARTYPE Type() const;
  bool IsEmpty() const { return Type() == VT_EMPTY; }

  // The string or the bytes where the Variant keeps them, valid while it
  // lives unchanged; nullopt unless it holds exactly that kind.
  std::optional<std::u16string_view> StringView() const;
  std::optional<std::span<const std::uint8_t>> BytesView() const;
  // A new reference to the object; null unless VT_DISPATCH.
  DispatchPtr Object() const;

  // Conversions as the late-bound layer makes them; nullopt when the kind
  // does not convert. On Windows these are the platform's own conversions;
  // the Linux layer gives:
  //   ToString: empty -> ""; Boolean -> "-1" / "0"; integer -> decimal;
  //     double -> the shortest decimal that reads back ("0.5", "1e+20");
  //     byte array -> its bytes read as UTF-16LE units (an odd last byte is
  //     dropped); object -> nullopt.
  //   ToBytes: string -> its UTF-16LE units; byte array -> itself; other
  //     kinds -> the UTF-16LE units of ToString.
  //   ToDouble: empty -> 0; Boolean -> -1 / 0; integer, double; a string
  //     holding a decimal number; else nullopt.
  //   ToBool: empty -> false; numbers -> non-zero; "True"/"False" (any case)
  //     or a numeric string; else nullopt.
  std::optional<std::u16string> ToString() const;
  std::optional<std::vector<std::uint8_t>> ToBytes() const;
  std::optional<double> ToDouble() const;
  std::optional<bool> ToBool() const;

  // Same kind and value; byte arrays compare by their bytes, objects by
  // reference.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  friend struct AutomationAccess;
  // Room for either implementation's value: a VARIANT on Windows, a tagged
  // union of the C++ library's types on Linux.
  alignas(8) unsigned char storage_[sizeof(std::u16string) + 8];
};

// The ways a member can be called.
enum class CallKind { kPropertyGet, kPropertyPut, kMethod };

// Calls `member` of object by name. args are the positional arguments, first
// to last; a method receives them by reference and may write back into them.
// A property put passes the new value as the single argument. On failure
// *result (when given) is empty. E_POINTER for a null object; when the member
// raised an error, the error's own code (VBSE_REGEXP_SYNTAX for a rejected
// pattern).
HRESULT Invoke(const DispatchPtr& object, std::u16string_view member, CallKind kind,
               std::span<Variant> args, Variant* result);
// The same, reporting only through the result: the empty Variant / false on
// failure.
Variant GetProperty(const DispatchPtr& object, std::u16string_view member,
                    std::span<Variant> args = {});
Variant GetProperty(const DispatchPtr& object, std::u16string_view member, Variant arg);
bool PutProperty(const DispatchPtr& object, std::u16string_view member, Variant value);
Variant CallMethod(const DispatchPtr& object, std::u16string_view member,
                   std::span<Variant> args = {});
Variant CallMethod(const DispatchPtr& object, std::u16string_view member, Variant arg);

// ASCII case-insensitive member-name comparison.
bool SameMemberName(std::u16string_view a, std::u16string_view b);

// Group `group` of match `match` (both 0-based) of a match collection that
// Execute returned: what Item(match), its SubMatches and their Item(group)
// give, as a string ("" for an index out of range, a group that took no part,
// a value that does not convert). The view is valid while both holder and the
// collection live. Made for a caller that reads many matches in order: where
// the platform allows it, the collection is read without the calls by name.
std::u16string_view SubMatchString(const DispatchPtr& matches, std::int64_t match,
                                   std::int64_t group, Variant& holder);

// S_OK when this call initialised the thread's apartment, S_FALSE when it
// already was; a failure when the platform refuses. reserved is passed on
// (the platform requires null).
HRESULT CoInitialize(void* reserved);
// Undoes one CoInitialize of this thread.
void CoUninitialize();
// How many CoInitialize calls made through this layer on this thread are not
// yet undone (never below zero).
int CoInitializeCount();

// A new object for a ProgID (ASCII case-insensitive): a process-local
// registration of that name when there is one, else the machine's (on Linux
// the built-in "VBScript.RegExp"); null for an unknown or hidden ProgID or a
// factory that made nothing.
DispatchPtr CreateObject(std::u16string_view progId);

using ObjectFactory = std::function<DispatchPtr()>;
// Adds or replaces a process-local registration. An empty name or an empty
// factory is refused.
bool RegisterProgId(std::u16string_view progId, ObjectFactory factory);
// Hides a ProgID from CreateObject: drops its process-local registration and
// hides the machine's; false when neither was there to hide. Tests use this
// to stand for a machine on which a component is missing.
bool UnregisterProgId(std::u16string_view progId);
// Drops every process-local registration and hiding of progId: the machine's
// registration (if any) is used again.
void RestoreProgId(std::u16string_view progId);

// While a component collects many matches (Execute, Replace), the hook is
// called on the executing thread every few dozen matches, so that a window
// can repaint during a long search (the hook keeps its own pace). It must not
// use the component that is searching. nullptr removes it. The built-in
// component calls it; a registered one that runs the whole search inside
// itself (Windows) never does.
//
// Example:
//   SetExecuteHook(RepaintNowAndThen);
void SetExecuteHook(void (*hook)());

}  // namespace qelvaro::platform

#pragma pop_macro("S_OK")
#pragma pop_macro("S_FALSE")
#pragma pop_macro("E_FAIL")
#pragma pop_macro("E_POINTER")
#pragma pop_macro("E_INVALIDARG")
#pragma pop_macro("E_OUTOFMEMORY")
#pragma pop_macro("DISP_E_MEMBERNOTFOUND")
#pragma pop_macro("DISP_E_TYPEMISMATCH")
#pragma pop_macro("DISP_E_UNKNOWNNAME")
#pragma pop_macro("DISP_E_BADINDEX")
#pragma pop_macro("DISP_E_BADPARAMCOUNT")
#pragma pop_macro("DISP_E_EXCEPTION")
#pragma pop_macro("CO_E_CLASSSTRING")
#pragma pop_macro("SUCCEEDED")
#pragma pop_macro("FAILED")
#pragma pop_macro("VARIANT_TRUE")
#pragma pop_macro("VARIANT_FALSE")
