// Differential: DecodePage, Utf8ToAnsi and Utf16ToAnsi over units against the
// code-page layer's own conversions of the whole input at once (percent-
// decoding, the zero bytes dropped, UTF-8 to units, units to ANSI).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "text/encodings.h"

namespace {

using namespace qelvaro;

std::u16string Units(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int len = static_cast<int>(utf8.size());
  const int n = platform::MultiByteToWideChar(platform::CP_UTF8, 0, utf8.data(), len, nullptr, 0);
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  if (n > 0) platform::MultiByteToWideChar(platform::CP_UTF8, 0, utf8.data(), len, units.data(), n);
  return units;
}

std::string Ansi(std::u16string_view units) {
  units = units.substr(0, units.find(u'\0'));
  if (units.empty()) return {};
  const int len = static_cast<int>(units.size());
  const int n = platform::WideCharToMultiByte(platform::CP_ACP, 0, units.data(), len, nullptr, 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  if (n > 0) platform::WideCharToMultiByte(platform::CP_ACP, 0, units.data(), len, out.data(), n);
  return out.substr(0, out.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const Text page(in);

  std::string decoded = platform::PercentDecode(page.view());
  std::erase(decoded, '\0');
  if (DecodePage(page).view() != Ansi(Units(decoded))) std::abort();
  if (Utf8ToAnsi(Bytes(page.view())).view() != Ansi(Units(page.view()))) std::abort();

  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  if (Utf16ToAnsi(std::u16string_view(units)).view() != Ansi(units)) std::abort();
  return 0;
}
