#include "monitor/kept_matches.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "monitor/patterns.h"

namespace vantrel::monitor {

std::vector<config::Repo> KeptMatches(const std::vector<std::string>& failed_owners,
                                      const std::vector<config::Repo>& previous,
                                      const std::vector<config::Repo>& repos,
                                      const std::vector<config::Repo>& patterns,
                                      const std::vector<config::Repo>& matched) {
  std::vector<config::Repo> kept;
  if (failed_owners.empty() || previous.empty()) return kept;
  const std::unordered_set<std::string> failed(failed_owners.begin(), failed_owners.end());

  // The valid patterns of the failed owners, compiled once.
  struct Selector {
    const config::Repo* pattern;
    std::shared_ptr<const re2::RE2> compiled;
  };
  std::vector<Selector> selectors;
  for (const config::Repo& pattern : patterns) {
    if (!failed.contains(pattern.owner)) continue;
    auto compiled = CompileRepoPattern(pattern.repo);
    if (compiled.ok()) selectors.push_back({&pattern, *std::move(compiled)});
  }

  // A match is filed under the namespace it lives in, which for an enterprise's organisations is
  // not the pattern's owner. A namespace that no pattern names was found only through another
  // owner's listing: its earlier matches are kept when a failed owner's pattern selects them.
  std::unordered_set<std::string> pattern_owners;
  for (const config::Repo& pattern : patterns) pattern_owners.insert(pattern.owner);

  std::unordered_set<std::string> taken;
  for (const config::Repo& repo : repos) taken.insert(config::Key(repo));
  for (const config::Repo& repo : matched) taken.insert(config::Key(repo));
  for (const config::Repo& before : previous) {
    const bool listed_elsewhere = !pattern_owners.contains(before.owner);
    if (!failed.contains(before.owner) && !listed_elsewhere) continue;
    std::string key = config::Key(before);
    if (taken.contains(key)) continue;
    for (const Selector& selector : selectors) {
      if ((selector.pattern->owner != before.owner && !listed_elsewhere) ||
          !MatchesRepoPattern(*selector.compiled, before.repo)) {
        continue;
      }
      taken.insert(std::move(key));
      kept.push_back({before.owner, before.repo, selector.pattern->ref});
      break;
    }
  }
  return kept;
}

}  // namespace vantrel::monitor
