// The records the settings page exchanges with the application service, and their JSON forms:
// the settings (SettingsDTO) and one row of the pattern preview (PatternPreviewItem).
#ifndef VANTREL_SERVICE_SETTINGS_DTO_H_
#define VANTREL_SERVICE_SETTINGS_DTO_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace vantrel {

// The settings as the settings page sees them. token_set, account and config_dir are shown only;
// the page's values of them are ignored when it saves.
struct SettingsDTO {
  bool token_set = false;
  std::string account;
  std::string config_dir;  // empty when the folder cannot be determined
  std::string go_api_host;
  std::string v5_base;
  config::Intervals intervals;
  config::Notifications notifications;
  std::int64_t pin_failed_days = 0;
  bool autostart = false;
  std::vector<config::Repo> repos;     // written as null when empty
  std::vector<config::Repo> patterns;  // written as null when empty
  // The pipelines muted or snoozed now; shown only, ignored when the page saves (a card's menu
  // and the list's own buttons change it, through SetMute).
  std::vector<config::Mute> muted;

  friend bool operator==(const SettingsDTO&, const SettingsDTO&) = default;
};

// One row of the pattern preview: a repository a pattern matched, or a problem met on the way.
struct PatternPreviewItem {
  std::string owner;
  std::string repo;  // in an error row, the pattern text or a summary of several patterns
  std::string ref;   // the pattern's ref; left out when empty
  bool has_pipeline = false;
  std::int64_t files = 0;
  std::vector<std::string> branches;  // refs matched by a pattern ref, sorted; left out when empty
  std::string err;                    // left out when empty

  friend bool operator==(const PatternPreviewItem&, const PatternPreviewItem&) = default;
};

// {"tokenSet", "account", "configDir", "goApiHost", "v5Base", "intervals": {"runningSeconds",
// "idleMinutes"},
//  "notifications": {"onFailure", "onRecovery"}, "pinFailedDays", "autostart", "repos",
//  "patterns", "muted"} in this order; an empty repository list is null, a repository's empty
//  ref is left out; "muted" is always an array (MutedListJSON).
nlohmann::ordered_json SettingsJSON(const SettingsDTO& settings);

// [{"key", "until"?}]: "until" (RFC 3339) only for a snooze.
nlohmann::ordered_json MutedListJSON(const std::vector<config::Mute>& muted);

// {"owner", "repo", "ref"?, "hasPipeline", "files", "branches"?, "err"?} in this order.
nlohmann::ordered_json PatternPreviewJSON(const PatternPreviewItem& row);
// Always an array.
nlohmann::ordered_json PatternPreviewListJSON(const std::vector<PatternPreviewItem>& rows);

// Reads a settings record sent by a page. A key that is absent or null keeps its zero value (a
// null list is an empty one); a value of the wrong type is an error naming the key, as is a
// list entry that is not a repository object.
Result<SettingsDTO> DecodeSettingsDTO(const nlohmann::json& value);

// Reads a list of repositories (or patterns) sent by a page; null is the empty list.
Result<std::vector<config::Repo>> DecodeRepoList(const nlohmann::json& value,
                                                 std::string_view what);

}  // namespace vantrel

#endif  // VANTREL_SERVICE_SETTINGS_DTO_H_
