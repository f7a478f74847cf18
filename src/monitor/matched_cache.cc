// The matched cache: the last known state read at start before any request, and the pattern
// expansion of every full refresh written back. The record itself is composed by
// Monitor::matchedRecordLocked, the one composition the poll pass and discovery share, and written
// by Monitor::saveMatched, which skips a write that would change nothing but the time stamp (while
// a build runs, a poll pass every few seconds would otherwise rewrite megabytes each time).
#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "monitor/discover.h"
#include "monitor/kept_matches.h"
#include "monitor/monitor.h"
#include "monitor/patterns.h"

namespace vantrel::monitor {
namespace {

// A cached build that has completed is the last one the polls saw: a success after a cached
// failure raises "构建恢复成功", and the cached failure, notified by the run that saw it, is not
// notified again when a re-run under the same id fails once more. REQUIRES: mu held.
void NoteCachedBuildLocked(Item& item) {
  const config::BuildInfo& build = *item.LastBuild;
  if (IsRunningStatus(build.Status)) return;
  item.lastCompletedStatus = build.Status;
  if (giteego::IsFailedStatus(build.Status)) item.notifiedFailedFor = build.ID;
}

}  // namespace

void Monitor::loadMatchedCache() {
  if (!options.load_matched && store == nullptr) return;
  // A missing file: an empty record.
  Result<config::MatchedRepos> record =
      options.load_matched ? options.load_matched() : store->LoadMatched();
  if (!record.ok()) return;  // unreadable or unparsable: start empty, the first write replaces it

  std::vector<RepoError> errors;
  errors.reserve(record->Errors.size());
  for (config::MatchedError& row : record->Errors) {
    errors.push_back({std::move(row.Owner), std::move(row.Repo), std::move(row.Err)});
  }
  std::lock_guard<std::mutex> lock(mu);
  patRepos = std::move(record->Repos);
  patErrs = std::move(errors);
  discs = std::move(record->Discoveries);
  itemCache = std::move(record->Items);
}

void Monitor::buildCachedItems() {
  std::lock_guard<std::mutex> lock(mu);
  std::unordered_set<std::string> watched;
  for (const config::Repo& repo : cfg->Repos) watched.insert(config::Key(repo));
  if (!cfg->Patterns.empty()) {
    for (const config::Repo& repo : patRepos) watched.insert(config::Key(repo));
  }

  ItemLookup lookup;
  lookup.reserve(items.size() + itemCache.size());
  for (const std::shared_ptr<Item>& item : items) lookup.emplace(item->Key, item);
  // The cached records are dropped below, so their texts move into the items.
  for (config::CachedItem& cached : itemCache) {
    const std::string key = ItemKey(cached.Owner, cached.Repo, cached.FileName, cached.Ref);
    if (lookup.contains(key)) continue;  // the first cached item of a key wins
    std::shared_ptr<Item> item = NewItem(std::move(cached.Owner), std::move(cached.Repo),
                                         std::move(cached.FileName), std::move(cached.Ref));
    if (cached.State.empty() || cached.State == kStateError) {
      item->State = std::string(cached.Build ? kStateIdle : kStateNoBuilds);
    } else {
      item->State = std::move(cached.State);
    }
    if (cached.Build) {
      item->LastBuild = std::make_shared<const config::BuildInfo>(std::move(*cached.Build));
      NoteCachedBuildLocked(*item);
    }
    lookup.emplace(key, std::move(item));
  }

  const Time current = now();
  std::vector<std::shared_ptr<Item>> rebuilt;
  rebuilt.reserve(lookup.size());
  for (const config::RepoDiscovery& record : discs) {
    if (!watched.contains(record.Owner + "/" + record.Repo)) continue;
    std::vector<std::shared_ptr<Item>> made =
        repoItems({record.Owner, record.Repo, ""}, record.Files, lookup, current);
    rebuilt.insert(rebuilt.end(), made.begin(), made.end());
  }
  // Every cached record was moved from: its storage (over a megabyte for thousands of items) is
  // given back now rather than kept for the life of the engine.
  std::vector<config::CachedItem>().swap(itemCache);
  items = std::move(rebuilt);
  changed = true;
}

void Monitor::refreshMatched(const Context& ctx) {
  const StoredToken token = readToken();  // without the lock, as in reloadClient
  std::optional<giteego::Client> current;
  std::shared_ptr<const config::Config> settings;
  std::string signed_in;
  std::vector<config::Repo> previous;
  {
    std::lock_guard<std::mutex> lock(mu);
    noteTokenLocked(token);
    current = client;
    settings = cfg;
    signed_in = account;
    previous = patRepos;
  }
  // A token that cannot be read now keeps the matched repositories and the cache as they are.
  if (token.err && !settings->Patterns.empty()) return;

  PatternExpansion expansion;
  if (current && !token.value.empty() && !settings->Patterns.empty()) {
    expansion = ExpandPatterns(ctx, &*current, signed_in, settings->Repos, settings->Patterns);
    // An owner whose listing failed keeps what its last listing matched; its row says why.
    std::vector<config::Repo> kept = keptMatches(expansion.failed_owners, previous, settings->Repos,
                                                 settings->Patterns, expansion.matched);
    if (!kept.empty()) {
      expansion.matched.insert(expansion.matched.end(), std::make_move_iterator(kept.begin()),
                               std::make_move_iterator(kept.end()));
      std::stable_sort(
          expansion.matched.begin(), expansion.matched.end(),
          [](const config::Repo& a, const config::Repo& b) { return a.Repo < b.Repo; });
    }
  }

  config::MatchedRepos record;
  {
    std::lock_guard<std::mutex> lock(mu);
    patRepos = std::move(expansion.matched);
    patErrs = std::move(expansion.errs);
    record = matchedRecordLocked();
  }
  // An expansion cut short by the end of the run would leave the matched repositories out of the
  // cache, and with them their items at the next start; the file of the last complete run stays.
  if (!ctx.Done()) saveMatched(std::move(record));
}

void Monitor::saveMatched(config::MatchedRepos record) {
  if (store == nullptr) return;
  if (written) {
    record.UpdatedAt = written->UpdatedAt;  // stamped anew by every write, so not compared
    if (record == *written) return;
  }
  if (store->SaveMatched(&record)) {
    written.reset();  // the error is ignored; the next call writes again
    return;
  }
  written = std::move(record);
}

}  // namespace vantrel::monitor
