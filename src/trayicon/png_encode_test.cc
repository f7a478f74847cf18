/*
 * Tests EncodePng by decoding its output again and by provoking both kinds of failure: the size
 * check made before libpng is called, and an error raised inside libpng.
 */
#include "trayicon/png_encode.h"

#include <gtest/gtest.h>

#include "trayicon/testing/png_decode_for_test.h"

namespace vantrel::trayicon {
namespace {

TEST(EncodePngTest, RoundTripsArbitraryPixels) {
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  // Unequal sides would expose swapped dimensions. The pixel {10, 20, 30, 0} must keep its colour
  // although it is transparent, since the alpha is straight.
  image.pixels = {1, 2, 3, 4, 10, 20, 30, 0,   255, 255, 255, 255,
                  0, 0, 0, 0, 9,  8,  7,  128, 200, 100, 50,  15};
  auto png = EncodePng(image);
  ASSERT_TRUE(png.ok()) << png.error().message();
  auto decoded = DecodePng(*png);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(*decoded, image);
}

TEST(EncodePngTest, RejectsAnImageWhoseSizeDoesNotMatchItsBytes) {
  struct Case {
    int width, height;
    std::size_t bytes;
    const char* message;
  };
  // The first image needs 16 bytes. The 0 × 0 one agrees with its empty buffer, so only the check
  // for positive sides rejects it.
  const Case cases[] = {
      {2, 2, 15, "png: image size 2x2 does not match its 15 bytes"},
      {0, 0, 0, "png: image size 0x0 does not match its 0 bytes"},
      {-1, 4, 16, "png: image size -1x4 does not match its 16 bytes"},
  };
  for (const auto& c : cases) {
    RgbaImage image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.assign(c.bytes, 0);
    auto png = EncodePng(image);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().message(), c.message);
  }
}

TEST(EncodePngTest, ReportsLibpngErrors) {
  // PNG limits width and height to 2^31 - 1 and libpng by default to 1,000,000; a
  // 1,000,001 × 1 image has a consistent pixel buffer but is refused by the encoder.
  RgbaImage image;
  // The buffer holds 4,000,004 bytes, so EncodePng's own check passes and the message has to come
  // from libpng through OnError.
  image.width = 1000001;
  image.height = 1;
  image.pixels.assign(static_cast<std::size_t>(image.width) * 4, 0);
  auto png = EncodePng(image);
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error().message(), "png: Invalid IHDR data");
}

}  // namespace
}  // namespace vantrel::trayicon
