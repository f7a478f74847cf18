/*
 * Draws long runs from FaultPlan and checks the share, the kinds and the repeatability of the
 * faults, then checks ParseFaultKinds on good and bad lists. The seeds are fixed, so a statistical
 * bound does not pass on one run and fail on the next.
 */
#include "faults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vantrel::sim {
namespace {

TEST(FaultPlanTest, RateZeroNeverFaultsAndRateOneAlwaysDoes) {
  FaultPlan never(FaultOptions{0.0});
  FaultPlan always(FaultOptions{1.0});
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(never.Next().has_value());
    EXPECT_TRUE(always.Next().has_value());
  }
}

TEST(FaultPlanTest, AboutTheRateOfRequestsFaultWithEveryEnabledKind) {
  FaultOptions options;
  options.rate = 0.2;
  options.seed = 7;
  FaultPlan plan(options);
  constexpr int kDraws = 20000;
  std::map<FaultKind, int> kinds;
  std::set<int> statuses;
  int faulted = 0;
  for (int i = 0; i < kDraws; ++i) {
    if (const auto fault = plan.Next()) {
      ++faulted;
      ++kinds[fault->kind];
      if (fault->kind == FaultKind::kServerError) statuses.insert(fault->status);
    }
  }
  // 20 % of 20,000 draws has a standard deviation of ~57: the band is about ±7 of them.
  EXPECT_GT(faulted, kDraws * 0.18);
  EXPECT_LT(faulted, kDraws * 0.22);
  // The default kinds leave out kRateLimit: three, not four.
  ASSERT_EQ(kinds.size(), 3u);
  // About 4,000 draws fault, so each kind must come up more than about 1,000 times; an even share
  // is about 1,333.
  for (const auto& [kind, n] : kinds) EXPECT_GT(n, faulted / 4) << FaultName(kind);
  EXPECT_EQ(statuses, (std::set<int>{500, 502, 503, 504}));
}

TEST(FaultPlanTest, OnlyTheEnabledKindsAndTheSameSeedGivesTheSameFaults) {
  FaultOptions options;
  options.rate = 0.5;
  options.kinds = {FaultKind::kReset};
  options.seed = 42;
  FaultPlan a(options), b(options);
  for (int i = 0; i < 500; ++i) {
    const auto fa = a.Next();
    const auto fb = b.Next();
    // Both plans advance once per turn: a draw depends on how many came before it.
    ASSERT_EQ(fa.has_value(), fb.has_value());
    if (fa) {
      EXPECT_EQ(fa->kind, FaultKind::kReset);
    }
  }
}

TEST(FaultPlanTest, ParsesKindLists) {
  EXPECT_EQ(ParseFaultKinds("5xx"), std::vector<FaultKind>{FaultKind::kServerError});
  EXPECT_EQ(ParseFaultKinds("reset,slow"),
            (std::vector<FaultKind>{FaultKind::kReset, FaultKind::kSlow}));
  // One empty entry spoils the whole list, and case counts.
  for (const char* bad : {"", "5xx,", "timeout", "5xx,,slow", "RESET"}) {
    EXPECT_FALSE(ParseFaultKinds(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vantrel::sim
