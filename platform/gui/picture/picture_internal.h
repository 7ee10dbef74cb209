// Internals of the picture decoding, shared by its source files and its test:
// the per-format decoders and the header checks that run before any decoder
// allocates. Not for use outside platform/gui/picture.
#pragma once

#include "platform/gui/picture/picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qelvaro::platform::picture_internal {

using Bytes = std::span<const std::uint8_t>;

// A picture's size in pixels.
struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// True when a width * height picture is within kMaxPictureSide and
// kMaxPicturePixels (and both are at least 1).
bool WithinPictureLimits(std::int64_t width, std::int64_t height);

// What the BMP header declares, once it has passed the checks.
struct BmpLayout {
  PictureSize size;
  int bitsPerPixel = 0;    // 1, 4, 8, 16, 24 or 32
  bool alphaMask = false;  // bit fields with an alpha mask
  bool runLength = false;  // RLE8 or RLE4
};
// Checks a BMP file header and info header; nullopt refuses the data.
std::optional<BmpLayout> CheckBmpHeader(Bytes bytes);

// The canvas a GIF is drawn on (the logical screen, or the first frame's
// extent where the screen says 0); nullopt refuses the data.
std::optional<PictureSize> CheckGifHeader(Bytes bytes);

// How far a GIF's whole images go: `wholeLength` is the length of the data
// up to the end of the last image whose data are all there (0 when there is
// none), counting at most `maxFrames` images whose rectangles hold at most
// `maxPixels` pixels together; `overLimits` when an image past those limits
// follows. For a decoder that refuses data cut inside an image, or that reads
// every image before it hands out the first: it is handed the whole images
// within the limits.
struct GifFrames {
  std::size_t wholeLength = 0;
  bool overLimits = false;
};
GifFrames GifWholeFrames(Bytes bytes, std::int64_t maxFrames = INT64_MAX,
                         std::int64_t maxPixels = INT64_MAX);

// A run-length encoded BMP (8 or 4 bits) accepted by CheckBmpHeader, as an
// uncompressed 8-bit BMP of the same size and palette: pixels the data never
// reach (an early end, skips, the end-of-line and end-of-bitmap codes) get
// palette index 0, runs past the end of a row are cut there. Empty for any
// other BMP.
std::vector<std::uint8_t> ExpandRunLengthBmp(Bytes bytes);

// Checks the icon or cursor directory and its first image (the directory
// inside the file, the image's bytes inside the file, a BMP header of an
// acceptable size, bit depth and palette; images stored as PNG are refused);
// nullopt refuses the data.
std::optional<PictureSize> CheckIconHeader(Bytes bytes);

// The decoders; each gives the empty Picture on any failure. JPEG and PCX are
// the same on every platform; BMP, GIF, icon and cursor stand on the
// platform's own decoding (decoders_qt.cpp, decoders_wic.cpp) and run only
// after their header check has accepted the data.
Picture DecodeJpeg(Bytes bytes);
Picture DecodePcx(Bytes bytes);
Picture DecodeBmp(Bytes bytes);
Picture DecodeGif(Bytes bytes);
Picture DecodeIcon(Bytes bytes, PictureFormat format);  // kIcon or kCursor

// The frame delay an animation plays: GIF delays of 10 ms or less become
// 100 ms.
std::chrono::milliseconds PlayableDelay(int delayMs);

// An opaque width x height image, every pixel `argb` (unset: black); the null
// Image when the size is not within the limits.
Image OpaqueImage(int width, int height, std::uint32_t argb = 0xFF000000u);

// 0xFFRRGGBB from its channels.
constexpr std::uint32_t OpaqueRgb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r & 0xFF) << 16) |
         (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(b & 0xFF);
}

// The picture of one still frame; the empty Picture for a null image or one
// past the limits.
Picture StillPicture(Image image);

}  // namespace qelvaro::platform::picture_internal
