#include "platform/gui/picture/picture.h"

#include "platform/gui/picture/picture_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelvaro::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using picture_internal::GifFrames;
using picture_internal::GifWholeFrames;
using picture_internal::PictureSize;

constexpr std::uint32_t Rgba(int r, int g, int b, int a) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t Rgb(int r, int g, int b) { return Rgba(r, g, b, 255); }
constexpr int Alpha(std::uint32_t c) { return static_cast<int>(c >> 24); }
constexpr int Red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int Blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }

PictureSize SizeOf(const Picture& p) { return {p.width(), p.height()}; }

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(QELVARO_PICTURE_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Of(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// The file header and info header of a BMP, without the palette, the pixel
// offset and the file size.
Bytes BmpHeaders(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                 std::uint32_t colours) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<unsigned>(bits));
  Put32(b, 30, compression);
  Put32(b, 46, colours);
  return b;
}

// A 24-bit BMP; `rows` of pixel data are included only when `withPixels`.
Bytes Bmp24(std::int32_t width, std::int32_t height, bool withPixels, std::uint32_t colour = 0) {
  const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * 24 + 31) / 32) * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  Bytes b = BmpHeaders(width, height, 24, 0, 0);
  Put32(b, 10, 54);
  if (withPixels) {
    for (std::uint64_t y = 0; y < rows; ++y) {
      for (std::uint64_t x = 0; x < rowBytes; ++x) {
        const std::uint64_t c = x % 3;
        b.push_back(x >= static_cast<std::uint64_t>(width) * 3 ? 0
                    : c == 0                                   ? Blue(colour)
                    : c == 1                                   ? Green(colour)
                                                               : Red(colour));
      }
    }
  }
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// An uncompressed 8-bit PCX with the palette trailer: colour i is (i, 0, 255 - i).
Bytes Pcx8(int width, int height, const Bytes& data) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  Put16(b, 8, static_cast<unsigned>(width - 1));
  Put16(b, 10, static_cast<unsigned>(height - 1));
  b[65] = 1;
  Put16(b, 66, static_cast<unsigned>(width + (width & 1)));
  b.reserve(b.size() + data.size() + 1 + 768);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0x0C);
  for (int i = 0; i < 256; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return b;
}

MATCHER_P2(IsNearColour, expected, tolerance, "") {
  const std::uint32_t a = arg;
  return std::abs(Red(a) - Red(expected)) <= tolerance &&
         std::abs(Green(a) - Green(expected)) <= tolerance &&
         std::abs(Blue(a) - Blue(expected)) <= tolerance &&
         std::abs(Alpha(a) - Alpha(expected)) <= tolerance;
}

std::uint32_t PixelOf(const Picture& p, int x, int y, std::size_t frame = 0) {
  const Image& image = p.frames.at(frame).image;
  EXPECT_TRUE(x >= 0 && y >= 0 && x < image.width && y < image.height) << x << "," << y;
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  return image.pixel(x, y);
}

// A frame's pixels match its size, and without transparency every pixel is
// opaque.
void ExpectWellFormed(const Image& image) {
  ASSERT_FALSE(image.isNull());
  if (!image.hasAlpha) {
    for (std::uint32_t px : image.pixels) ASSERT_EQ(Alpha(px), 255) << std::hex << px;
  }
}

// ---- recognition ---------------------------------------------------------

struct SniffCase {
  const char* name;
  Bytes bytes;
  PictureFormat expected;
};

TEST(SniffPictureTest, RecognisesByTheFirstSixBytes) {
  const SniffCase cases[] = {
      {"jpeg", Of({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}), PictureFormat::kJpeg},
      {"bmp", Of({'B', 'M', 0x36, 0, 0, 0}), PictureFormat::kBmp},
      {"gif87a", Text("GIF87a"), PictureFormat::kGif},
      {"gif89a", Text("GIF89a\x01"), PictureFormat::kGif},
      {"icon", Of({0, 0, 1, 0, 1, 0}), PictureFormat::kIcon},
      {"cursor", Of({0, 0, 2, 0, 3, 0}), PictureFormat::kCursor},
      {"icon count above 255", Of({0, 0, 1, 0, 0, 1}), PictureFormat::kIcon},
      {"pcx 8 bit version 5", Of({0x0A, 5, 1, 8, 0, 0}), PictureFormat::kPcx},
      {"pcx 8 bit version 0", Of({0x0A, 0, 1, 8, 0, 0}), PictureFormat::kPcx},
      {"pcx 1 bit version 3", Of({0x0A, 3, 1, 1, 0, 0}), PictureFormat::kPcx},
      // Near misses.
      {"gif88a", Text("GIF88a"), PictureFormat::kNone},
      {"gif lower case", Text("gif89a"), PictureFormat::kNone},
      {"gif89b", Text("GIF89b"), PictureFormat::kNone},
      {"icon count 0", Of({0, 0, 1, 0, 0, 0}), PictureFormat::kNone},
      {"icon type 3", Of({0, 0, 3, 0, 1, 0}), PictureFormat::kNone},
      {"icon reserved 1", Of({1, 0, 1, 0, 1, 0}), PictureFormat::kNone},
      {"pcx version 6", Of({0x0A, 6, 1, 8, 0, 0}), PictureFormat::kNone},
      {"pcx 1 bit version 5", Of({0x0A, 5, 1, 1, 0, 0}), PictureFormat::kNone},
      {"pcx 4 bits", Of({0x0A, 5, 1, 4, 0, 0}), PictureFormat::kNone},
      {"pcx not encoded", Of({0x0A, 5, 0, 8, 0, 0}), PictureFormat::kNone},
      {"five bytes of jpeg", Of({0xFF, 0xD8, 0xFF, 0xE0, 0}), PictureFormat::kNone},
      {"five bytes of bmp", Of({'B', 'M', 0, 0, 0}), PictureFormat::kNone},
      {"empty", Bytes{}, PictureFormat::kNone},
      {"png", Of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), PictureFormat::kNone},
      {"html", Text("<!DOCTYPE html><html>"), PictureFormat::kNone},
      {"jpeg marker second", Of({0x00, 0xFF, 0xD8, 0xFF, 0xE0, 0}), PictureFormat::kNone},
  };
  for (const SniffCase& c : cases) {
    EXPECT_EQ(SniffPicture(c.bytes), c.expected) << c.name;
  }
}

// ---- decoding the fixtures -----------------------------------------------

struct PixelCheck {
  int x, y;
  std::uint32_t colour;
};

struct FixtureCase {
  const char* file;
  PictureSize size;
  int tolerance;  // per channel; JPEG is lossy
  std::vector<PixelCheck> pixels;
};

TEST(DecodePictureTest, DecodesEachFixtureToItsSizeAndColours) {
  const std::uint32_t yellow = Rgb(255, 255, 0);
  const FixtureCase cases[] = {
      {"photo.jpg", {48, 32}, 16, {{8, 16, Rgb(255, 0, 0)}, {40, 16, Rgb(0, 0, 255)}}},
      {"gray.jpg", {24, 16}, 3, {{5, 5, Rgb(200, 200, 200)}}},
      {"cmyk.jpg", {16, 16}, 8, {{8, 8, Rgb(0, 255, 255)}}},
      {"progressive.jpg", {32, 32}, 16, {{16, 16, Rgb(0, 255, 8)}}},
      {"still.gif",
       {13, 7},
       0,
       {{2, 0, Rgb(255, 0, 0)}, {10, 0, Rgb(0, 255, 0)}, {3, 3, Rgb(255, 255, 255)}}},
      {"rgb24.bmp", {13, 5}, 0, {{0, 0, Rgb(0, 0, 128)}, {12, 4, Rgb(228, 200, 128)}}},
      {"pal8.bmp", {13, 5}, 0, {{5, 2, Rgb(248, 7, 64)}, {0, 0, Rgb(0, 255, 64)}}},
      // Rows 0 and 1 and the end of row 2 are never written by the run-length
      // data: they keep index 0 (yellow).
      {"rle8.bmp",
       {8, 4},
       0,
       {{0, 3, Rgb(255, 0, 0)}, {4, 2, Rgb(0, 0, 255)}, {7, 2, yellow}, {0, 0, yellow}}},
      {"icon.ico", {16, 16}, 0, {{2, 2, Rgba(255, 0, 0, 255)}, {12, 2, Rgba(0, 0, 0, 0)}}},
      {"cursor.cur", {16, 16}, 0, {{5, 5, Rgb(0, 0, 255)}}},
      {"pal8.pcx", {13, 6}, 0, {{2, 1, Rgb(5, 250, 2)}, {9, 2, Rgb(203, 52, 101)}}},
      {"rgb24.pcx", {9, 4}, 0, {{8, 3, Rgb(224, 180, 200)}, {0, 0, Rgb(0, 0, 200)}}},
      {"mono.pcx",
       {20, 5},
       0,
       {{0, 0, Rgb(255, 255, 255)}, {4, 0, Rgb(0, 0, 0)}, {4, 1, Rgb(255, 255, 255)}}},
      {"ega16.pcx", {16, 3}, 0, {{1, 0, Rgb(0, 0, 0xAA)}, {14, 2, Rgb(0xFF, 0xFF, 0x55)}}},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Picture p = DecodePicture(Fixture(c.file));
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(SizeOf(p), c.size);
    EXPECT_FALSE(p.animated());
    EXPECT_EQ(p.frames[0].delay, 0ms);
    ExpectWellFormed(p.frames[0].image);
    for (const PixelCheck& px : c.pixels) {
      EXPECT_THAT(PixelOf(p, px.x, px.y), IsNearColour(px.colour, c.tolerance))
          << "at " << px.x << "," << px.y << ": " << std::hex << PixelOf(p, px.x, px.y);
    }
  }
}

TEST(DecodePictureTest, PlaysTheFramesOfAnAnimatedGif) {
  const Picture p = DecodePicture(Fixture("anim.gif"));
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_TRUE(p.animated());
  EXPECT_EQ(p.loopCount, -1);  // the loop extension says 0: for ever
  EXPECT_EQ(p.frames[0].delay, 100ms);
  EXPECT_EQ(p.frames[1].delay, 200ms);
  EXPECT_EQ(p.frames[2].delay, 300ms);
  for (const PictureFrame& f : p.frames) {
    EXPECT_EQ(f.image.width, 8);
    EXPECT_EQ(f.image.height, 8);
    ExpectWellFormed(f.image);
  }
  EXPECT_EQ(PixelOf(p, 0, 0, 0), Rgb(255, 0, 0));
  // The second frame is a 4 x 4 square drawn over the first.
  EXPECT_EQ(PixelOf(p, 3, 3, 1), Rgb(0, 255, 0));
  EXPECT_EQ(PixelOf(p, 0, 0, 1), Rgb(255, 0, 0));
  EXPECT_EQ(PixelOf(p, 7, 7, 2), Rgb(0, 0, 255));
}

// What a pixel shows: fully transparent pixels are all alike, whatever
// colour they carry.
std::uint32_t Shown(std::uint32_t px) { return Alpha(px) == 0 ? 0 : px; }

struct FramePixel {
  std::size_t frame;
  int x, y;
  std::uint32_t shown;  // 0: transparent
};

TEST(DecodePictureTest, GifFramesLeaveTheCanvasAsTheirDisposalSays) {
  const std::uint32_t red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), blue = Rgb(0, 0, 255),
                      white = Rgb(255, 255, 255), clear = 0;
  struct Case {
    const char* file;
    std::size_t frames;
    int loopCount;
    std::vector<FramePixel> pixels;
  } cases[] = {
      // The first frame has no transparency: the canvas starts in the
      // background colour (red). The second frame's transparent column shows
      // what is under it; clearing a frame with transparency leaves
      // transparency; the third frame's canvas is restored after it.
      {"dispose.gif",
       4,
       2,
       {{0, 0, 0, red},   {0, 7, 7, red},   {1, 4, 4, red},   {1, 5, 4, green}, {1, 7, 7, green},
        {2, 0, 4, blue},  {2, 1, 5, blue},  {2, 4, 4, clear}, {2, 7, 7, clear}, {2, 2, 4, red},
        {3, 7, 0, white}, {3, 0, 4, red},   {3, 1, 5, red},   {3, 4, 4, clear}, {3, 0, 0, red}}},
      // The first frame has transparency: the canvas starts transparent.
      // Clearing a frame without transparency leaves the background colour
      // (green).
      {"dispose-bg.gif",
       3,
       0,
       {{0, 0, 0, clear}, {0, 1, 0, blue},  {0, 0, 1, clear}, {0, 3, 1, clear},
        {1, 2, 1, red},   {1, 3, 1, red},   {1, 1, 0, blue},
        {2, 2, 1, green}, {2, 3, 1, green}, {2, 0, 1, blue},  {2, 1, 1, clear}, {2, 0, 0, clear}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Picture p = DecodePicture(Fixture(c.file));
    ASSERT_EQ(p.frames.size(), c.frames);
    EXPECT_EQ(p.loopCount, c.loopCount);
    for (const PictureFrame& f : p.frames) {
      EXPECT_EQ(f.delay, 100ms);
      ExpectWellFormed(f.image);
    }
    for (const FramePixel& px : c.pixels) {
      EXPECT_EQ(Shown(PixelOf(p, px.x, px.y, px.frame)), px.shown)
          << "frame " << px.frame << " at " << px.x << "," << px.y << ": " << std::hex
          << PixelOf(p, px.x, px.y, px.frame);
    }
    // A frame with transparent pixels says so.
    for (const PictureFrame& f : p.frames) {
      const bool anyClear = std::any_of(f.image.pixels.begin(), f.image.pixels.end(),
                                        [](std::uint32_t v) { return Alpha(v) == 0; });
      if (anyClear) {
        EXPECT_TRUE(f.image.hasAlpha);
      }
    }
  }
}

TEST(DecodePictureTest, StillGifHasNoTiming) {
  const Picture p = DecodePicture(Fixture("still.gif"));
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(p.loopCount, 0);
  EXPECT_EQ(PictureFrameAt(p, 5s).untilNext, std::nullopt);
}

TEST(DecodePictureTest, GivesNoPictureForOtherData) {
  EXPECT_TRUE(DecodePicture({}).empty());
  EXPECT_TRUE(DecodePicture(Fixture("image.png")).empty());
  EXPECT_TRUE(DecodePicture(Fixture("png-entry.ico")).empty());  // an icon holding a PNG
  EXPECT_TRUE(DecodePicture(Text("<html><body>Not found</body></html>")).empty());
  EXPECT_TRUE(DecodePicture(Text("GIF89a")).empty());
  EXPECT_TRUE(DecodePicture(Of({0xFF, 0xD8, 0xFF, 0xD9, 0, 0})).empty());
}

TEST(DecodePictureTest, WritesNoMessages) {
  testing::internal::CaptureStderr();
  Bytes bmp = Fixture("rle8.bmp");
  Put32(bmp, 10, 1u << 30);  // pixel data far past the end: a reader may complain
  DecodePicture(bmp);
  Bytes jpeg = Fixture("photo.jpg");
  ASSERT_GT(jpeg.size(), 100u);
  jpeg.erase(jpeg.end() - 100, jpeg.end());  // libjpeg warns of the early end
  DecodePicture(jpeg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- limits ----------------------------------------------------------------

TEST(PictureLimitsTest, HugeBmpIsRefusedByItsHeader) {
  const Bytes huge = Bmp24(100000, 100000, false);
  EXPECT_EQ(picture_internal::CheckBmpHeader(huge), std::nullopt);
  EXPECT_TRUE(DecodePicture(huge).empty());
  // Each side within the limit, the area above it.
  EXPECT_EQ(picture_internal::CheckBmpHeader(Bmp24(4097, 4097, false)), std::nullopt);
  // A top-down picture counts its rows the same way.
  EXPECT_EQ(picture_internal::CheckBmpHeader(Bmp24(100, -100000, false)), std::nullopt);
  EXPECT_EQ(picture_internal::CheckBmpHeader(Bmp24(100, INT32_MIN, false)), std::nullopt);
}

TEST(PictureLimitsTest, WideBmpStopsAtTheSideLimit) {
  const std::uint32_t colour = Rgb(10, 20, 30);
  const Picture widest = DecodePicture(Bmp24(kMaxPictureSide, 1, true, colour));
  ASSERT_EQ(SizeOf(widest), (PictureSize{kMaxPictureSide, 1}));
  EXPECT_EQ(PixelOf(widest, kMaxPictureSide - 1, 0), colour);
  EXPECT_TRUE(DecodePicture(Bmp24(kMaxPictureSide + 1, 1, true, colour)).empty());
}

Bytes WithJpegSize(Bytes jpeg, int width, int height) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(PictureLimitsTest, JpegSizeIsCheckedBeforeDecoding) {
  const Bytes photo = Fixture("photo.jpg");
  // The data are too short for the declared size; libjpeg fills the rest.
  EXPECT_EQ(SizeOf(DecodePicture(WithJpegSize(photo, kMaxPictureSide, 32))),
            (PictureSize{kMaxPictureSide, 32}));
  EXPECT_TRUE(DecodePicture(WithJpegSize(photo, kMaxPictureSide + 1, 32)).empty());
  EXPECT_TRUE(DecodePicture(WithJpegSize(photo, 65535, 65535)).empty());
  EXPECT_TRUE(DecodePicture(WithJpegSize(photo, 4097, 4097)).empty());
}

TEST(PictureLimitsTest, GifCanvasIsCheckedBeforeDecoding) {
  Bytes gif = Fixture("still.gif");
  Put16(gif, 6, kMaxPictureSide + 1);
  EXPECT_EQ(picture_internal::CheckGifHeader(gif), std::nullopt);
  EXPECT_TRUE(DecodePicture(gif).empty());

  // A screen of 0 x 0 takes the first frame's extent.
  Bytes zero = Fixture("still.gif");
  Put16(zero, 6, 0);
  Put16(zero, 8, 0);
  EXPECT_EQ(picture_internal::CheckGifHeader(zero), (PictureSize{13, 7}));
  const std::size_t descriptor = 13 + 4 * 3 + 8;  // after the colour table and the control block
  ASSERT_EQ(zero[descriptor], 0x2C);
  Put16(zero, descriptor + 1, 60000);  // left
  EXPECT_EQ(picture_internal::CheckGifHeader(zero), std::nullopt);
  EXPECT_TRUE(DecodePicture(zero).empty());
}

TEST(PictureLimitsTest, IconEntriesAreChecked) {
  const Bytes icon = Fixture("icon.ico");
  ASSERT_TRUE(picture_internal::CheckIconHeader(icon).has_value());

  Bytes wide = icon;  // entry width 0 defers to the header's width
  wide[6] = 0;
  Put32(wide, 22 + 4, 100000);
  EXPECT_EQ(picture_internal::CheckIconHeader(wide), std::nullopt);

  Bytes outside = icon;  // the image starts past the end of the file
  Put32(outside, 18, static_cast<std::uint32_t>(icon.size()));
  EXPECT_EQ(picture_internal::CheckIconHeader(outside), std::nullopt);
  EXPECT_TRUE(DecodePicture(outside).empty());

  Bytes longer = icon;  // the image runs past the end of the file
  Put32(longer, 14, static_cast<std::uint32_t>(icon.size()));
  EXPECT_TRUE(DecodePicture(longer).empty());

  Bytes directory = icon;  // more entries than the file holds
  Put16(directory, 4, 1000);
  EXPECT_TRUE(DecodePicture(directory).empty());

  Bytes bits = icon;  // a bit depth the readers do not decode
  Put16(bits, 22 + 14, 2);
  EXPECT_TRUE(DecodePicture(bits).empty());
}

TEST(PictureLimitsTest, PcxSizeIsChecked) {
  // Each line 8192 literal bytes of index 1 would decode; one more is refused.
  Bytes line(kMaxPictureSide, 1);
  EXPECT_EQ(SizeOf(DecodePicture(Pcx8(kMaxPictureSide, 1, line))),
            (PictureSize{kMaxPictureSide, 1}));
  line.resize(kMaxPictureSide + 2, 1);  // 8193 wide, lines padded to even
  EXPECT_TRUE(DecodePicture(Pcx8(kMaxPictureSide + 1, 1, line)).empty());

  Bytes huge = Pcx8(2, 1, Of({1, 1}));
  Put16(huge, 8, 4096);   // x max: 4097 wide
  Put16(huge, 10, 4096);  // y max: 4097 high
  EXPECT_TRUE(DecodePicture(huge).empty());
  Bytes inverted = Pcx8(2, 1, Of({1, 1}));
  Put16(inverted, 4, 5);  // x min past x max
  EXPECT_TRUE(DecodePicture(inverted).empty());
}

// ---- damaged data ------------------------------------------------------------

TEST(DamagedPictureTest, TruncatedJpegKeepsThePictureOnceTheImageDataStarted) {
  const Bytes photo = Fixture("photo.jpg");
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < photo.size(); ++i) {
    if (photo[i] == 0xFF && photo[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  }
  ASSERT_GT(sos, 0u);
  const std::size_t dataStart = sos + 2 + (photo[sos + 2] << 8 | photo[sos + 3]);
  EXPECT_TRUE(DecodePicture(Bytes(photo.begin(), photo.begin() + sos)).empty());
  const Picture partial =
      DecodePicture(Bytes(photo.begin(), photo.begin() + static_cast<long>(dataStart) + 8));
  EXPECT_EQ(SizeOf(partial), (PictureSize{48, 32}));
}

TEST(DamagedPictureTest, TruncatedGifKeepsTheFramesItHas) {
  const Bytes anim = Fixture("anim.gif");
  // Cut inside the third frame's image data: the first two frames are whole,
  // the third is as far as it got.
  const Picture p = DecodePicture(Bytes(anim.begin(), anim.end() - 4));
#ifdef _WIN32
  // The Windows Imaging Component may refuse a frame cut short (Wine's does,
  // see docs/windows.md): the whole frames before it stay.
  ASSERT_GE(p.frames.size(), 2u);
  ASSERT_LE(p.frames.size(), 3u);
#else
  ASSERT_EQ(p.frames.size(), 3u);
#endif
  EXPECT_EQ(PixelOf(p, 3, 3, 1), Rgb(0, 255, 0));
  EXPECT_EQ(p.loopCount, -1);
  EXPECT_EQ(p.frames[1].delay, 200ms);
}

TEST(DamagedPictureTest, GifWholeFramesEndWhereTheLastWholeImageEnds) {
  const Bytes anim = Fixture("anim.gif");
  // The whole file: everything before the trailer.
  ASSERT_EQ(anim.back(), 0x3B);
  EXPECT_EQ(GifWholeFrames(anim).wholeLength, anim.size() - 1);
  EXPECT_FALSE(GifWholeFrames(anim).overLimits);
  // Cut inside the third image: up to the end of the second, whose control
  // block for the third follows it.
  const Bytes cut(anim.begin(), anim.end() - 4);
  const std::size_t whole = GifWholeFrames(cut).wholeLength;
  ASSERT_GT(whole, 13u);
  ASSERT_LT(whole, cut.size());
  EXPECT_EQ(cut[whole - 1], 0);  // a block terminator
  EXPECT_EQ(cut[whole], 0x21);   // the third frame's control block
  EXPECT_FALSE(GifWholeFrames(cut).overLimits);
  const Picture two = DecodePicture(std::span(cut).first(whole));
  ASSERT_EQ(two.frames.size(), 2u);
  EXPECT_EQ(PixelOf(two, 3, 3, 1), Rgb(0, 255, 0));
  // Cut inside the first image: nothing whole.
  const std::size_t first = 13 + 4 * 3 + 19 + 8;  // past the colour table, loop and control blocks
  ASSERT_EQ(anim[first], 0x2C);
  EXPECT_EQ(GifWholeFrames(std::span(anim).first(first + 12)).wholeLength, 0u);
  EXPECT_EQ(GifWholeFrames(Text("GIF89a")).wholeLength, 0u);

  // Limits: two frames, or the pixels of the first two (8 x 8 and 4 x 4).
  const GifFrames byCount = GifWholeFrames(anim, 2, INT64_MAX);
  EXPECT_TRUE(byCount.overLimits);
  EXPECT_EQ(byCount.wholeLength, whole);
  const GifFrames byPixels = GifWholeFrames(anim, INT64_MAX, 64 + 16);
  EXPECT_TRUE(byPixels.overLimits);
  EXPECT_EQ(byPixels.wholeLength, whole);
  EXPECT_FALSE(GifWholeFrames(anim, 3, 64 + 16 + 64).overLimits);
  EXPECT_EQ(GifWholeFrames(anim, 0, INT64_MAX).wholeLength, 0u);
}

// A frame whose own rectangle is far larger than the canvas: Linux's reader
// draws it cut at the canvas; WIC would decode the whole rectangle, so on
// Windows it and the frames after it are never handed over. Either way the
// frames before it play.
TEST(PictureLimitsTest, GifFramesPastThePixelLimitAreDropped) {
  Bytes gif = Fixture("anim.gif");
  const std::size_t third = GifWholeFrames(Bytes(gif.begin(), gif.end() - 4)).wholeLength;
  ASSERT_EQ(gif[third], 0x21);
  const std::size_t descriptor = third + 8;
  ASSERT_EQ(gif[descriptor], 0x2C);
  Put16(gif, descriptor + 5, 65535);  // the third frame's rectangle: 65535 x 65535
  Put16(gif, descriptor + 7, 65535);
  EXPECT_TRUE(GifWholeFrames(gif, kMaxAnimationFrames, kMaxAnimationPixels).overLimits);
  const Picture p = DecodePicture(gif);
#ifdef _WIN32
  ASSERT_EQ(p.frames.size(), 2u);
#else
  ASSERT_GE(p.frames.size(), 2u);
#endif
  EXPECT_EQ(SizeOf(p), (PictureSize{8, 8}));
  EXPECT_EQ(PixelOf(p, 3, 3, 1), Rgb(0, 255, 0));
}

TEST(DamagedPictureTest, TruncatedBmpIconAndPcxGiveNoPicture) {
  for (const char* file :
       {"rgb24.bmp", "pal8.bmp", "icon.ico", "cursor.cur", "rgb24.pcx", "mono.pcx", "ega16.pcx"}) {
    const Bytes whole = Fixture(file);
    EXPECT_TRUE(DecodePicture(Bytes(whole.begin(), whole.end() - 1)).empty()) << file;
  }
  // Cut inside the scan lines (the palette, which follows them, is lost too).
  const Bytes pcx = Fixture("pal8.pcx");
  EXPECT_TRUE(DecodePicture(Bytes(pcx.begin(), pcx.begin() + 160)).empty());
}

TEST(DamagedPictureTest, RunLengthBmpThatEndsEarlyLeavesTheRestAtIndexZero) {
  const Bytes rle = Fixture("rle8.bmp");
  // Without its end-of-bitmap code, and then without the last row's data too.
  for (std::size_t cut : {2u, 10u}) {
    const Picture p = DecodePicture(Bytes(rle.begin(), rle.end() - static_cast<long>(cut)));
    ASSERT_EQ(SizeOf(p), (PictureSize{8, 4})) << cut;
    EXPECT_EQ(PixelOf(p, 0, 3), Rgb(255, 0, 0));
    EXPECT_EQ(PixelOf(p, 0, 0), Rgb(255, 255, 0));
  }
}

// A 4 x 2 run-length encoded 4-bit BMP; colour i of its 16 is (16 i, 0, 255 - 16 i).
// The bottom row is a run of 1 2 1 2; the top row holds three literal
// indexes 4 5 6 and ends before its last pixel.
Bytes Rle4Bmp() {
  Bytes b = BmpHeaders(4, 2, 4, 2 /* RLE4 */, 16);
  for (int i = 0; i < 16; ++i) {
    for (int c : {255 - 16 * i, 0, 16 * i, 0})
      b.push_back(static_cast<std::uint8_t>(c));  // B G R 0
  }
  Put32(b, 10, static_cast<std::uint32_t>(b.size()));
  for (int v : {0x04, 0x12, 0x00, 0x00, 0x00, 0x03, 0x45, 0x60, 0x00, 0x01}) {
    b.push_back(static_cast<std::uint8_t>(v));
  }
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

TEST(DamagedPictureTest, RunLengthBmpsDecodeTheSameExpanded) {
  const auto colour = [](int i) { return Rgb(16 * i, 0, 255 - 16 * i); };
  const Picture rle4 = DecodePicture(Rle4Bmp());
  ASSERT_EQ(SizeOf(rle4), (PictureSize{4, 2}));
  EXPECT_EQ(PixelOf(rle4, 0, 1), colour(1));
  EXPECT_EQ(PixelOf(rle4, 1, 1), colour(2));
  EXPECT_EQ(PixelOf(rle4, 2, 1), colour(1));
  EXPECT_EQ(PixelOf(rle4, 0, 0), colour(4));
  EXPECT_EQ(PixelOf(rle4, 2, 0), colour(6));
  EXPECT_EQ(PixelOf(rle4, 3, 0), colour(0));  // never reached

  // The expanded copy is an uncompressed 8-bit BMP with the same pixels.
  for (const Bytes& rle : {Rle4Bmp(), Fixture("rle8.bmp")}) {
    const Bytes expanded = picture_internal::ExpandRunLengthBmp(rle);
    ASSERT_FALSE(expanded.empty());
    const std::optional<picture_internal::BmpLayout> layout =
        picture_internal::CheckBmpHeader(expanded);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->bitsPerPixel, 8);
    EXPECT_FALSE(layout->runLength);
    const Picture a = DecodePicture(rle), b = DecodePicture(expanded);
    ASSERT_EQ(SizeOf(a), SizeOf(b));
    EXPECT_EQ(a.frames.at(0).image.pixels, b.frames.at(0).image.pixels);
  }
  // Every prefix expands to nothing or to a whole uncompressed picture.
  for (const Bytes& rle : {Rle4Bmp(), Fixture("rle8.bmp")}) {
    for (std::size_t n = 0; n <= rle.size(); ++n) {
      const Bytes expanded = picture_internal::ExpandRunLengthBmp(std::span(rle).first(n));
      if (!expanded.empty()) {
        ASSERT_TRUE(picture_internal::CheckBmpHeader(expanded).has_value()) << n;
        ASSERT_FALSE(DecodePicture(expanded).empty()) << n;
      }
    }
  }
  EXPECT_TRUE(picture_internal::ExpandRunLengthBmp(Fixture("pal8.bmp")).empty());
  EXPECT_TRUE(picture_internal::ExpandRunLengthBmp(Text("BM not a picture")).empty());
}

TEST(DamagedPictureTest, PcxRunPastTheLineIsCutAtTheLineEnd) {
  // Line 0: a run of six 7s into a 4-byte line; line 1: literals 1 2 3 4.
  const Picture p = DecodePicture(Pcx8(4, 2, Of({0xC6, 7, 1, 2, 3, 4})));
  ASSERT_EQ(SizeOf(p), (PictureSize{4, 2}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(p, x, 0), Rgb(7, 0, 248));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(p, x, 1), Rgb(x + 1, 0, 254 - x));
}

TEST(DamagedPictureTest, PcxWithoutItsPaletteIsShownInGreyLevels) {
  const Bytes whole = Fixture("pal8.pcx");
  // Without the palette, or with it cut short so that its marker is not where
  // it belongs.
  for (long cut : {769, 1}) {
    const Picture p = DecodePicture(Bytes(whole.begin(), whole.end() - cut));
    ASSERT_EQ(SizeOf(p), (PictureSize{13, 6})) << cut;
    EXPECT_EQ(PixelOf(p, 2, 1), Rgb(5, 5, 5));
  }
}

TEST(DamagedPictureTest, PaletteIndexPastThePaletteGivesADefinedColour) {
  // An 8-bit BMP with a 2-colour palette whose pixels use index 200.
  Bytes b = BmpHeaders(4, 1, 8, 0, 2);
  b.resize(54 + 8, 0);
  Put32(b, 10, 62);
  b[54 + 2] = 255;  // colour 0 red, colour 1 black
  for (int i = 0; i < 4; ++i) b.push_back(i == 0 ? 0 : 200);
  const Picture p = DecodePicture(b);
  ASSERT_EQ(SizeOf(p), (PictureSize{4, 1}));
  EXPECT_EQ(PixelOf(p, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(Alpha(PixelOf(p, 1, 0)), 255);
}

// Every prefix of every fixture decodes to a defined result: nothing, or
// pictures within the limits whose frames all have one size.
TEST(DamagedPictureTest, EveryPrefixOfEveryFixtureIsSafe) {
  for (const char* file :
       {"photo.jpg", "gray.jpg", "cmyk.jpg", "progressive.jpg", "still.gif", "anim.gif",
        "dispose.gif", "dispose-bg.gif", "rgb24.bmp", "pal8.bmp", "rle8.bmp", "icon.ico",
        "cursor.cur", "png-entry.ico", "pal8.pcx", "rgb24.pcx", "mono.pcx", "ega16.pcx"}) {
    const Bytes whole = Fixture(file);
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      const Picture p = DecodePicture(std::span(whole).first(n));
      for (const PictureFrame& f : p.frames) {
        ASSERT_EQ((PictureSize{f.image.width, f.image.height}), SizeOf(p))
            << file << " cut at " << n;
        ASSERT_FALSE(f.image.isNull()) << file << " cut at " << n;
        ASSERT_TRUE(picture_internal::WithinPictureLimits(p.width(), p.height()));
      }
    }
  }
}

// ---- playback and drawing -------------------------------------------------------

Picture Animation(int loopCount) {
  Picture p;
  for (int ms : {100, 200, 300}) {
    p.frames.push_back(PictureFrame{picture_internal::OpaqueImage(2, 2, Rgb(ms % 256, 0, 0)),
                                    std::chrono::milliseconds(ms)});
  }
  p.loopCount = loopCount;
  return p;
}

struct PlaybackCase {
  int loopCount;
  std::chrono::milliseconds elapsed;
  std::size_t frame;
  std::optional<std::chrono::milliseconds> untilNext;
};

TEST(PictureFrameAtTest, WalksTheDelaysAndTheLoops) {
  const PlaybackCase cases[] = {
      {0, 0ms, 0, 100ms},        {0, 99ms, 0, 1ms},          {0, 100ms, 1, 200ms},
      {0, 599ms, 2, 1ms},        {0, 600ms, 2, std::nullopt}, {0, 1h, 2, std::nullopt},
      {0, -5ms, 0, 100ms},       {1, 600ms, 0, 100ms},        {1, 1150ms, 2, 50ms},
      {1, 1200ms, 2, std::nullopt}, {-1, 600ms * 1000 + 150ms, 1, 150ms},
  };
  for (const PlaybackCase& c : cases) {
    const PicturePlayback at = PictureFrameAt(Animation(c.loopCount), c.elapsed);
    EXPECT_EQ(at.frame, c.frame) << c.loopCount << " " << c.elapsed.count();
    EXPECT_EQ(at.untilNext, c.untilNext) << c.loopCount << " " << c.elapsed.count();
  }
  const PicturePlayback none = PictureFrameAt(Picture{}, 10ms);
  EXPECT_EQ(none.frame, 0u);
  EXPECT_EQ(none.untilNext, std::nullopt);
}

TEST(PlayableDelayTest, ShortGifDelaysBecomeATenthOfASecond) {
  EXPECT_EQ(picture_internal::PlayableDelay(0), 100ms);
  EXPECT_EQ(picture_internal::PlayableDelay(10), 100ms);
  EXPECT_EQ(picture_internal::PlayableDelay(20), 20ms);
}

TEST(RenderPictureFrameTest, DrawsAtNaturalSizeFromTheTopLeftCutAtTheEdges) {
  Picture p;
  p.frames.push_back(PictureFrame{picture_internal::OpaqueImage(4, 3, Rgb(255, 0, 0)), 0ms});
  const std::uint32_t grey = 0xC8C8C8;

  const Image out = RenderPictureFrame(p, 0, 6, 2, grey);
  ASSERT_EQ((PictureSize{out.width, out.height}), (PictureSize{6, 2}));
  ASSERT_FALSE(out.isNull());
  EXPECT_FALSE(out.hasAlpha);
  EXPECT_EQ(out.pixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(out.pixel(3, 1), Rgb(255, 0, 0));
  EXPECT_EQ(out.pixel(4, 0), Rgb(200, 200, 200));
  EXPECT_EQ(out.pixel(5, 1), Rgb(200, 200, 200));

  const Image past = RenderPictureFrame(p, 1, 3, 3, grey);
  EXPECT_EQ(past.pixel(0, 0), Rgb(200, 200, 200));
  EXPECT_EQ(RenderPictureFrame(Picture{}, 0, 2, 2, grey).pixel(1, 1), Rgb(200, 200, 200));
  // The background's top byte is not alpha: the box is opaque.
  EXPECT_EQ(RenderPictureFrame(Picture{}, 0, 1, 1, 0x12345678).pixel(0, 0), 0xFF345678u);
  EXPECT_TRUE(RenderPictureFrame(p, 0, 0, 5, grey).isNull());
  EXPECT_TRUE(RenderPictureFrame(p, 0, 5, -1, grey).isNull());
}

TEST(RenderPictureFrameTest, TransparentPixelsShowTheBackground) {
  const Picture icon = DecodePicture(Fixture("icon.ico"));
  const Image out = RenderPictureFrame(icon, 0, 20, 20, 0xFFFFFF);
  EXPECT_EQ(out.pixel(2, 2), Rgb(255, 0, 0));
  EXPECT_EQ(out.pixel(12, 2), Rgb(255, 255, 255));
  EXPECT_EQ(out.pixel(18, 18), Rgb(255, 255, 255));
}

TEST(RenderPictureFrameTest, HalfTransparentPixelsBlendWithTheBackground) {
  Picture p;
  Image image = picture_internal::OpaqueImage(2, 1, Rgba(255, 0, 0, 128));
  image.hasAlpha = true;
  image.pixels[1] = Rgba(10, 20, 30, 0);
  p.frames.push_back(PictureFrame{image, 0ms});
  const Image out = RenderPictureFrame(p, 0, 2, 1, 0x0000FF);
  EXPECT_THAT(out.pixel(0, 0), IsNearColour(Rgb(128, 0, 127), 1));
  EXPECT_EQ(out.pixel(1, 0), Rgb(0, 0, 255));
}

}  // namespace
}  // namespace qelvaro::platform
