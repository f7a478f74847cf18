// Which page calls a window accepts: only the methods its page needs, and only from that page
// itself, at the app's own origin, in the window's main frame. Another document the window may
// come to show (another path of the origin, a frame inside the page) calls nothing.
#ifndef VANTREL_SHELL_CALL_GATE_H_
#define VANTREL_SHELL_CALL_GATE_H_

#include <string_view>

#include "base/error.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace vantrel::shell {

// The origin of the embedded pages.
inline constexpr std::string_view kAppOrigin = "vantrel://app";

// No error when `from` is the main frame showing the window's page (kAppOrigin followed by the
// page's path; query and fragment are not compared) and the method is one of the window's.
// Otherwise the error says which window refused which method and why.
Err CheckPageCall(const WindowOptions& window, const CallSource& from, std::string_view method);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_CALL_GATE_H_
