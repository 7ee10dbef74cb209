// The text conversion at the Win32 boundary: code page 936 to UTF-16 and back.
#include "platform/codepage/codepage.h"

#include <climits>
#include <string>

namespace {
// Named before <windows.h>, whose macros share the code pages' names.
constexpr qelvaro::platform::UINT kGbk = qelvaro::platform::CP_GBK;
}  // namespace

#include "platform/gui/win32_internal.h"

namespace qelvaro::gui::internal {

std::wstring ToWide(const Text& text) {
  if (text.empty()) return {};
  // A 936 text never needs more UTF-16 units than it has bytes.
  std::wstring out(text.size(), L'\0');
  const int units = platform::MultiByteToWideChar(kGbk, 0, text.data(),
                                                  static_cast<int>(text.size()),
                                                  reinterpret_cast<platform::WCHAR*>(out.data()),
                                                  static_cast<int>(out.size()));
  out.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
  return out;
}

Text FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX / 2) return Text();
  const auto* units = reinterpret_cast<const platform::WCHAR*>(text.data());
  const int n = static_cast<int>(text.size());
  std::string out(static_cast<std::size_t>(n) * 2, '\0');
  const int bytes = platform::WideCharToMultiByte(kGbk, 0, units, n, out.data(),
                                                  static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
  return Text(std::move(out));
}

}  // namespace qelvaro::gui::internal
