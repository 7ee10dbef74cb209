// The picture box's contract on real windows, through the test driver: a
// picture at its natural size from the top-left corner on the button face,
// cut off at the edges; every format it recognises and nothing else;
// animations play.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/gui/controls.h"
#include "platform/gui/picture/picture.h"
#include "platform/gui/testing/driver.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

// Reads a named file from the directory the QELVARO_PICTURE_TESTDATA macro names.
Bytes Fixture(const char* name) {
  return ReadFile(std::string(QELVARO_PICTURE_TESTDATA) + "/" + name);
}

// Decodes with the picture library itself, giving the pixels the box ought to show, to compare
// with what it draws.
platform::Picture Decoded(const Bytes& file) {
  return platform::DecodePicture(
      std::span<const std::uint8_t>(file.udata(), static_cast<std::size_t>(file.size())));
}

// Splits a 0xAARRGGBB pixel into red, green and blue and drops alpha: 0xFF102030 gives {16, 32,
// 48}.
Colour AsColour(std::uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

// Writes v as two bytes, low byte first, the order BMP headers use; Put32 writes its low half,
// then its high half.
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 24-bit BMP file in which every pixel differs from its neighbours, so a
// scaled or shifted drawing shows.
Bytes PatternBmp(int width, int height) {
  // Each BMP row is padded to a multiple of four bytes: width 30 gives 90 pixel bytes, which round
  // up to 92.
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  // File header: the size of the whole file, a reserved zero, and the offset 54 at which pixels
  // start, 14 header bytes plus 40 info bytes.
  Put32(out, static_cast<unsigned>(54 + stride * height));
  Put32(out, 0);
  Put32(out, 54);
  // Info header of 40 bytes: width, a positive height so rows run bottom-up, one plane, 24 bits,
  // then six zero fields, so there is no compression and no palette.
  Put32(out, 40);
  Put32(out, static_cast<unsigned>(width));
  Put32(out, static_cast<unsigned>(height));
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int y = height - 1; y >= 0; --y) {  // bottom-up
    std::string row;
    for (int x = 0; x < width; ++x) {
      // Red carries x and green carries y, each modulo 256, so a shift of one pixel in either
      // direction changes a channel.
      row += static_cast<char>((x * 7 + y) % 256);  // blue, green, red
      row += static_cast<char>(y % 256);
      row += static_cast<char>(x % 256);
    }
    // Fills the rest of the row with zeros up to the stride.
    row.resize(static_cast<std::size_t>(stride), '\0');
    out += row;
  }
  return Bytes(out);
}

class PicBoxTest : public ::testing::Test {
 protected:
  // Loads the window before each test so the box has a real window to draw into.
  void SetUp() override { ASSERT_TRUE(window.Load()); }
  Colour Shown(int x, int y) { return PixelAt(box, x, y); }

  窗口 window{"窗口", TestWindow()};
  PicBox box{window, "图片框1", {30, 161, 240, 240}, {}};
};

TEST_F(PicBoxTest, DrawsAPictureAtItsNaturalSizeFromTheTopLeftCornerOnTheButtonFace) {
  // Runs the checks on a generated pattern and on the BMP fixture, each smaller than the 240 by
  // 240 box, so there is background to its right and below it.
  for (const Bytes& file : {PatternBmp(30, 20), Fixture("rgb24.bmp")}) {
    const platform::Picture decoded = Decoded(file);
    ASSERT_FALSE(decoded.empty());
    const platform::Image& image = decoded.frames[0].image;
    ASSERT_LT(image.width, 240);
    ASSERT_LT(image.height, 240);
    box.SetPicture(file);
    ASSERT_TRUE(box.HasPicture());
    // The four corners and an inner point must match the decoded pixels exactly, so any scaling or
    // offset shows; just past the right and bottom edges, and at the box's far corner, only the
    // button face may show.
    const int right = image.width - 1, bottom = image.height - 1;
    for (auto [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}, {right / 2, bottom / 3}}) {
      EXPECT_EQ(Shown(x, y), AsColour(image.pixel(x, y))) << x << "," << y;
    }
    EXPECT_EQ(Shown(image.width, 0), ButtonFace());
    EXPECT_EQ(Shown(0, image.height), ButtonFace());
    EXPECT_EQ(Shown(239, 239), ButtonFace());
  }
}

TEST_F(PicBoxTest, CutsALargerPictureOffAtTheBoxsEdges) {
  // At 300 by 260 the picture is larger than the box both ways; the grab has the box's size, and
  // its pixel at (x, y) must be the picture's own (x, y), so the cut keeps the top-left.
  const Bytes file = PatternBmp(300, 260);
  const platform::Image image = Decoded(file).frames.at(0).image;
  box.SetPicture(file);
  const Picture shown = Grab(box);
  ASSERT_EQ(shown.width, 240);
  ASSERT_EQ(shown.height, 240);
  for (auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 239}, {239, 239}, {120, 77}}) {
    EXPECT_EQ(shown.pixels[static_cast<std::size_t>(y * 240 + x)], AsColour(image.pixel(x, y)))
        << x << "," << y;
  }
}

TEST_F(PicBoxTest, EmptyOrUndecodableBytesLeaveTheBoxEmpty) {
  // Empty bytes, a web page, a bare PNG signature, a whole PNG file and two BMP headers that are
  // cut short or followed by junk.
  const Bytes cases[] = {
      Bytes(),
      Bytes(std::string_view("<html><body>404</body></html>")),
      Bytes(std::string_view("\x89PNG\r\n\x1a\n", 8)),
      Fixture("image.png"),
      Bytes(std::string_view("BM\0\0\0", 5)),  // five bytes are never a picture
      Bytes(std::string_view("BM\x10\0\0\0\0\0\0\0garbage", 17)),
  };
  for (const Bytes& bytes : cases) {
    // A picture is set before each case, so the check shows that bad bytes clear a picture already
    // shown and do not leave it in place.
    box.SetPicture(PatternBmp(10, 10));
    ASSERT_TRUE(box.HasPicture());
    box.SetPicture(bytes);
    EXPECT_FALSE(box.HasPicture());
    EXPECT_EQ(Shown(0, 0), ButtonFace());
  }
}

TEST_F(PicBoxTest, AnAnimatedGifPlays) {
  const Bytes file = Fixture("anim.gif");
  const platform::Picture decoded = Decoded(file);
  ASSERT_TRUE(decoded.animated());
  // A pixel that differs between the first two frames.
  const platform::Image& first = decoded.frames[0].image;
  const platform::Image& second = decoded.frames[1].image;
  int dx = -1, dy = -1;
  // Finds the first pixel whose colour differs between frames 0 and 1 with both frames fully
  // opaque there, so no background behind a transparent pixel enters the comparison; dx stays -1
  // when there is none.
  for (int y = 0; y < first.height && dx < 0; ++y) {
    for (int x = 0; x < first.width && dx < 0; ++x) {
      if ((first.pixel(x, y) & 0xFFFFFF) != (second.pixel(x, y) & 0xFFFFFF) &&
          (first.pixel(x, y) >> 24) == 0xFF && (second.pixel(x, y) >> 24) == 0xFF) {
        dx = x;
        dy = y;
      }
    }
  }
  ASSERT_GE(dx, 0);
  box.SetPicture(file);
  EXPECT_EQ(Shown(dx, dy), AsColour(first.pixel(dx, dy)));
  // The second frame shows within a generous bound (the machine may be busy).
  EXPECT_TRUE(PumpUntil([&] { return Shown(dx, dy) == AsColour(second.pixel(dx, dy)); }, 10000));
  // Empty bytes clear the box, which also ends the animation.
  box.SetPicture(Bytes());
  EXPECT_FALSE(box.HasPicture());
}

// Every fixture must exist and be non-empty; shown records whether the box must accept it, and
// image.png and png-entry.ico are the two that must leave it empty.
TEST(PicBoxWithDecoders, ShowsEveryFormatItRecognisesAndNothingElse) {
  窗口 window("窗口", TestWindow());
  PicBox box(window, "图片框1", {30, 161, 240, 240}, {});
  const struct {
    const char* fixture;
    bool shown;
  } cases[] = {
      {"photo.jpg", true},    {"gray.jpg", true},     {"progressive.jpg", true},
      {"cmyk.jpg", true},     {"pal8.bmp", true},     {"rgb24.bmp", true},
      {"rle8.bmp", true},     {"still.gif", true},    {"anim.gif", true},
      {"icon.ico", true},     {"cursor.cur", true},   {"pal8.pcx", true},
      {"rgb24.pcx", true},    {"ega16.pcx", true},    {"mono.pcx", true},
      {"image.png", false},   {"png-entry.ico", false},
  };
  for (const auto& c : cases) {
    const Bytes bytes = Fixture(c.fixture);
    ASSERT_FALSE(bytes.empty()) << c.fixture;
    box.SetPicture(bytes);
    EXPECT_EQ(box.HasPicture(), c.shown) << c.fixture;
  }
  // A web page and five bytes with no picture after them must both leave the box empty.
  for (const Bytes& bytes : {Bytes(std::string_view("<html>not found</html>")),
                             Bytes(std::string_view("\xFF\xD8\xFF\xE0\0", 5))}) {
    box.SetPicture(bytes);
    EXPECT_FALSE(box.HasPicture());
  }
}

}  // namespace
}  // namespace qelvaro::gui
