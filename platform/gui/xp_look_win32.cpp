// The XP look over Win32.
#include <windows.h>

#include "platform/gui/runtime.h"
#include "platform/gui/win32_internal.h"

namespace qelvaro::gui {

namespace {
int g_scheme = 0;
}  // namespace

namespace internal {
void StartXpLook() {}
}  // namespace internal

void SetXpLook(int scheme) { g_scheme = scheme >= 1 && scheme <= 3 ? scheme : 0; }

int XpLookScheme() { return g_scheme; }

}  // namespace qelvaro::gui
