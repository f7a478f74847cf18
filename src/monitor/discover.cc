// Discovery: the pipeline files and branches of every watched repository become the monitored
// items, reused by key so that their state and last build survive.
#include "monitor/discover.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "config/ref.h"
#include "giteego/client.h"
#include "monitor/bounded.h"
#include "monitor/build_info.h"
#include "monitor/monitor.h"

namespace vantrel::monitor {
namespace {

// While results stream in, the tray and the pages are updated at most this often.
constexpr std::chrono::milliseconds kPushInterval(250);

// The answer for one repository: the entry that was asked for, the files it lists (empty after an
// error) and the error.
struct discovery {
  config::Repo repo;
  std::vector<config::PipelineFile> files;
  std::optional<Error> err;
};

std::string RepoKeyOf(const Item& item) { return item.owner + "/" + item.repo; }

// The watched entries grouped by repository key, keys in order of first appearance.
struct Targets {
  std::vector<config::Repo> first;  // one entry per key: the first one listed
  std::unordered_map<std::string, std::vector<config::Repo>> entries;
};

Targets GroupByRepository(const std::vector<config::Repo>& all) {
  Targets targets;
  for (const config::Repo& entry : all) {
    std::vector<config::Repo>& listed = targets.entries[config::Key(entry)];
    if (listed.empty()) targets.first.push_back(entry);
    listed.push_back(entry);
  }
  return targets;
}

discovery ListFiles(const Context& ctx, const giteego::Client& client, const config::Repo& repo) {
  discovery found{repo, {}, std::nullopt};
  Result<std::vector<giteego::PipelineFileBranchVO>> listed =
      client.ListPipelineFileBranches(ctx, repo.owner, repo.repo);
  if (!listed.ok()) {
    found.err = listed.error();
    return found;
  }
  found.files.reserve(listed->size());
  for (giteego::PipelineFileBranchVO& record : *listed) {
    found.files.push_back({std::move(record.file_name), std::move(record.branches)});
  }
  return found;
}

bool IsNotFound(const Error& err) {
  const giteego::APIError* api = err.As<giteego::APIError>();
  return api != nullptr && api->status_code == 404;
}

// The items one listing gives its repository: for every watched entry of it, the items made or
// reused by key; after an error, the repository's items from before the refresh (`before`, null
// when it had none), or none for a matched repository without pipelines. Adds the listing's error
// rows and discovery records. Reads no engine state, so it runs without the lock.
std::vector<std::shared_ptr<Item>> ListingItems(
    const discovery& result, const std::vector<config::Repo>& entries, bool pattern_matched,
    const std::vector<std::shared_ptr<Item>>* before, const ItemLookup& by_key, const Time& now,
    std::vector<RepoError>* rows, std::vector<config::RepoDiscovery>* records) {
  if (result.err) {
    // A matched repository without pipelines is dropped without a word.
    if (pattern_matched && IsNotFound(*result.err)) return {};
    rows->push_back({result.repo.owner, result.repo.repo, FriendlyErr(*result.err)});
    return before != nullptr ? *before : std::vector<std::shared_ptr<Item>>{};
  }
  std::vector<std::shared_ptr<Item>> listed;
  for (const config::Repo& entry : entries) {
    Result<FilteredBranches> filtered =
        FilterBranches(entry.owner, entry.repo, entry.ref, result.files);
    if (!filtered.ok()) {
      rows->push_back({entry.owner, entry.repo,
                       "ref 正则 " + Quote(entry.ref) + " 无效: " + filtered.error().message()});
      continue;
    }
    if (filtered->is_regexp && filtered->matched == 0) {
      rows->push_back(
          {entry.owner, entry.repo, "ref 正则 " + Quote(entry.ref) + " 未命中任何分支或标签"});
      continue;
    }
    std::vector<std::shared_ptr<Item>> made =
        RepoItems(filtered->item_repo, filtered->files, by_key, now);
    listed.insert(listed.end(), std::make_move_iterator(made.begin()),
                  std::make_move_iterator(made.end()));
    records->push_back({result.repo.owner, result.repo.repo, std::move(filtered->files)});
  }
  return listed;
}

// The addresses of the items (none for null), sorted for binary search.
std::vector<const Item*> SortedAddresses(const std::vector<std::shared_ptr<Item>>* items) {
  std::vector<const Item*> addresses;
  if (items == nullptr) return addresses;
  addresses.reserve(items->size());
  for (const std::shared_ptr<Item>& item : *items) addresses.push_back(item.get());
  std::sort(addresses.begin(), addresses.end());
  return addresses;
}

}  // namespace

Result<FilteredBranches> FilterBranches(std::string_view owner, std::string_view name,
                                        std::string_view ref,
                                        const std::vector<config::PipelineFile>& files) {
  FilteredBranches kept;
  kept.item_repo = {std::string(owner), std::string(name), ""};
  if (ref.empty()) {
    kept.files = files;
    return kept;
  }
  Result<config::RefMatcher> matcher = config::CompileRef(ref);
  if (!matcher.ok()) return matcher.error();

  kept.is_regexp = matcher->IsPattern();
  if (!kept.is_regexp) kept.item_repo.ref = std::string(ref);
  for (const config::PipelineFile& file : files) {
    config::PipelineFile filtered{file.file_name, {}};
    for (const std::string& branch : file.branches) {
      if (matcher->Matches(branch)) filtered.branches.push_back(branch);
    }
    if (filtered.branches.empty()) continue;
    kept.matched += filtered.branches.size();
    kept.files.push_back(std::move(filtered));
  }
  return kept;
}

std::vector<std::shared_ptr<Item>> RepoItems(const config::Repo& item_repo,
                                             const std::vector<config::PipelineFile>& files,
                                             const ItemLookup& lookup, const Time& now) {
  std::vector<std::shared_ptr<Item>> made;
  int position = 0;
  const auto add = [&](const std::string& file_name, const std::string& ref) {
    const std::string key = ItemKey(item_repo.owner, item_repo.repo, file_name, ref);
    if (auto found = lookup.find(key); found != lookup.end()) {
      made.push_back(found->second);
    } else {
      std::shared_ptr<Item> item = NewItem(item_repo.owner, item_repo.repo, file_name, ref);
      item->next_poll = now.Add(std::chrono::seconds(position % kStaggerSeconds));
      made.push_back(std::move(item));
    }
    ++position;
  };
  for (const config::PipelineFile& file : files) {
    if (!item_repo.ref.empty()) {
      add(file.file_name, item_repo.ref);
      continue;
    }
    for (const std::string& branch : file.branches) add(file.file_name, branch);
  }
  return made;
}

void Monitor::Discover(const Context& ctx) {
  std::shared_ptr<const config::Config> settings;
  std::optional<giteego::Client> current;
  const StoredToken token = ReadToken();  // without the lock, as in ReloadClient
  std::vector<config::Repo> pattern_repos;
  std::vector<RepoError> pattern_errs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    NoteTokenLocked(token);
    if (!client_) return;
    settings = cfg_;
    current = client_;
    pattern_repos = pat_repos_;
    pattern_errs = pat_errs_;
  }

  std::vector<config::Repo> all = settings->repos;
  all.insert(all.end(), pattern_repos.begin(), pattern_repos.end());
  // A token that exists but cannot be read now is no reason to forget what is watched: the items
  // and the cache stay as they are, and last_error_ says why.
  if (token.err && !all.empty()) return;
  if (token.value.empty() || all.empty()) {
    // Nothing to watch: no request, no push (the full refresh pushes when it ends), no save.
    std::lock_guard<std::mutex> lock(mu_);
    items_.clear();
    repo_errs_.clear();
    changed_ = true;
    return;
  }

  // A repository counts as pattern-matched only when it is not watched explicitly as well (a
  // matched list read from an older cache may still name it).
  std::unordered_set<std::string> explicit_keys;
  for (const config::Repo& repo : settings->repos) explicit_keys.insert(config::Key(repo));
  std::unordered_set<std::string> pattern_keys;
  for (const config::Repo& repo : pattern_repos) {
    std::string key = config::Key(repo);
    if (!explicit_keys.contains(key)) pattern_keys.insert(std::move(key));
  }
  const Targets targets = GroupByRepository(all);

  // The items of repositories no longer watched go at once; the rest are indexed for reuse.
  ItemLookup by_key;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Item>>> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(items_, [&](const std::shared_ptr<Item>& item) {
      return !targets.entries.contains(RepoKeyOf(*item));
    });
    for (const std::shared_ptr<Item>& item : items_) {
      by_key.emplace(item->key, item);
      previous[RepoKeyOf(*item)].push_back(item);
    }
  }

  std::vector<std::function<discovery()>> requests;
  requests.reserve(targets.first.size());
  for (const config::Repo& target : targets.first) {
    requests.emplace_back([&ctx, &current, target] { return ListFiles(ctx, *current, target); });
  }

  std::vector<RepoError> rows;
  std::vector<config::RepoDiscovery> records;
  const auto apply = [&](discovery result) {
    const std::string key = config::Key(result.repo);
    const Time current_time = Now();
    const std::vector<std::shared_ptr<Item>>* before = nullptr;
    if (auto found = previous.find(key); found != previous.end()) before = &found->second;
    std::vector<std::shared_ptr<Item>> listed =
        ListingItems(result, targets.entries.at(key), pattern_keys.contains(key), before, by_key,
                     current_time, &rows, &records);

    // Only the list changes under the lock: the repository's items are replaced by the listed
    // ones, which go to the end; the other items keep their order. This result is the only one of
    // its repository and nothing else adds items meanwhile, so the repository's items in the list
    // are among those indexed before the requests, found by address without reading an item.
    const std::vector<const Item*> replaced = SortedAddresses(before);
    std::unique_lock<std::mutex> lock(mu_);
    std::erase_if(items_, [&replaced](const std::shared_ptr<Item>& item) {
      return std::binary_search(replaced.begin(), replaced.end(), item.get());
    });
    items_.insert(items_.end(), std::make_move_iterator(listed.begin()),
                  std::make_move_iterator(listed.end()));
    changed_ = true;

    // A clock set back counts as time passed, so progress never stalls until it catches up.
    const bool due = last_push_.IsZero() || current_time < last_push_ ||
                     current_time.Sub(last_push_) >= kPushInterval;
    if (due) {
      last_push_ = current_time;
      lock.unlock();
      Fire();
    }
  };
  RunBounded<discovery>(kMaxConcurrentRequests, std::move(requests), apply);

  config::MatchedRepos record;
  {
    std::lock_guard<std::mutex> lock(mu_);
    repo_errs_ = std::move(rows);
    repo_errs_.insert(repo_errs_.end(), pattern_errs.begin(), pattern_errs.end());
    discs_ = std::move(records);
    record = MatchedRecordLocked();
    changed_ = true;
  }
  Fire();
  // A discovery cut short by the end of the run would leave the cache without the records of the
  // repositories it could not ask; the file of the last complete run is kept instead.
  if (!ctx.Done()) SaveMatched(std::move(record));
}

}  // namespace vantrel::monitor
