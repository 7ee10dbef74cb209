// Format recognition, the decoder dispatch, playback timing and drawing.
#include "platform/gui/picture/picture.h"

#include "platform/gui/picture/picture_internal.h"

#include <algorithm>
#include <utility>

namespace qelvaro::platform {

namespace picture_internal {

// The sides are checked before the area, so by the time `width * height` is computed both are at
// most kMaxPictureSide and the product cannot overflow int64.
bool WithinPictureLimits(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// Delays of 10 ms or less play as 100 ms, so 0 and 10 give 100 ms while 20 stays 20 ms.
std::chrono::milliseconds PlayableDelay(int delayMs) {
  return std::chrono::milliseconds(delayMs <= 10 ? 100 : delayMs);
}

Image OpaqueImage(int width, int height, std::uint32_t argb) {
  // The size is checked before `assign` allocates, so an oversized request returns the null Image
  // and allocates no pixels.
  if (!WithinPictureLimits(width, height)) return Image{};
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), argb);
  return image;
}

Picture StillPicture(Image image) {
  // A still picture is one frame with a delay of 0.
  if (image.isNull() || !WithinPictureLimits(image.width, image.height)) return Picture{};
  Picture picture;
  picture.frames.push_back(PictureFrame{std::move(image), std::chrono::milliseconds(0)});
  return picture;
}

}  // namespace picture_internal

namespace {

// The two bytes are read little-endian; callers pass a six-byte span and offsets of at most 4, so
// `at + 1` stays in range.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

PictureFormat SniffPicture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return PictureFormat::kNone;
  const auto b = bytes.first(6);
  if (b[0] == 0xFF && b[1] == 0xD8) return PictureFormat::kJpeg;
  if (b[0] == 'B' && b[1] == 'M') return PictureFormat::kBmp;
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') &&
      b[5] == 'a') {
    return PictureFormat::kGif;
  }
  // Icon and cursor need reserved word 0, type 1 or 2, and a nonzero count; bytes 00 00 01 00 00
  // 01 give count 256, which is an icon.
  if (Word(b, 0) == 0 && Word(b, 4) != 0) {
    if (Word(b, 2) == 1) return PictureFormat::kIcon;
    if (Word(b, 2) == 2) return PictureFormat::kCursor;
  }
  // b[1] is the version, b[2] the encoding and b[3] the bits per pixel.
  if (b[0] == 0x0A && b[2] == 1 && ((b[1] <= 5 && b[3] == 8) || (b[1] == 3 && b[3] == 1))) {
    return PictureFormat::kPcx;
  }
  return PictureFormat::kNone;
}

Picture DecodePicture(std::span<const std::uint8_t> bytes) {
  using namespace picture_internal;
  switch (SniffPicture(bytes)) {
    case PictureFormat::kJpeg:
      return DecodeJpeg(bytes);
    case PictureFormat::kBmp:
      return DecodeBmp(bytes);
    case PictureFormat::kGif:
      return DecodeGif(bytes);
    case PictureFormat::kIcon:
      return DecodeIcon(bytes, PictureFormat::kIcon);
    case PictureFormat::kCursor:
      return DecodeIcon(bytes, PictureFormat::kCursor);
    case PictureFormat::kPcx:
      return DecodePcx(bytes);
    case PictureFormat::kNone:
      break;
  }
  return Picture{};
}

PicturePlayback PictureFrameAt(const Picture& picture, std::chrono::milliseconds elapsed) {
  using std::chrono::milliseconds;
  // With fewer than two frames the picture never changes.
  if (picture.frames.size() < 2) return {0, std::nullopt};

  std::int64_t cycle = 0;
  // Negative delays count as 0 in the cycle length.
  for (const PictureFrame& f : picture.frames) cycle += std::max<std::int64_t>(f.delay.count(), 0);
  const std::size_t last = picture.frames.size() - 1;
  // If every delay is 0 there is nothing to time, so the last frame stays.
  if (cycle == 0) return {last, std::nullopt};

  const std::int64_t t = std::max<std::int64_t>(elapsed.count(), 0);
  // With loopCount -1 this check is skipped and the animation cycles for ever; with delays 100,
  // 200, 300 and loopCount 1, the cycle is 600 ms, so t >= 1200 stays on the last frame.
  if (picture.loopCount >= 0) {
    const std::int64_t runs = 1 + static_cast<std::int64_t>(picture.loopCount);
    if (t >= cycle * runs) return {last, std::nullopt};
  }
  // Continuing that example, t = 1150 gives pos 550; subtracting 100 and 200 leaves 250, which is
  // less than 300, so the result is frame 2 with 50 ms until the next.
  std::int64_t pos = t % cycle;
  for (std::size_t i = 0; i < picture.frames.size(); ++i) {
    const std::int64_t d = std::max<std::int64_t>(picture.frames[i].delay.count(), 0);
    if (pos < d) return {i, milliseconds(d - pos)};
    pos -= d;
  }
  return {last, std::nullopt};  // not reached: pos < cycle
}

namespace {

// `over` with straight alpha composed over the opaque `under`.
std::uint32_t ComposeOver(std::uint32_t over, std::uint32_t under) {
  // Each colour channel is blended with rounding; for example s = 255, a = 128 and d = 0 give
  // (32640 + 127) / 255 = 128. The result is always opaque.
  const std::uint32_t a = over >> 24;
  if (a == 0xFF) return over;
  if (a == 0) return under;
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::uint32_t s = (over >> shift) & 0xFF;
    const std::uint32_t d = (under >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

Image RenderPictureFrame(const Picture& picture, std::size_t frame, int boxWidth, int boxHeight,
                         std::uint32_t backgroundRgb) {
  if (boxWidth <= 0 || boxHeight <= 0) return Image{};
  // The top byte of `backgroundRgb` is replaced, so 0x12345678 draws as 0xFF345678.
  const std::uint32_t background = 0xFF000000u | (backgroundRgb & 0xFFFFFFu);
  Image out;
  out.width = boxWidth;
  out.height = boxHeight;
  out.pixels.assign(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(boxHeight),
                    background);
  // A frame index past the end, or a null frame, leaves the background alone.
  if (frame >= picture.frames.size() || picture.frames[frame].image.isNull()) return out;

  const Image& image = picture.frames[frame].image;
  // The frame is drawn from the top-left corner and cut off at the box edges.
  const int width = std::min(image.width, boxWidth);
  const int height = std::min(image.height, boxHeight);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * boxWidth;
    for (int x = 0; x < width; ++x) {
      // Images without alpha have their top byte forced to 0xFF; images with alpha are composed
      // over the background already in `dst`.
      dst[x] = image.hasAlpha ? ComposeOver(src[x], dst[x]) : (0xFF000000u | src[x]);
    }
  }
  return out;
}

}  // namespace qelvaro::platform
