// Setting and removing variables of the process environment from tests, the
// same call on every platform. Test support only.
//
// Owns: nothing but the calls. Does not own: what a layer makes of the
// variables (the proxy setting, say).
//
// Example:
//   SetEnvironment("http_proxy", "http://127.0.0.1:1");
//   ...
//   UnsetEnvironment("http_proxy");
#pragma once

namespace qelvaro::testing {

void SetEnvironment(const char* name, const char* value);
void UnsetEnvironment(const char* name);

}  // namespace qelvaro::testing
