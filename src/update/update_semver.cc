#include "update/update_semver.h"

#include <charconv>
#include <limits>

namespace vantrel {
namespace {

// A decimal integer with an optional sign that fits in 64 bits and is not negative.
std::optional<std::int64_t> ParseNonNegative(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<Semver> ParseSemver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (text.starts_with('V')) text.remove_prefix(1);

  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The third part keeps any further points, which then fail as a number.
  const auto major = ParseNonNegative(text.substr(0, first));
  const auto minor = ParseNonNegative(text.substr(first + 1, second - first - 1));
  const auto patch = ParseNonNegative(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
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
