// The common body of the picture fuzz targets: the input, with its first six
// bytes adjusted so that it is recognised as the target's format, goes through
// DecodePicture, and whatever comes out is checked and drawn.
#pragma once

#include "platform/gui/picture/picture.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qelvaro::fuzz {

// `makeFormat` rewrites the first six bytes (the input has at least six).
template <typename MakeFormat>
int RunPictureInput(const std::uint8_t* data, std::size_t size, platform::PictureFormat format,
                    MakeFormat makeFormat) {
  using namespace platform;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 6) {
    makeFormat(bytes);
    if (SniffPicture(bytes) != format) std::abort();
  }
  const Picture picture = DecodePicture(bytes);
  if (picture.empty()) return 0;

  const int width = picture.width();
  const int height = picture.height();
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<std::int64_t>(width) * height > kMaxPicturePixels ||
      picture.frames.size() > static_cast<std::size_t>(kMaxAnimationFrames)) {
    std::abort();
  }
  for (const PictureFrame& frame : picture.frames) {
    const Image& image = frame.image;
    if (image.isNull() || image.width != width || image.height != height) std::abort();
    if (!image.hasAlpha) {
      for (std::uint32_t px : image.pixels) {
        if ((px >> 24) != 0xFF) std::abort();
      }
    }
  }
  const PicturePlayback at = PictureFrameAt(picture, std::chrono::milliseconds(12345));
  const Image shown = RenderPictureFrame(picture, at.frame, 64, 48, 0xF0F0F0);
  if (shown.isNull() || shown.width != 64 || shown.height != 48) std::abort();
  for (std::uint32_t px : shown.pixels) {
    if ((px >> 24) != 0xFF) std::abort();
  }
  return 0;
}

}  // namespace qelvaro::fuzz
