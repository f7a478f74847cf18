#include "config/config.h"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

TEST(ConfigTest, DefaultsAreThoseOfAFreshInstallation) {
  const Config c = DefaultConfig();
  EXPECT_EQ(c.Intervals.RunningSeconds, 10);
  EXPECT_TRUE(c.Notifications.OnFailure);
  EXPECT_TRUE(c.Notifications.OnRecovery);
  EXPECT_EQ(c.PinFailedDays, 10);
  EXPECT_FALSE(c.Autostart);
  EXPECT_EQ(c.GoAPIHost, "");
  EXPECT_EQ(c.V5Base, "");
  EXPECT_TRUE(c.Repos.empty());
  EXPECT_TRUE(c.Patterns.empty());
}

TEST(ConfigTest, KeyLeavesTheRefOut) {
  EXPECT_EQ(Key(Repo{"acme", "shop", "dev"}), "acme/shop");
  EXPECT_EQ(Key(Repo{"acme", "shop", ""}), "acme/shop");
}

TEST(ConfigTest, NormalizeFixesIntervalsAndPinning) {
  struct Case {
    std::int64_t running, pin, want_running, want_pin;
  } cases[] = {
      {-5, 10, 10, 10}, {0, 10, 10, 10}, {1, 10, 1, 10}, {30, 10, 30, 10},
      {10, -1, 10, 10}, {10, 0, 10, 0},  {10, 3, 10, 3}, {10, -100, 10, 10},
  };
  for (const Case& c : cases) {
    Config config;
    config.Intervals.RunningSeconds = c.running;
    config.PinFailedDays = c.pin;
    normalize(config);
    EXPECT_EQ(config.Intervals.RunningSeconds, c.want_running) << c.running;
    EXPECT_EQ(config.PinFailedDays, c.want_pin) << c.pin;
  }
}

TEST(ConfigTest, NormalizeTrimsOriginsAndCleansBothLists) {
  Config config;
  config.GoAPIHost = "  https://go.example\t\n";
  config.V5Base = "\u3000https://v5.example/api/v5 ";
  config.Repos = {{" acme ", "shop", ""}, {"acme", "shop", ""}};
  config.Patterns = {{"acme", " ", ".*"}, {"acme", "^s", " dev "}};
  normalize(config);
  EXPECT_EQ(config.GoAPIHost, "https://go.example");
  EXPECT_EQ(config.V5Base, "https://v5.example/api/v5");
  EXPECT_EQ(config.Repos, (std::vector<Repo>{{"acme", "shop", ""}}));
  EXPECT_EQ(config.Patterns, (std::vector<Repo>{{"acme", "^s", "dev"}}));
}

TEST(ConfigTest, CleanReposTrimsDropsAndDeduplicates) {
  const std::vector<Repo> in = {
      {"acme", "shop", ""},
      {" acme ", "shop", ""},        // same key once trimmed
      {"acme", "shop", "master"},    // another ref: kept
      {"acme", "", "master"},        // no repository
      {"", "shop", ""},              // no owner
      {"\t", " ", ""},               // blanks only
      {"Acme", "shop", ""},          // case matters
      {"acme", "shop", " master "},  // duplicate of the third once trimmed
      {"beta", "app\u00a0", " v1 "},
  };
  const std::vector<Repo> want = {
      {"acme", "shop", ""},
      {"acme", "shop", "master"},
      {"Acme", "shop", ""},
      {"beta", "app", "v1"},
  };
  EXPECT_EQ(cleanRepos(in), want);
  EXPECT_TRUE(cleanRepos({}).empty());
}

}  // namespace
}  // namespace vantrel::config
