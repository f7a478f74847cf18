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

std::string RepoKeyOf(const Item& item) { return item.Owner + "/" + item.Repo; }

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
      client.ListPipelineFileBranches(ctx, repo.Owner, repo.Repo);
  if (!listed.ok()) {
    found.err = listed.error();
    return found;
  }
  found.files.reserve(listed->size());
  for (giteego::PipelineFileBranchVO& record : *listed) {
    found.files.push_back({std::move(record.FileName), std::move(record.Branches)});
  }
  return found;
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
    if (pattern_matched && giteego::IsNotFound(*result.err)) return {};
    rows->push_back({result.repo.Owner, result.repo.Repo, friendlyErr(*result.err)});
    return before != nullptr ? *before : std::vector<std::shared_ptr<Item>>{};
  }
  std::vector<std::shared_ptr<Item>> listed;
  for (const config::Repo& entry : entries) {
    Result<FilteredBranches> filtered =
        filterBranches(entry.Owner, entry.Repo, entry.Ref, result.files);
    if (!filtered.ok()) {
      rows->push_back({entry.Owner, entry.Repo,
                       "ref 正则 " + Quote(entry.Ref) + " 无效: " + filtered.error().message()});
      continue;
    }
    if (filtered->is_regexp && filtered->matched == 0) {
      rows->push_back(
          {entry.Owner, entry.Repo, "ref 正则 " + Quote(entry.Ref) + " 未命中任何分支或标签"});
      continue;
    }
    std::vector<std::shared_ptr<Item>> made =
        repoItems(filtered->item_repo, filtered->files, by_key, now);
    listed.insert(listed.end(), std::make_move_iterator(made.begin()),
                  std::make_move_iterator(made.end()));
    records->push_back({result.repo.Owner, result.repo.Repo, std::move(filtered->files)});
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

Result<FilteredBranches> filterBranches(std::string_view owner, std::string_view name,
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
  if (!kept.is_regexp) kept.item_repo.Ref = std::string(ref);
  for (const config::PipelineFile& file : files) {
    config::PipelineFile filtered{file.FileName, {}};
    for (const std::string& branch : file.Branches) {
      if (matcher->Matches(branch)) filtered.Branches.push_back(branch);
    }
    if (filtered.Branches.empty()) continue;
    kept.matched += filtered.Branches.size();
    kept.files.push_back(std::move(filtered));
  }
  return kept;
}

std::vector<std::shared_ptr<Item>> repoItems(const config::Repo& item_repo,
                                             const std::vector<config::PipelineFile>& files,
                                             const ItemLookup& lookup, const Time& now) {
  std::vector<std::shared_ptr<Item>> made;
  int position = 0;
  const auto add = [&](const std::string& file_name, const std::string& ref) {
    const std::string key = ItemKey(item_repo.Owner, item_repo.Repo, file_name, ref);
    if (auto found = lookup.find(key); found != lookup.end()) {
      made.push_back(found->second);
    } else {
      std::shared_ptr<Item> item = NewItem(item_repo.Owner, item_repo.Repo, file_name, ref);
      item->nextPoll = now.Add(std::chrono::seconds(position % kStaggerSeconds));
      made.push_back(std::move(item));
    }
    ++position;
  };
  for (const config::PipelineFile& file : files) {
    if (!item_repo.Ref.empty()) {
      add(file.FileName, item_repo.Ref);
      continue;
    }
    for (const std::string& branch : file.Branches) add(file.FileName, branch);
  }
  return made;
}

void Monitor::discover(const Context& ctx) {
  std::shared_ptr<const config::Config> settings;
  std::optional<giteego::Client> current;
  const StoredToken token = readToken();  // without the lock, as in reloadClient
  std::vector<config::Repo> pattern_repos;
  std::vector<RepoError> pattern_errs;
  {
    std::lock_guard<std::mutex> lock(mu);
    noteTokenLocked(token);
    if (!client) return;
    settings = cfg;
    current = client;
    pattern_repos = patRepos;
    pattern_errs = patErrs;
  }

  std::vector<config::Repo> all = settings->Repos;
  all.insert(all.end(), pattern_repos.begin(), pattern_repos.end());
  // A token that exists but cannot be read now is no reason to forget what is watched: the items
  // and the cache stay as they are, and lastError says why.
  if (token.err && !all.empty()) return;
  if (token.value.empty() || all.empty()) {
    // Nothing to watch: no request, no push (the full refresh pushes when it ends), no save.
    std::lock_guard<std::mutex> lock(mu);
    items.clear();
    repoErrs.clear();
    changed = true;
    return;
  }

  // A repository counts as pattern-matched only when it is not watched explicitly as well (a
  // matched list read from an older cache may still name it).
  std::unordered_set<std::string> explicit_keys;
  for (const config::Repo& repo : settings->Repos) explicit_keys.insert(config::Key(repo));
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
    std::lock_guard<std::mutex> lock(mu);
    std::erase_if(items, [&](const std::shared_ptr<Item>& item) {
      return !targets.entries.contains(RepoKeyOf(*item));
    });
    for (const std::shared_ptr<Item>& item : items) {
      by_key.emplace(item->Key, item);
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
    const Time current_time = now();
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
    std::unique_lock<std::mutex> lock(mu);
    std::erase_if(items, [&replaced](const std::shared_ptr<Item>& item) {
      return std::binary_search(replaced.begin(), replaced.end(), item.get());
    });
    items.insert(items.end(), std::make_move_iterator(listed.begin()),
                 std::make_move_iterator(listed.end()));
    changed = true;

    // A clock set back counts as time passed, so progress never stalls until it catches up.
    const bool due =
        lastPush.IsZero() || current_time < lastPush || current_time.Sub(lastPush) >= kPushInterval;
    if (due) {
      lastPush = current_time;
      lock.unlock();
      fire();
    }
  };
  RunBounded<discovery>(kMaxConcurrentRequests, std::move(requests), apply);

  config::MatchedRepos record;
  {
    std::lock_guard<std::mutex> lock(mu);
    repoErrs = std::move(rows);
    repoErrs.insert(repoErrs.end(), pattern_errs.begin(), pattern_errs.end());
    discs = std::move(records);
    record = matchedRecordLocked();
    changed = true;
  }
  fire();
  // A discovery cut short by the end of the run would leave the cache without the records of the
  // repositories it could not ask; the file of the last complete run is kept instead.
  if (!ctx.Done()) saveMatched(std::move(record));
}

}  // namespace vantrel::monitor
