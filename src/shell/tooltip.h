// The tray's tooltip as the notification area shows it.
#ifndef VANTREL_SHELL_TOOLTIP_H_
#define VANTREL_SHELL_TOOLTIP_H_

#include <cstddef>
#include <string>

namespace vantrel::shell {

// The tray shows at most this many UTF-16 code units of the tooltip.
inline constexpr std::size_t kTooltipUnits = 127;

// The longest prefix of the UTF-8 text that takes at most `units` UTF-16 code units: the text is
// cut before the character that would pass the limit (a character beyond U+FFFF takes two).
std::string CutUtf16(const std::string& text, std::size_t units);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_TOOLTIP_H_
