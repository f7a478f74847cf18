/*
 * Cuts text to a UTF-16 budget in one pass, stopping between characters so that no surrogate pair
 * is split.
 */
#include "shell/tooltip.h"

#include "base/text.h"

namespace vantrel::shell {

std::string CutUtf16(const std::string& text, std::size_t units) {
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto [rune, size] = DecodeRune(std::string_view(text).substr(pos));
    const std::size_t need = rune > 0xFFFF ? 2 : 1;
    // With a limit of 127 and 126 used, a character of two units would make 128, so the cut falls
    // before it.
    if (used + need > units) break;
    used += need;
    pos += size;
  }
  return text.substr(0, pos);
}

}  // namespace vantrel::shell
