// A knob for tests only: other bounds for the program's requests, so that a
// test of a trickling server waits a second, not a minute. The program never
// calls it.
//
// Owns: nothing but the bounds in force (web/request_bounds.h).
//
// Example:
//   SetRequestBoundsForTesting({std::chrono::milliseconds(1500), 1024,
//                               std::chrono::milliseconds(1000), 32 << 20});
//   ...
//   ResetRequestBoundsForTesting();
#pragma once

#include "web/request_bounds.h"

namespace qelvaro {

void SetRequestBoundsForTesting(const web_internal::RequestBounds& bounds);
// Back to kRequestBounds.
void ResetRequestBoundsForTesting();

}  // namespace qelvaro
