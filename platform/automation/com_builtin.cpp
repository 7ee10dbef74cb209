// The apartment count and the machine's registrations on Linux: there is no
// apartment to enter, so the count only mirrors the calls, and the one
// registered component is the built-in "VBScript.RegExp".

#include "platform/automation/automation.h"
#include "platform/automation/internal/automation_std.h"
#include "platform/automation/internal/machine_objects.h"

namespace qelvaro::platform {
namespace {

thread_local int apartmentCount = 0;

constexpr std::u16string_view kRegExpProgId = u"VBScript.RegExp";

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return apartmentCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (apartmentCount > 0) --apartmentCount;
}

int CoInitializeCount() { return apartmentCount; }

namespace regexp_internal {

DispatchPtr CreateMachineObject(std::u16string_view progId) {
  return SameMemberName(progId, kRegExpProgId) ? NewRegExpObject() : nullptr;
}

bool MachineKnowsProgId(std::u16string_view progId) {
  return SameMemberName(progId, kRegExpProgId);
}

}  // namespace regexp_internal
}  // namespace qelvaro::platform
