/*
 * Reads PNG data back for the tests in two independent ways. DecodePng lets libpng deliver pixels,
 * converted to RGBA whatever the file stores, so it cannot tell how the file was encoded;
 * ReadPngHeader takes those facts from the raw bytes.
 */
#include "trayicon/testing/png_decode_for_test.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace vantrel::trayicon {
namespace {

// Widening before the shift matters: a plain byte is promoted to signed int, whose sign bit a
// shift by 24 could reach.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

Result<RgbaImage> DecodePng(const std::vector<std::uint8_t>& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return Error(std::string("png decode: ") + image.message);
  }
  // Set between the two read calls: it asks libpng for 8-bit RGBA, and PNG_IMAGE_SIZE below
  // computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    return Error(std::string("png decode: ") + image.message);
  }
  return out;
}

Result<PngHeader> ReadPngHeader(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, then the IHDR chunk: length, "IHDR", width, height, depth, colour type,
  // compression, filter, interlace.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return Error("png header: not a PNG file");
  }
  PngHeader header;
  // The IHDR data starts at 16, after 8 signature, 4 length and 4 type bytes. The minimum of 33
  // adds its 13 data bytes and a 4-byte CRC, which is not verified.
  header.width = BigEndian32(bytes.data() + 16);
  header.height = BigEndian32(bytes.data() + 20);
  header.bit_depth = bytes[24];
  header.color_type = bytes[25];
  header.interlace = bytes[28];
  return header;
}

Result<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace vantrel::trayicon
