/*
 * Runs test scripts in a page and takes the page's own calls in the order they come, turning
 * script answers from JSON text into values.
 */
#include "frontend/webkit/page_driver.h"

#include <gtest/gtest.h>

namespace vantrel::frontend {

using nlohmann::json;

Result<json> PageDriver::Run(const std::string& code) {
  const auto text = pages_.Evaluate(window_, prelude_ + "\n" + code);
  if (!text.ok()) return text.error();
  // Parsing without exceptions gives a discarded value for malformed text, which becomes an
  // ordinary error.
  const json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return Error("unreadable answer: " + *text);
  return value;
}

std::optional<shell::gtk::ModulePages::HeldCall> PageDriver::Expect(
    const std::string& method, std::chrono::milliseconds bound) {
  auto call = pages_.NextCall(bound);
  if (!call) return std::nullopt;
  if (call->method != method) {
    // ADD_FAILURE does not stop the test; the caller must check for nullopt.
    ADD_FAILURE() << "the page called " << call->method << " " << call->args.dump() << " where "
                  << method << " was expected";
    return std::nullopt;
  }
  return call;
}

}  // namespace vantrel::frontend
