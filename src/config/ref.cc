#include "config/ref.h"

#include <re2/re2.h>

namespace vantrel::config {

bool RefMatcher::Matches(std::string_view name) const {
  if (regexp_ == nullptr) return name == literal_;
  return re2::RE2::FullMatch(re2::StringPiece(name.data(), name.size()), *regexp_);
}

Result<RefMatcher> CompileRef(std::string_view ref) {
  if (ref.find_first_of("^$.*+?[]()|{}") == std::string_view::npos) {
    return RefMatcher(std::string(ref), nullptr);
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto regexp = std::make_shared<const re2::RE2>("^(?:" + std::string(ref) + ")$", options);
  if (!regexp->ok()) return Error(regexp->error());
  return RefMatcher("", std::move(regexp));
}

}  // namespace vantrel::config
