// What both implementations share: the byte-array conversion, the
// reporting-by-result calls, member names, and CreateObject's process-local registrations over the machine's.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/automation/automation.h"
#include "platform/automation/internal/machine_objects.h"

namespace qelvaro::platform {
namespace {

// A process-local entry: a factory, or none for a hidden ProgID.
struct Registration {
  std::u16string progId;
  ObjectFactory factory;
};

// The mutex guards entries. Entries hold at most one per name under case-insensitive comparison,
// since RegisterProgId replaces a found entry and UnregisterProgId adds one only when none is
// found.
struct Registry {
  std::mutex mutex;
  std::vector<Registration> entries;

  // A linear scan using ASCII case-insensitive comparison, so u"vbscript.regexp" finds an entry
  // stored as u"VBScript.RegExp". The caller must hold the mutex.
  std::vector<Registration>::iterator Find(std::u16string_view progId) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (SameMemberName(it->progId, progId)) return it;
    }
    return entries.end();
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// A byte array is copied as it stands. Any other kind becomes ToString's units, low byte first:
// u"Ab" (0x0041, 0x0062) gives {0x41, 0x00, 0x62, 0x00}. A kind ToString refuses gives nullopt.
std::optional<std::vector<std::uint8_t>> Variant::ToBytes() const {
  if (auto bytes = BytesView()) return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  std::optional<std::u16string> text = ToString();
  if (!text) return std::nullopt;
  std::vector<std::uint8_t> bytes(text->size() * 2);
  for (std::size_t i = 0; i < text->size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>((*text)[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((*text)[i] >> 8);
  }
  return bytes;
}

bool SameMemberName(std::u16string_view a, std::u16string_view b) { return EqualsNoCase(a, b); }

// Invoke's HRESULT is dropped here. Invoke empties the result on failure, so the empty Variant is
// the only sign of failure.
Variant GetProperty(const DispatchPtr& object, std::u16string_view member,
                    std::span<Variant> args) {
  Variant result;
  Invoke(object, member, CallKind::kPropertyGet, args, &result);
  return result;
}

// The argument lives only for this call, so anything the member writes back into it is lost.
Variant GetProperty(const DispatchPtr& object, std::u16string_view member, Variant arg) {
  return GetProperty(object, member, std::span<Variant>(&arg, 1));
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

Variant CallMethod(const DispatchPtr& object, std::u16string_view member, Variant arg) {
  return CallMethod(object, member, std::span<Variant>(&arg, 1));
}

namespace regexp_internal {

// A failed step yields an empty Variant whose Object() is null, so every later GetProperty fails
// too and holder ends up empty. The indexes go in as doubles.
std::u16string_view SubMatchStringByName(const DispatchPtr& matches, std::int64_t match,
                                         std::int64_t group, Variant& holder) {
  const DispatchPtr item =
      GetProperty(matches, u"Item", Variant(static_cast<double>(match))).Object();
  const DispatchPtr groups = GetProperty(item, u"SubMatches").Object();
  holder = GetProperty(groups, u"Item", Variant(static_cast<double>(group)));
  // Non-string values are replaced by their text, or by an empty string when they don't convert,
  // so holder owns the units the returned view points into.
  if (!holder.StringView()) holder = Variant(holder.ToString().value_or(std::u16string()));
  return holder.StringView().value_or(std::u16string_view());
}

}  // namespace regexp_internal

// The factory is copied out under the lock and called after it is released, so a factory may call
// CreateObject or RegisterProgId without deadlocking on the mutex. A hidden entry returns null
// without asking the machine.
DispatchPtr CreateObject(std::u16string_view progId) {
  if (progId.empty()) return nullptr;
  {
    Registry& registry = TheRegistry();
    ObjectFactory factory;
    {
      std::lock_guard lock(registry.mutex);
      auto it = registry.Find(progId);
      if (it != registry.entries.end()) {
        if (!it->factory) return nullptr;  // hidden
        factory = it->factory;
      }
    }
    if (factory) return factory();
  }
  return regexp_internal::CreateMachineObject(progId);
}

// Replacing keeps the spelling of the name first registered.
bool RegisterProgId(std::u16string_view progId, ObjectFactory factory) {
  if (progId.empty() || !factory) return false;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.Find(progId);
  if (it != registry.entries.end()) {
    it->factory = std::move(factory);
  } else {
    registry.entries.push_back({std::u16string(progId), std::move(factory)});
  }
  return true;
}

bool UnregisterProgId(std::u16string_view progId) {
  if (progId.empty()) return false;
  // Asked before the lock is taken. A name the machine knows keeps a hidden entry, while any other
  // name loses its entry entirely.
  const bool machine = regexp_internal::MachineKnowsProgId(progId);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.Find(progId);
  if (it != registry.entries.end()) {
    const bool wasVisible = static_cast<bool>(it->factory);
    if (machine) {
      it->factory = nullptr;
    } else {
      registry.entries.erase(it);
    }
    // An entry that was already hidden gives false.
    return wasVisible;
  }
  if (!machine) return false;
  registry.entries.push_back({std::u16string(progId), nullptr});
  return true;
}

// Removes a factory entry or a hiding entry alike. One erase suffices because each name has at
// most one entry.
void RestoreProgId(std::u16string_view progId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.Find(progId);
  if (it != registry.entries.end()) registry.entries.erase(it);
}

}  // namespace qelvaro::platform
