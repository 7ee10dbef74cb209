// Run-length encoded BMP data expanded into an uncompressed 8-bit BMP, for a
// platform decoder that leaves the pixels the data never reach undefined.
//
// The data are pairs: a count and a palette index (8 bits), or a count and two
// indexes used in turn (4 bits). A count of 0 starts an escape: 0 ends the
// row, 1 ends the picture, 2 moves right and up by the next two bytes, any
// other n is n literal indexes, padded to a 16-bit boundary. Rows are stored
// bottom-up.
#include <algorithm>

#include "platform/gui/picture/picture_internal.h"

namespace qelvaro::platform::picture_internal {

namespace {

std::uint32_t U16(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
std::uint32_t U32(Bytes b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

}  // namespace

std::vector<std::uint8_t> ExpandRunLengthBmp(Bytes b) {
  const std::optional<BmpLayout> layout = CheckBmpHeader(b);
  if (!layout) return {};
  // CheckBmpHeader has seen an info header with a compression field and a
  // palette within the data.
  const std::uint32_t infoSize = U32(b, 14);
  if (infoSize < kInfoHeader) return {};
  const std::uint32_t compression = U32(b, 30);
  const bool rle8 = compression == kRle8;
  if (!rle8 && compression != kRle4) return {};
  const int bits = rle8 ? 8 : 4;
  const std::uint32_t coloursUsed = U32(b, 46);
  const std::uint32_t colours = coloursUsed != 0 ? coloursUsed : (1u << bits);
  const std::size_t paletteAt = kFileHeader + infoSize;

  const int width = layout->size.width;
  const int height = layout->size.height;
  std::vector<std::uint8_t> indexes(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  auto set = [&](int x, int y, std::uint8_t index) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      indexes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] = index;
    }
  };

  // x, y: the next pixel, y counted from the bottom row.
  int x = 0, y = 0;
  std::size_t pos = std::max<std::size_t>(U32(b, 10), paletteAt + 4u * colours);
  while (pos + 1 < b.size() && y < height) {
    const std::uint8_t count = b[pos], value = b[pos + 1];
    pos += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < width; ++i, ++x) {
        set(x, y, rle8 ? value : static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F));
      }
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 1 >= b.size()) break;
      x += b[pos];
      y += b[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = rle8 ? value : (value + 1u) / 2u;
      for (int i = 0; i < value && pos + static_cast<std::size_t>(rle8 ? i : i / 2) < b.size();
           ++i, ++x) {
        const std::uint8_t byte = b[pos + static_cast<std::size_t>(rle8 ? i : i / 2)];
        if (x < width) {
          set(x, y, rle8 ? byte : static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
        }
      }
      pos += bytes + (bytes & 1);
    }
  }

  // The uncompressed picture: file header, info header, palette, rows.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  const std::size_t dataAt = kFileHeader + kInfoHeader + 4u * colours;
  std::vector<std::uint8_t> out(dataAt + rowBytes * static_cast<std::size_t>(height), 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, static_cast<std::uint32_t>(dataAt));
  Put32(out, 14, kInfoHeader);
  Put32(out, 18, static_cast<std::uint32_t>(width));
  Put32(out, 22, static_cast<std::uint32_t>(height));
  Put16(out, 26, 1);
  Put16(out, 28, 8);
  Put32(out, 46, colours);
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(paletteAt), 4u * colours,
              out.begin() + static_cast<std::ptrdiff_t>(kFileHeader + kInfoHeader));
  for (int row = 0; row < height; ++row) {
    std::copy_n(indexes.begin() + static_cast<std::ptrdiff_t>(row) * width, width,
                out.begin() +
                    static_cast<std::ptrdiff_t>(dataAt + rowBytes * static_cast<std::size_t>(row)));
  }
  return out;
}

}  // namespace qelvaro::platform::picture_internal
