#include "frontend/webkit/page_driver.h"

#include <gtest/gtest.h>

namespace vantrel::frontend {

using nlohmann::json;

Result<json> PageDriver::Run(const std::string& code) {
  const std::string id = window_ + ":" + std::to_string(++next_id_);
  pages_.Emit("test:run", {{"id", id}, {"code", prelude_ + "\n" + code}});
  const auto report = pages_.Report("run:" + id);
  if (!report) return Error("the page did not answer script " + id);
  const json outcome = json::parse(*report, nullptr, false);
  if (outcome.is_discarded()) return Error("unreadable answer: " + *report);
  if (outcome.contains("error")) return Error(outcome["error"].get<std::string>());
  return outcome["value"];
}

std::optional<shell::gtk::ModulePages::HeldCall> PageDriver::Expect(
    const std::string& method, std::chrono::milliseconds bound) {
  auto call = pages_.NextCall(bound);
  if (!call) return std::nullopt;
  if (call->method != method) {
    ADD_FAILURE() << "the page called " << call->method << " " << call->args.dump() << " where "
                  << method << " was expected";
    return std::nullopt;
  }
  return call;
}

}  // namespace vantrel::frontend
