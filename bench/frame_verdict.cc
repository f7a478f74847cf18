#include "frame_verdict.h"

#include <cstddef>
#include <string>

namespace vantrel::bench {

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb FromValue(std::uint32_t value) {
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
          static_cast<int>(value & 0xff)};
}

Rgb PixelAt(const RgbaImage& frame, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * frame.width + x) * 4;
  return {frame.pixels[at], frame.pixels[at + 1], frame.pixels[at + 2]};
}

// Bands of the panel's layout, as shares of its height: the title bar, the middle (where the
// loading text sits) and the footer.
constexpr double kTitleEnd = 0.08;
constexpr double kMiddleBegin = 0.40, kMiddleEnd = 0.60;
constexpr double kFooterBegin = 0.93;
// Darker than the background by this much in every channel: black, or near it. Text on the
// background is drawn with a fringe a unit or two darker than the background itself.
constexpr int kDarker = 12;
// Rows of one colour across the window, this many in a row, are not the page's.
constexpr int kForeignBand = 4;
// The loading page is the background but for its few lines of text.
constexpr double kLoadingMinBackground = 0.85;

}  // namespace

const char* FrameKindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::kBackground:
      return "background";
    case FrameKind::kLoading:
      return "loading";
    case FrameKind::kContent:
      return "content";
    case FrameKind::kOther:
      return "other";
  }
  return "other";
}

FrameVerdict JudgeFrame(const RgbaImage& frame, const PagePalette& palette) {
  const int width = frame.width, height = frame.height;
  if (width <= 0 || height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(width) * height * 4) {
    return {FrameKind::kOther, "empty frame"};
  }
  const Rgb background = FromValue(palette.background);
  const Rgb card = FromValue(palette.card);
  const int title_end = static_cast<int>(height * kTitleEnd);
  const int middle_begin = static_cast<int>(height * kMiddleBegin);
  const int middle_end = static_cast<int>(height * kMiddleEnd);
  const int footer_begin = static_cast<int>(height * kFooterBegin);

  long background_pixels = 0, dark = 0, white = 0;
  bool title_text = false, middle_text = false, footer_text = false;
  int card_bands = 0, foreign_rows = 0, uniform_run = 0;
  bool in_card_band = false;
  for (int y = 0; y < height; ++y) {
    int card_pixels = 0;
    bool uniform = true;
    const Rgb first = PixelAt(frame, 0, y);
    for (int x = 0; x < width; ++x) {
      const Rgb p = PixelAt(frame, x, y);
      if (!(p == first)) uniform = false;
      if (p == background) {
        ++background_pixels;
        continue;
      }
      if (p == card) {
        ++card_pixels;
        continue;
      }
      if (p.r + kDarker <= background.r && p.g + kDarker <= background.g &&
          p.b + kDarker <= background.b) {
        ++dark;
      }
      if (p.r >= 0xf0 && p.g >= 0xf0 && p.b >= 0xf0) ++white;
      // Anything else is text, a border or a glyph: ink.
      if (y < title_end) title_text = true;
      if (y >= middle_begin && y < middle_end) middle_text = true;
      if (y >= footer_begin) footer_text = true;
    }
    // A line across the window (the title bar's and the footer's borders) is one row; a band of
    // rows in one colour is an area the page did not draw.
    uniform_run = uniform && !(first == background) ? uniform_run + 1 : 0;
    if (uniform_run == kForeignBand) foreign_rows += kForeignBand;
    if (uniform_run > kForeignBand) ++foreign_rows;
    const bool card_row = card_pixels * 2 >= width;
    if (card_row && !in_card_band) ++card_bands;
    in_card_band = card_row;
  }

  const long total = static_cast<long>(width) * height;
  const auto counts = [&] {
    return std::to_string(background_pixels) + " of " + std::to_string(total) + " background, " +
           std::to_string(card_bands) + " card bands, text in title " +
           (title_text ? "yes" : "no") + " middle " + (middle_text ? "yes" : "no") + " footer " +
           (footer_text ? "yes" : "no");
  };
  if (background_pixels == total) return {FrameKind::kBackground, "all background"};
  if (dark > 0) return {FrameKind::kOther, std::to_string(dark) + " black or dark pixels"};
  if (white > 0) return {FrameKind::kOther, std::to_string(white) + " white pixels"};
  if (foreign_rows > 0) {
    return {FrameKind::kOther, std::to_string(foreign_rows) + " rows of one other colour"};
  }
  if (card_bands >= 2 && title_text && footer_text) return {FrameKind::kContent, counts()};
  if (card_bands == 0 && title_text && middle_text && footer_text &&
      background_pixels >= static_cast<long>(total * kLoadingMinBackground)) {
    return {FrameKind::kLoading, counts()};
  }
  return {FrameKind::kOther, "partly drawn or another colour: " + counts()};
}

}  // namespace vantrel::bench
