// What Gitee holds and how it answers, without a server: accounts and tokens, namespaces with
// their repository listings, pipeline files with the refs that carry them, tags, and builds (the
// latest per pipeline, histories, status records). Answer() turns one request of the V5 interface
// (/api/v5/…, plain JSON, errors as {"message": …}) or of the Gitee Go pipeline gateway
// (/<owner>/<repo>/gitee-go/ipipe/rest/v5/pipelines/…, the {code, msg, data} envelope) into the
// answer the real service gives.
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
// status "SUCCESS", started at 1700000000000 ms and ended a minute later, one source with
// branch, revision and message, a trigger "alice", one stage. fileName and ref are filled in by
// the model from where the build is stored unless set here.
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
};

// The body Gitee sends with an error status: JSON {"message": …} for most, nginx's HTML page for
// 502/503/504, none for 429.
std::string ErrorBody(int status);
// An answer of that status with ErrorBody and its content type.
ModelAnswer ErrorAnswer(int status);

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
  };
  struct BuildKey {
    std::string file, ref;
    auto operator<=>(const BuildKey&) const = default;
  };
  struct RepoData {
    std::vector<FakePipelineFile> files;
    std::set<std::string> tags;
    std::map<BuildKey, std::string> last;  // raw data JSON ("null" for none)
    std::map<BuildKey, std::vector<FakeBuild>> history;
    std::map<std::int64_t, nlohmann::json> statuses;
  };
  using RepoId = std::pair<std::string, std::string>;  // owner, repository

  const Account* Authenticated(const ModelRequest& request) const;
  ModelAnswer AnswerV5(const std::vector<std::string>& parts, const ModelRequest& request,
                       const Account& account) const;
  ModelAnswer AnswerGateway(const std::vector<std::string>& parts,
                            const ModelRequest& request) const;
  bool RepoKnown(const std::string& owner, const std::string& repo) const;

  std::map<std::string, Account> accounts_;
  std::map<std::string, NamespaceData> namespaces_;
  std::map<RepoId, RepoData> repos_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_GITEE_MODEL_H_
