#include "shell/call_gate.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace vantrel::shell {

namespace {

// The URL without its query and fragment.
std::string_view WithoutQuery(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

// The method's name for a message: as it is when it is a plain name, else quoted with escapes,
// so that what a page sends cannot forge or break a line of the log.
std::string MethodText(std::string_view method) {
  const bool plain = !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? std::string(method) : Quote(method);
}

}  // namespace

Err CheckPageCall(const WindowOptions& window, const CallSource& from, std::string_view method) {
  const std::string refused =
      "refused: " + MethodText(method) + " called in the " + window.name + " window ";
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
