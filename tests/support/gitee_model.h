// What Gitee holds and how it answers, without a server: accounts and tokens, namespaces with
// their repository listings, pipeline files with the refs that carry them, tags, and builds (the
// latest per pipeline, histories, status records). Answer() turns one request of the V5 interface
// (/api/v5/…, plain JSON, errors as {"message": …}) or of the Gitee Go pipeline gateway
// (/<owner>/<repo>/gitee-go/ipipe/rest/v5/pipelines/…, the {code, msg, data} envelope) into the
// answer the real service gives.
//
// Listings answer as the service documents them: /users/{u}/repos holds that user's public
// repositories and, by default (type=all), public ones of other namespaces the user is a member
// of; /user/repos holds the signed-in account's own repositories, private ones included;
// /enterprises/{e}/repos also holds the repositories of the enterprise's organisations unless
// direct=true. Every entry names its real namespace in full_name and namespace.path. There is no
// single-tag route; a ref is looked up as a branch (/repos/{o}/{r}/branches/{b}).
//
// The fake Gitee of the tests and the simulator (tools/gitee-sim) both serve this model. It holds
// no lock: its owner serialises every call.
#ifndef VANTREL_TESTS_SUPPORT_GITEE_MODEL_H_
#define VANTREL_TESTS_SUPPORT_GITEE_MODEL_H_

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::testing {

enum class Namespace { kOrg, kUser, kEnterprise };

// A build record as the pipeline interface sends it, with sensible defaults: build number = id,
// status "SUCCESS", started at 1700000000000 ms and ended a minute later, one source of a push
// (event push_hooks) with branch, revision and message, a trigger "alice" (userId "1001", type
// PUSH), one stage "构建" with one job "编译". fileName and ref are filled in by the model from
// where the build is stored unless set here.
class FakeBuild {
 public:
  explicit FakeBuild(std::int64_t id);

  FakeBuild& Number(std::int64_t build_number);
  FakeBuild& Status(std::string status);  // also the status of the stage
  FakeBuild& StartMillis(std::int64_t millis);
  FakeBuild& EndMillis(std::int64_t millis);
  FakeBuild& Running();  // status RUNNING, endTime null
  FakeBuild& Message(std::string commit_message);
  FakeBuild& Branch(std::string branch);  // the source's branch
  FakeBuild& Revision(std::string commit);
  FakeBuild& TriggeredBy(std::string username);
  FakeBuild& TriggerType(std::string type);  // the trigger's data.type (PUSH, WEBHOOK, …)
  // A build of a pull request: the source's event merge_request_hooks, its prIid (a JSON number,
  // or a string of digits as some answers carry it), prTitle and prSourceBranch, and the record's
  // message is the title, as Gitee sends them.
  FakeBuild& PullRequest(nlohmann::json pr_iid, std::string title,
                         std::string source_branch = "feature");
  // A build that failed in its second stage: "构建" (job "编译") succeeded, then `stage` failed in
  // its job `job` (its first group of jobs holds "准备" that succeeded, the second `job`). Sets
  // the status FAILED unless `status` names another (TIMEOUT).
  FakeBuild& FailedAt(std::string stage, std::string job, std::string status = "FAILED");
  FakeBuild& File(std::string file_name);
  FakeBuild& Ref(std::string ref);
  FakeBuild& NoStages();  // a running build without stages
  FakeBuild& NoSources();
  // Sets any key of the record to a raw value (e.g. "startTime" as "2024-05-01 13:45:10").
  FakeBuild& Set(const std::string& key, nlohmann::json value);

  std::int64_t id() const;
  // The PipelineBuildVO record (with stages) / the history entry (without) / the build status
  // record {id, startTime, endTime, status, stages: [{id, name, status, jobs: [[…]]}]}.
  nlohmann::json ToJson() const;
  nlohmann::json ToSimpleJson() const;
  nlohmann::json ToStatusJson() const;
  // The build status record of any build record (as ToStatusJson).
  static nlohmann::json StatusOf(const nlohmann::json& record);

 private:
  nlohmann::json json_;
};

struct FakePipelineFile {
  std::string file_name;              // "ci.yml"
  std::vector<std::string> branches;  // refs that carry it
};

// One request as the model reads it.
struct ModelRequest {
  std::string path;                                // as sent, percent-encoded, without the query
  std::string authorization;                       // the Authorization header ("" when absent)
  std::multimap<std::string, std::string> params;  // the decoded query parameters

  // The first value of a query parameter, or "" when absent.
  std::string Param(std::string_view key) const;
};

struct ModelAnswer {
  int status = 200;
  std::string body;  // sent as is ("" sends no body)
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
};

// The body Gitee sends with an error status: JSON {"message": …} for most, nginx's HTML page for
// 502/503/504, none for 429.
std::string ErrorBody(int status);
// An answer of that status with ErrorBody and its content type; a 429 also carries the headers
// of RateLimitHeaders(1, 60, 0).
ModelAnswer ErrorAnswer(int status);

// The headers of a rate-limited answer: Retry-After (seconds), X-RateLimit-Limit,
// X-RateLimit-Remaining 0 and, when reset_epoch_seconds is not 0, X-RateLimit-Reset (seconds
// since 1970).
std::vector<std::pair<std::string, std::string>> RateLimitHeaders(int retry_after_seconds,
                                                                  int limit,
                                                                  std::int64_t reset_epoch_seconds);
// What the pipeline gateway answers when the quota is used up: 429, its JSON body with
// type/code "insufficient_quota", and RateLimitHeaders.
ModelAnswer GatewayQuotaAnswer(int retry_after_seconds, int limit,
                               std::int64_t reset_epoch_seconds);

// Percent-decoding of a path ("+" stays "+").
std::string DecodePercent(std::string_view s);
// The program's path-segment encoding, so paths can be named as they are sent.
std::string EscapeSegment(std::string_view s);

class GiteeModel {
 public:
  void AddAccount(std::string token, std::string login, std::string name = "");
  // A namespace without repositories (its listing answers []).
  void AddNamespace(Namespace kind, const std::string& owner);
  // name defaults to path; full_name is owner + "/" + path.
  void AddRepo(Namespace kind, const std::string& owner, const std::string& path,
               std::string name = "", bool is_private = false);
  // login is a member of owner/path (a repository added before): the listings of that user
  // (type all or member) then hold it too, under its own namespace.
  void AddMember(const std::string& login, const std::string& owner, const std::string& path);
  // The organisation org belongs to the enterprise: the enterprise's listing holds its
  // repositories too (unless direct=true).
  void AddEnterpriseOrg(const std::string& enterprise, const std::string& org);
  // A branch of a repository. Branches are also every ref a pipeline file carries that is not a
  // tag, and the default branch ("master") of a repository in a namespace.
  void AddBranch(const std::string& owner, const std::string& repo, const std::string& branch);
  // A repository known to the pipeline gateway only (no V5 namespace needed).
  void SetPipelineFiles(const std::string& owner, const std::string& repo,
                        std::vector<FakePipelineFile> files);
  void AddTag(const std::string& owner, const std::string& repo, const std::string& tag);
  void SetLastBuild(const std::string& owner, const std::string& repo, const std::string& file,
                    const std::string& ref, const FakeBuild& build);
  // builds/last answers this raw JSON as data ("null": no build).
  void SetLastBuildRaw(const std::string& owner, const std::string& repo, const std::string& file,
                       const std::string& ref, std::string raw_data_json);
  // The history, served newest build number first (or as `sort` asks), paged by current/pageSize.
  void SetBuildHistory(const std::string& owner, const std::string& repo, const std::string& file,
                       const std::string& ref, std::vector<FakeBuild> builds);
  // The status record of a build (builds/{id}/status). Without one, the route answers the status
  // record of the build with that id among the latest builds and the histories of the repository
  // (FakeBuild::ToStatusJson), or null data when it knows none or that build has no stages.
  void SetBuildStatus(const std::string& owner, const std::string& repo, std::int64_t build_id,
                      nlohmann::json status_record);

  ModelAnswer Answer(const ModelRequest& request) const;

 private:
  struct Account {
    std::string login;
    std::string name;
    std::int64_t id;
  };
  struct NamespaceData {
    Namespace kind;
    std::vector<nlohmann::json> repos;
    std::vector<std::string> orgs;  // an enterprise's organisations
  };
  using RepoId = std::pair<std::string, std::string>;  // owner, repository
  struct BuildKey {
    std::string file, ref;
    auto operator<=>(const BuildKey&) const = default;
  };
  struct RepoData {
    std::vector<FakePipelineFile> files;
    std::set<std::string> tags;
    std::set<std::string> branches;        // added by AddBranch
    std::map<BuildKey, std::string> last;  // raw data JSON ("null" for none)
    std::map<BuildKey, std::vector<FakeBuild>> history;
    std::map<std::int64_t, nlohmann::json> statuses;
  };
  const Account* Authenticated(const ModelRequest& request) const;
  ModelAnswer AnswerV5(const std::vector<std::string>& parts, const ModelRequest& request,
                       const Account& account) const;
  ModelAnswer AnswerGateway(const std::vector<std::string>& parts,
                            const ModelRequest& request) const;
  bool RepoKnown(const std::string& owner, const std::string& repo) const;
  bool IsBranch(const std::string& owner, const std::string& repo, const std::string& ref) const;
  // The entries of a user listing: own repositories and member ones, each when asked for.
  std::vector<nlohmann::json> UserListing(const std::string& login, bool own, bool member,
                                          bool public_only) const;
  const nlohmann::json* FindRepo(const RepoId& id) const;
  // The data of builds/{id}/status for a repository's build (null when unknown).
  static nlohmann::json StatusData(const RepoData& repo, std::int64_t id);

  std::map<std::string, Account> accounts_;
  std::map<std::string, NamespaceData> namespaces_;
  std::map<RepoId, RepoData> repos_;
  std::map<std::string, std::vector<RepoId>> members_;  // login → repositories, in order added
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_GITEE_MODEL_H_
