// The records the application keeps on disk and shares between its layers: the user's settings,
// the summary of one build and the contents of the matched cache, plus the small operations every
// user of them relies on (the repository key and the clean-up of a loaded or edited configuration).
#ifndef VANTREL_CONFIG_CONFIG_H_
#define VANTREL_CONFIG_CONFIG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/timepoint.h"

namespace vantrel::config {

// Polling intervals.
struct Intervals {
  // Seconds between two polls of a pipeline whose latest build is still running.
  std::int64_t running_seconds = 10;
  // Minutes between two polls of a pipeline whose build has completed, that has no build or whose
  // query failed (the idle check); 0 switches it off, otherwise 2 to 120.
  std::int64_t idle_minutes = 0;

  friend bool operator==(const Intervals&, const Intervals&) = default;
};

// Notification switches.
struct Notifications {
  bool on_failure = true;   // a build failed
  bool on_recovery = true;  // a pipeline succeeded again after a failure

  friend bool operator==(const Notifications&, const Notifications&) = default;
};

// One watched repository, or one repository pattern (then Repo is a regular expression over the
// repository names of the namespace Owner).
struct Repo {
  std::string owner;
  std::string repo;
  // Empty: every branch; otherwise a literal branch or tag name or a regular expression, as
  // CompileRef reads it.
  std::string ref;

  friend bool operator==(const struct Repo&, const struct Repo&) = default;
};

// "owner/repo"; the ref takes no part in it.
std::string Key(const Repo& repo);

// A pipeline whose notifications are silenced: muted until the user unmutes it (`until` zero),
// or snoozed until a point in time. The key is the item key (owner/repo|file|ref); an entry whose
// pipeline is no longer watched stays until the user clears it.
struct Mute {
  std::string key;
  Time until;  // zero: until unmuted

  friend bool operator==(const Mute& a, const Mute& b) {
    return a.key == b.key && a.until.Identical(b.until);
  }
};

// The user's settings (config.yml).
struct Config {
  std::string go_api_host;  // empty: the API client's built-in origin
  std::string v5_base;      // empty: the API client's built-in base URL
  struct Intervals intervals;
  struct Notifications notifications;
  std::int64_t pin_failed_days = 10;  // 0 switches pinning of failed pipelines off
  bool autostart = false;
  std::vector<Repo> repos;
  std::vector<Repo> patterns;
  std::vector<Mute> muted;  // at most one entry per key

  friend bool operator==(const Config&, const Config&) = default;
};

// The settings of a fresh installation.
inline Config DefaultConfig() { return Config{}; }

// Cleans a loaded or edited configuration in place: non-positive running_seconds and negative
// pin_failed_days fall back to 10, a negative idle_minutes to 0, the two origins are trimmed,
// both repository lists go through CleanRepos, and of the muted entries those without a key and
// all but the first of one key are dropped.
void normalize(Config& config);

// Trims owner, repository and ref of every entry, drops entries without owner or repository and
// keeps the first of entries with the same owner, repository and ref, in input order.
std::vector<Repo> CleanRepos(const std::vector<Repo>& repos);

// Summary of one build. Never modified after creation.
struct BuildInfo {
  std::int64_t id = 0;
  std::int64_t build_number = 0;
  std::string status;
  Time started_at;   // zero if unknown
  Time finished_at;  // zero while running or unknown
  std::int64_t duration_sec = 0;
  std::string commit_message;
  std::string commit_sha;
  std::string branch;
  std::string trigger;  // who started it: the user name, else the kind of trigger
  // A build of a pull request: its number (0 for any other build) and title.
  std::int64_t pr_iid = 0;
  std::string pr_title;
  // Where a failed or timed-out build failed: the first failed stage and its first failed job
  // ("" when unknown, or when the stage failed without a failed job).
  std::string failed_stage;
  std::string failed_job;

  friend bool operator==(const BuildInfo& a, const BuildInfo& b) {
    return a.id == b.id && a.build_number == b.build_number && a.status == b.status &&
           a.started_at.Identical(b.started_at) && a.finished_at.Identical(b.finished_at) &&
           a.duration_sec == b.duration_sec && a.commit_message == b.commit_message &&
           a.commit_sha == b.commit_sha && a.branch == b.branch && a.trigger == b.trigger &&
           a.pr_iid == b.pr_iid && a.pr_title == b.pr_title && a.failed_stage == b.failed_stage &&
           a.failed_job == b.failed_job;
  }
};

// An error of the pattern expansion.
struct MatchedError {
  std::string owner;
  std::string repo;
  std::string err;  // readable error text

  friend bool operator==(const MatchedError&, const MatchedError&) = default;
};

// One pipeline file of a repository and the branches and tags that carry it.
struct PipelineFile {
  std::string file_name;
  std::vector<std::string> branches;

  friend bool operator==(const PipelineFile&, const PipelineFile&) = default;
};

// The pipeline files found in one repository.
struct RepoDiscovery {
  std::string owner;
  std::string repo;
  std::vector<PipelineFile> files;

  friend bool operator==(const RepoDiscovery&, const RepoDiscovery&) = default;
};

// One monitored item with its last known state.
struct CachedItem {
  std::string owner;
  std::string repo;
  std::string file_name;
  std::string ref;
  std::string state;
  std::optional<BuildInfo> build;  // absent: no build known

  friend bool operator==(const CachedItem&, const CachedItem&) = default;
};

// The contents of the matched cache (matched_repos.yml).
struct MatchedRepos {
  Time updated_at;  // stamped by Store::SaveMatched
  std::vector<Repo> repos;
  std::vector<MatchedError> errors;
  std::vector<RepoDiscovery> discoveries;
  std::vector<CachedItem> items;

  friend bool operator==(const MatchedRepos& a, const MatchedRepos& b) {
    return a.updated_at.Identical(b.updated_at) && a.repos == b.repos && a.errors == b.errors &&
           a.discoveries == b.discoveries && a.items == b.items;
  }
};

// What the tray showed last (tray_state.yml): its icon state, its tooltip and the menu's lines
// that cannot be chosen, with the stamp of the files that state followed from. A start shows it
// before the matched cache has been read; it is never a source of items.
struct TrayState {
  std::string icon_state;
  std::string tooltip;
  std::vector<std::string> menu_lines;
  std::string sources;  // the files' stamp when the state was shown (tray/tray_state_record.h)

  friend bool operator==(const TrayState&, const TrayState&) = default;
};

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_CONFIG_H_
