#include "config/config.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace vantrel::config {

std::string Key(const Repo& repo) { return repo.owner + "/" + repo.repo; }

void normalize(Config& config) {
  if (config.intervals.running_seconds <= 0) config.intervals.running_seconds = 10;
  if (config.pin_failed_days < 0) config.pin_failed_days = 10;
  if (config.intervals.idle_minutes < 0) config.intervals.idle_minutes = 0;
  config.go_api_host = std::string(TrimSpace(config.go_api_host));
  config.v5_base = std::string(TrimSpace(config.v5_base));
  config.repos = CleanRepos(config.repos);
  config.patterns = CleanRepos(config.patterns);
  std::set<std::string, std::less<>> muted;
  std::erase_if(config.muted, [&](const Mute& entry) {
    return entry.key.empty() || !muted.insert(entry.key).second;
  });
}

std::vector<Repo> CleanRepos(const std::vector<Repo>& repos) {
  std::vector<Repo> kept;
  std::set<std::string, std::less<>> seen;
  for (const Repo& entry : repos) {
    Repo trimmed{std::string(TrimSpace(entry.owner)), std::string(TrimSpace(entry.repo)),
                 std::string(TrimSpace(entry.ref))};
    if (trimmed.owner.empty() || trimmed.repo.empty()) continue;
    std::string key = trimmed.owner + "/" + trimmed.repo + "|" + trimmed.ref;
    if (!seen.insert(std::move(key)).second) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

}  // namespace vantrel::config
