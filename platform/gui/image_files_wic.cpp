// Image files through the Windows Imaging Component: a window's client area
// written as PNG, the window's icon read from an image file's bytes.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "platform/gui/win32_internal.h"

namespace qelvaro::gui::internal {

namespace {

using Microsoft::WRL::ComPtr;

// WIC's factory; null off the GUI thread, where COM is not initialised
// (InitializeRuntime initialises OLE on the GUI thread).
ComPtr<IWICImagingFactory> Factory() {
  // The HRESULT is not kept: a failed creation leaves the pointer empty, and callers test only
  // that.
  ComPtr<IWICImagingFactory> factory;
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                   IID_PPV_ARGS(factory.GetAddressOf()));
  return factory;
}

// A device context and a bitmap selected into it, released together.
class Dib {
 public:
  // bits_ receives the section's pixel memory. The bitmap is selected into the DC only when both
  // handles exist, so otherwise old_ stays null and ok() reports false.
  Dib(HDC like, int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = internal::TopDownDib(width, height);
    dc_ = CreateCompatibleDC(like);
    bitmap_ = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (dc_ != nullptr && bitmap_ != nullptr) old_ = SelectObject(dc_, bitmap_);
  }
  // The original object goes back into the DC before the bitmap is deleted, because GDI cannot
  // delete a bitmap that is still selected into a DC.
  ~Dib() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  bool ok() const { return old_ != nullptr && bits_ != nullptr; }
  HDC dc() const { return dc_; }
  // Callers read the memory as height rows of width 32-bit values, with row 0 first.
  std::uint32_t* pixels() const { return static_cast<std::uint32_t*>(bits_); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// Repacks the pixels into 24-bit rows, then encodes them as a PNG file through WIC. It returns
// false if any step fails.
bool WritePng(const std::wstring& path, const Dib& image) {
  ComPtr<IWICImagingFactory> factory = Factory();
  if (!factory) return false;
  // Packed BGR rows, as the encoder takes them.
  const UINT stride = static_cast<UINT>((image.width() * 3 + 3) & ~3);
  std::vector<BYTE> rows(static_cast<std::size_t>(stride) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    BYTE* out = rows.data() + static_cast<std::size_t>(y) * stride;
    const std::uint32_t* in = image.pixels() + static_cast<std::size_t>(y) * image.width();
    for (int x = 0; x < image.width(); ++x) {
      // Each pixel is split low byte first into blue, green and red. The top byte is dropped, so
      // the PNG carries no alpha.
      out[3 * x] = static_cast<BYTE>(in[x]);
      out[3 * x + 1] = static_cast<BYTE>(in[x] >> 8);
      out[3 * x + 2] = static_cast<BYTE>(in[x] >> 16);
    }
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> properties;
  // SetPixelFormat may replace this value with the nearest format the encoder supports. The
  // IsEqualGUID test after it then fails rather than writing rows in the wrong layout.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  bool written = SUCCEEDED(factory->CreateStream(stream.GetAddressOf())) &&
                 SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
  // At this point no encoder has written anything yet, so the function returns without deleting
  // the file.
  if (!written) return false;
  written = SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                             encoder.GetAddressOf())) &&
            SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(frame.GetAddressOf(), properties.GetAddressOf())) &&
            SUCCEEDED(frame->Initialize(properties.Get())) &&
            SUCCEEDED(frame->SetSize(static_cast<UINT>(image.width()),
                                     static_cast<UINT>(image.height()))) &&
            SUCCEEDED(frame->SetPixelFormat(&format)) &&
            IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
            SUCCEEDED(frame->WritePixels(static_cast<UINT>(image.height()), stride,
                                         static_cast<UINT>(rows.size()), rows.data())) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  // The COM objects are released before DeleteFileW so that the stream no longer holds the file
  // open when it is deleted.
  frame.Reset();
  encoder.Reset();
  stream.Reset();
  // No half-written file is left behind.
  if (!written) DeleteFileW(path.c_str());
  return written;
}

}  // namespace

// Captures the client area, as it is shown on screen, into an offscreen DIB and writes it to path
// as a PNG. It returns false for a null or empty path, a dead window or an empty client area.
bool SaveClientAreaPicture(HWND hwnd, const char* path) {
  if (hwnd == nullptr || path == nullptr || *path == '\0' || !IsWindow(hwnd)) return false;
  RECT client;
  // The client rectangle always starts at 0,0, so right and bottom are its width and height.
  if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return false;
  // Whatever waits to be drawn is drawn first.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  const HDC screen = GetDC(hwnd);
  if (screen == nullptr) return false;
  Dib image(screen, client.right, client.bottom);
  const bool copied = image.ok() && BitBlt(image.dc(), 0, 0, client.right, client.bottom, screen,
                                           0, 0, SRCCOPY);
  // The window DC is released before encoding, because the pixels now live in the DIB.
  ReleaseDC(hwnd, screen);
  if (!copied) return false;
  // GDI may batch the BitBlt, so the batch is flushed before the section's memory is read
  // directly.
  GdiFlush();
  return WritePng(ToWide(Text(path)), image);
}

// Decodes the first frame of the image, converts it to 32-bit BGRA and builds an icon from it. It
// returns null on empty or undecodable bytes, or when either side is 0 or over 1024.
HICON IconFromImageFile(const Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  ComPtr<IWICImagingFactory> factory = Factory();
  if (!factory) return nullptr;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  // The stream reads the caller's bytes in place. Those bytes must outlive every use of the
  // decoder, and here they do, since all the objects are local.
  if (FAILED(factory->CreateStream(stream.GetAddressOf())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.udata()),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.GetAddressOf())) ||
      FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > 1024 || height > 1024) {
    return nullptr;
  }
  // The screen DC is only a model for the DIB and is released as soon as the DIB exists.
  const HDC screen = GetDC(nullptr);
  Dib colour(screen, static_cast<int>(width), static_cast<int>(height));
  ReleaseDC(nullptr, screen);
  if (!colour.ok() ||
      FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                   reinterpret_cast<BYTE*>(colour.pixels())))) {
    return nullptr;
  }
  // The alpha channel of the colour bitmap is the mask; the mask bitmap
  // itself only has to be there.
  const HBITMAP mask = CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  // The colour bitmap is the DIB section still selected in the Dib. CreateIconIndirect copies both
  // bitmaps, so the mask can be deleted here and the Dib can free the section.
  info.hbmColor = static_cast<HBITMAP>(GetCurrentObject(colour.dc(), OBJ_BITMAP));
  const HICON icon = CreateIconIndirect(&info);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

}  // namespace qelvaro::gui::internal
