/*
 * Runs the version parser and the comparison built on it over tables of literal input, each row
 * holding its expected outcome. The comparison parses both sides first, so a row with one
 * unreadable version expects false.
 */
#include "update/update_semver.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(ParseSemverTest, Cases) {
  struct Case {
    std::string text;
    std::optional<Semver> want;
  };
  const Case cases[] = {
      {"v1.2.0", Semver{1, 2, 0}},
      {"V1.2.1", Semver{1, 2, 1}},
      {"1.10.0", Semver{1, 10, 0}},
      {"vV3.4.5", Semver{3, 4, 5}},
      {"v+1.-0.007", Semver{1, 0, 7}},
      {"9223372036854775807.0.0", Semver{9223372036854775807, 0, 0}},
      {"Vv1.2.3", std::nullopt},  // only a "v" may come before the "V"
      {"vv1.2.3", std::nullopt},
      {"v1.3", std::nullopt},
      {"v1.3.0-beta", std::nullopt},
      {"v1.3.0.1", std::nullopt},
      {"v1.-1.0", std::nullopt},
      {"v1..0", std::nullopt},
      {"v1.2.", std::nullopt},
      {"v1.2.+", std::nullopt},
      {"v1.2.3 ", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"v1.2.0x10", std::nullopt},
      {"9223372036854775808.0.0", std::nullopt},
      {"dev", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSemver(c.text), c.want) << c.text;
  }
}

TEST(IsNewerTest, ComparesThreeNumbers) {
  struct Case {
    std::string latest, current;
    bool newer;
  };
  // "1.10.0" beats "1.9.9" because 10 and 9 compare as numbers; as text, "1.9.9" would come out
  // higher.
  const Case cases[] = {
      {"v1.3.0", "v1.2.0", true},       {"V1.2.1", "v1.2.0", true},
      {"1.2.1", "v1.2.0", true},        {"1.10.0", "1.9.9", true},
      {"v2.0.0", "v1.99.99", true},     {"v1.2.0", "v1.2.0", false},
      {"1.2.0", "V1.2.0", false},       {"v1.1.9", "v1.2.0", false},
      {"v0.9.0", "v1.2.0", false},      {"v1.3", "v1.2.0", false},
      {"v1.3.0-beta", "v1.2.0", false}, {"v1.3.0.1", "v1.2.0", false},
      {"v1.3.0", "dev", false},         {"", "v1.2.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
  }
}

}  // namespace
}  // namespace vantrel
