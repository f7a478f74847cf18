#include "service/settings_dto.h"

#include <utility>

#include "config/json.h"

namespace vantrel {

using nlohmann::ordered_json;

namespace {

ordered_json RepoListJSON(const std::vector<config::Repo>& repos) {
  if (repos.empty()) return nullptr;
  ordered_json list = ordered_json::array();
  for (const config::Repo& repo : repos) list.push_back(repo);
  return list;
}

// Wraps an error of one key in the name of the key it was read from.
Error KeyError(std::string_view key, const Error& cause) {
  return Error::Wrap(std::string(key) + ": ", cause);
}

}  // namespace

ordered_json SettingsJSON(const SettingsDTO& settings) {
  ordered_json j = ordered_json::object();
  j["tokenSet"] = settings.TokenSet;
  j["account"] = settings.Account;
  j["configDir"] = settings.ConfigDir;
  j["goApiHost"] = settings.GoAPIHost;
  j["v5Base"] = settings.V5Base;
  j["intervals"] = settings.Intervals;
  j["notifications"] = settings.Notifications;
  j["pinFailedDays"] = settings.PinFailedDays;
  j["autostart"] = settings.Autostart;
  j["repos"] = RepoListJSON(settings.Repos);
  j["patterns"] = RepoListJSON(settings.Patterns);
  return j;
}

ordered_json PatternPreviewJSON(const PatternPreviewItem& row) {
  ordered_json j = ordered_json::object();
  j["owner"] = row.Owner;
  j["repo"] = row.Repo;
  if (!row.Ref.empty()) j["ref"] = row.Ref;
  j["hasPipeline"] = row.HasPipeline;
  j["files"] = row.Files;
  if (!row.Branches.empty()) j["branches"] = row.Branches;
  if (!row.Err.empty()) j["err"] = row.Err;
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
      return KeyError(std::string(what) + "[" + std::to_string(i) + "]", repo.error());
    }
    repos.push_back(std::move(*repo));
  }
  return repos;
}

Result<SettingsDTO> DecodeSettingsDTO(const nlohmann::json& value) {
  using namespace config::json_detail;
  constexpr std::string_view kRecord = "SettingsDTO";
  if (Err e = RequireObject(value, kRecord)) return *e;

  SettingsDTO dto;
  // A settings record that leaves a group out gets the group's zero values, not its defaults.
  dto.Intervals.RunningSeconds = 0;
  dto.Notifications = config::Notifications{.OnFailure = false, .OnRecovery = false};
  for (Err e : {ReadBool(value, kRecord, "tokenSet", &dto.TokenSet),
                ReadString(value, kRecord, "account", &dto.Account),
                ReadString(value, kRecord, "configDir", &dto.ConfigDir),
                ReadString(value, kRecord, "goApiHost", &dto.GoAPIHost),
                ReadString(value, kRecord, "v5Base", &dto.V5Base),
                ReadInt(value, kRecord, "pinFailedDays", &dto.PinFailedDays),
                ReadBool(value, kRecord, "autostart", &dto.Autostart)}) {
    if (e) return *e;
  }
  if (const auto it = value.find("intervals"); it != value.end() && !it->is_null()) {
    auto intervals = config::DecodeIntervals(*it, dto.Intervals);
    if (!intervals.ok()) return KeyError("intervals", intervals.error());
    dto.Intervals = *intervals;
  }
  if (const auto it = value.find("notifications"); it != value.end() && !it->is_null()) {
    auto notifications = config::DecodeNotifications(*it, dto.Notifications);
    if (!notifications.ok()) return KeyError("notifications", notifications.error());
    dto.Notifications = *notifications;
  }
  for (auto [key, list] : {std::pair{"repos", &dto.Repos}, std::pair{"patterns", &dto.Patterns}}) {
    if (const auto it = value.find(key); it != value.end()) {
      auto repos = DecodeRepoList(*it, key);
      if (!repos.ok()) return repos.error();
      *list = std::move(*repos);
    }
  }
  return dto;
}

}  // namespace vantrel
