// What one captured frame of the panel window shows, from the click on the tray icon until its
// first card is drawn (bench/panel_frames.sh). Only three things may be seen in that time: the
// page background alone, the loading page ("加载中…" between the title bar and the footer, on
// the page background) and the content (the filter box and the first card). Anything else —
// black, white, an empty or partly drawn frame, another colour — is a fault.
#ifndef VANTREL_BENCH_FRAME_VERDICT_H_
#define VANTREL_BENCH_FRAME_VERDICT_H_

#include <cstdint>
#include <string>

#include "base/image.h"

namespace vantrel::bench {

enum class FrameKind { kBackground, kLoading, kContent, kOther };

const char* FrameKindName(FrameKind kind);  // "background", "loading", "content", "other"

struct FrameVerdict {
  FrameKind kind = FrameKind::kOther;
  std::string why;  // what was counted, for the index of the frames
};

// The colours the judge knows, each as the X server stores it (0xRRGGBB; a 24-bit visual may
// round a colour it was given, so they are read back from the server, not taken from the style).
struct PagePalette {
  std::uint32_t background = 0x1c1e22;  // the page background, the windows' colour
  std::uint32_t card = 0x26292f;        // cards and the filter box
};

// Judges a frame of the panel's area (its alpha is ignored: the screen shows none).
//  - background: every pixel is the page background;
//  - any pixel clearly darker than the background in every channel (black, or a view not yet
//    drawn over a transparent window), or white (every channel at least 0xF0, which no page colour
//    is): other;
//  - content: two bands of rows at least half filled with the card colour (the filter box, then
//    the first card), with text in the title bar and the footer;
//  - loading: text in the title bar, the middle and the footer, no row of the card colour;
//  - anything else (a frame with only part of the page, another colour): other.
FrameVerdict JudgeFrame(const RgbaImage& frame, const PagePalette& palette);

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_FRAME_VERDICT_H_
