#include "shell/call_gate.h"

#include <algorithm>
#include <string>

namespace vantrel::shell {

namespace {

// The URL without its query and fragment.
std::string_view WithoutQuery(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

Err CheckPageCall(const WindowOptions& window, const CallSource& from, std::string_view method) {
  const std::string refused =
      "refused: " + std::string(method) + " called in the " + window.name + " window ";
  const bool listed =
      std::find(window.methods.begin(), window.methods.end(), method) != window.methods.end();
  if (!listed) return Error(refused + "(not one of its page's methods)");
  if (!from.main_frame) return Error(refused + "by a frame inside its page");
  const std::string page = std::string(kAppOrigin) + std::string(WithoutQuery(window.page));
  if (WithoutQuery(from.document) != page) {
    return Error(refused + "by a document that is not its page");
  }
  return std::nullopt;
}

}  // namespace vantrel::shell
