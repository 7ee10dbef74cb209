// The decoder the picture box uses.
#include "platform/gui/picture_source.h"

#include <QImage>

#include <atomic>
#include <cstring>

#include "platform/gui/picture/picture.h"

namespace qelvaro::gui {

namespace {

// The library's plain image as Qt's: ARGB32 (straight alpha) with
// transparency, else RGB32; both have the library's pixel layout.
QImage ToQImage(const platform::Image& image) {
  if (image.isNull()) return QImage();
  QImage out(image.width, image.height,
             image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // QImage yields a null image when it cannot allocate the pixels, so the result is null rather
  // than being written into.
  if (out.isNull()) return QImage();
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    // Each source row is width pixels of 4 bytes, packed, so row y starts at element y * width.
    // For example, width 3 copies 12 bytes from element 3y into each scan line.
    std::memcpy(out.scanLine(y), image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                rowBytes);
  }
  return out;
}

PictureFrames DefaultSource(std::span<const std::uint8_t> bytes) {
  const platform::Picture picture = platform::DecodePicture(bytes);
  PictureFrames out;
  out.loopCount = picture.loopCount;
  out.frames.reserve(picture.frames.size());
  for (const platform::PictureFrame& frame : picture.frames) {
    // The frame's delay goes in as a plain count of milliseconds.
    out.frames.push_back({ToQImage(frame.image), static_cast<int>(frame.delay.count())});
  }
  return out;
}

// Null stands for DefaultSource.
std::atomic<PictureSource> g_source{nullptr};

}  // namespace

// Gives back the source installed before, which is null when the default was in use, so a caller
// can restore it.
PictureSource SetPictureSource(PictureSource source) { return g_source.exchange(source); }

PictureFrames DecodePictureFrames(std::span<const std::uint8_t> bytes) {
  // Empty input gives no frames without calling any source.
  if (bytes.empty()) return {};
  // Loaded once, so the source checked is the one called.
  PictureSource source = g_source.load();
  return (source != nullptr ? source : DefaultSource)(bytes);
}

}  // namespace qelvaro::gui
