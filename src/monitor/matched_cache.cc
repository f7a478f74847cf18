// The matched cache: the last known state read at start before any request, and the pattern
// expansion of every full refresh written back. The record itself is composed by
// Monitor::MatchedRecordLocked, the one composition the poll pass and discovery share, and written
// by Monitor::SaveMatched, which skips a write that would change nothing but the time stamp (while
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
// notified again when a re-run under the same id fails once more. REQUIRES: mu_ held.
void NoteCachedBuildLocked(Item& item) {
  const config::BuildInfo& build = *item.last_build;
  if (IsRunningStatus(build.status)) return;
  item.last_completed_status = build.status;
  if (giteego::IsFailedStatus(build.status)) item.notified_failed_for = build.id;
}

}  // namespace

void Monitor::LoadMatchedCache() {
  if (!options_.load_matched && store_ == nullptr) return;
  // A missing file: an empty record.
  Result<config::MatchedRepos> record =
      options_.load_matched ? options_.load_matched() : store_->LoadMatched();
  if (!record.ok()) return;  // unreadable or unparsable: start empty, the first write replaces it

  std::vector<RepoError> errors;
  errors.reserve(record->errors.size());
  for (config::MatchedError& row : record->errors) {
    errors.push_back({std::move(row.owner), std::move(row.repo), std::move(row.err)});
  }
  std::lock_guard<std::mutex> lock(mu_);
  pat_repos_ = std::move(record->repos);
  pat_errs_ = std::move(errors);
  discs_ = std::move(record->discoveries);
  item_cache_ = std::move(record->items);
}

void Monitor::BuildCachedItems() {
  std::lock_guard<std::mutex> lock(mu_);
  std::unordered_set<std::string> watched;
  for (const config::Repo& repo : cfg_->repos) watched.insert(config::Key(repo));
  if (!cfg_->patterns.empty()) {
    for (const config::Repo& repo : pat_repos_) watched.insert(config::Key(repo));
  }

  ItemLookup lookup;
  lookup.reserve(items_.size() + item_cache_.size());
  for (const std::shared_ptr<Item>& item : items_) lookup.emplace(item->key, item);
  // The cached records are dropped below, so their texts move into the items.
  for (config::CachedItem& cached : item_cache_) {
    const std::string key = ItemKey(cached.owner, cached.repo, cached.file_name, cached.ref);
    if (lookup.contains(key)) continue;  // the first cached item of a key wins
    std::shared_ptr<Item> item = NewItem(std::move(cached.owner), std::move(cached.repo),
                                         std::move(cached.file_name), std::move(cached.ref));
    if (cached.state.empty() || cached.state == kStateError) {
      item->state = std::string(cached.build ? kStateIdle : kStateNoBuilds);
    } else {
      item->state = std::move(cached.state);
    }
    if (cached.build) {
      item->last_build = std::make_shared<const config::BuildInfo>(std::move(*cached.build));
      NoteCachedBuildLocked(*item);
    }
    lookup.emplace(key, std::move(item));
  }

  const Time current = Now();
  std::vector<std::shared_ptr<Item>> rebuilt;
  rebuilt.reserve(lookup.size());
  for (const config::RepoDiscovery& record : discs_) {
    if (!watched.contains(record.owner + "/" + record.repo)) continue;
    std::vector<std::shared_ptr<Item>> made =
        RepoItems({record.owner, record.repo, ""}, record.files, lookup, current);
    rebuilt.insert(rebuilt.end(), made.begin(), made.end());
  }
  // Every cached record was moved from: its storage (over a megabyte for thousands of items) is
  // given back now rather than kept for the life of the engine.
  std::vector<config::CachedItem>().swap(item_cache_);
  items_ = std::move(rebuilt);
  changed_ = true;
}

void Monitor::RefreshMatched(const Context& ctx) {
  const StoredToken token = ReadToken();  // without the lock, as in ReloadClient
  std::optional<giteego::Client> current;
  std::shared_ptr<const config::Config> settings;
  std::string signed_in;
  std::vector<config::Repo> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    NoteTokenLocked(token);
    current = client_;
    settings = cfg_;
    signed_in = account_;
    previous = pat_repos_;
  }
  // A token that cannot be read now keeps the matched repositories and the cache as they are.
  if (token.err && !settings->patterns.empty()) return;

  PatternExpansion expansion;
  if (current && !token.value.empty() && !settings->patterns.empty()) {
    expansion = ExpandPatterns(ctx, &*current, signed_in, settings->repos, settings->patterns);
    // An owner whose listing failed keeps what its last listing matched; its row says why.
    std::vector<config::Repo> kept = KeptMatches(expansion.failed_owners, previous, settings->repos,
                                                 settings->patterns, expansion.matched);
    if (!kept.empty()) {
      expansion.matched.insert(expansion.matched.end(), std::make_move_iterator(kept.begin()),
                               std::make_move_iterator(kept.end()));
      std::stable_sort(
          expansion.matched.begin(), expansion.matched.end(),
          [](const config::Repo& a, const config::Repo& b) { return a.repo < b.repo; });
    }
  }

  config::MatchedRepos record;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pat_repos_ = std::move(expansion.matched);
    pat_errs_ = std::move(expansion.errs);
    record = MatchedRecordLocked();
  }
  // An expansion cut short by the end of the run would leave the matched repositories out of the
  // cache, and with them their items at the next start; the file of the last complete run stays.
  if (!ctx.Done()) SaveMatched(std::move(record));
}

void Monitor::SaveMatched(config::MatchedRepos record) {
  if (store_ == nullptr) return;
  if (written_) {
    record.updated_at = written_->updated_at;  // stamped anew by every write, so not compared
    if (record == *written_) return;
  }
  if (store_->SaveMatched(&record)) {
    written_.reset();  // the error is ignored; the next call writes again
    return;
  }
  written_ = std::move(record);
}

}  // namespace vantrel::monitor
