// Decoding of PNG files for the tests: the pixels as straight 8-bit RGBA, and the header fields.
#ifndef VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_
#define VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_

#include <cstdint>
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

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_TESTING_PNG_DECODE_FOR_TEST_H_
