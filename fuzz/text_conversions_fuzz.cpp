// Differential: DecodePage, Utf8ToAnsi and Utf16ToAnsi over units against the
// code-page layer's own conversions of the whole input at once (percent-
// decoding, the zero bytes dropped, UTF-8 with its ending zero byte to units,
// units to ANSI).
// DecodePage runs twice: in one piece, and in two parts at once with
// splitting forced on inputs of every size. And the layer's size query of
// the input as code page 936 against the units its conversion writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "platform/codepage/codepage.h"
#include "text/encodings.h"
#include "text/two_parts.h"

namespace {

using namespace qelvaro;

// The units of UTF-8 text followed by the zero byte that ends it (the zero's
// own unit included), as one call converts them.
std::u16string Units(std::string_view text) {
  if (text.empty()) return {};
  const std::string utf8 = std::string(text) + '\0';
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
  const std::string want = Ansi(Units(decoded));
  if (DecodePage(page).view() != want) std::abort();
  {
    const text_internal::ScopedSplitFrom splitEveryInput(2);
    if (DecodePage(page).view() != want) std::abort();
  }
  if (Utf8ToAnsi(Bytes(page.view())).view() != Ansi(Units(page.view()))) std::abort();

  if (size > 0 && size < 0x10000000) {
    const int length = static_cast<int>(size);
    const char* bytes = reinterpret_cast<const char*>(data);
    std::u16string wide(size, u'\0');
    const int written =
        platform::MultiByteToWideChar(platform::CP_GBK, 0, bytes, length, wide.data(), length);
    if (platform::MultiByteToWideChar(platform::CP_GBK, 0, bytes, length, nullptr, 0) != written) {
      std::abort();
    }
  }

  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  if (Utf16ToAnsi(std::u16string_view(units)).view() != Ansi(units)) std::abort();
  return 0;
}
