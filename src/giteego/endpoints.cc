// The operations of the client: thin layers over DoRequest and gateway.
#include <nlohmann/json.hpp>

#include "giteego/client.h"
#include "giteego/decode.h"

namespace vantrel::giteego {
namespace {

// Wraps a typed destination as a payload decoder; T selects the DecodeJSON overload. The lambda
// keeps the bare pointer, so the destination must outlive the decoder. The callers here pass a
// local variable and read it only after the request has returned without an error.
template <class T>
PayloadDecoder Into(T* out) {
  return [out](const nlohmann::json& payload) { return DecodeJSON(payload, out); };
}

// As gives null for an error that is not an APIError, so a failure without an HTTP status never
// counts as "not found".
bool IsNotFound(const Error& err) {
  const APIError* api = err.As<APIError>();
  return api != nullptr && api->status_code == 404;
}

// Sent as per_page and also compared with the size of each page received, so the two uses must
// stay the same number.
constexpr int kReposPerPage = 100;
// Bounds the paging loop: at most 100 pages of 100, or 10000 repositories, after which the listing
// ends without an error.
constexpr int kMaxRepoPages = 100;

}  // namespace

Result<giteego::V5User> Client::V5User(const Context& ctx) const {
  // Inside the body the plain name V5User finds this method, so the record type needs its
  // namespace.
  giteego::V5User user;
  if (Err e = DoRequest(ctx, "GET", v5_base() + "/user", nullptr, false, nullptr, Into(&user))) {
    return *e;
  }
  return user;
}

// Fetches one page, counted from 1. The path is relative to v5_base() and must already be escaped,
// since it is appended as it stands.
Result<std::vector<V5Repo>> Client::ListReposPage(const Context& ctx, std::string_view path,
                                                  std::int64_t page, const Query& extra) const {
  Query query = extra;
  // Set after copying extra, so the paging keys win over keys of the same name in it.
  query["page"] = {std::to_string(page)};
  query["per_page"] = {std::to_string(kReposPerPage)};
  std::vector<V5Repo> repos;
  if (Err e = DoRequest(ctx, "GET", v5_base() + std::string(path), &query, false, nullptr,
                        Into(&repos))) {
    return *e;
  }
  return repos;
}

namespace {

// One repository listing of the V5 interface: its path and its own query keys.
struct Listing {
  std::string path;
  Query query;
};

}  // namespace

// Tries the candidate listings in order and returns the first one whose first page is not a 404,
// with its further pages appended. An existing but empty namespace therefore gives an empty list
// and no further candidate is asked.
Result<std::vector<V5Repo>> Client::V5ListRepos(const Context& ctx, std::string_view owner,
                                                std::string_view account) const {
  const std::string escaped = PathEscape(owner);
  // type=personal: the namespace's own repositories, private ones included for the signed-in
  // account, and none of the namespaces a user is only a member of.
  const Query personal = {{"type", {"personal"}}};
  std::vector<Listing> candidates;
  // Without the check for an empty account, an empty owner would match it and list the signed-in
  // account's repositories. This branch has a single candidate, so a 404 there leads straight to
  // the final error.
  if (!account.empty() && owner == account) {
    candidates = {{"/user/repos", personal}};
  } else {
    // A bare name does not tell its kind, so the kinds are tried in turn. Each wrong guess costs
    // one request.
    candidates = {{"/orgs/" + escaped + "/repos", {}},
                  {"/users/" + escaped + "/repos", personal},
                  {"/enterprises/" + escaped + "/repos", {}}};
  }
  for (const Listing& listing : candidates) {
    Result<std::vector<V5Repo>> first = ListReposPage(ctx, listing.path, 1, listing.query);
    if (!first.ok()) {
      // Only a 404 on the first page moves on to the next candidate. Another error, such as 401,
      // is returned at once, as it says nothing about the kind of namespace.
      if (IsNotFound(first.error())) continue;
      return first.error();
    }
    std::vector<V5Repo> all = std::move(*first);
    std::size_t last_size = all.size();
    // A full page means that more may follow. 250 repositories come as 100, 100 and 50, which ends
    // the loop after page 3; exactly 100 need a second request to find the end.
    for (int page = 2; last_size == kReposPerPage && page <= kMaxRepoPages; ++page) {
      Result<std::vector<V5Repo>> next = ListReposPage(ctx, listing.path, page, listing.query);
      if (!next.ok()) {
        if (IsNotFound(next.error())) break;  // the listing ends here
        return next.error();
      }
      // The size of this page alone decides whether to go on, not that of the growing total.
      last_size = next->size();
      all.insert(all.end(), std::make_move_iterator(next->begin()),
                 std::make_move_iterator(next->end()));
    }
    return all;
  }
  // Reached when each candidate answered 404. The error is again an APIError with status 404, so
  // callers can test for it as for one from the service.
  return APIError::Make(404, "空间 " + escaped + " 不存在或 token 无权访问其仓库");
}

// The ref must be known to exist as a branch or a tag, because a 404 is read as "tag" without a
// second check. PathEscape turns a slash in the ref into %2F, which keeps the ref one path
// segment.
Result<bool> Client::IsTagRef(const Context& ctx, std::string_view owner, std::string_view repo,
                              std::string_view ref) const {
  // The service has no route for a single tag; the single branch route answers 404 for a ref
  // that is no branch.
  const std::string url = v5_base() + "/repos/" + PathEscape(owner) + "/" + PathEscape(repo) +
                          "/branches/" + PathEscape(ref);
  // No decoder is passed, as success or failure alone gives the answer.
  if (Err e = DoRequest(ctx, "GET", url, nullptr, false, nullptr, nullptr)) {
    if (IsNotFound(*e)) return true;
    return *e;
  }
  return false;
}

Result<std::vector<PipelineFileBranchVO>> Client::ListPipelineFileBranches(
    const Context& ctx, std::string_view owner, std::string_view repo) const {
  std::vector<PipelineFileBranchVO> files;
  if (Err e = gateway(ctx, owner, repo, "GET", "/rest/v5/pipelines/file-branches", nullptr, nullptr,
                      Into(&files))) {
    return *e;
  }
  return files;
}

Result<std::vector<PipelineYamlSummaryVO>> Client::ListPipelines(const Context& ctx,
                                                                 std::string_view owner,
                                                                 std::string_view repo,
                                                                 std::string_view ref) const {
  const Query query = {{"ref", {std::string(ref)}}};
  std::vector<PipelineYamlSummaryVO> pipelines;
  if (Err e = gateway(ctx, owner, repo, "GET", "/rest/v5/pipelines", &query, nullptr,
                      Into(&pipelines))) {
    return *e;
  }
  return pipelines;
}

// A null payload leaves the optional empty, so "no build yet" is a successful result and callers
// must check both the Result and the optional.
Result<std::optional<PipelineBuildVO>> Client::GetLastBuild(const Context& ctx,
                                                            std::string_view owner,
                                                            std::string_view repo,
                                                            std::string_view file_name,
                                                            std::string_view ref) const {
  const Query query = {{"fileName", {std::string(file_name)}}, {"ref", {std::string(ref)}}};
  std::optional<PipelineBuildVO> build;
  if (Err e = gateway(ctx, owner, repo, "GET", "/rest/v5/pipelines/builds/last", &query, nullptr,
                      Into(&build))) {
    return *e;
  }
  return build;
}

// Pages count from 1, newest build first: with 12 builds and a page size of 10, page 1 holds
// numbers 12 down to 3.
Result<PageVO<PipelineBuildSimpleVO>> Client::ListBuildHistory(
    const Context& ctx, std::string_view owner, std::string_view repo, std::string_view file_name,
    std::string_view ref, std::int64_t page, std::int64_t page_size) const {
  const Query query = {{"fileName", {std::string(file_name)}},
                       {"ref", {std::string(ref)}},
                       {"current", {std::to_string(page)}},
                       {"pageSize", {std::to_string(page_size)}},
                       {"order", {"build_number"}},
                       {"sort", {"desc"}}};
  PageVO<PipelineBuildSimpleVO> result;
  if (Err e = gateway(ctx, owner, repo, "GET", "/rest/v5/pipelines/builds/history", &query, nullptr,
                      Into(&result))) {
    return *e;
  }
  return result;
}

Result<std::optional<PipelineBuildStatusVO>> Client::GetBuildStatus(const Context& ctx,
                                                                    std::string_view owner,
                                                                    std::string_view repo,
                                                                    std::int64_t build_id) const {
  std::optional<PipelineBuildStatusVO> status;
  // The id is an integer, so it needs no escaping in the path.
  const std::string path = "/rest/v5/pipelines/builds/" + std::to_string(build_id) + "/status";
  if (Err e = gateway(ctx, owner, repo, "GET", path, nullptr, nullptr, Into(&status))) return *e;
  return status;
}

}  // namespace vantrel::giteego
