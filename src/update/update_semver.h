// Release versions compared as three numbers: major, minor, patch.
#ifndef VANTREL_UPDATE_UPDATE_SEMVER_H_
#define VANTREL_UPDATE_UPDATE_SEMVER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

struct Semver {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  friend bool operator==(const Semver&, const Semver&) = default;
};

// Reads "v1.2.3", "V1.2.3", "vV1.2.3" or "1.2.3": one leading "v" and then one leading "V" are
// dropped, the rest must be exactly three non-negative decimal integers separated by points (each
// may carry a sign, "+1" or "-0"). Anything else (two parts, four parts, a suffix such as "-beta")
// gives nothing.
std::optional<Semver> ParseSemver(std::string_view text);

// Whether latest is a higher version than current; false when either does not parse.
bool IsNewer(std::string_view latest, std::string_view current);

}  // namespace vantrel

#endif  // VANTREL_UPDATE_UPDATE_SEMVER_H_
