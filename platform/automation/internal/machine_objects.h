// Internal: the machine's own registrations, as each implementation reaches
// them (Linux: the built-in component; Windows: the registry through ole32).
//
// Owns: the two questions CreateObject asks below its process-local
// registrations, and the read of a group by name that both implementations
// fall back on. Does not own: those registrations (automation.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/automation/automation.h"

namespace qelvaro::platform::regexp_internal {

// A new object of the machine's registration of progId; null when there is
// none or it cannot be made.
DispatchPtr CreateMachineObject(std::u16string_view progId);
// Whether the machine has a registration of progId.
bool MachineKnowsProgId(std::u16string_view progId);

// SubMatchString through Item, SubMatches and Item by name.
std::u16string_view SubMatchStringByName(const DispatchPtr& matches, std::int64_t match,
                                         std::int64_t group, Variant& holder);

}  // namespace qelvaro::platform::regexp_internal
