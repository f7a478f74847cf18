/*
 * Turns a state and frame into pixels: StateColor picks one colour for the whole image, and
 * HitsInPixel counts the sample points of a pixel that InGiteeG accepts, which becomes its alpha.
 * Smoothing lives in the alpha alone, so the shape does not depend on the state.
 */
#include "trayicon/glyph.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace vantrel::trayicon {
namespace {

struct StateColorEntry {
  std::string_view state;
  Rgb color;
};

constexpr std::array<StateColorEntry, 5> kStateColors = {{
    {"success", {52, 199, 89}},
    {"failed", {255, 59, 48}},
    {"running", {255, 204, 0}},
    {"error", {255, 149, 0}},
    {"idle", {142, 142, 147}},
}};

// The two shades of a running build, by frame parity.
constexpr Rgb kRunningEven = {255, 204, 0};
constexpr Rgb kRunningOdd = {214, 171, 0};

constexpr int kSamplesPerAxis = 4;
constexpr double kSampleStep = 1.0 / kSamplesPerAxis;

int HitsInPixel(int px, int py) {
  int hits = 0;
  for (int r = 0; r < kSamplesPerAxis; ++r) {
    for (int c = 0; c < kSamplesPerAxis; ++c) {
      // Samples sit at the centres of a 4 × 4 grid, at offsets 0.125, 0.375, 0.625 and 0.875
      // within the pixel.
      const double x = px + (c + 0.5) * kSampleStep;
      const double y = py + (r + 0.5) * kSampleStep;
      if (InGiteeG(x, y)) ++hits;
    }
  }
  return hits;
}

}  // namespace

bool InGiteeG(double x, double y) {
  const double dx = x - 9;
  const double dy = y - 9;
  const double d2 = dx * dx + dy * dy;
  // The squared radii, 4² and 6.5², spare a square root and are exact in binary.
  if (d2 >= 16 && d2 <= 42.25) return true;                       // ring
  if (y >= 2.5 && y <= 5 && std::abs(dx) <= 6.5) return true;     // top bar
  if (y >= 5.6 && y <= 7 && x >= 12.2 && x <= 15.5) return true;  // right bar
  return false;
}

Rgb StateColor(std::string_view state, int frame) {
  if (state == "running") return frame % 2 == 0 ? kRunningEven : kRunningOdd;
  for (const auto& entry : kStateColors) {
    if (entry.state == state) return entry.color;
  }
  // Matching is exact, so "Success" with a capital ends here too.
  return Rgb{};
}

RgbaImage FramePixels(std::string_view state, int frame) {
  const Rgb color = StateColor(state, frame);
  RgbaImage image;
  image.width = kFrameSize;
  image.height = kFrameSize;
  image.pixels.assign(static_cast<std::size_t>(kFrameSize) * kFrameSize * 4, 0);
  for (int y = 0; y < kFrameSize; ++y) {
    for (int x = 0; x < kFrameSize; ++x) {
      const int hits = HitsInPixel(x, y);
      if (hits == 0) continue;
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * kFrameSize + x) * 4];
      pixel[0] = color.red;
      pixel[1] = color.green;
      pixel[2] = color.blue;
      // The shift divides by the 16 samples and drops the remainder: 8 hits give 2040 >> 4 = 127,
      // 16 give 255. It has to change together with kSamplesPerAxis.
      pixel[3] = static_cast<std::uint8_t>((hits * 255) >> 4);
    }
  }
  return image;
}

}  // namespace vantrel::trayicon
