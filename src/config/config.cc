#include "config/config.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace vantrel::config {

std::string Key(const Repo& repo) { return repo.Owner + "/" + repo.Repo; }

void normalize(Config& config) {
  if (config.Intervals.RunningSeconds <= 0) config.Intervals.RunningSeconds = 10;
  if (config.PinFailedDays < 0) config.PinFailedDays = 10;
  if (config.Intervals.IdleMinutes < 0) config.Intervals.IdleMinutes = 0;
  config.GoAPIHost = std::string(TrimSpace(config.GoAPIHost));
  config.V5Base = std::string(TrimSpace(config.V5Base));
  config.Repos = cleanRepos(config.Repos);
  config.Patterns = cleanRepos(config.Patterns);
}

std::vector<Repo> cleanRepos(const std::vector<Repo>& repos) {
  std::vector<Repo> kept;
  std::set<std::string, std::less<>> seen;
  for (const Repo& entry : repos) {
    Repo trimmed{std::string(TrimSpace(entry.Owner)), std::string(TrimSpace(entry.Repo)),
                 std::string(TrimSpace(entry.Ref))};
    if (trimmed.Owner.empty() || trimmed.Repo.empty()) continue;
    std::string key = trimmed.Owner + "/" + trimmed.Repo + "|" + trimmed.Ref;
    if (!seen.insert(std::move(key)).second) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

}  // namespace vantrel::config
