/*
 * Checks the tray glyph at three levels: the geometry of InGiteeG, the PNG header, and the pixels
 * that come back after encoding and decoding. Most pixel tests go through Decoded, so they cover
 * the drawing and the encoder together. The golden cases serve three ends: comparison with
 * FramePixels, with one shared alpha mask, and with the stored reference images.
 */
#include "trayicon/glyph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "trayicon/generate_frame.h"
#include "trayicon/testing/golden_cases.h"
#include "trayicon/testing/png_decode_for_test.h"

namespace vantrel::trayicon {
namespace {

// The frame as the tray receives it: generated as PNG, then decoded.
RgbaImage Decoded(const std::string& state, int frame) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. A failure yields an empty image instead, which is why callers that index pixels check
  // the width first.
  auto png = GenerateFrame(state, frame);
  EXPECT_TRUE(png.ok()) << png.error().message();
  if (!png.ok()) return {};
  auto image = DecodePng(*png);
  EXPECT_TRUE(image.ok()) << image.error().message();
  return image.ok() ? *image : RgbaImage{};
}

// The alpha is the fourth byte of each RGBA pixel, hence the start at 3 and the step of 4.
std::vector<int> Alphas(const RgbaImage& image) {
  std::vector<int> alphas;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) alphas.push_back(image.pixels[i]);
  return alphas;
}

// Points on an edge and points 0.01 beyond it pin each bound from both sides. The edge values can
// be compared exactly: 4, 6.5 and their squares have exact doubles, and 5.6 and 12.2 are the same
// literals as in InGiteeG.
TEST(InGiteeGTest, BoundsAreInclusive) {
  struct Case {
    double x, y;
    bool on;
  };
  const Case cases[] = {
      {9, 9, false},                          // centre of the ring
      {13, 9, true},                          // inner radius 4
      {12.99, 9, false},                      // just inside the hole
      {15.5, 9, true},                        // outer radius 6.5
      {15.51, 9, false},                      // just outside the ring
      {9, 15.5, true},                        // bottom of the ring
      {9, 15.51, false},   {2.5, 2.5, true},  // top bar, top-left corner
      {15.5, 5, true},                        // top bar, bottom-right corner
      {2.49, 3, false},                       // left of the top bar
      {9, 2.49, false},                       // above the top bar
      {15.51, 3, false},                      // right of the top bar
      {15.5, 7, true},      // right bar, bottom-right corner (outside the ring there)
      {15.5, 7.01, false},  // below the right bar
      {15.51, 7, false},    // right of the right bar
      {12.2, 5.6, true},    // right bar, top-left corner
      {0, 0, false},       {17.9, 17.9, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InGiteeG(c.x, c.y), c.on) << "(" << c.x << ", " << c.y << ")";
  }
}

TEST(GenerateFrameTest, IsAnEightBitRgbaPngOfEighteenPixels) {
  auto png = GenerateFrame("success", 0);
  ASSERT_TRUE(png.ok()) << png.error().message();
  auto header = ReadPngHeader(*png);
  ASSERT_TRUE(header.ok()) << header.error().message();
  EXPECT_EQ(header->width, 18u);
  EXPECT_EQ(header->height, 18u);
  EXPECT_EQ(header->bit_depth, 8);
  EXPECT_EQ(header->color_type, 6);
  EXPECT_EQ(header->interlace, 0);
}

// PNG is lossless, so the decoded image must equal the drawn one byte for byte, including the
// colour bytes of partly covered pixels.
TEST(GenerateFrameTest, PngHoldsExactlyThePixels) {
  for (const auto& golden : kGoldenCases) {
    EXPECT_EQ(Decoded(golden.state, golden.frame), FramePixels(golden.state, golden.frame))
        << golden.state << " frame " << golden.frame;
  }
}

TEST(GenerateFrameTest, AlphaAtChosenPixels) {
  const RgbaImage image = Decoded("success", 0);
  ASSERT_EQ(image.width, 18);
  struct Case {
    int x, y, alpha;
  };
  // Each alpha is ⌊hits × 255 / 16⌋. At (2, 3) the bar starts at x = 2.5, so two of four sample
  // columns hit: 8 hits, 127. At (2, 2) only two rows remain as well: 4 hits, 63. Pixel (14, 5)
  // gets 8 hits from the right bar and 3 from the ring: 11 hits, 175. Its mirror (3, 5) has the
  // ring alone: 8 hits, 127.
  const Case cases[] = {
      {9, 9, 0},                                            // centre
      {0, 0, 0},    {17, 0, 0},   {0, 17, 0}, {17, 17, 0},  // corners
      {2, 3, 127},  {15, 3, 127},                           // ends of the top bar
      {2, 2, 63},                                           // its corner
      {14, 6, 255}, {3, 6, 239},                            // right bar and its mirror
      {14, 5, 175}, {3, 5, 127},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(At(image, c.x, c.y).a, c.alpha) << "(" << c.x << ", " << c.y << ")";
  }
  // These columns lie wholly inside the top bar, which runs from x = 2.5 to 15.5.
  for (int x = 3; x <= 14; ++x) EXPECT_EQ(At(image, x, 3).a, 255) << "column " << x;
}

// The glyph spans 2.5 to 15.5 on both axes, so no sample of the two outermost rows and columns on
// each side can hit it.
TEST(GenerateFrameTest, BorderRowsAndColumnsAreEmpty) {
  const RgbaImage image = Decoded("failed", 0);
  ASSERT_EQ(image.width, 18);
  for (int edge : {0, 1, 16, 17}) {
    for (int i = 0; i < 18; ++i) {
      EXPECT_EQ(At(image, i, edge), (Pixel{0, 0, 0, 0})) << "row " << edge << " column " << i;
      EXPECT_EQ(At(image, edge, i), (Pixel{0, 0, 0, 0})) << "column " << edge << " row " << i;
    }
  }
}

TEST(GenerateFrameTest, CoveredPixelsTakeTheColourOfTheStateAndFrame) {
  struct Case {
    std::string state;
    int frame;
    int r, g, b;
  };
  // Frames 2 and 7 show that parity, not the number itself, picks the shade of "running", while
  // "idle" keeps its colour in frame 1. The last three states match no entry and must come out
  // black, yet still drawn.
  const Case cases[] = {
      {"success", 0, 0x34, 0xC7, 0x59},
      {"failed", 0, 0xFF, 0x3B, 0x30},
      {"running", 0, 0xFF, 0xCC, 0x00},
      {"running", 1, 0xD6, 0xAB, 0x00},
      {"running", 2, 0xFF, 0xCC, 0x00},
      {"running", 7, 0xD6, 0xAB, 0x00},
      {"error", 0, 0xFF, 0x95, 0x00},
      {"idle", 0, 0x8E, 0x8E, 0x93},
      {"idle", 1, 0x8E, 0x8E, 0x93},
      {"Success", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"unknown", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const RgbaImage image = Decoded(c.state, c.frame);
    ASSERT_EQ(image.width, 18);
    int covered = 0;
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 18; ++x) {
        const Pixel p = At(image, x, y);
        if (p.a == 0) {
          EXPECT_EQ(p, (Pixel{0, 0, 0, 0})) << c.state << " (" << x << ", " << y << ")";
        } else {
          ++covered;
          EXPECT_EQ(p, (Pixel{c.r, c.g, c.b, p.a})) << c.state << " (" << x << ", " << y << ")";
        }
      }
    }
    // Without this count a fully transparent image would pass the loop above.
    EXPECT_GT(covered, 100) << c.state;
  }
}

// Compares the encoded bytes, not the pixels, so the encoder must also give the same output for
// the same image.
TEST(GenerateFrameTest, RunningFramesZeroAndTwoAreIdentical) {
  auto frame0 = GenerateFrame("running", 0);
  auto frame2 = GenerateFrame("running", 2);
  ASSERT_TRUE(frame0.ok() && frame2.ok());
  EXPECT_EQ(*frame0, *frame2);
  auto frame1 = GenerateFrame("running", 1);
  ASSERT_TRUE(frame1.ok());
  EXPECT_NE(*frame0, *frame1);
}

TEST(GenerateFrameTest, AlphaIsTheSameForEveryStateAndFrame) {
  const std::vector<int> reference = Alphas(Decoded("success", 0));
  // Guards the comparison below: if decoding failed throughout, empty lists would equal each
  // other.
  ASSERT_EQ(reference.size(), 18u * 18u);
  for (const auto& golden : kGoldenCases) {
    EXPECT_EQ(Alphas(Decoded(golden.state, golden.frame)), reference) << golden.file;
  }
}

// Both sides are decoded before comparing, so a reference file compressed differently still
// matches as long as its pixels agree.
TEST(GenerateFrameTest, MatchesTheReferenceImages) {
  for (const auto& golden : kGoldenCases) {
    const std::string path = std::string(TRAYICON_TESTDATA_DIR) + "/" + golden.file;
    auto bytes = ReadFileBytes(path);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    auto reference = DecodePng(*bytes);
    ASSERT_TRUE(reference.ok()) << path << ": " << reference.error().message();
    EXPECT_EQ(Decoded(golden.state, golden.frame), *reference) << path;
  }
}

}  // namespace
}  // namespace vantrel::trayicon
