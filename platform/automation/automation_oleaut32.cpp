// The automation interface on Windows: Variant holds a VARIANT, DispatchPtr an
// IDispatch reference; calls by name are IDispatch::GetIDsOfNames and Invoke,
// conversions oleaut32's VariantChangeTypeEx; CoInitialize, CreateObject's
// machine registrations and object creation are ole32's.

// The public header goes first: it declares its names before the platform's
// headers turn some of them into macros (with the same values).
#include "platform/automation/automation.h"
#include "platform/automation/internal/machine_objects.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qelvaro::platform {

namespace regexp_internal {

// Large pages for ordinary memory need the lock-memory privilege, which a
// desktop program does not have: the array stays on ordinary pages.
void AdviseLargeArray(void*, std::size_t) noexcept {}

}  // namespace regexp_internal

struct AutomationAccess {
  static VARIANT* Raw(Variant& v) { return reinterpret_cast<VARIANT*>(v.storage_); }
  static const VARIANT* Raw(const Variant& v) {
    return reinterpret_cast<const VARIANT*>(v.storage_);
  }
  static IDispatch* Object(const DispatchPtr& p) { return static_cast<IDispatch*>(p.object_); }
  // Takes over one reference.
  static DispatchPtr Adopt(IDispatch* object) {
    DispatchPtr p;
    p.object_ = object;
    return p;
  }
  // Gives up the reference without releasing it.
  static IDispatch* Detach(DispatchPtr& p) {
    return static_cast<IDispatch*>(std::exchange(p.object_, nullptr));
  }
};

namespace {

using Access = AutomationAccess;

static_assert(sizeof(VARIANT) <= sizeof(std::u16string) + 8, "a VARIANT fits a Variant");
static_assert(alignof(VARIANT) <= 8, "a VARIANT fits a Variant");
static_assert(sizeof(OLECHAR) == sizeof(char16_t), "strings are UTF-16 units");

// The locale of every call and conversion: the user's, as a late-bound
// caller of the platform passes it.
constexpr LCID kLocale = LOCALE_USER_DEFAULT;

const OLECHAR* Ole(const char16_t* s) { return reinterpret_cast<const OLECHAR*>(s); }

// A conversion into a temporary VARIANT of kind vt; false when the kind does
// not convert.
bool ChangeType(const VARIANT& from, VARTYPE vt, VARIANT& to) {
  VariantInit(&to);
  return SUCCEEDED(VariantChangeTypeEx(&to, const_cast<VARIANT*>(&from), kLocale, 0, vt));
}

// A member's error, from the exception information Invoke filled in.
HRESULT ExceptionCode(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(info.scode)) return info.scode;
  if (info.wCode != 0) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode);
  return DISP_E_EXCEPTION;
}

}  // namespace

// ---- DispatchPtr ---------------------------------------------------------------

DispatchPtr DispatchPtr::Share() const {
  IDispatch* object = Access::Object(*this);
  if (object == nullptr) return nullptr;
  object->AddRef();
  return Access::Adopt(object);
}

void DispatchPtr::reset() noexcept {
  if (IDispatch* object = Access::Object(*this)) {
    object_ = nullptr;
    object->Release();
  }
}

// ---- Variant -------------------------------------------------------------------

Variant::Variant() noexcept { VariantInit(Access::Raw(*this)); }

Variant::Variant(bool value) : Variant() {
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(std::int32_t value) : Variant() {
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_I4;
  v->lVal = value;
}

Variant::Variant(double value) : Variant() {
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_R8;
  v->dblVal = value;
}

Variant::Variant(std::u16string value) : Variant(std::u16string_view(value)) {}

// A string that cannot be allocated leaves the Variant empty.
Variant::Variant(std::u16string_view value) : Variant() {
  if (value.size() > 0x7FFFFFFE) return;
  BSTR s = SysAllocStringLen(Ole(value.data()), static_cast<UINT>(value.size()));
  if (s == nullptr) return;
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_BSTR;
  v->bstrVal = s;
}

Variant::Variant(ByteArray bytes)
    : Variant(std::span<const std::uint8_t>(bytes.data(), bytes.size())) {}

// An array that cannot be allocated leaves the Variant empty.
Variant::Variant(std::span<const std::uint8_t> bytes) : Variant() {
  if (bytes.size() > 0xFFFFFFFFu) return;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return;
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = array;
}

Variant::Variant(DispatchPtr object) : Variant() {
  if (!object) return;
  VARIANT* v = Access::Raw(*this);
  v->vt = VT_DISPATCH;
  v->pdispVal = Access::Detach(object);  // the Variant holds the reference now
}

Variant::~Variant() { VariantClear(Access::Raw(*this)); }

Variant::Variant(Variant&& other) noexcept {
  std::memcpy(storage_, other.storage_, sizeof(VARIANT));
  VariantInit(Access::Raw(other));
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    VariantClear(Access::Raw(*this));
    std::memcpy(storage_, other.storage_, sizeof(VARIANT));
    VariantInit(Access::Raw(other));
  }
  return *this;
}

Variant Variant::Copy() const {
  Variant copy;
  VariantCopy(Access::Raw(copy), const_cast<VARIANT*>(Access::Raw(*this)));
  return copy;
}

VARTYPE Variant::Type() const { return Access::Raw(*this)->vt; }

std::optional<std::u16string_view> Variant::StringView() const {
  const VARIANT* v = Access::Raw(*this);
  if (v->vt != VT_BSTR) return std::nullopt;
  if (v->bstrVal == nullptr) return std::u16string_view();
  return std::u16string_view(reinterpret_cast<const char16_t*>(v->bstrVal),
                             SysStringLen(v->bstrVal));
}

std::optional<std::span<const std::uint8_t>> Variant::BytesView() const {
  const VARIANT* v = Access::Raw(*this);
  if (v->vt != (VT_ARRAY | VT_UI1) || v->parray == nullptr) return std::nullopt;
  const SAFEARRAY* array = v->parray;
  if (array->cDims != 1) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(array->pvData),
                                       array->rgsabound[0].cElements);
}

DispatchPtr Variant::Object() const {
  const VARIANT* v = Access::Raw(*this);
  if (v->vt != VT_DISPATCH || v->pdispVal == nullptr) return nullptr;
  v->pdispVal->AddRef();
  return Access::Adopt(v->pdispVal);
}

bool operator==(const Variant& a, const Variant& b) {
  const VARIANT* x = Access::Raw(a);
  const VARIANT* y = Access::Raw(b);
  if (x->vt != y->vt) return false;
  switch (x->vt) {
    case VT_EMPTY: return true;
    case VT_BOOL: return x->boolVal == y->boolVal;
    case VT_I4: return x->lVal == y->lVal;
    case VT_R8: return x->dblVal == y->dblVal;
    case VT_BSTR: return a.StringView() == b.StringView();
    case VT_DISPATCH: return x->pdispVal == y->pdispVal;
    case VT_ARRAY | VT_UI1: {
      auto p = a.BytesView();
      auto q = b.BytesView();
      if (!p || !q) return !p && !q;
      return std::equal(p->begin(), p->end(), q->begin(), q->end());
    }
    default: return false;
  }
}

std::optional<std::u16string> Variant::ToString() const {
  const VARIANT* v = Access::Raw(*this);
  if (auto s = StringView()) return std::u16string(*s);
  if (v->vt == VT_EMPTY) return std::u16string();
  // An object would be asked for its default member; the layer does not.
  if (v->vt == VT_DISPATCH) return std::nullopt;
  VARIANT converted;
  if (!ChangeType(*v, VT_BSTR, converted)) return std::nullopt;
  std::u16string text(reinterpret_cast<const char16_t*>(converted.bstrVal),
                      SysStringLen(converted.bstrVal));
  VariantClear(&converted);
  return text;
}

std::optional<double> Variant::ToDouble() const {
  const VARIANT* v = Access::Raw(*this);
  if (v->vt == VT_DISPATCH) return std::nullopt;
  VARIANT converted;
  if (!ChangeType(*v, VT_R8, converted)) return std::nullopt;
  return converted.dblVal;
}

std::optional<bool> Variant::ToBool() const {
  const VARIANT* v = Access::Raw(*this);
  if (v->vt == VT_DISPATCH) return std::nullopt;
  VARIANT converted;
  if (!ChangeType(*v, VT_BOOL, converted)) return std::nullopt;
  return converted.boolVal != VARIANT_FALSE;
}

// ---- calls by name -----------------------------------------------------------------

HRESULT Invoke(const DispatchPtr& object, std::u16string_view member, CallKind kind,
               std::span<Variant> args, Variant* result) {
  Variant scratch;
  Variant* out = result ? result : &scratch;
  *out = Variant();
  IDispatch* target = Access::Object(object);
  if (target == nullptr) return E_POINTER;

  std::wstring name(member.begin(), member.end());
  LPOLESTR names[1] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, kLocale, &id);
  if (FAILED(hr)) return hr;

  // The platform takes the arguments last to first. A method gets each one
  // by reference to the caller's value; a property gets them by value (the
  // caller's VARIANTs, lent for the call).
  std::vector<VARIANT> passed(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    VARIANT& slot = passed[args.size() - 1 - i];
    if (kind == CallKind::kMethod) {
      VariantInit(&slot);
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = Access::Raw(args[i]);
    } else {
      std::memcpy(&slot, Access::Raw(args[i]), sizeof(VARIANT));
    }
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {passed.data(), nullptr, static_cast<UINT>(passed.size()), 0};
  WORD flags = DISPATCH_METHOD;
  if (kind == CallKind::kPropertyGet) flags = DISPATCH_PROPERTYGET;
  if (kind == CallKind::kPropertyPut) {
    flags = DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }

  EXCEPINFO info = {};
  UINT badArgument = 0;
  VARIANT value;
  VariantInit(&value);
  hr = target->Invoke(id, IID_NULL, kLocale, flags, &params,
                      kind == CallKind::kPropertyPut ? nullptr : &value, &info, &badArgument);
  if (hr == DISP_E_EXCEPTION) hr = ExceptionCode(info);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  if ((value.vt & VT_BYREF) != 0) {
    VariantCopyInd(Access::Raw(*out), &value);
    VariantClear(&value);
  } else {
    std::memcpy(Access::Raw(*out), &value, sizeof(VARIANT));
  }
  return hr;
}

std::u16string_view SubMatchString(const DispatchPtr& matches, std::int64_t match,
                                   std::int64_t group, Variant& holder) {
  return regexp_internal::SubMatchStringByName(matches, match, group, holder);
}

// ---- the apartment and the machine's registrations -------------------------------

namespace {
thread_local int apartmentCount = 0;

// The CLSID registered for progId; false when there is none.
bool ClassOf(std::u16string_view progId, CLSID& clsid) {
  if (progId.empty()) return false;
  std::wstring name(progId.begin(), progId.end());
  return SUCCEEDED(CLSIDFromProgID(name.c_str(), &clsid));
}
}  // namespace

HRESULT CoInitialize(void* reserved) {
  const HRESULT hr = ::CoInitialize(reserved);
  if (SUCCEEDED(hr)) ++apartmentCount;
  return hr;
}

void CoUninitialize() {
  if (apartmentCount == 0) return;
  --apartmentCount;
  ::CoUninitialize();
}

int CoInitializeCount() { return apartmentCount; }

namespace regexp_internal {

DispatchPtr CreateMachineObject(std::u16string_view progId) {
  CLSID clsid;
  if (!ClassOf(progId, clsid)) return nullptr;
  IDispatch* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return nullptr;
  }
  return AutomationAccess::Adopt(object);
}

bool MachineKnowsProgId(std::u16string_view progId) {
  CLSID clsid;
  return ClassOf(progId, clsid);
}

}  // namespace regexp_internal

// The registered component runs the whole search inside itself: there is no
// point at which the hook could run.
void SetExecuteHook(void (*)()) {}

}  // namespace qelvaro::platform
