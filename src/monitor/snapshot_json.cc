/*
 * Builds the JSON form of the engine's state from the inside out: a snapshot is put together from
 * its items and its repository rows, an item takes in its last build, and a history list reuses
 * the same build form. Texts pass through Valid on the way, because dump() by default throws on
 * invalid UTF-8. The ordered type keeps keys in the order they are first assigned, so moving an
 * assignment changes the text that is sent.
 */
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
  // The conversion decides the keys; this loop repairs whichever values are strings, without
  // naming them. Only the top level is walked, so a text nested deeper would not be repaired.
  for (auto& [key, value] : j.items()) {
    if (value.is_string()) value = Valid(value.get_ref<const std::string&>());
  }
  return j;
}

ordered_json ItemJSON(const Item& item) {
  ordered_json j = ordered_json::object();
  j["key"] = Valid(item.key);
  j["owner"] = Valid(item.owner);
  j["repo"] = Valid(item.repo);
  j["fileName"] = Valid(item.file_name);
  j["ref"] = Valid(item.ref);
  j["state"] = Valid(item.state);
  if (!item.err.empty()) j["err"] = Valid(item.err);
  if (item.last_build != nullptr) j["lastBuild"] = BuildInfoJSON(*item.last_build);
  if (!item.stages_summary.empty()) j["stagesSummary"] = Valid(item.stages_summary);
  if (item.refreshing) j["refreshing"] = true;
  if (item.muted) j["muted"] = true;
  // A muted item with a zero end writes only "muted", so no reader takes the zero time for a real
  // end.
  if (item.muted && !item.muted_until.IsZero()) j["mutedUntil"] = item.muted_until.RFC3339();
  return j;
}

ordered_json RepoErrorJSON(const RepoError& row) {
  ordered_json j = ordered_json::object();
  j["owner"] = Valid(row.owner);
  j["repo"] = Valid(row.repo);
  j["err"] = Valid(row.err);
  return j;
}

ordered_json SnapshotJSON(const Snapshot& snapshot) {
  ordered_json j = ordered_json::object();
  j["account"] = Valid(snapshot.account);
  j["tokenSet"] = snapshot.token_set;
  // Starts as an explicit array so that no items give [] and not null; repoErrors below is left
  // out instead when empty.
  ordered_json items = ordered_json::array();
  for (const Item& item : snapshot.items) items.push_back(ItemJSON(item));
  j["items"] = std::move(items);
  if (!snapshot.repo_errors.empty()) {
    ordered_json rows = ordered_json::array();
    for (const RepoError& row : snapshot.repo_errors) rows.push_back(RepoErrorJSON(row));
    j["repoErrors"] = std::move(rows);
  }
  j["iconState"] = Valid(snapshot.icon_state);
  j["tooltip"] = Valid(snapshot.tooltip);
  j["lastRefreshAt"] = snapshot.last_refresh_at.RFC3339();
  j["nextRefreshAt"] = snapshot.next_refresh_at.RFC3339();
  if (!snapshot.last_error.empty()) j["lastError"] = Valid(snapshot.last_error);
  j["refreshing"] = snapshot.refreshing;
  j["seq"] = snapshot.seq;
  return j;
}

ordered_json BuildListJSON(const std::vector<config::BuildInfo>& builds) {
  ordered_json list = ordered_json::array();
  for (const config::BuildInfo& build : builds) list.push_back(BuildInfoJSON(build));
  return list;
}

}  // namespace vantrel::monitor
