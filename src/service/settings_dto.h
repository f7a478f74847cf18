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

// The settings as the settings page sees them. TokenSet, Account and ConfigDir are shown only;
// the page's values of them are ignored when it saves.
struct SettingsDTO {
  bool TokenSet = false;
  std::string Account;
  std::string ConfigDir;  // empty when the folder cannot be determined
  std::string GoAPIHost;
  std::string V5Base;
  config::Intervals Intervals;
  config::Notifications Notifications;
  std::int64_t PinFailedDays = 0;
  bool Autostart = false;
  std::vector<config::Repo> Repos;     // written as null when empty
  std::vector<config::Repo> Patterns;  // written as null when empty

  friend bool operator==(const SettingsDTO&, const SettingsDTO&) = default;
};

// One row of the pattern preview: a repository a pattern matched, or a problem met on the way.
struct PatternPreviewItem {
  std::string Owner;
  std::string Repo;  // in an error row, the pattern text or a summary of several patterns
  std::string Ref;   // the pattern's ref; left out when empty
  bool HasPipeline = false;
  std::int64_t Files = 0;
  std::vector<std::string> Branches;  // refs matched by a pattern ref, sorted; left out when empty
  std::string Err;                    // left out when empty

  friend bool operator==(const PatternPreviewItem&, const PatternPreviewItem&) = default;
};

// {"tokenSet", "account", "configDir", "goApiHost", "v5Base", "intervals": {"runningSeconds",
// "idleMinutes"},
//  "notifications": {"onFailure", "onRecovery"}, "pinFailedDays", "autostart", "repos",
//  "patterns"} in this order; an empty list is null, a repository's empty ref is left out.
nlohmann::ordered_json SettingsJSON(const SettingsDTO& settings);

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
