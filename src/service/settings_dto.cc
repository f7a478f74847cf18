/*
 * Converts the settings page's records to and from JSON. Writing builds ordered objects key by
 * key, with lists passing through shared helpers. Reading starts from a zeroed record, takes the
 * plain values first, then the two nested groups, then the two repository lists, and returns at
 * the first error with the offending key named in its text.
 */
#include "service/settings_dto.h"

#include <utility>

#include "base/text.h"
#include "config/json.h"

namespace vantrel {

using nlohmann::ordered_json;

namespace {

// The null written for an empty list reads back as an empty list, since DecodeRepoList accepts
// null.
ordered_json RepoListJSON(const std::vector<config::Repo>& repos) {
  if (repos.empty()) return nullptr;
  ordered_json list = ordered_json::array();
  for (const config::Repo& repo : repos) list.push_back(repo);
  return list;
}

// Wraps an error of one key in the name of the key it was read from.
Error KeyError(std::string_view key, const Error& cause) {
  // Prefixes nest by position: a bad first repository comes out as "repos[0]: " followed by the
  // cause.
  return Error::Wrap(std::string(key) + ": ", cause);
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// output. Moving one changes the text.
ordered_json SettingsJSON(const SettingsDTO& settings) {
  ordered_json j = ordered_json::object();
  j["tokenSet"] = settings.token_set;
  j["account"] = settings.account;
  j["configDir"] = settings.config_dir;
  j["goApiHost"] = settings.go_api_host;
  j["v5Base"] = settings.v5_base;
  j["intervals"] = settings.intervals;
  j["notifications"] = settings.notifications;
  j["pinFailedDays"] = settings.pin_failed_days;
  j["autostart"] = settings.autostart;
  j["repos"] = RepoListJSON(settings.repos);
  j["patterns"] = RepoListJSON(settings.patterns);
  j["muted"] = MutedListJSON(settings.muted);
  return j;
}

ordered_json MutedListJSON(const std::vector<config::Mute>& muted) {
  ordered_json list = ordered_json::array();
  for (const config::Mute& entry : muted) {
    ordered_json j = ordered_json::object();
    // With nlohmann's default error handler, dump() throws on a string that is not valid UTF-8.
    j["key"] = ToValidUtf8(entry.key);
    // A zero time stands for a mute without an end, so the key is left out rather than written as
    // a date.
    if (!entry.until.IsZero()) j["until"] = entry.until.RFC3339();
    list.push_back(std::move(j));
  }
  return list;
}

ordered_json PatternPreviewJSON(const PatternPreviewItem& row) {
  ordered_json j = ordered_json::object();
  j["owner"] = row.owner;
  j["repo"] = row.repo;
  if (!row.ref.empty()) j["ref"] = row.ref;
  j["hasPipeline"] = row.has_pipeline;
  j["files"] = row.files;
  if (!row.branches.empty()) j["branches"] = row.branches;
  if (!row.err.empty()) j["err"] = row.err;
  return j;
}

ordered_json PatternPreviewListJSON(const std::vector<PatternPreviewItem>& rows) {
  ordered_json list = ordered_json::array();
  for (const PatternPreviewItem& row : rows) list.push_back(PatternPreviewJSON(row));
  return list;
}

Result<std::vector<config::Repo>> DecodeRepoList(const nlohmann::json& value,
                                                 std::string_view what) {
  std::vector<config::Repo> repos;
  if (value.is_null()) return repos;
  if (!value.is_array()) {
    return Error(std::string(what) + ": expected a list, got " + value.type_name());
  }
  repos.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto repo = config::DecodeRepo(value[i]);
    if (!repo.ok()) {
      // The index counts from zero, so "patterns[1]" is the second entry. One bad entry fails the
      // whole call and the entries decoded before it are dropped.
      return KeyError(std::string(what) + "[" + std::to_string(i) + "]", repo.error());
    }
    repos.push_back(std::move(*repo));
  }
  return repos;
}

// "muted" is not read here, so dto.muted stays empty whatever the page sent.
Result<SettingsDTO> DecodeSettingsDTO(const nlohmann::json& value) {
  using namespace config::json_detail;
  constexpr std::string_view kRecord = "SettingsDTO";
  if (Err e = RequireObject(value, kRecord)) return *e;

  SettingsDTO dto;
  // A settings record that leaves a group out gets the group's zero values, not its defaults.
  dto.intervals.running_seconds = 0;
  dto.notifications = config::Notifications{.on_failure = false, .on_recovery = false};
  // The braced list is built before the loop body runs, so all seven reads happen even if an early
  // one fails. The error returned is the first in list order, not in the order of the page's keys.
  for (Err e : {ReadBool(value, kRecord, "tokenSet", &dto.token_set),
                ReadString(value, kRecord, "account", &dto.account),
                ReadString(value, kRecord, "configDir", &dto.config_dir),
                ReadString(value, kRecord, "goApiHost", &dto.go_api_host),
                ReadString(value, kRecord, "v5Base", &dto.v5_base),
                ReadInt(value, kRecord, "pinFailedDays", &dto.pin_failed_days),
                ReadBool(value, kRecord, "autostart", &dto.autostart)}) {
    if (e) return *e;
  }
  // A null group counts as absent and keeps the zero values set above.
  if (const auto it = value.find("intervals"); it != value.end() && !it->is_null()) {
    auto intervals = config::DecodeIntervals(*it, dto.intervals);
    if (!intervals.ok()) return KeyError("intervals", intervals.error());
    dto.intervals = *intervals;
  }
  if (const auto it = value.find("notifications"); it != value.end() && !it->is_null()) {
    auto notifications = config::DecodeNotifications(*it, dto.notifications);
    if (!notifications.ok()) return KeyError("notifications", notifications.error());
    dto.notifications = *notifications;
  }
  // Errors go back unwrapped because DecodeRepoList has already put the key in front. Null needs
  // no check here either, as it yields an empty list.
  for (auto [key, list] : {std::pair{"repos", &dto.repos}, std::pair{"patterns", &dto.patterns}}) {
    if (const auto it = value.find(key); it != value.end()) {
      auto repos = DecodeRepoList(*it, key);
      if (!repos.ok()) return repos.error();
      *list = std::move(*repos);
    }
  }
  return dto;
}

}  // namespace vantrel
