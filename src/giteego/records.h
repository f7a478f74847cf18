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
  std::string login;       // login
  std::string name;        // name: used when Login is empty
  std::string avatar_url;  // avatar_url
};

// One repository of a namespace listing.
// The namespace a listed repository lives in.
struct V5Namespace {
  std::string path;  // path: the namespace as it goes into a repository's URL
};

struct V5Repo {
  std::string path;                           // path
  std::string name;                           // name: used when Path is empty
  std::string full_name;                      // full_name: "namespace/repo"
  bool is_private = false;                    // private
  std::optional<V5Namespace> repo_namespace;  // namespace
};

// ---- Gitee Go pipeline interface ----

// One pipeline definition file of a repository and the refs it can build.
struct PipelineFileBranchVO {
  std::string file_name;              // fileName
  std::vector<std::string> branches;  // branches
};

// One pipeline file as listed for a ref.
struct PipelineYamlSummaryVO {
  std::string file_name;   // fileName
  std::string identifier;  // identifier
  std::string ref;         // ref
  std::string name;        // name
  std::string message;     // message
};

struct TriggerData {
  std::string type;  // type: the kind of trigger, shown when the user name is empty
};

// Who or what started a build.
struct BuildTriggerVO {
  std::string username;             // username
  std::string user_id;              // userId
  std::optional<TriggerData> data;  // data
};

// The revision that was built.
struct BuildSourceDetail {
  std::string path_with_namespace;  // pathWithNamespace
  std::string event;                // event
  std::string branch;               // branch
  std::string revision;             // revision (commit hash)
  std::string pr_source_branch;     // prSourceBranch
  FlexInt64 pr_iid;                 // prIid
  std::string pr_title;             // prTitle
  std::string message;              // message (commit message)
};

// One code source of a build.
struct BuildSourceVO {
  std::string name;                         // name
  std::string type;                         // type
  std::string identifier;                   // identifier
  std::optional<BuildSourceDetail> source;  // source
};

// One stage of a build as carried in PipelineBuildVO.
struct StageBuildVO {
  std::int64_t id = 0;                 // id
  std::string name;                    // name
  std::string status;                  // status
  std::optional<FlexTime> start_time;  // startTime
  std::optional<FlexTime> end_time;    // endTime
};

// The latest build of one pipeline file on one ref.
struct PipelineBuildVO {
  std::int64_t id = 0;                    // id: asked for in GetBuildStatus
  std::int64_t build_number = 0;          // buildNumber: shown as "#" and the number
  std::optional<FlexTime> start_time;     // startTime
  std::optional<FlexTime> end_time;       // endTime
  std::string status;                     // status (vocabulary below)
  std::string message;                    // message: commit message when no source has one
  std::string file_name;                  // fileName
  std::string ref;                        // ref: the branch when no source has one
  std::optional<BuildTriggerVO> trigger;  // trigger
  std::vector<BuildSourceVO> sources;     // sources
  std::vector<StageBuildVO> stages;       // stages
};

// One entry of a build history: the keys of PipelineBuildVO without the stages.
struct PipelineBuildSimpleVO {
  std::int64_t id = 0;                    // id
  std::int64_t build_number = 0;          // buildNumber
  std::optional<FlexTime> start_time;     // startTime
  std::optional<FlexTime> end_time;       // endTime
  std::string status;                     // status
  std::string message;                    // message
  std::string file_name;                  // fileName
  std::string ref;                        // ref
  std::optional<BuildTriggerVO> trigger;  // trigger
  std::vector<BuildSourceVO> sources;     // sources
};

struct JobStatusVO {
  std::int64_t id = 0;  // id
  std::string name;     // name
  std::string status;   // status
};

struct StageStatusVO {
  std::int64_t id = 0;                         // id
  std::string name;                            // name
  std::string status;                          // status
  std::vector<std::vector<JobStatusVO>> jobs;  // jobs: grouped in parallel steps
};

// The detailed status of one build.
struct PipelineBuildStatusVO {
  std::int64_t id = 0;                 // id
  std::optional<FlexTime> start_time;  // startTime
  std::optional<FlexTime> end_time;    // endTime
  std::string status;                  // status
  std::vector<StageStatusVO> stages;   // stages
};

// One page of a listing; only Data is read by callers.
template <class T>
struct PageVO {
  std::int64_t current = 0;    // current: page number, from 1
  std::int64_t page_size = 0;  // pageSize
  std::int64_t total = 0;      // total
  std::vector<T> data;         // data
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
