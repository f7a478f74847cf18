/*
 * Runs a table of expansions through KeptMatches, each with its failed owners, the earlier
 * matches, the explicit repositories, the current patterns and what the new expansion found. Whole
 * vectors are compared, so the order of the kept repositories counts as well as their presence.
 */
#include "monitor/kept_matches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::monitor {
namespace {

using Repos = std::vector<config::Repo>;

TEST(KeptMatchesTest, EarlierMatchesOfAFailedOwnerThatItsPatternsStillSelect) {
  struct Case {
    // Rows are filled by position and the five lists share one type, so reordering these fields
    // would still compile while giving the rows another meaning.
    std::string name;
    std::vector<std::string> failed;
    Repos previous;
    Repos repos;     // explicit
    Repos patterns;  // current
    Repos matched;   // found by this expansion
    Repos want;
  };
  // Both entries carry the ref main, so a different ref in a result can come only from a pattern.
  const Repos acme_both = {{"acme", "api", "main"}, {"acme", "web", "main"}};
  // With the patterns w.* and web, api matches neither, and web takes dev because the search stops
  // at the first pattern that selects it. In the enterprise row no pattern names bigco-web, so
  // bigco's .* may keep its portal; acme is named by a pattern and did not fail, so its portal is
  // dropped.
  const std::vector<Case> cases = {
      {"nothing failed", {}, acme_both, {}, {{"acme", ".*", "main"}}, {}, {}},
      {"the failed owner keeps both, in their order",
       {"acme"},
       acme_both,
       {},
       {{"acme", ".*", "main"}},
       {},
       acme_both},
      {"another owner's matches are not kept",
       {"beta"},
       acme_both,
       {},
       {{"acme", ".*", ""}, {"beta", ".*", ""}},
       {},
       {}},
      {"only what the current patterns select, with the first selecting pattern's ref",
       {"acme"},
       acme_both,
       {},
       {{"acme", "w.*", "dev"}, {"acme", "web", "x"}},
       {},
       {{"acme", "web", "dev"}}},
      {"an invalid pattern selects nothing", {"acme"}, acme_both, {}, {{"acme", "(", ""}}, {}, {}},
      {"an explicit repository is not a match",
       {"acme"},
       acme_both,
       {{"acme", "api", ""}},
       {{"acme", ".*", "main"}},
       {},
       {{"acme", "web", "main"}}},
      {"a repository matched anyway is not added twice",
       {"acme"},
       {{"acme", "web", "main"}, {"acme", "web", "main"}},
       {},
       {{"acme", ".*", "main"}},
       {},
       {{"acme", "web", "main"}}},
      {"an enterprise's organisation repository, filed under the organisation, stays with it",
       {"bigco"},
       {{"bigco", "handbook", "main"}, {"bigco-web", "portal", "main"}, {"acme", "portal", ""}},
       {},
       {{"bigco", ".*", "main"}, {"acme", "x", ""}},
       {},
       {{"bigco", "handbook", "main"}, {"bigco-web", "portal", "main"}}},
      {"a key this expansion found is left to it",
       {"acme"},
       acme_both,
       {},
       {{"acme", ".*", "main"}},
       {{"acme", "api", "main"}},
       {{"acme", "web", "main"}}},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeptMatches(c.failed, c.previous, c.repos, c.patterns, c.matched), c.want);
  }
}

}  // namespace
}  // namespace vantrel::monitor
