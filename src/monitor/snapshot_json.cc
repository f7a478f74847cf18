#include <utility>

#include "base/text.h"
#include "config/json.h"
#include "monitor/snapshot.h"

namespace vantrel::monitor {
namespace {

using nlohmann::ordered_json;

// Texts may come from the service or be cut by bytes; JSON wants valid UTF-8.
std::string Valid(std::string_view text) { return ToValidUtf8(text); }

}  // namespace

ordered_json BuildInfoJSON(const config::BuildInfo& build) {
  ordered_json j = build;
  for (auto& [key, value] : j.items()) {
    if (value.is_string()) value = Valid(value.get_ref<const std::string&>());
  }
  return j;
}

ordered_json ItemJSON(const Item& item) {
  ordered_json j = ordered_json::object();
  j["key"] = Valid(item.Key);
  j["owner"] = Valid(item.Owner);
  j["repo"] = Valid(item.Repo);
  j["fileName"] = Valid(item.FileName);
  j["ref"] = Valid(item.Ref);
  j["state"] = Valid(item.State);
  if (!item.Err.empty()) j["err"] = Valid(item.Err);
  if (item.LastBuild != nullptr) j["lastBuild"] = BuildInfoJSON(*item.LastBuild);
  if (!item.StagesSummary.empty()) j["stagesSummary"] = Valid(item.StagesSummary);
  if (item.Refreshing) j["refreshing"] = true;
  return j;
}

ordered_json RepoErrorJSON(const RepoError& row) {
  ordered_json j = ordered_json::object();
  j["owner"] = Valid(row.Owner);
  j["repo"] = Valid(row.Repo);
  j["err"] = Valid(row.Err);
  return j;
}

ordered_json SnapshotJSON(const Snapshot& snapshot) {
  ordered_json j = ordered_json::object();
  j["account"] = Valid(snapshot.Account);
  j["tokenSet"] = snapshot.TokenSet;
  ordered_json items = ordered_json::array();
  for (const Item& item : snapshot.Items) items.push_back(ItemJSON(item));
  j["items"] = std::move(items);
  if (!snapshot.RepoErrors.empty()) {
    ordered_json rows = ordered_json::array();
    for (const RepoError& row : snapshot.RepoErrors) rows.push_back(RepoErrorJSON(row));
    j["repoErrors"] = std::move(rows);
  }
  j["iconState"] = Valid(snapshot.IconState);
  j["tooltip"] = Valid(snapshot.Tooltip);
  j["lastRefreshAt"] = snapshot.LastRefreshAt.RFC3339();
  j["nextRefreshAt"] = snapshot.NextRefreshAt.RFC3339();
  if (!snapshot.LastError.empty()) j["lastError"] = Valid(snapshot.LastError);
  j["refreshing"] = snapshot.Refreshing;
  j["seq"] = snapshot.Seq;
  return j;
}

ordered_json BuildListJSON(const std::vector<config::BuildInfo>& builds) {
  ordered_json list = ordered_json::array();
  for (const config::BuildInfo& build : builds) list.push_back(BuildInfoJSON(build));
  return list;
}

}  // namespace vantrel::monitor
