// The JSON records that the Gitee V5 interface and the Gitee Go pipeline interface send, and the
// two tolerant value types that absorb the different ways the service writes times and integers.
//
// Decoding is strict about types and lenient about keys: keys not listed here are ignored, an
// absent key or a null leaves a field empty (a nested record absent, a list empty), and a value
// of the wrong JSON type or an integer beyond 64 bits fails the whole response (decode.h).
#ifndef VANTREL_GITEEGO_RECORDS_H_
#define VANTREL_GITEEGO_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timepoint.h"

namespace vantrel::giteego {

// A point in time with a zone, or no time at all (the zero Time). The service writes times as
// milliseconds since 1970 (a JSON number), as RFC 3339 texts, or as "2024-05-01 13:45:10" texts
// in local time with an optional fraction of a second.
class FlexTime {
 public:
  FlexTime() = default;
  explicit FlexTime(Time time) : time_(time) {}

  // Decodes the raw JSON text of a value. Blank or null: no time. A JSON string: RFC 3339, else
  // "date time" in local time, else the error "giteego: 不支持的时间格式 %q". Anything else: an
  // integer count of milliseconds since 1970 (shown in local time), else the error
  // "giteego: 解析时间 %s: %w".
  static Result<FlexTime> Decode(std::string_view raw_json);
  // The JSON text: null for no time, else an RFC 3339 string with whole seconds and the time's
  // own offset ("2024-05-01T13:45:10+08:00").
  std::string Encode() const;

  const Time& time() const { return time_; }
  bool IsZero() const { return time_.IsZero(); }

  friend bool operator==(const FlexTime& a, const FlexTime& b) { return a.time_ == b.time_; }

 private:
  Time time_;
};

// A signed 64-bit integer written either as a JSON number or as a string of digits ("12").
struct FlexInt64 {
  std::int64_t value = 0;

  // Decodes the raw JSON text of a value: blank or null → 0; one pair of surrounding double
  // quotes is removed; the rest must be an optional sign and decimal digits, else the error
  // "giteego: 解析整数 %s: %w" (raw text, parser's error).
  static Result<FlexInt64> Decode(std::string_view raw_json);

  friend bool operator==(const FlexInt64& a, const FlexInt64& b) { return a.value == b.value; }
};

// ---- V5 interface ----

// The account that owns the token.
struct V5User {
  std::string Login;      // login
  std::string Name;       // name: used when Login is empty
  std::string AvatarURL;  // avatar_url
};

// One repository of a namespace listing.
// The namespace a listed repository lives in.
struct V5Namespace {
  std::string Path;  // path: the namespace as it goes into a repository's URL
};

struct V5Repo {
  std::string Path;                      // path
  std::string Name;                      // name: used when Path is empty
  std::string FullName;                  // full_name: "namespace/repo"
  bool Private = false;                  // private
  std::optional<V5Namespace> Namespace;  // namespace
};

// ---- Gitee Go pipeline interface ----

// One pipeline definition file of a repository and the refs it can build.
struct PipelineFileBranchVO {
  std::string FileName;               // fileName
  std::vector<std::string> Branches;  // branches
};

// One pipeline file as listed for a ref.
struct PipelineYamlSummaryVO {
  std::string FileName;    // fileName
  std::string Identifier;  // identifier
  std::string Ref;         // ref
  std::string Name;        // name
  std::string Message;     // message
};

struct TriggerData {
  std::string Type;  // type: the kind of trigger, shown when the user name is empty
};

// Who or what started a build.
struct BuildTriggerVO {
  std::string Username;             // username
  std::string UserID;               // userId
  std::optional<TriggerData> Data;  // data
};

// The revision that was built.
struct BuildSourceDetail {
  std::string PathWithNamespace;  // pathWithNamespace
  std::string Event;              // event
  std::string Branch;             // branch
  std::string Revision;           // revision (commit hash)
  std::string PrSourceBranch;     // prSourceBranch
  FlexInt64 PrIID;                // prIid
  std::string PrTitle;            // prTitle
  std::string Message;            // message (commit message)
};

// One code source of a build.
struct BuildSourceVO {
  std::string Name;                         // name
  std::string Type;                         // type
  std::string Identifier;                   // identifier
  std::optional<BuildSourceDetail> Source;  // source
};

// One stage of a build as carried in PipelineBuildVO.
struct StageBuildVO {
  std::int64_t ID = 0;                // id
  std::string Name;                   // name
  std::string Status;                 // status
  std::optional<FlexTime> StartTime;  // startTime
  std::optional<FlexTime> EndTime;    // endTime
};

// The latest build of one pipeline file on one ref.
struct PipelineBuildVO {
  std::int64_t ID = 0;                    // id: asked for in GetBuildStatus
  std::int64_t BuildNumber = 0;           // buildNumber: shown as "#" and the number
  std::optional<FlexTime> StartTime;      // startTime
  std::optional<FlexTime> EndTime;        // endTime
  std::string Status;                     // status (vocabulary below)
  std::string Message;                    // message: commit message when no source has one
  std::string FileName;                   // fileName
  std::string Ref;                        // ref: the branch when no source has one
  std::optional<BuildTriggerVO> Trigger;  // trigger
  std::vector<BuildSourceVO> Sources;     // sources
  std::vector<StageBuildVO> Stages;       // stages
};

// One entry of a build history: the keys of PipelineBuildVO without the stages.
struct PipelineBuildSimpleVO {
  std::int64_t ID = 0;                    // id
  std::int64_t BuildNumber = 0;           // buildNumber
  std::optional<FlexTime> StartTime;      // startTime
  std::optional<FlexTime> EndTime;        // endTime
  std::string Status;                     // status
  std::string Message;                    // message
  std::string FileName;                   // fileName
  std::string Ref;                        // ref
  std::optional<BuildTriggerVO> Trigger;  // trigger
  std::vector<BuildSourceVO> Sources;     // sources
};

struct JobStatusVO {
  std::int64_t ID = 0;  // id
  std::string Name;     // name
  std::string Status;   // status
};

struct StageStatusVO {
  std::int64_t ID = 0;                         // id
  std::string Name;                            // name
  std::string Status;                          // status
  std::vector<std::vector<JobStatusVO>> Jobs;  // jobs: grouped in parallel steps
};

// The detailed status of one build.
struct PipelineBuildStatusVO {
  std::int64_t ID = 0;                // id
  std::optional<FlexTime> StartTime;  // startTime
  std::optional<FlexTime> EndTime;    // endTime
  std::string Status;                 // status
  std::vector<StageStatusVO> Stages;  // stages
};

// One page of a listing; only Data is read by callers.
template <class T>
struct PageVO {
  std::int64_t Current = 0;   // current: page number, from 1
  std::int64_t PageSize = 0;  // pageSize
  std::int64_t Total = 0;     // total
  std::vector<T> Data;        // data
};

// Build status texts of the service (compared as whole, case-sensitive strings). Any other text
// is passed through unchanged.
inline constexpr std::string_view kStatusSuccess = "SUCCESS";
inline constexpr std::string_view kStatusFailed = "FAILED";
inline constexpr std::string_view kStatusRunning = "RUNNING";
inline constexpr std::string_view kStatusWaiting = "WAITTING";  // (sic) queued, same as running
inline constexpr std::string_view kStatusCancelled = "CANCELLED";
inline constexpr std::string_view kStatusSkipped = "SKIPPED";
inline constexpr std::string_view kStatusTimeout = "TIMEOUT";  // ran out of time: a failure

// "RUNNING" or "WAITTING".
inline bool IsRunningStatus(std::string_view status) {
  return status == kStatusRunning || status == kStatusWaiting;
}

// "FAILED" or "TIMEOUT": a build that failed as its user sees it.
inline bool IsFailedStatus(std::string_view status) {
  return status == kStatusFailed || status == kStatusTimeout;
}

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_RECORDS_H_
