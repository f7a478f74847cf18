// Decoding of PNG files for the tests: the pixels as straight 8-bit RGBA, and the header fields;
// single pixels to compare.
#ifndef VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_
#define VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image.h"

namespace vantrel::trayicon {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;  // 6: colour with alpha
  int interlace = 0;
};

Result<RgbaImage> DecodePng(const std::vector<std::uint8_t>& bytes);
Result<PngHeader> ReadPngHeader(const std::vector<std::uint8_t>& bytes);
Result<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

// One pixel of an image, as straight 8-bit RGBA, comparable and printable in test messages.
struct Pixel {
  int r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

// The pixel at (x, y) of image.
inline Pixel At(const RgbaImage& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_
