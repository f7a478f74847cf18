#include "config/config.h"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

TEST(ConfigTest, DefaultsAreThoseOfAFreshInstallation) {
  const Config c = DefaultConfig();
  EXPECT_EQ(c.intervals.running_seconds, 10);
  EXPECT_TRUE(c.notifications.on_failure);
  EXPECT_TRUE(c.notifications.on_recovery);
  EXPECT_EQ(c.pin_failed_days, 10);
  EXPECT_FALSE(c.autostart);
  EXPECT_EQ(c.go_api_host, "");
  EXPECT_EQ(c.v5_base, "");
  EXPECT_TRUE(c.repos.empty());
  EXPECT_TRUE(c.patterns.empty());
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
    config.intervals.running_seconds = c.running;
    config.pin_failed_days = c.pin;
    normalize(config);
    EXPECT_EQ(config.intervals.running_seconds, c.want_running) << c.running;
    EXPECT_EQ(config.pin_failed_days, c.want_pin) << c.pin;
  }
}

TEST(ConfigTest, NormalizeTrimsOriginsAndCleansBothLists) {
  Config config;
  config.go_api_host = "  https://go.example\t\n";
  config.v5_base = "\u3000https://v5.example/api/v5 ";
  config.repos = {{" acme ", "shop", ""}, {"acme", "shop", ""}};
  config.patterns = {{"acme", " ", ".*"}, {"acme", "^s", " dev "}};
  normalize(config);
  EXPECT_EQ(config.go_api_host, "https://go.example");
  EXPECT_EQ(config.v5_base, "https://v5.example/api/v5");
  EXPECT_EQ(config.repos, (std::vector<Repo>{{"acme", "shop", ""}}));
  EXPECT_EQ(config.patterns, (std::vector<Repo>{{"acme", "^s", "dev"}}));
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
  EXPECT_EQ(CleanRepos(in), want);
  EXPECT_TRUE(CleanRepos({}).empty());
}

}  // namespace
}  // namespace vantrel::config
