// The client of the Gitee V5 REST interface and of the Gitee Go pipeline interface.
//
// A Client is an immutable, cheap-to-copy handle; copies share one pool of HTTP transfers (see
// giteego/http.h: idle transfers keep their connections for later requests, and all share DNS
// answers and TLS sessions). Every operation is safe to call from many threads at once, takes a
// Context, and returns errors as values: an APIError (findable with err.As<APIError>()) for a
// failed HTTP status or a non-zero envelope code, the context's error, a transport error
// (no answer, or an answer whose body was cut off), or "解析响应: …" for an undecodable body.
#ifndef VANTREL_GITEEGO_CLIENT_H_
#define VANTREL_GITEEGO_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "giteego/records.h"

namespace vantrel::giteego {

// The service's web origin, its V5 base and its pipeline API origin, fixed at build time.
std::string_view DefaultWebOrigin();
std::string_view DefaultV5Base();
std::string_view DefaultGoAPIHost();

// An HTTP-level failure: a status outside 200–299, or a non-zero envelope code (then status_code
// is the HTTP status of the response, not the envelope's code).
class APIError : public ErrorDetail {
 public:
  APIError(int status_code, std::string msg) : status_code(status_code), msg(std::move(msg)) {}

  // "HTTP %d: %s", or "HTTP %d" when Msg is empty.
  std::string Text() const;
  // An Error carrying this detail, whose message is Text().
  static Error Make(int status_code, std::string msg);

  const int status_code;
  const std::string msg;
};

// Whether err (or a cause) is an APIError with status 404: the thing asked for is not there, or
// the token may not see it.
bool IsNotFound(const Error& err);

// A query: keys (encoded in ascending byte order) to their values (one pair per value).
using Query = std::map<std::string, std::vector<std::string>>;

// Decodes a response payload (never JSON null) into a caller's destination.
using PayloadDecoder = std::function<Err(const nlohmann::json& payload)>;

// Waits for a duration or until the context ends; true when the whole duration elapsed.
using PauseFn = std::function<bool(const Context&, std::chrono::milliseconds)>;

// Knobs that tests and benchmarks turn; the defaults are what the program uses.
struct ClientOptions {
  // The limit of each attempt: connection, headers and body together.
  std::chrono::milliseconds attempt_timeout = std::chrono::seconds(30);
  // Keep connections (and TLS sessions) open for later requests. Off only for measurements.
  bool reuse_connections = true;
  // Reading a response body stops here; the rest is not read (and the capped body fails to
  // decode).
  std::size_t max_body_bytes = 32u << 20;
  // The pause between attempts and before a rate-limited host opens again (empty: the
  // context's own wait), and the time of day X-RateLimit-Reset is compared with (empty: the
  // system clock). Tests drive both.
  PauseFn pause;
  std::function<std::chrono::system_clock::time_point()> now;
};

class Client {
 public:
  // Retries after the first attempt.
  static constexpr int kRetries = 3;

  // ---- V5 interface: v5_base + path, plain JSON ----

  // GET /user: the token's account.
  Result<giteego::V5User> V5User(const Context& ctx) const;
  // The repositories of a namespace, paged by 100 while pages are full (at most 100 pages).
  // The namespace of the signed-in account (owner == account, both not empty) is listed by
  // /user/repos?type=personal, the only listing that holds its private repositories. Any other
  // owner is the first of /orgs/{owner}/repos, /users/{owner}/repos?type=personal (the user's
  // own repositories, without those of namespaces the user is a member of) and
  // /enterprises/{owner}/repos (which also holds its organisations' repositories) that exists.
  // Entries name their own namespace (V5Repo::repo_namespace, full_name). When no listing exists:
  // APIError 404 "空间 <owner> 不存在或 token 无权访问其仓库".
  Result<std::vector<V5Repo>> V5ListRepos(const Context& ctx, std::string_view owner,
                                          std::string_view account = {}) const;
  // Whether ref names a tag of the repository, decided by the branch route: a 404 there means
  // the ref is no branch, so a tag (true); a branch gives false; any other failure is returned.
  Result<bool> IsTagRef(const Context& ctx, std::string_view owner, std::string_view repo,
                        std::string_view ref) const;

  // ---- Pipeline interface: through the repository's gateway, enveloped ----

  Result<std::vector<PipelineFileBranchVO>> ListPipelineFileBranches(const Context& ctx,
                                                                     std::string_view owner,
                                                                     std::string_view repo) const;
  Result<std::vector<PipelineYamlSummaryVO>> ListPipelines(const Context& ctx,
                                                           std::string_view owner,
                                                           std::string_view repo,
                                                           std::string_view ref) const;
  // The latest build, or nullopt when the pipeline has no build (data null).
  Result<std::optional<PipelineBuildVO>> GetLastBuild(const Context& ctx, std::string_view owner,
                                                      std::string_view repo,
                                                      std::string_view file_name,
                                                      std::string_view ref) const;
  // One page of the build history, newest build number first.
  Result<PageVO<PipelineBuildSimpleVO>> ListBuildHistory(const Context& ctx, std::string_view owner,
                                                         std::string_view repo,
                                                         std::string_view file_name,
                                                         std::string_view ref, std::int64_t page,
                                                         std::int64_t page_size) const;
  // The detailed status of a build, or nullopt when data is null.
  Result<std::optional<PipelineBuildStatusVO>> GetBuildStatus(const Context& ctx,
                                                              std::string_view owner,
                                                              std::string_view repo,
                                                              std::int64_t build_id) const;

  // The token as given to NewClient.
  const std::string& token() const;

  struct Impl;  // defined in client.cc

 private:
  friend struct ClientPeer;  // giteego/testing/client_peer.h
  friend Client NewClient(std::string token, std::string_view go_api_host, std::string_view v5_base,
                          const ClientOptions& options);
  explicit Client(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  // ---- Transport (used by the operations above) ----

  // One request with retries: url (without query) + "?" + the encoded query; body, when given,
  // is sent as JSON; in envelope mode the body is a {code, msg, data} envelope whose data is the
  // payload. A non-null payload is handed to `out` when given.
  Err DoRequest(const Context& ctx, std::string_view method, const std::string& url,
                const Query* query, bool envelope, const nlohmann::json* body,
                const PayloadDecoder& out) const;
  // DoRequest in envelope mode at go_api_host/<owner>/<repo>/gitee-go/ipipe<path>.
  Err gateway(const Context& ctx, std::string_view owner, std::string_view repo,
              std::string_view method, std::string_view path, const Query* query,
              const nlohmann::json* body, const PayloadDecoder& out) const;

  const std::string& go_api_host() const;
  const std::string& v5_base() const;
  // One page (per_page 100) of a repository listing at v5_base + path, with the listing's own
  // query keys.
  Result<std::vector<V5Repo>> ListReposPage(const Context& ctx, std::string_view path,
                                            std::int64_t page, const Query& extra = {}) const;

  std::shared_ptr<const Impl> impl_;
};

// A new client. An empty origin or base takes its default; trailing "/" are removed from both.
// The token is stored as given (callers trim it). Cannot fail.
Client NewClient(std::string token, std::string_view go_api_host, std::string_view v5_base,
                 const ClientOptions& options = {});

// The pause before retry `attempt` (from 0): (attempt + 1) × 100 ms, cut short when the context
// ends. True when the whole pause elapsed.
bool SleepRetry(const Context& ctx, int attempt);

// The message of a failed response: "msg", else "message" of a JSON object, else the trimmed
// body cut to its first 200 bytes.
std::string ExtractMsg(std::string_view body);

// Path-segment encoding: letters, digits and -_.~:@&=+$ stay, every other byte becomes %XX.
std::string PathEscape(std::string_view segment);
// Form encoding of one key or value: letters, digits and -_.~ stay, blank → "+", others %XX.
std::string QueryEscape(std::string_view text);
// "k=v&k=v…" with keys in ascending byte order, one pair per value in order.
std::string EncodeQuery(const Query& query);

// The pipelines page of a repository on the web site, for a branch or a tag:
// "<origin>/<owner>/<repo>/gitee_go/pipelines?codeRef=…&codeType=…", where origin is the scheme
// and host of base_url, or the default web origin when base_url has none.
std::string PipelineURL(std::string_view base_url, std::string_view owner, std::string_view repo,
                        std::string_view code_type, std::string_view code_ref);

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_CLIENT_H_
