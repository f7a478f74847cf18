// One image of the tray icon, drawn afresh on every call.
#ifndef VANTREL_TRAYICON_GENERATE_FRAME_H_
#define VANTREL_TRAYICON_GENERATE_FRAME_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "trayicon/glyph.h"

namespace vantrel::trayicon {

// The glyph of a state as PNG bytes (18 × 18, 8-bit RGBA). frame ≥ 0 picks the shade of
// "running"; other states ignore it (callers pass 0). The pixels are those of FramePixels.
Result<std::vector<std::uint8_t>> GenerateFrame(std::string_view state, int frame);

}  // namespace vantrel::trayicon

#endif  // VANTREL_TRAYICON_GENERATE_FRAME_H_
