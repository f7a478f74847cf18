// One monitored pipeline file on one ref, and the states the engine gives it.
#ifndef VANTREL_MONITOR_ITEM_H_
#define VANTREL_MONITOR_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"

namespace vantrel::monitor {

// The state of an item: one of the four values below.
using ItemState = std::string;
inline constexpr std::string_view kStateNoBuilds = "nobuilds";  // no build, or not polled yet
inline constexpr std::string_view kStateRunning = "running";    // the latest build runs or waits
inline constexpr std::string_view kStateIdle = "idle";          // the latest build has completed
inline constexpr std::string_view kStateError = "error";        // the last query failed

// Items are shared by reference (std::shared_ptr<Item>) between the engine's list, discovery and
// the polls of a pass. key, owner, repo, file_name and ref are set when the item is made and never
// written again, so they are read without the engine lock; every other field is guarded by the
// engine lock (Monitor::mu_). A value copy (as a snapshot holds) is free of both rules.
struct Item {
  std::string key;        // ItemKey of the next four fields
  std::string owner;      // repository owner (user, organisation or enterprise path)
  std::string repo;       // repository path
  std::string file_name;  // pipeline file name
  std::string ref;        // branch or tag

  ItemState state = std::string(kStateNoBuilds);
  std::string err;  // readable error of the last failed query; "" otherwise
  // Summary of the latest build, or null. Never modified once made, so copies may share it.
  std::shared_ptr<const config::BuildInfo> last_build;
  std::string stages_summary;  // stage progress of a running build; "" otherwise
  bool refreshing = false;     // a single-item refresh was asked for and has not run yet
  // Whether the pipeline's notifications are silenced (config's muted list): muted, or snoozed
  // until muted_until. Set on a snapshot's copies only; the engine's own items leave them unset.
  bool muted = false;
  Time muted_until;  // zero: until unmuted

  // Bookkeeping of the polls; neither shown nor cached. An item made from the cache takes the
  // first two from its cached build when that build has completed.
  std::string last_completed_status;     // status of the last completed build seen by a poll
  std::int64_t notified_failed_for = 0;  // build id of the last failure notification
  Time next_poll;                        // zero: not scheduled
  std::int64_t failed_polls = 0;         // queries failed in a row (for the idle check's retries)
};

// owner + "/" + repo + "|" + file + "|" + ref, joined without escaping. A ref may itself contain
// "|" (git allows it in branch and tag names); a pipeline file name never does.
std::string ItemKey(std::string_view owner, std::string_view repo, std::string_view file_name,
                    std::string_view ref);

// The four parts of an item key.
struct ItemKeyParts {
  std::string owner;
  std::string repo;  // may contain further "/"
  std::string file_name;
  std::string ref;  // may contain "|"

  friend bool operator==(const ItemKeyParts&, const ItemKeyParts&) = default;
};

// Reads a key made by ItemKey back into its parts: the repository part up to the first "|", the
// file name up to the second, and the ref, which is everything after the second "|" (every
// further "|" belongs to it). The repository part splits at its first "/" into an owner and a
// repository, both non-empty. Errors: "非法的监控项键: %q" (the whole key) when it has fewer than
// two "|", "非法的仓库键: %q" (the repository part) when that part is not owner/repository. Every
// reader of a key (the build history, the build page) goes through this one function.
Result<ItemKeyParts> ParseItemKey(std::string_view key);

// A fresh item in state "nobuilds" with every other field empty.
std::shared_ptr<Item> NewItem(std::string owner, std::string repo, std::string file_name,
                              std::string ref);

// "RUNNING" or "WAITTING".
bool IsRunningStatus(std::string_view status);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_ITEM_H_
