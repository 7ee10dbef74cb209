// BMP, GIF, icon and cursor files through Qt's image readers (the Linux
// build), each with its format forced and only after our own header check has
// accepted the data; Qt's images become the library's plain ones here.
#include "platform/gui/picture/picture_internal.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace qelvaro::platform::picture_internal {

namespace {

void DiscardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Qt's readers write their complaints about damaged data (libpng's among
// them) through Qt's message handler; while one of ours runs they go nowhere,
// and the handler that was installed before is put back afterwards.
class QuietQtMessages {
 public:
  QuietQtMessages() : previous_(qInstallMessageHandler(DiscardMessage)) {}
  ~QuietQtMessages() { qInstallMessageHandler(previous_); }
  QuietQtMessages(const QuietQtMessages&) = delete;
  QuietQtMessages& operator=(const QuietQtMessages&) = delete;

 private:
  QtMessageHandler previous_;
};

// A reader over the caller's bytes, without copying them, with Qt's messages
// silenced for its whole life.
class BytesReader {
 public:
  BytesReader(Bytes bytes, const char* format)
      : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()))),
        buffer_(&data_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat(format);
    reader_.setDecideFormatFromContent(false);
    reader_.setAutoTransform(false);
  }
  BytesReader(const BytesReader&) = delete;
  BytesReader& operator=(const BytesReader&) = delete;

  QImageReader& reader() { return reader_; }

 private:
  QuietQtMessages quiet_;  // first in, last out
  QByteArray data_;
  QBuffer buffer_;
  QImageReader reader_;
};

// How FromQImage reads the alpha of a picture without an alpha channel.
enum class OpaqueAlpha {
  kForce,  // every pixel opaque, whatever the fourth byte holds
  kKeep,   // alpha 0 is transparent: Qt's GIF reader writes transparent
           // pixels (0x00FFFFFF) into an RGB32 canvas when a later frame
           // clears to transparent and the first frame had no transparency
};

// A decoded image as the library's plain one: straight alpha where Qt's image
// has an alpha channel, else opaque (see OpaqueAlpha). The null Image for a
// null image or one past the limits.
Image FromQImage(const QImage& decoded, OpaqueAlpha opaque = OpaqueAlpha::kForce) {
  if (decoded.isNull() || !WithinPictureLimits(decoded.width(), decoded.height())) return Image{};
  bool alpha = decoded.hasAlphaChannel();
  const QImage image =
      decoded.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return Image{};
  Image out;
  out.width = image.width();
  out.height = image.height();
  out.hasAlpha = alpha;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(
        out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width),
        image.constScanLine(y), static_cast<std::size_t>(out.width) * 4);
  }
  if (!alpha) {
    if (opaque == OpaqueAlpha::kKeep) {
      for (std::uint32_t& px : out.pixels) {
        if ((px >> 24) == 0) {
          alpha = true;
        } else {
          px |= 0xFF000000u;
        }
      }
      out.hasAlpha = alpha;
    } else {
      for (std::uint32_t& px : out.pixels) px |= 0xFF000000u;
    }
  }
  return out;
}

QImage::Format BmpFormat(const BmpLayout& layout) {
  if (layout.bitsPerPixel == 1) return QImage::Format_Mono;
  if (layout.bitsPerPixel <= 8) return QImage::Format_Indexed8;
  return layout.alphaMask ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

}  // namespace

Picture DecodeBmp(Bytes bytes) {
  const std::optional<BmpLayout> layout = CheckBmpHeader(bytes);
  if (!layout) return Picture{};
  // Qt's reader decodes into a picture of the size and format it wants when it
  // is handed one; a zeroed one leaves nothing of the allocator's where
  // run-length data skip pixels or end early.
  QImage image(layout->size.width, layout->size.height, BmpFormat(*layout));
  if (image.isNull()) return Picture{};
  image.fill(0);
  BytesReader source(bytes, "bmp");
  if (!source.reader().read(&image)) return Picture{};
  return StillPicture(FromQImage(image));
}

Picture DecodeGif(Bytes bytes) {
  const std::optional<PictureSize> canvas = CheckGifHeader(bytes);
  if (!canvas) return Picture{};
  const std::int64_t framePixels = static_cast<std::int64_t>(canvas->width) * canvas->height;
  const std::int64_t maxFrames =
      std::min<std::int64_t>(kMaxAnimationFrames, kMaxAnimationPixels / framePixels);

  BytesReader source(bytes, "gif");
  QImageReader& reader = source.reader();
  Picture picture;
  picture.loopCount = std::max(reader.loopCount(), -1);
  while (static_cast<std::int64_t>(picture.frames.size()) < maxFrames) {
    QImage frame;
    if (!reader.read(&frame) || frame.width() != canvas->width ||
        frame.height() != canvas->height) {
      break;
    }
    Image image = FromQImage(frame, OpaqueAlpha::kKeep);
    if (image.isNull()) break;
    picture.frames.push_back(
        PictureFrame{std::move(image), PlayableDelay(reader.nextImageDelay())});
  }
  if (picture.frames.size() <= 1) {
    picture.loopCount = 0;
    if (!picture.frames.empty()) picture.frames.front().delay = std::chrono::milliseconds(0);
  }
  return picture;
}

Picture DecodeIcon(Bytes bytes, PictureFormat format) {
  if (!CheckIconHeader(bytes)) return Picture{};
  BytesReader source(bytes, format == PictureFormat::kCursor ? "cur" : "ico");
  QImage image;
  if (!source.reader().read(&image)) return Picture{};
  return StillPicture(FromQImage(image));
}

}  // namespace qelvaro::platform::picture_internal
