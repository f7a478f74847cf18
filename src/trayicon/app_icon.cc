/*
 * Draws the application icon by testing a grid of sample points in each pixel. A point must first
 * lie in the rounded square; only then is it mapped into glyph coordinates and tested with
 * InGiteeG. The two counts set the pixel: the glyph's share of the inside samples gives the
 * colour, the inside share of all samples the alpha.
 */
#include "trayicon/app_icon.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "trayicon/glyph.h"

namespace vantrel::trayicon {
namespace {

constexpr int kSamplesPerAxis = 4;
constexpr int kSamples = kSamplesPerAxis * kSamplesPerAxis;
constexpr Rgb kBackground = {0x4c, 0x8d, 0xff};
constexpr Rgb kGlyph = {0xff, 0xff, 0xff};
constexpr double kCornerShare = 0.22;
constexpr double kGlyphShare = 0.72;

// Whether the point lies in the square [0, side]² with corners rounded by radius r.
bool InRoundedSquare(double x, double y, double side, double r) {
  // Clamping yields the nearest point of the inner square [r, side - r]², so beside a straight
  // edge one offset is zero and only the corners curve. std::clamp needs r ≤ side - r.
  const double cx = std::clamp(x, r, side - r);
  const double cy = std::clamp(y, r, side - r);
  const double dx = x - cx;
  const double dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// Rounds to nearest: 76 and 255 with a share of 8 in 16 give 2656 / 16 = 166. A zero total would
// divide by zero, so AppIconPixels skips pixels without inside samples.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int b_share, int total) {
  return static_cast<std::uint8_t>((a * (total - b_share) + b * b_share + total / 2) / total);
}

}  // namespace

RgbaImage AppIconPixels(int size) {
  const double side = size;
  const double radius = side * kCornerShare;
  const double scale = side * kGlyphShare / kFrameSize;  // icon pixels per glyph pixel
  const double origin = (side - kFrameSize * scale) / 2;
  RgbaImage image;
  image.width = size;
  image.height = size;
  image.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int square = 0;  // samples inside the rounded square
      int glyph = 0;   // of those, samples on the glyph
      for (int r = 0; r < kSamplesPerAxis; ++r) {
        for (int c = 0; c < kSamplesPerAxis; ++c) {
          const double x = px + (c + 0.5) / kSamplesPerAxis;
          const double y = py + (r + 0.5) / kSamplesPerAxis;
          if (!InRoundedSquare(x, y, side, radius)) continue;
          ++square;
          if (InGiteeG((x - origin) / scale, (y - origin) / scale)) ++glyph;
        }
      }
      if (square == 0) continue;
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      pixel[0] = Mix(kBackground.red, kGlyph.red, glyph, square);
      pixel[1] = Mix(kBackground.green, kGlyph.green, glyph, square);
      pixel[2] = Mix(kBackground.blue, kGlyph.blue, glyph, square);
      pixel[3] = static_cast<std::uint8_t>((square * 255 + kSamples / 2) / kSamples);
    }
  }
  return image;
}

}  // namespace vantrel::trayicon
