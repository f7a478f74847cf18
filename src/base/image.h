// An 8-bit RGBA picture in memory (straight alpha, rows top to bottom, 4 bytes per pixel).
#ifndef VANTREL_BASE_IMAGE_H_
#define VANTREL_BASE_IMAGE_H_

#include <cstdint>
#include <vector>

namespace vantrel {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace vantrel

#endif  // VANTREL_BASE_IMAGE_H_
