#include "trayicon/app_icon.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "trayicon/testing/png_decode_for_test.h"

namespace vantrel::trayicon {
namespace {

TEST(AppIconTest, GlyphInWhiteOnARoundedAccentSquare) {
  const RgbaImage icon = AppIconPixels(kAppIconSize);
  ASSERT_EQ(icon.width, 256);
  ASSERT_EQ(icon.height, 256);
  const Pixel accent{0x4c, 0x8d, 0xff, 255};
  const Pixel white{255, 255, 255, 255};
  struct Case {
    int x, y;
    Pixel expected;
    const char* where;
  };
  // The glyph's canvas spans 184.32 px from 35.84 px: glyph point g lies at 35.84 + 10.24 g.
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0}, "the rounded corner"},
      {255, 255, {0, 0, 0, 0}, "the opposite corner"},
      {128, 2, accent, "the top edge's middle"},
      {2, 128, accent, "the left edge's middle"},
      {128, 128, accent, "the ring's hole"},
      {128, 183, white, "the ring, below the hole (glyph y 14.4)"},
      {128, 66, white, "the top bar (glyph y 3)"},
      {10, 250, {0, 0, 0, 0}, "outside the bottom-left corner"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(icon, c.x, c.y), c.expected) << c.where;
  }
}

// The committed image is the one the code draws: run
//   trayicon_write_app_icon frontend/dist/appicon.png
// after changing the drawing.
TEST(AppIconTest, CommittedPngIsTheDrawnIcon) {
  auto bytes = ReadFileBytes(APP_ICON_PNG);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  auto decoded = DecodePng(*bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_TRUE(*decoded == AppIconPixels(kAppIconSize));
}

}  // namespace
}  // namespace vantrel::trayicon
