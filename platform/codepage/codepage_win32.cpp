// MultiByteToWideChar and WideCharToMultiByte over the platform's own calls
// (kernel32): every argument is passed through unchanged, so the code pages,
// the replacement of malformed input and unmappable characters, CP_ACP (the
// system's ANSI code page) and the failures are the platform's.

#include "platform/codepage/codepage.h"

// After our header: <windows.h> defines CP_ACP and friends as macros.
#include <windows.h>

namespace qelvaro::platform {

static_assert(sizeof(WCHAR) == sizeof(::WCHAR), "UTF-16 code units on both sides");

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, WCHAR* dst,
                        int dstLen) {
  return ::MultiByteToWideChar(codePage, flags, src, srcLen, reinterpret_cast<::WCHAR*>(dst),
                               dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar) {
  return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<const ::WCHAR*>(src), srcLen,
                               dst, dstLen, defaultChar, usedDefaultChar);
}

}  // namespace qelvaro::platform
