/*
 * Gives tests one way to set and unset environment variables: _putenv_s on Windows, setenv with
 * overwrite and unsetenv elsewhere.
 */
#include "testing/environment.h"

#include <cstdlib>

namespace qelvaro::testing {

#ifdef _WIN32
void SetEnvironment(const char* name, const char* value) { _putenv_s(name, value); }
void UnsetEnvironment(const char* name) { _putenv_s(name, ""); }  // "" removes it
#else
void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }
void UnsetEnvironment(const char* name) { unsetenv(name); }
#endif

}  // namespace qelvaro::testing
