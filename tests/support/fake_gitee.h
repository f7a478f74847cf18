// A fake Gitee for tests: an HTTP server on 127.0.0.1 (a free port) in the test process that
// speaks the V5 interface (under /api/v5, plain JSON, errors as {"message": …}) and the Gitee Go
// pipeline gateway (/<owner>/<repo>/gitee-go/ipipe/…, the {code, msg, data} envelope) from an
// in-memory model (GiteeModel), records every request and injects faults.
//
//   FakeGitee g;
//   g.AddAccount("tok", "alice");
//   g.AddRepo(Namespace::kOrg, "acme", "shop");
//   g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master", "dev"}}});
//   g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(101).Status("FAILED"));
//   g.FailNext(FakeGitee::kAnyPath, {503, 503});
//   auto client = giteego::NewClient("tok", g.go_api_host(), g.v5_base());
//
// Fault paths are request paths without the query, either as sent (percent-encoded) or decoded;
// GatewayPath and V5Path build them. Every method is thread-safe.
#ifndef VANTREL_TESTS_SUPPORT_FAKE_GITEE_H_
#define VANTREL_TESTS_SUPPORT_FAKE_GITEE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gitee_model.h"

namespace vantrel::testing {

// One reply to inject instead of the model's answer.
struct FakeReply {
  FakeReply(int status_code = 200, std::string body_text = "",
            std::string type = "application/json")
      : status(status_code), body(std::move(body_text)), content_type(std::move(type)) {}
  // A connection closed without an answer.
  static FakeReply Drop();
  // A V5 answer of the rate limit: 429 without a body, Retry-After, X-RateLimit-Limit 60,
  // X-RateLimit-Remaining 0 and, unless 0, X-RateLimit-Reset (seconds since 1970).
  static FakeReply RateLimited(int retry_after_seconds, std::int64_t reset_epoch_seconds = 0);
  // The pipeline gateway's: 429 with its "insufficient_quota" JSON body and the same headers.
  static FakeReply GatewayQuota(int retry_after_seconds, std::int64_t reset_epoch_seconds = 0);
  // A redirect to location.
  static FakeReply Redirect(std::string location, int status_code = 302);
  // The status line and headers with the whole body's Content-Length, then only the first
  // `sent` bytes of body, then the connection closes.
  static FakeReply CutBody(int status_code, std::string body_text, std::size_t sent);
  // As CutBody, but the connection then stays open without sending more until the server stops.
  static FakeReply StalledBody(int status_code, std::string body_text, std::size_t sent);

  int status = 200;
  std::string body;  // sent as is
  std::string content_type = "application/json";
  bool drop = false;                     // close the connection without answering
  std::optional<std::size_t> body_sent;  // send only this much of the body (see CutBody)
  bool stall = false;                    // after body_sent, wait instead of closing
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers ("Location", …)
};

struct RecordedRequest {
  std::string method;
  std::string path;                                 // as sent, percent-encoded, without the query
  std::string decoded_path;                         // percent-decoded
  std::string query;                                // raw, as sent ("" when none)
  std::multimap<std::string, std::string> headers;  // names in lower case
  int remote_port = 0;                              // tells connections apart

  // The first value of a header (name in any case), or "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The first decoded value of a query parameter, or "" when absent.
  std::string Param(std::string_view key) const;
};

class FakeGitee {
 public:
  // Matches every path in the fault methods.
  static constexpr std::string_view kAnyPath = "*";

  FakeGitee();  // listening when constructed
  ~FakeGitee();
  FakeGitee(const FakeGitee&) = delete;
  FakeGitee& operator=(const FakeGitee&) = delete;

  int port() const;
  std::string url() const;          // "http://127.0.0.1:<port>"
  std::string v5_base() const;      // url() + "/api/v5"
  std::string go_api_host() const;  // url()

  // "/api/v5" + suffix.
  static std::string V5Path(std::string_view suffix);
  // "/<owner>/<repo>/gitee-go/ipipe" + suffix with owner and repo percent-encoded as the client
  // sends them.
  static std::string GatewayPath(std::string_view owner, std::string_view repo,
                                 std::string_view suffix);

  // ---- the model ----
  void AddAccount(std::string token, std::string login, std::string name = "");
  // A namespace without repositories (its listing answers []).
  void AddNamespace(Namespace kind, const std::string& owner);
  // name defaults to path; full_name is owner + "/" + path.
  void AddRepo(Namespace kind, const std::string& owner, const std::string& path,
               std::string name = "", bool is_private = false);
  // login is a member of owner/path (added before); see GiteeModel::AddMember.
  void AddMember(const std::string& login, const std::string& owner, const std::string& path);
  // The organisation belongs to the enterprise; see GiteeModel::AddEnterpriseOrg.
  void AddEnterpriseOrg(const std::string& enterprise, const std::string& org);
  // A branch (pipeline refs that are not tags and a listed repository's "master" are too).
  void AddBranch(const std::string& owner, const std::string& repo, const std::string& branch);
  // count repositories named prefix-001, prefix-002, …
  void AddRepos(Namespace kind, const std::string& owner, int count,
                const std::string& prefix = "repo");
  // A repository known to the pipeline gateway only (no V5 namespace needed).
  void SetPipelineFiles(const std::string& owner, const std::string& repo,
                        std::vector<FakePipelineFile> files);
  void AddTag(const std::string& owner, const std::string& repo, const std::string& tag);
  void SetLastBuild(const std::string& owner, const std::string& repo, const std::string& file,
                    const std::string& ref, const FakeBuild& build);
  // builds/last answers data null.
  void SetNoBuild(const std::string& owner, const std::string& repo, const std::string& file,
                  const std::string& ref);
  // builds/last answers this raw JSON as data (for malformed records).
  void SetLastBuildRaw(const std::string& owner, const std::string& repo, const std::string& file,
                       const std::string& ref, std::string raw_data_json);
  // The history, served newest build number first, paged by current/pageSize.
  void SetBuildHistory(const std::string& owner, const std::string& repo, const std::string& file,
                       const std::string& ref, std::vector<FakeBuild> builds);
  void SetBuildStatus(const std::string& owner, const std::string& repo, std::int64_t build_id,
                      nlohmann::json status_record);

  // ---- faults ----
  // The next requests of path answer these statuses (with Gitee-like bodies), one per request.
  void FailNext(std::string path, std::vector<int> statuses);
  // The next requests of path answer these replies, one per request.
  void QueueReplies(std::string path, std::vector<FakeReply> replies);
  // The next count requests of path are dropped without an answer.
  void DropNext(std::string path, int count = 1);
  // The next request of path answers HTTP 200 with {"code": code, "msg": msg, "data": null}.
  void SetEnvelopeError(std::string path, int code, std::string msg);
  // Every request of path (kAnyPath: every request) waits this long before it is answered.
  void SetDelay(std::chrono::milliseconds delay, std::string path = std::string(kAnyPath));
  // Every request of path (kAnyPath: every request) waits, once arrived, until Release(path) or
  // the end of the fake: a gate for tests that must see requests in flight.
  void Hold(std::string path = std::string(kAnyPath));
  void Release(std::string path = std::string(kAnyPath));

  // ---- what arrived ----
  std::vector<RecordedRequest> requests() const;
  // Requests whose path (as sent or decoded) is path.
  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::size_t request_count() const;
  void ClearRequests();
  // The largest number of requests that were being handled at the same moment.
  int max_in_flight() const;
  void ResetMaxInFlight();
  // Waits until at least n requests have arrived since the last ClearRequests; false on timeout.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
  // Waits until at least n requests are being handled at the same moment; false on timeout.
  bool WaitForInFlight(int n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_FAKE_GITEE_H_
