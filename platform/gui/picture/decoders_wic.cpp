// BMP, GIF, icon and cursor files through the Windows Imaging Component (the
// Windows build), each with its container format forced and only after our
// own header check has accepted the data. WIC hands out each GIF frame as it
// is stored (a rectangle of palette indexes); the frames are composed on the
// canvas here, with the positions, delays, disposal and loop count read
// through WIC's metadata query readers.
#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gui/picture/picture_internal.h"

namespace qelvaro::platform::picture_internal {

namespace {

using Microsoft::WRL::ComPtr;

// COM on this thread for as long as the object lives, as far as the thread
// did not have it already (a thread in the other apartment keeps its own).
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// A PROPVARIANT cleared when it goes.
class Property {
 public:
  Property() { PropVariantInit(&value_); }
  ~Property() { PropVariantClear(&value_); }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& value() const { return value_; }

 private:
  PROPVARIANT value_;
};

// The unsigned number at `path` of a metadata query reader, or `fallback`.
unsigned ReadNumber(IWICMetadataQueryReader* reader, const wchar_t* path, unsigned fallback) {
  if (reader == nullptr) return fallback;
  Property p;
  if (FAILED(reader->GetMetadataByName(path, p.get()))) return fallback;
  switch (p.value().vt) {
    case VT_UI1:
      return p.value().bVal;
    case VT_UI2:
      return p.value().uiVal;
    case VT_UI4:
      return p.value().ulVal;
    case VT_BOOL:
      return p.value().boolVal != VARIANT_FALSE ? 1u : 0u;
    default:
      return fallback;
  }
}

// The bytes at `path` of a metadata query reader (empty when absent).
std::vector<std::uint8_t> ReadBytes(IWICMetadataQueryReader* reader, const wchar_t* path) {
  std::vector<std::uint8_t> out;
  if (reader == nullptr) return out;
  Property p;
  if (FAILED(reader->GetMetadataByName(path, p.get()))) return out;
  if (p.value().vt == (VT_VECTOR | VT_UI1)) {
    const CAUB& v = p.value().caub;
    out.assign(v.pElems, v.pElems + v.cElems);
  }
  return out;
}

// A decoder over the caller's bytes (not copied), of the given container.
class WicDecoder {
 public:
  WicDecoder(Bytes bytes, const GUID& container) {
    if (bytes.empty() || bytes.size() > MAXDWORD) return;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory_.GetAddressOf())))) {
      return;
    }
    ComPtr<IWICStream> stream;
    if (FAILED(factory_->CreateStream(stream.GetAddressOf())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size())))) {
      return;
    }
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory_->CreateDecoder(container, nullptr, decoder.GetAddressOf())) ||
        FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) {
      return;
    }
    stream_ = std::move(stream);
    decoder_ = std::move(decoder);
  }
  WicDecoder(const WicDecoder&) = delete;
  WicDecoder& operator=(const WicDecoder&) = delete;

  IWICImagingFactory* factory() const { return factory_.Get(); }
  IWICBitmapDecoder* decoder() const { return decoder_.Get(); }

  UINT frameCount() const {
    UINT count = 0;
    if (decoder_ == nullptr || FAILED(decoder_->GetFrameCount(&count))) return 0;
    return count;
  }

  ComPtr<IWICBitmapFrameDecode> frame(UINT index) const {
    ComPtr<IWICBitmapFrameDecode> f;
    if (decoder_ != nullptr) decoder_->GetFrame(index, f.GetAddressOf());
    return f;
  }

 private:
  ComScope com_;  // first in, last out
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<IWICStream> stream_;
  ComPtr<IWICBitmapDecoder> decoder_;
};

// A frame's pixels as 0xAARRGGBB (straight alpha), at its own size, which
// must be `width` x `height`; the null Image on any failure.
Image ReadPixels(IWICImagingFactory* factory, IWICBitmapSource* source, int width, int height) {
  UINT w = 0, h = 0;
  if (source == nullptr || FAILED(source->GetSize(&w, &h)) || static_cast<int>(w) != width ||
      static_cast<int>(h) != height || !WithinPictureLimits(width, height)) {
    return Image{};
  }
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return Image{};
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height),
                                   reinterpret_cast<BYTE*>(image.pixels.data())))) {
    return Image{};
  }
  // 32-bit BGRA in memory is 0xAARRGGBB read as a little-endian word.
  image.hasAlpha = std::any_of(image.pixels.begin(), image.pixels.end(),
                               [](std::uint32_t px) { return (px >> 24) != 0xFF; });
  return image;
}

void MakeOpaque(Image& image) {
  for (std::uint32_t& px : image.pixels) px |= 0xFF000000u;
  image.hasAlpha = false;
}

// ---- GIF ------------------------------------------------------------------------------

// How a GIF frame leaves the canvas for the next one.
enum class Disposal { kKeep, kClear, kRestore };

Disposal DisposalOf(unsigned code) {
  switch (code) {
    case 2:
      return Disposal::kClear;
    case 3:
      return Disposal::kRestore;
    default:
      return Disposal::kKeep;  // 0: unspecified, 1: leave in place, others reserved
  }
}

// One stored GIF frame: its rectangle on the canvas, its timing and
// disposal, and its pixels (transparent ones with alpha 0).
struct GifPiece {
  int left = 0, top = 0;
  Image image;
  int delayMs = 0;
  Disposal disposal = Disposal::kKeep;
  bool transparent = false;  // the control block names a transparent index
};

bool ReadGifPiece(const WicDecoder& wic, UINT index, GifPiece& piece) {
  ComPtr<IWICBitmapFrameDecode> frame = wic.frame(index);
  if (frame == nullptr) return false;
  ComPtr<IWICMetadataQueryReader> meta;
  frame->GetMetadataQueryReader(meta.GetAddressOf());
  UINT w = 0, h = 0;
  if (FAILED(frame->GetSize(&w, &h)) || !WithinPictureLimits(w, h)) return false;
  piece.left = static_cast<int>(ReadNumber(meta.Get(), L"/imgdesc/Left", 0));
  piece.top = static_cast<int>(ReadNumber(meta.Get(), L"/imgdesc/Top", 0));
  piece.delayMs = static_cast<int>(ReadNumber(meta.Get(), L"/grctlext/Delay", 0)) * 10;
  piece.disposal = DisposalOf(ReadNumber(meta.Get(), L"/grctlext/Disposal", 0));
  const bool transparent = ReadNumber(meta.Get(), L"/grctlext/TransparencyFlag", 0) != 0;
  piece.transparent = transparent;
  const unsigned transparentIndex = ReadNumber(meta.Get(), L"/grctlext/TransparentColorIndex", 0);

  WICPixelFormatGUID format{};
  if (FAILED(frame->GetPixelFormat(&format))) return false;
  if (format != GUID_WICPixelFormat8bppIndexed) {
    // Not the palette indexes GIF stores: let WIC convert it.
    piece.image = ReadPixels(wic.factory(), frame.Get(), static_cast<int>(w), static_cast<int>(h));
    return !piece.image.isNull();
  }

  // Palette indexes: the frame's palette applied here, so that the
  // transparent index is the one the graphic control block names.
  ComPtr<IWICPalette> palette;
  std::array<WICColor, 256> colours{};
  UINT colourCount = 0;
  if (FAILED(wic.factory()->CreatePalette(palette.GetAddressOf())) ||
      FAILED(frame->CopyPalette(palette.Get())) ||
      FAILED(palette->GetColors(static_cast<UINT>(colours.size()), colours.data(), &colourCount))) {
    colourCount = 0;
  }
  std::array<std::uint32_t, 256> argb{};
  for (std::size_t i = 0; i < argb.size(); ++i) {
    // Indexes past the palette are black, as an empty palette is.
    argb[i] = i < colourCount ? (colours[i] | 0xFF000000u) : 0xFF000000u;
  }
  if (transparent && transparentIndex < argb.size()) argb[transparentIndex] = 0;

  std::vector<BYTE> indexes(static_cast<std::size_t>(w) * h);
  if (FAILED(frame->CopyPixels(nullptr, w, static_cast<UINT>(indexes.size()), indexes.data()))) {
    return false;
  }
  piece.image.width = static_cast<int>(w);
  piece.image.height = static_cast<int>(h);
  piece.image.hasAlpha = transparent;
  piece.image.pixels.resize(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) piece.image.pixels[i] = argb[indexes[i]];
  return true;
}

// Draws `piece` on `canvas`: its opaque pixels replace the canvas's, its
// transparent ones leave them; what falls outside the canvas is cut off.
void DrawPiece(const GifPiece& piece, Image& canvas) {
  const int x0 = std::max(piece.left, 0), y0 = std::max(piece.top, 0);
  const int x1 = std::min(piece.left + piece.image.width, canvas.width);
  const int y1 = std::min(piece.top + piece.image.height, canvas.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t px = piece.image.pixel(x - piece.left, y - piece.top);
      if ((px >> 24) != 0) canvas.pixels[static_cast<std::size_t>(y) * canvas.width + x] = px;
    }
  }
}

// Fills the piece's rectangle of the canvas with `argb`.
void ClearPiece(const GifPiece& piece, std::uint32_t argb, Image& canvas) {
  const int x0 = std::max(piece.left, 0), y0 = std::max(piece.top, 0);
  const int x1 = std::min(piece.left + piece.image.width, canvas.width);
  const int y1 = std::min(piece.top + piece.image.height, canvas.height);
  for (int y = y0; y < y1; ++y) {
    std::fill_n(canvas.pixels.begin() + static_cast<std::ptrdiff_t>(y) * canvas.width + x0,
                std::max(x1 - x0, 0), argb);
  }
}

// The logical screen's background colour, opaque; transparent without a
// global colour table (or with an index past it).
std::uint32_t GifBackground(const WicDecoder& wic) {
  ComPtr<IWICMetadataQueryReader> meta;
  if (FAILED(wic.decoder()->GetMetadataQueryReader(meta.GetAddressOf()))) return 0;
  if (ReadNumber(meta.Get(), L"/logscrdesc/GlobalColorTableFlag", 0) == 0) return 0;
  const unsigned index = ReadNumber(meta.Get(), L"/logscrdesc/BackgroundColorIndex", 0);
  ComPtr<IWICPalette> palette;
  std::array<WICColor, 256> colours{};
  UINT count = 0;
  if (FAILED(wic.factory()->CreatePalette(palette.GetAddressOf())) ||
      FAILED(wic.decoder()->CopyPalette(palette.Get())) ||
      FAILED(palette->GetColors(static_cast<UINT>(colours.size()), colours.data(), &count)) ||
      index >= count) {
    return 0;
  }
  return colours[index] | 0xFF000000u;
}

// The loop count of the NETSCAPE2.0 application extension: -1 for ever where
// it says 0, 0 without it.
int GifLoopCount(IWICBitmapDecoder* decoder) {
  ComPtr<IWICMetadataQueryReader> meta;
  if (FAILED(decoder->GetMetadataQueryReader(meta.GetAddressOf()))) return 0;
  const std::vector<std::uint8_t> app = ReadBytes(meta.Get(), L"/appext/Application");
  static constexpr char kNetscape[] = "NETSCAPE2.0";
  static constexpr char kAnimExts[] = "ANIMEXTS1.0";
  const auto is = [&app](const char* name) {
    return app.size() == 11 && std::memcmp(app.data(), name, 11) == 0;
  };
  if (!is(kNetscape) && !is(kAnimExts)) return 0;
  // The data's sub-blocks as stored: 3, 1, the count's two bytes, 0.
  const std::vector<std::uint8_t> data = ReadBytes(meta.Get(), L"/appext/Data");
  if (data.size() < 4 || data[0] < 3 || data[1] != 1) return 0;
  const int count = data[2] | (data[3] << 8);
  return count == 0 ? -1 : count;
}

}  // namespace

Picture DecodeBmp(Bytes bytes) {
  const std::optional<BmpLayout> layout = CheckBmpHeader(bytes);
  if (!layout) return Picture{};
  // WIC leaves the pixels run-length data never reach undefined (under Wine:
  // whatever the memory held); the expanded copy gives them index 0.
  std::vector<std::uint8_t> expanded;
  if (layout->runLength) {
    expanded = ExpandRunLengthBmp(bytes);
    if (expanded.empty()) return Picture{};
    bytes = expanded;
  }
  WicDecoder wic(bytes, GUID_ContainerFormatBmp);
  ComPtr<IWICBitmapFrameDecode> frame = wic.frame(0);
  if (frame == nullptr) return Picture{};
  Image image = ReadPixels(wic.factory(), frame.Get(), layout->size.width, layout->size.height);
  if (image.isNull()) return Picture{};
  // Only bit fields with an alpha mask carry transparency; elsewhere the
  // fourth byte is padding, whatever WIC makes of it.
  if (!layout->alphaMask) MakeOpaque(image);
  return StillPicture(std::move(image));
}

namespace {

// The frames of the GIF in `bytes` composed on a canvas of `canvasSize`, at
// most `maxFrames` of them, into `picture`; false when WIC does not read the
// data at all.
bool ComposeGif(Bytes bytes, PictureSize canvasSize, std::int64_t maxFrames, Picture& picture) {
  WicDecoder wic(bytes, GUID_ContainerFormatGif);
  if (wic.decoder() == nullptr) return false;
  const UINT count = wic.frameCount();

  picture.loopCount = GifLoopCount(wic.decoder());
  // The canvas and what clearing a frame leaves, as Linux's reader has them:
  // the canvas starts transparent when the first frame has transparency,
  // else in the background colour; a frame with transparency clears to
  // transparent, one without to the background colour.
  const std::uint32_t background = GifBackground(wic);
  Image canvas;
  canvas.width = canvasSize.width;
  canvas.height = canvasSize.height;
  for (UINT i = 0; i < count && static_cast<std::int64_t>(picture.frames.size()) < maxFrames; ++i) {
    GifPiece piece;
    if (!ReadGifPiece(wic, i, piece)) break;
    if (i == 0) {
      canvas.pixels.assign(static_cast<std::size_t>(canvasSize.width) * canvasSize.height,
                           piece.transparent ? 0u : background);
    }
    const Image before = piece.disposal == Disposal::kRestore ? canvas : Image{};
    DrawPiece(piece, canvas);
    Image shown = canvas;
    shown.hasAlpha = std::any_of(shown.pixels.begin(), shown.pixels.end(),
                                 [](std::uint32_t px) { return (px >> 24) != 0xFF; });
    picture.frames.push_back(PictureFrame{std::move(shown), PlayableDelay(piece.delayMs)});
    if (piece.disposal == Disposal::kClear) {
      ClearPiece(piece, piece.transparent ? 0u : background, canvas);
    }
    if (piece.disposal == Disposal::kRestore) canvas = before;
  }
  return true;
}

}  // namespace

Picture DecodeGif(Bytes bytes) {
  const std::optional<PictureSize> canvasSize = CheckGifHeader(bytes);
  if (!canvasSize) return Picture{};
  const std::int64_t framePixels =
      static_cast<std::int64_t>(canvasSize->width) * canvasSize->height;
  const std::int64_t maxFrames =
      std::min<std::int64_t>(kMaxAnimationFrames, kMaxAnimationPixels / framePixels);

  // WIC reads every frame when it opens the data: it is handed only the
  // frames within the limits, their own rectangles counted against the pixel
  // limit (a rectangle larger than the canvas still costs its size).
  const GifFrames extent = GifWholeFrames(bytes, maxFrames, kMaxAnimationPixels);
  if (extent.overLimits) {
    if (extent.wholeLength == 0) return Picture{};
    bytes = bytes.first(extent.wholeLength);
  }

  Picture picture;
  if (!ComposeGif(bytes, *canvasSize, maxFrames, picture)) {
    // WIC may refuse data that end inside an image (Wine's does, however the
    // rest is padded); the whole images before it are still shown.
    picture = Picture{};
    if (extent.wholeLength == 0 || extent.wholeLength >= bytes.size() ||
        !ComposeGif(bytes.first(extent.wholeLength), *canvasSize, maxFrames, picture)) {
      return Picture{};
    }
  }
  if (picture.frames.size() <= 1) {
    picture.loopCount = 0;
    if (!picture.frames.empty()) picture.frames.front().delay = std::chrono::milliseconds(0);
  }
  return picture;
}

Picture DecodeIcon(Bytes bytes, PictureFormat format) {
  const std::optional<PictureSize> size = CheckIconHeader(bytes);
  if (!size) return Picture{};
  // WIC reads icon directories; a cursor's differs only in its type word and
  // in keeping the hot spot where an icon keeps its planes and bit count. A
  // copy with the icon's type, planes 1 and the bit count left to the
  // image's own header is read as an icon.
  std::vector<std::uint8_t> asIcon;
  if (format == PictureFormat::kCursor) {
    asIcon.assign(bytes.begin(), bytes.end());
    asIcon[2] = 1;
    asIcon[3] = 0;
    asIcon[10] = 1;  // planes
    asIcon[11] = 0;
    asIcon[12] = 0;  // bit count: the image header's
    asIcon[13] = 0;
    bytes = asIcon;
  }
  WicDecoder wic(bytes, GUID_ContainerFormatIco);
  ComPtr<IWICBitmapFrameDecode> frame = wic.frame(0);
  if (frame == nullptr) return Picture{};
  return StillPicture(ReadPixels(wic.factory(), frame.Get(), size->width, size->height));
}

}  // namespace qelvaro::platform::picture_internal
