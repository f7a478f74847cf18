/*
 * Chains FramePixels into EncodePng and passes an encoder error on unchanged.
 */
#include "trayicon/generate_frame.h"

#include "trayicon/png_encode.h"

namespace vantrel::trayicon {

Result<std::vector<std::uint8_t>> GenerateFrame(std::string_view state, int frame) {
  return EncodePng(FramePixels(state, frame));
}

}  // namespace vantrel::trayicon
