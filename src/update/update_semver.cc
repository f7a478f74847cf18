#include "update/update_semver.h"

#include "base/parse_int.h"

namespace vantrel {

std::optional<Semver> ParseSemver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (text.starts_with('V')) text.remove_prefix(1);

  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // Each part a decimal integer with an optional sign that is not negative; the third keeps any
  // further points, which then fail as a number.
  const Result<std::int64_t> major = ParseInt64(text.substr(0, first), IntSyntax::kSigned);
  const Result<std::int64_t> minor =
      ParseInt64(text.substr(first + 1, second - first - 1), IntSyntax::kSigned);
  const Result<std::int64_t> patch = ParseInt64(text.substr(second + 1), IntSyntax::kSigned);
  if (!major || !minor || !patch || *major < 0 || *minor < 0 || *patch < 0) return std::nullopt;
  return Semver{*major, *minor, *patch};
}

bool IsNewer(std::string_view latest, std::string_view current) {
  const auto l = ParseSemver(latest);
  const auto c = ParseSemver(current);
  if (!l || !c) return false;
  if (l->major != c->major) return l->major > c->major;
  if (l->minor != c->minor) return l->minor > c->minor;
  return l->patch > c->patch;
}

}  // namespace vantrel
