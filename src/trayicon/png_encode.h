// PNG encoding of an RGBA picture with libpng's default settings.
#ifndef VANTREL_TRAYICON_PNG_ENCODE_H_
#define VANTREL_TRAYICON_PNG_ENCODE_H_

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/image.h"

namespace vantrel::trayicon {

// The image as a PNG file: 8 bits per channel, colour with alpha, no interlacing, default
// compression and filters, no extra chunks. An image whose size does not match its pixel count
// is an error.
Result<std::vector<std::uint8_t>> EncodePng(const RgbaImage& image);

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_PNG_ENCODE_H_
