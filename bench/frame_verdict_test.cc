#include "frame_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel::bench {
namespace {

constexpr int kWidth = 400, kHeight = 560;  // the panel's size
constexpr std::uint32_t kBackground = 0x1c1e22, kCard = 0x26292f;
constexpr std::uint32_t kText = 0x9aa0a8;     // dimmed text, as antialiased text mostly is
constexpr std::uint32_t kDesktop = 0x5a7a9a;  // what shows through a window that draws nothing
constexpr std::uint32_t kBorder = 0x34383f;   // the lines under the title bar and over the footer

RgbaImage Filled(std::uint32_t colour) {
  RgbaImage image{kWidth, kHeight, {}};
  image.pixels.reserve(kWidth * kHeight * 4);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    image.pixels.push_back((colour >> 16) & 0xff);
    image.pixels.push_back((colour >> 8) & 0xff);
    image.pixels.push_back(colour & 0xff);
    image.pixels.push_back(0xff);
  }
  return image;
}

void FillRect(RgbaImage& image, int x, int y, int width, int height, std::uint32_t colour) {
  for (int row = y; row < y + height; ++row) {
    for (int col = x; col < x + width; ++col) {
      std::uint8_t* p = &image.pixels[(row * kWidth + col) * 4];
      p[0] = (colour >> 16) & 0xff;
      p[1] = (colour >> 8) & 0xff;
      p[2] = colour & 0xff;
    }
  }
}

// The panel's loading page: "Vantrel" in the title bar, "加载中…" in the middle, the footer's
// two texts, on the background.
RgbaImage LoadingPage() {
  RgbaImage image = Filled(kBackground);
  FillRect(image, 12, 14, 60, 12, kText);  // title
  FillRect(image, 0, 35, kWidth, 1, kBorder);
  FillRect(image, 0, 532, kWidth, 1, kBorder);
  FillRect(image, 170, 274, 60, 13, kText);   // 加载中…
  FillRect(image, 230, 280, 1, 1, 0x1b1d21);  // a fringe of the text just below the background
  FillRect(image, 12, 538, 90, 10, kText);    // 上次刷新 —
  FillRect(image, 280, 538, 100, 10, kText);  // 空闲 · 无自动刷新
  return image;
}

// The content: the title bar and footer, the filter box and the first cards.
RgbaImage Content() {
  RgbaImage image = Filled(kBackground);
  FillRect(image, 12, 14, 60, 12, kText);
  FillRect(image, 0, 35, kWidth, 1, kBorder);
  FillRect(image, 10, 48, 380, 28, kCard);   // filter box
  FillRect(image, 10, 84, 380, 60, kCard);   // first card
  FillRect(image, 24, 96, 120, 12, kText);   // its name
  FillRect(image, 10, 150, 380, 60, kCard);  // second card
  FillRect(image, 0, 532, kWidth, 1, kBorder);
  FillRect(image, 12, 538, 90, 10, kText);
  return image;
}

TEST(FrameVerdictTest, JudgesEachKindOfFrame) {
  struct Case {
    const char* name;
    std::function<RgbaImage()> frame;
    FrameKind kind;
  };
  const Case cases[] = {
      {"background", [] { return Filled(kBackground); }, FrameKind::kBackground},
      {"loading page", LoadingPage, FrameKind::kLoading},
      {"content", Content, FrameKind::kContent},
      {"black", [] { return Filled(0x000000); }, FrameKind::kOther},
      {"white", [] { return Filled(0xffffff); }, FrameKind::kOther},
      {"the desktop through an empty window", [] { return Filled(kDesktop); }, FrameKind::kOther},
      {"the loading page over a black stripe",
       [] {
         RgbaImage image = LoadingPage();
         FillRect(image, 0, 300, kWidth, 40, 0x000000);
         return image;
       },
       FrameKind::kOther},
      {"one black pixel in the content",
       [] {
         RgbaImage image = Content();
         FillRect(image, 200, 400, 1, 1, 0x000000);
         return image;
       },
       FrameKind::kOther},
      {"the loading page drawn down to half the window",
       [] {
         RgbaImage image = LoadingPage();
         FillRect(image, 0, 280, kWidth, kHeight - 280, kDesktop);
         return image;
       },
       FrameKind::kOther},
      {"the title bar alone",
       [] {
         RgbaImage image = Filled(kBackground);
         FillRect(image, 12, 14, 60, 12, kText);
         return image;
       },
       FrameKind::kOther},
      {"the filter box without a card",
       [] {
         RgbaImage image = LoadingPage();
         FillRect(image, 10, 48, 380, 28, kCard);
         return image;
       },
       FrameKind::kOther},
      {"no pixels",
       [] {
         return RgbaImage{kWidth, kHeight, {}};
       },
       FrameKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameVerdict verdict = JudgeFrame(c.frame(), PagePalette{kBackground, kCard});
    EXPECT_EQ(verdict.kind, c.kind) << verdict.why;
  }
}

// The background as the server stores it is the one compared with: a frame in the colour the
// style names is not the background when the server rounded that colour.
TEST(FrameVerdictTest, ComparesWithTheColoursAsTheServerStoresThem) {
  const std::uint32_t stored = 0x1c1c1e;  // a rounding of #1C1E22
  EXPECT_EQ(JudgeFrame(Filled(stored), PagePalette{stored, kCard}).kind, FrameKind::kBackground);
  EXPECT_EQ(JudgeFrame(Filled(kBackground), PagePalette{stored, kCard}).kind, FrameKind::kOther);
}

}  // namespace
}  // namespace vantrel::bench
