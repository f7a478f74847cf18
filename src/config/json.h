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
  j["owner"] = repo.Owner;
  j["repo"] = repo.Repo;
  if (!repo.Ref.empty()) j["ref"] = repo.Ref;
}

template <class BasicJson>
void to_json(BasicJson& j, const Intervals& intervals) {
  j = BasicJson::object();
  j["runningSeconds"] = intervals.RunningSeconds;
  j["idleMinutes"] = intervals.IdleMinutes;
}

template <class BasicJson>
void to_json(BasicJson& j, const Notifications& notifications) {
  j = BasicJson::object();
  j["onFailure"] = notifications.OnFailure;
  j["onRecovery"] = notifications.OnRecovery;
}

template <class BasicJson>
void to_json(BasicJson& j, const BuildInfo& build) {
  j = BasicJson::object();
  j["id"] = build.ID;
  j["buildNumber"] = build.BuildNumber;
  j["status"] = build.Status;
  j["startedAt"] = build.StartedAt.RFC3339();
  j["finishedAt"] = build.FinishedAt.RFC3339();
  j["durationSec"] = build.DurationSec;
  j["commitMessage"] = build.CommitMessage;
  j["commitSha"] = build.CommitSHA;
  j["branch"] = build.Branch;
  j["trigger"] = build.Trigger;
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
       {ReadString(j, "Repo", "owner", &repo.Owner), ReadString(j, "Repo", "repo", &repo.Repo),
        ReadString(j, "Repo", "ref", &repo.Ref)}) {
    if (e) return *e;
  }
  return repo;
}

template <class BasicJson>
Result<Intervals> DecodeIntervals(const BasicJson& j, Intervals intervals = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "Intervals")) return *e;
  for (Err e : {ReadInt(j, "Intervals", "runningSeconds", &intervals.RunningSeconds),
                ReadInt(j, "Intervals", "idleMinutes", &intervals.IdleMinutes)}) {
    if (e) return *e;
  }
  return intervals;
}

template <class BasicJson>
Result<Notifications> DecodeNotifications(const BasicJson& j, Notifications notifications = {}) {
  using namespace json_detail;
  if (Err e = RequireObject(j, "Notifications")) return *e;
  for (Err e : {ReadBool(j, "Notifications", "onFailure", &notifications.OnFailure),
                ReadBool(j, "Notifications", "onRecovery", &notifications.OnRecovery)}) {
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
       {ReadInt(j, r, "id", &build.ID), ReadInt(j, r, "buildNumber", &build.BuildNumber),
        ReadString(j, r, "status", &build.Status), ReadTime(j, r, "startedAt", &build.StartedAt),
        ReadTime(j, r, "finishedAt", &build.FinishedAt),
        ReadInt(j, r, "durationSec", &build.DurationSec),
        ReadString(j, r, "commitMessage", &build.CommitMessage),
        ReadString(j, r, "commitSha", &build.CommitSHA), ReadString(j, r, "branch", &build.Branch),
        ReadString(j, r, "trigger", &build.Trigger)}) {
    if (e) return *e;
  }
  return build;
}

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_JSON_H_
