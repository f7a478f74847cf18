// The tray glyph: a "G" drawn on an 18 × 18 pixel canvas in the colour of an icon state, with
// edges smoothed by 4 × 4 supersampling.
#ifndef VANTREL_TRAYICON_GLYPH_H_
#define VANTREL_TRAYICON_GLYPH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/image.h"

namespace vantrel::trayicon {

// An icon state of the snapshot: "success", "failed", "running", "error", "idle".
using State = std::string;

inline constexpr int kFrameSize = 18;

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Whether the point (pixels, origin top-left, y downward) lies on the glyph: a ring between the
// radii 4 and 6.5 around (9, 9), a top bar and a short bar on the right. Bounds are inclusive.
bool InGiteeG(double x, double y);

// The colour of a state; "running" alternates between two shades of amber with the frame
// number. A state without a colour of its own is black.
Rgb StateColor(std::string_view state, int frame);

// The glyph's pixels: straight (non-premultiplied) RGBA, the alpha of each pixel being the share
// of its 16 sample points on the glyph, ⌊hits × 255 / 16⌋; uncovered pixels are (0, 0, 0, 0).
// For states other than "running" the frame has no effect.
RgbaImage FramePixels(std::string_view state, int frame);

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_GLYPH_H_
