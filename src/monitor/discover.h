// Discovery's free functions: the ref filter over a repository's pipeline files, and the items of
// one repository made or reused by key. Monitor::Discover (discover.cc) and
// Monitor::BuildCachedItems (matched_cache.cc) use them.
#ifndef VANTREL_MONITOR_DISCOVER_H_
#define VANTREL_MONITOR_DISCOVER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "monitor/item.h"

namespace vantrel::monitor {

// New items of one repository are first polled 0, 1, 2, 3, 4, 0, 1, … seconds after they were
// made, by their position.
inline constexpr int kStaggerSeconds = 5;

// What the ref filter keeps of a repository's pipeline files.
struct FilteredBranches {
  // The kept files, each with only the accepted branches, in listed order.
  std::vector<config::PipelineFile> files;
  // Owner and name of the repository; as Ref the ref when it is a literal, "" otherwise.
  config::Repo item_repo;
  bool is_regexp = false;
  // Branches kept over all files (0 for the empty ref, which keeps everything as listed).
  std::size_t matched = 0;
};

// Applies the ref filter of one watched entry to the listed files. The empty ref keeps every file
// and branch unchanged, files without branches too. A literal ref keeps the branches equal to it,
// a regular expression those it matches whole; files left without a branch are dropped. The
// error is CompileRef's.
Result<FilteredBranches> FilterBranches(std::string_view owner, std::string_view name,
                                        std::string_view ref,
                                        const std::vector<config::PipelineFile>& files);

// Item key → item.
using ItemLookup = std::unordered_map<std::string, std::shared_ptr<Item>>;

// The items of one repository in order: per file, the item repository's ref alone when it is
// non-empty, else each of the file's branches. An item the lookup holds is taken as it is; a
// missing one is made in state "nobuilds", first due at now + (position mod 5) seconds, the
// position counting reused items too. New items are not added to the lookup.
std::vector<std::shared_ptr<Item>> RepoItems(const config::Repo& item_repo,
                                             const std::vector<config::PipelineFile>& files,
                                             const ItemLookup& lookup, const Time& now);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_DISCOVER_H_
