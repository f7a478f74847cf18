// JSON forms of the records that travel to the pages: Repo, Intervals, Notifications, BuildInfo.
//
// Writing: `nlohmann::json j = record;` (or ordered_json). Keys are always written, except a Repo's
// ref when empty; points in time are RFC 3339 texts at their own offset, the zero time as
// 0001-01-01T00:00:00Z.
//
// Reading: the Decode* functions never throw. They start from the given record and take the keys
// present in the object (unknown keys are ignored, null keeps the old value); a value of the wrong
// type is an error: integers must be whole JSON numbers within 64 bits (no fractions, texts or
// booleans), points in time RFC 3339 texts.
#ifndef VANTREL_CONFIG_JSON_H_
#define VANTREL_CONFIG_JSON_H_

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"

namespace vantrel::config {

template <class BasicJson>
void to_json(BasicJson& j, const Repo& repo) {
  j = BasicJson::object();
  j["owner"] = repo.owner;
  j["repo"] = repo.repo;
  if (!repo.ref.empty()) j["ref"] = repo.ref;
}

template <class BasicJson>
void to_json(BasicJson& j, const Intervals& intervals) {
  j = BasicJson::object();
  j["runningSeconds"] = intervals.running_seconds;
  j["idleMinutes"] = intervals.idle_minutes;
}

template <class BasicJson>
void to_json(BasicJson& j, const Notifications& notifications) {
  j = BasicJson::object();
  j["onFailure"] = notifications.on_failure;
  j["onRecovery"] = notifications.on_recovery;
}

template <class BasicJson>
void to_json(BasicJson& j, const BuildInfo& build) {
  j = BasicJson::object();
  j["id"] = build.id;
  j["buildNumber"] = build.build_number;
  j["status"] = build.status;
  j["startedAt"] = build.started_at.RFC3339();
  j["finishedAt"] = build.finished_at.RFC3339();
  j["durationSec"] = build.duration_sec;
  j["commitMessage"] = build.commit_message;
  j["commitSha"] = build.commit_sha;
  j["branch"] = build.branch;
  j["trigger"] = build.trigger;
  j["prIid"] = build.pr_iid;
  j["prTitle"] = build.pr_title;
  j["failedStage"] = build.failed_stage;
  j["failedJob"] = build.failed_job;
}

namespace json_detail {

template <class BasicJson>
std::string KindOf(const BasicJson& v) {
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number " + v.dump();
  return v.type_name();
}

template <class BasicJson>
Error TypeError(const BasicJson& v, std::string_view record, std::string_view key,
                std::string_view type) {
  return Error("json: cannot unmarshal " + KindOf(v) + " into field " + std::string(record) + "." +
               std::string(key) + " of type " + std::string(type));
}

// Each reader leaves *out alone when the key is absent or null.
template <class BasicJson>
Err ReadString(const BasicJson& obj, std::string_view record, const char* key, std::string* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return TypeError(*it, record, key, "string");
  *out = it->template get<std::string>();
  return std::nullopt;
}

template <class BasicJson>
Err ReadInt(const BasicJson& obj, std::string_view record, const char* key, std::int64_t* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    *out = it->template get<std::int64_t>();
    return std::nullopt;
  }
  if (it->is_number_unsigned() &&
      it->template get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    *out = static_cast<std::int64_t>(it->template get<std::uint64_t>());
    return std::nullopt;
  }
  return TypeError(*it, record, key, "int64");
}

template <class BasicJson>
Err ReadBool(const BasicJson& obj, std::string_view record, const char* key, bool* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) return TypeError(*it, record, key, "bool");
  *out = it->template get<bool>();
  return std::nullopt;
}

template <class BasicJson>
Err ReadTime(const BasicJson& obj, std::string_view record, const char* key, Time* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return TypeError(*it, record, key, "time");
  auto parsed = Time::ParseRFC3339(it->template get<std::string>());
  if (!parsed.ok()) {
    return Error::Wrap("json: field " + std::string(record) + "." + key + ": ", parsed.error());
  }
  *out = *parsed;
  return std::nullopt;
}

template <class BasicJson>
Err RequireObject(const BasicJson& v, std::string_view record) {
  if (v.is_object()) return std::nullopt;
  return Error("json: cannot unmarshal " + KindOf(v) + " into " + std::string(record));
}

}  // namespace json_detail

template <class BasicJson>
Result<Repo> DecodeRepo(const BasicJson& j, Repo repo = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "Repo")) return *e;
  for (Err e :
       {ReadString(j, "Repo", "owner", &repo.owner), ReadString(j, "Repo", "repo", &repo.repo),
        ReadString(j, "Repo", "ref", &repo.ref)}) {
    if (e) return *e;
  }
  return repo;
}

template <class BasicJson>
Result<Intervals> DecodeIntervals(const BasicJson& j, Intervals intervals = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "Intervals")) return *e;
  for (Err e : {ReadInt(j, "Intervals", "runningSeconds", &intervals.running_seconds),
                ReadInt(j, "Intervals", "idleMinutes", &intervals.idle_minutes)}) {
    if (e) return *e;
  }
  return intervals;
}

template <class BasicJson>
Result<Notifications> DecodeNotifications(const BasicJson& j, Notifications notifications = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "Notifications")) return *e;
  for (Err e : {ReadBool(j, "Notifications", "onFailure", &notifications.on_failure),
                ReadBool(j, "Notifications", "onRecovery", &notifications.on_recovery)}) {
    if (e) return *e;
  }
  return notifications;
}

template <class BasicJson>
Result<BuildInfo> DecodeBuildInfo(const BasicJson& j, BuildInfo build = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "BuildInfo")) return *e;
  const char* r = "BuildInfo";
  for (Err e :
       {ReadInt(j, r, "id", &build.id), ReadInt(j, r, "buildNumber", &build.build_number),
        ReadString(j, r, "status", &build.status), ReadTime(j, r, "startedAt", &build.started_at),
        ReadTime(j, r, "finishedAt", &build.finished_at),
        ReadInt(j, r, "durationSec", &build.duration_sec),
        ReadString(j, r, "commitMessage", &build.commit_message),
        ReadString(j, r, "commitSha", &build.commit_sha), ReadString(j, r, "branch", &build.branch),
        ReadString(j, r, "trigger", &build.trigger), ReadInt(j, r, "prIid", &build.pr_iid),
        ReadString(j, r, "prTitle", &build.pr_title),
        ReadString(j, r, "failedStage", &build.failed_stage),
        ReadString(j, r, "failedJob", &build.failed_job)}) {
    if (e) return *e;
  }
  return build;
}

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_JSON_H_
