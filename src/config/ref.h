// The ref filter of a watched repository: a literal branch or tag name, or a regular expression in
// RE2 syntax matched against the whole name.
#ifndef VANTREL_CONFIG_REF_H_
#define VANTREL_CONFIG_REF_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace vantrel::config {

// Answers whether a branch or tag name passes a ref filter. Cheap to copy; safe to share between
// threads.
class RefMatcher {
 public:
  bool Matches(std::string_view name) const;

  // Whether the filter is a regular expression rather than a literal name.
  bool IsPattern() const { return regexp_ != nullptr; }

 private:
  friend Result<RefMatcher> CompileRef(std::string_view ref);
  RefMatcher(std::string literal, std::shared_ptr<const re2::RE2> regexp)
      : literal_(std::move(literal)), regexp_(std::move(regexp)) {}

  std::string literal_;
  std::shared_ptr<const re2::RE2> regexp_;  // null for a literal
};

// A ref holding none of the 13 characters ^$.*+?[]()|{} is a literal that matches exactly the
// equal name (the empty ref matches only the empty name). Any other ref is a regular expression
// that must match the whole name; when it does not compile, the error is the compiler's message
// unchanged.
Result<RefMatcher> CompileRef(std::string_view ref);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_REF_H_
