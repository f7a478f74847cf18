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
  std::int64_t RunningSeconds = 10;
  // Minutes between two polls of a pipeline whose build has completed, that has no build or whose
  // query failed (the idle check); 0 switches it off, otherwise 2 to 120.
  std::int64_t IdleMinutes = 0;

  friend bool operator==(const Intervals&, const Intervals&) = default;
};

// Notification switches.
struct Notifications {
  bool OnFailure = true;   // a build failed
  bool OnRecovery = true;  // a pipeline succeeded again after a failure

  friend bool operator==(const Notifications&, const Notifications&) = default;
};

// One watched repository, or one repository pattern (then Repo is a regular expression over the
// repository names of the namespace Owner).
struct Repo {
  std::string Owner;
  std::string Repo;
  // Empty: every branch; otherwise a literal branch or tag name or a regular expression, as
  // CompileRef reads it.
  std::string Ref;

  friend bool operator==(const struct Repo&, const struct Repo&) = default;
};

// "owner/repo"; the ref takes no part in it.
std::string Key(const Repo& repo);

// The user's settings (config.yml).
struct Config {
  std::string GoAPIHost;  // empty: the API client's built-in origin
  std::string V5Base;     // empty: the API client's built-in base URL
  struct Intervals Intervals;
  struct Notifications Notifications;
  std::int64_t PinFailedDays = 10;  // 0 switches pinning of failed pipelines off
  bool Autostart = false;
  std::vector<Repo> Repos;
  std::vector<Repo> Patterns;

  friend bool operator==(const Config&, const Config&) = default;
};

// The settings of a fresh installation.
inline Config DefaultConfig() { return Config{}; }

// Cleans a loaded or edited configuration in place: non-positive RunningSeconds and negative
// PinFailedDays fall back to 10, a negative IdleMinutes to 0, the two origins are trimmed, and
// both repository lists go through cleanRepos.
void normalize(Config& config);

// Trims owner, repository and ref of every entry, drops entries without owner or repository and
// keeps the first of entries with the same owner, repository and ref, in input order.
std::vector<Repo> cleanRepos(const std::vector<Repo>& repos);

// Summary of one build. Never modified after creation.
struct BuildInfo {
  std::int64_t ID = 0;
  std::int64_t BuildNumber = 0;
  std::string Status;
  Time StartedAt;   // zero if unknown
  Time FinishedAt;  // zero while running or unknown
  std::int64_t DurationSec = 0;
  std::string CommitMessage;
  std::string CommitSHA;
  std::string Branch;
  std::string Trigger;

  friend bool operator==(const BuildInfo& a, const BuildInfo& b) {
    return a.ID == b.ID && a.BuildNumber == b.BuildNumber && a.Status == b.Status &&
           a.StartedAt.Identical(b.StartedAt) && a.FinishedAt.Identical(b.FinishedAt) &&
           a.DurationSec == b.DurationSec && a.CommitMessage == b.CommitMessage &&
           a.CommitSHA == b.CommitSHA && a.Branch == b.Branch && a.Trigger == b.Trigger;
  }
};

// An error of the pattern expansion.
struct MatchedError {
  std::string Owner;
  std::string Repo;
  std::string Err;  // readable error text

  friend bool operator==(const MatchedError&, const MatchedError&) = default;
};

// One pipeline file of a repository and the branches and tags that carry it.
struct PipelineFile {
  std::string FileName;
  std::vector<std::string> Branches;

  friend bool operator==(const PipelineFile&, const PipelineFile&) = default;
};

// The pipeline files found in one repository.
struct RepoDiscovery {
  std::string Owner;
  std::string Repo;
  std::vector<PipelineFile> Files;

  friend bool operator==(const RepoDiscovery&, const RepoDiscovery&) = default;
};

// One monitored item with its last known state.
struct CachedItem {
  std::string Owner;
  std::string Repo;
  std::string FileName;
  std::string Ref;
  std::string State;
  std::optional<BuildInfo> Build;  // absent: no build known

  friend bool operator==(const CachedItem&, const CachedItem&) = default;
};

// The contents of the matched cache (matched_repos.yml).
struct MatchedRepos {
  Time UpdatedAt;  // stamped by Store::SaveMatched
  std::vector<Repo> Repos;
  std::vector<MatchedError> Errors;
  std::vector<RepoDiscovery> Discoveries;
  std::vector<CachedItem> Items;

  friend bool operator==(const MatchedRepos& a, const MatchedRepos& b) {
    return a.UpdatedAt.Identical(b.UpdatedAt) && a.Repos == b.Repos && a.Errors == b.Errors &&
           a.Discoveries == b.Discoveries && a.Items == b.Items;
  }
};

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_CONFIG_H_
