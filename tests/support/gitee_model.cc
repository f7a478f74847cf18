/*
 * Computes status, headers and body for a request from accounts, namespaces and repositories kept
 * in memory. Setters fill the maps; Answer, which is const, splits the path, checks the bearer
 * token and passes on to AnswerV5 for /api/v5 or to AnswerGateway for a repository's pipelines.
 * Repository listings come from namespaces_ and members_, pipelines and builds from repos_, and
 * RepoKnown and IsBranch look at both sides. Builds are made with FakeBuild, a chain of edits on
 * one JSON record, and Filled adds the file, ref and repository they are stored under. Nothing
 * here locks, so callers on several threads must guard the whole model.
 */
#include "gitee_model.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace vantrel::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kDefaultStart = 1700000000000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts the path at its slashes first and decodes each part after, so an encoded slash stays inside
// its segment: "/a%2Fb/c" gives "a/b" and "c". There is always at least one part, and a trailing
// slash adds an empty one, which the size checks on the parts then count.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    parts.push_back(DecodePercent(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

ModelAnswer JsonAnswer(int status, const json& body) {
  return ModelAnswer{status, body.dump(), "application/json", {}};
}
ModelAnswer Envelope(const json& data) {
  return JsonAnswer(200, json{{"code", 0}, {"msg", ""}, {"data", data}});
}
// Pastes the text in unparsed, so a test can serve data that is not valid JSON, which a json value
// could not hold.
ModelAnswer RawEnvelope(const std::string& raw_data) {
  return ModelAnswer{200, R"({"code":0,"msg":"","data":)" + raw_data + "}", "application/json", {}};
}
ModelAnswer GatewayError(int status, const std::string& message, const std::string& type) {
  return JsonAnswer(status,
                    json{{"message", message}, {"type", type}, {"code", std::to_string(status)}});
}

// The filled-in record of a build stored at (owner, repo, file, ref).
json Filled(json record, const std::string& owner, const std::string& repo, const std::string& file,
            const std::string& ref) {
  // Only absent keys are filled, so what a test set with File, Ref, Branch or Set is kept, even a
  // null.
  if (!record.contains("fileName")) record["fileName"] = file;
  if (!record.contains("ref")) record["ref"] = ref;
  if (!record.contains("belongIdentifier"))
    record["belongIdentifier"] = "1~@~" + ref + "~@~" + file;
  if (record.contains("sources") && record["sources"].is_array()) {
    for (json& source : record["sources"]) {
      // A source without an object inside is left exactly as given, name included, so malformed
      // entries can be served.
      if (!source.contains("source") || !source["source"].is_object()) continue;
      json& detail = source["source"];
      if (!detail.contains("branch")) detail["branch"] = ref;
      if (!detail.contains("refPath")) detail["refPath"] = "refs/heads/" + ref;
      if (!detail.contains("pathWithNamespace")) detail["pathWithNamespace"] = owner + "/" + repo;
      if (!source.contains("name")) source["name"] = repo;
    }
  }
  return record;
}

// Empty, unparsable and overflowing text all give the fallback, as stoll throws for the last two;
// digits followed by other text count, so "12x" gives 12. Ranges are left to the callers.
std::int64_t NumberParam(const ModelRequest& request, std::string_view key, std::int64_t fallback) {
  const std::string text = request.Param(key);
  if (text.empty()) return fallback;
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// Turns %XX into its byte and copies everything else, a broken escape included: "a%20b" gives "a
// b", while "100%" and "%zz" stay as they are. A plus sign is not touched; RecordedRequest::Param
// deals with it.
std::string DecodePercent(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Encodes each byte that is not a letter, a digit or in kKept. A slash becomes %2F, so the result
// stays one path segment, and a multi-byte UTF-8 character becomes several escapes: 构 gives
// %E6%9E%84.
std::string EscapeSegment(std::string_view s) {
  static constexpr std::string_view kKept = "-_.~:@&=+$";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// 502 to 504 give an HTML page, not JSON, and 429 gives nothing; ErrorAnswer picks the content
// type by the first character. A status without a case of its own, such as 418, gives
// {"message":"418"}.
std::string ErrorBody(int status) {
  switch (status) {
    case 401:
      return R"({"message":"401 Unauthorized: Access token does not exist"})";
    case 403:
      return R"({"message":"403 Forbidden"})";
    case 404:
      return R"({"message":"404 Not Found"})";
    case 429:
      return "";
    case 500:
      return R"({"message":"500 Internal Server Error"})";
    case 502:
    case 503:
    case 504: {
      const std::string title = std::to_string(status) + (status == 502   ? " Bad Gateway"
                                                          : status == 503 ? " Service Unavailable"
                                                                          : " Gateway Time-out");
      return "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" +
             title + "</h1></center>\r\n</body>\r\n</html>\r\n";
    }
    default:
      return R"({"message":")" + std::to_string(status) + R"("})";
  }
}

ModelAnswer ErrorAnswer(int status) {
  std::string body = ErrorBody(status);
  const char* type = !body.empty() && body.front() == '<' ? "text/html" : "application/json";
  ModelAnswer answer{status, std::move(body), type, {}};
  if (status == 429) answer.headers = RateLimitHeaders(1, 60, 0);
  return answer;
}

std::vector<std::pair<std::string, std::string>> RateLimitHeaders(
    int retry_after_seconds, int limit, std::int64_t reset_epoch_seconds) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Retry-After", std::to_string(retry_after_seconds)},
      {"X-RateLimit-Limit", std::to_string(limit)},
      {"X-RateLimit-Remaining", "0"}};
  // 0 stands for no reset time, so the header is left out instead of sent as 0.
  if (reset_epoch_seconds != 0) {
    headers.emplace_back("X-RateLimit-Reset", std::to_string(reset_epoch_seconds));
  }
  return headers;
}

ModelAnswer GatewayQuotaAnswer(int retry_after_seconds, int limit,
                               std::int64_t reset_epoch_seconds) {
  ModelAnswer answer = JsonAnswer(429, json{{"message", "Too many requests, quota exceeded"},
                                            {"type", "insufficient_quota"},
                                            {"code", "insufficient_quota"}});
  answer.headers = RateLimitHeaders(retry_after_seconds, limit, reset_epoch_seconds);
  return answer;
}

std::string ModelRequest::Param(std::string_view key) const {
  const auto it = params.find(std::string(key));
  return it == params.end() ? "" : it->second;
}

// ---- FakeBuild ----

FakeBuild::FakeBuild(std::int64_t id) {
  // Ids derive from the build's: build 101 has stage 1011 and job 10101. jobs is a list of steps,
  // each a list of jobs, hence the nested arrays; json::array is spelled out because a braced list
  // of key and value pairs would become an object. fileName, ref and the repository are left for
  // Filled.
  json_ = {
      {"id", id},
      {"buildNumber", id},
      {"startTime", kDefaultStart},
      {"endTime", kDefaultStart + 60000},
      {"status", "SUCCESS"},
      {"message", "update README"},
      {"belongType", "GIT_OPS"},
      {"trigger", {{"username", "alice"}, {"userId", "1001"}, {"data", {{"type", "PUSH"}}}}},
      {"sources", json::array({{{"type", "GITEE"},
                                {"identifier", "source-1"},
                                {"source",
                                 {{"event", "push_hooks"},
                                  {"revision", "3f2a9c1d4b5e6f708192a3b4c5d6e7f809123456"},
                                  {"prSourceBranch", ""},
                                  {"prIid", nullptr},
                                  {"prTitle", ""},
                                  {"message", "update README"}}}}})},
      {"stages",
       json::array(
           {{{"id", id * 10 + 1},
             {"name", "构建"},
             {"status", "SUCCESS"},
             {"startTime", kDefaultStart},
             {"endTime", kDefaultStart + 60000},
             {"jobs", json::array({json::array(
                          {{{"id", id * 100 + 1}, {"name", "编译"}, {"status", "SUCCESS"}}})})}}})},
  };
}

FakeBuild& FakeBuild::Number(std::int64_t n) { return Set("buildNumber", n); }

// Gives the same status to the build, each stage and each job, so it wipes out the mix that
// FailedAt makes; call FailedAt after it. The string is moved only in its last use.
FakeBuild& FakeBuild::Status(std::string status) {
  if (json_.contains("stages") && json_["stages"].is_array()) {
    for (json& stage : json_["stages"]) {
      stage["status"] = status;
      for (json& step : stage["jobs"]) {
        for (json& job : step) job["status"] = status;
      }
    }
  }
  return Set("status", std::move(status));
}

FakeBuild& FakeBuild::StartMillis(std::int64_t millis) { return Set("startTime", millis); }

FakeBuild& FakeBuild::EndMillis(std::int64_t millis) { return Set("endTime", millis); }

// Status marks the stages and jobs too, then the end times become null rather than vanish.
// EndMillis called later puts the build's end back but not the stages'.
FakeBuild& FakeBuild::Running() {
  Status("RUNNING");
  if (json_.contains("stages") && json_["stages"].is_array()) {
    for (json& stage : json_["stages"]) stage["endTime"] = nullptr;
  }
  return Set("endTime", nullptr);
}

// The commit message stands in two places, at the top and in each source, and both change together
// here. After NoSources only the top one is left.
FakeBuild& FakeBuild::Message(std::string commit_message) {
  for (json& source : json_["sources"]) {
    if (source.contains("source")) source["source"]["message"] = commit_message;
  }
  return Set("message", std::move(commit_message));
}

FakeBuild& FakeBuild::Branch(std::string branch) {
  for (json& source : json_["sources"]) {
    if (source.contains("source")) source["source"]["branch"] = branch;
  }
  return *this;
}

FakeBuild& FakeBuild::Revision(std::string commit) {
  for (json& source : json_["sources"]) {
    if (source.contains("source")) source["source"]["revision"] = commit;
  }
  return *this;
}

FakeBuild& FakeBuild::TriggeredBy(std::string username) {
  json_["trigger"]["username"] = std::move(username);
  return *this;
}

FakeBuild& FakeBuild::TriggerType(std::string type) {
  json_["trigger"]["data"]["type"] = std::move(type);
  return *this;
}

FakeBuild& FakeBuild::PullRequest(json pr_iid, std::string title, std::string source_branch) {
  for (json& source : json_["sources"]) {
    if (!source.contains("source")) continue;
    json& detail = source["source"];
    detail["event"] = "merge_request_hooks";
    detail["prIid"] = pr_iid;
    detail["prTitle"] = title;
    detail["prSourceBranch"] = std::move(source_branch);
  }
  return Set("message", std::move(title));
}

// Replaces the stages with two: one that passed, then the named one with a passed step and a step
// holding the named job. Build 101 gets stages 1011 and 1012 and jobs 10101 to 10103.
FakeBuild& FakeBuild::FailedAt(std::string stage, std::string job, std::string status) {
  const std::int64_t id = this->id();
  // Times are read from the record as it is now, so StartMillis, EndMillis and Running belong
  // before FailedAt if the stages are to show them.
  const json start = json_.value("startTime", json(kDefaultStart));
  const json end = json_.value("endTime", json(nullptr));
  const auto job_of = [](std::int64_t job_id, std::string name, const std::string& job_status) {
    return json{{"id", job_id}, {"name", std::move(name)}, {"status", job_status}};
  };
  json stages = json::array();
  stages.push_back(
      {{"id", id * 10 + 1},
       {"name", "构建"},
       {"status", "SUCCESS"},
       {"startTime", start},
       {"endTime", start},
       {"jobs", json::array({json::array({job_of(id * 100 + 1, "编译", "SUCCESS")})})}});
  stages.push_back(
      {{"id", id * 10 + 2},
       {"name", std::move(stage)},
       {"status", status},
       {"startTime", start},
       {"endTime", end},
       {"jobs", json::array({json::array({job_of(id * 100 + 2, "准备", "SUCCESS")}),
                             json::array({job_of(id * 100 + 3, std::move(job), status)})})}});
  Set("stages", std::move(stages));
  // Set is used rather than Status, which would spread the failure to the stage and jobs that
  // passed.
  return Set("status", std::move(status));
}

FakeBuild& FakeBuild::File(std::string file_name) { return Set("fileName", std::move(file_name)); }
FakeBuild& FakeBuild::Ref(std::string ref) { return Set("ref", std::move(ref)); }
// Without stages StatusData answers null for this build, unless SetBuildStatus gave it a record.
FakeBuild& FakeBuild::NoStages() { return Set("stages", json::array()); }
FakeBuild& FakeBuild::NoSources() { return Set("sources", json::array()); }

// Adds or replaces one top-level key. A null value counts as present, so Filled will not replace
// it.
FakeBuild& FakeBuild::Set(const std::string& key, json value) {
  json_[key] = std::move(value);
  return *this;
}

std::int64_t FakeBuild::id() const {
  const json& id = json_.at("id");
  return id.is_number_integer() ? id.get<std::int64_t>() : 0;
}

json FakeBuild::ToJson() const { return json_; }

json FakeBuild::ToSimpleJson() const {
  json simple = json_;
  simple.erase("stages");
  return simple;
}

json FakeBuild::ToStatusJson() const { return StatusOf(json_); }

// Copies just the fields of a status answer; stage times are dropped. Missing fields get a default
// of 0, null, empty text or an empty list, but the record and each stage must be objects, as
// value() throws on other types.
json FakeBuild::StatusOf(const json& record) {
  json status = {{"id", record.value("id", json(0))},
                 {"startTime", record.value("startTime", json(nullptr))},
                 {"endTime", record.value("endTime", json(nullptr))},
                 {"status", record.value("status", json(""))},
                 {"stages", json::array()}};
  if (record.contains("stages") && record["stages"].is_array()) {
    for (const json& stage : record["stages"]) {
      status["stages"].push_back({{"id", stage.value("id", json(0))},
                                  {"name", stage.value("name", json(""))},
                                  {"status", stage.value("status", json(""))},
                                  {"jobs", stage.value("jobs", json::array())}});
    }
  }
  return status;
}

// ---- GiteeModel ----

void GiteeModel::AddAccount(std::string token, std::string login, std::string name) {
  const auto id = static_cast<std::int64_t>(1334687 + accounts_.size());
  accounts_[std::move(token)] = Account{std::move(login), std::move(name), id};
}

void GiteeModel::AddNamespace(Namespace kind, const std::string& owner) {
  // try_emplace leaves a known owner's repositories and organisations in place, and the assignment
  // after it updates the kind alone.
  namespaces_.try_emplace(owner, NamespaceData{kind, {}, {}}).first->second.kind = kind;
}

void GiteeModel::AddRepo(Namespace kind, const std::string& owner, const std::string& path,
                         std::string name, bool is_private) {
  AddNamespace(kind, owner);
  NamespaceData& ns = namespaces_[owner];
  const auto id = static_cast<std::int64_t>(8000000 + ns.repos.size());
  const std::string full_name = owner + "/" + path;
  ns.repos.push_back({{"id", id},
                      {"full_name", full_name},
                      {"human_name", owner + "/" + (name.empty() ? path : name)},
                      {"path", path},
                      {"name", name.empty() ? path : name},
                      {"namespace",
                       {{"type", kind == Namespace::kUser ? "personal" : "group"},
                        {"path", owner},
                        {"name", owner}}},
                      {"owner", {{"login", owner}}},
                      {"private", is_private},
                      {"public", !is_private},
                      {"internal", false},
                      {"html_url", "https://gitee.com/" + full_name + ".git"},
                      {"default_branch", "master"}});
}

void GiteeModel::AddMember(const std::string& login, const std::string& owner,
                           const std::string& path) {
  // Only the pair is kept. UserListing looks it up for each request and passes over a pair that
  // names no listed repository.
  members_[login].emplace_back(owner, path);
}

void GiteeModel::AddEnterpriseOrg(const std::string& enterprise, const std::string& org) {
  // Turns the owner into an enterprise. The organisation is stored by name and resolved when
  // listed, so it may be added later.
  AddNamespace(Namespace::kEnterprise, enterprise);
  namespaces_[enterprise].orgs.push_back(org);
}

void GiteeModel::AddBranch(const std::string& owner, const std::string& repo,
                           const std::string& branch) {
  // operator[] creates the repository's entry, and with it RepoKnown holds: any of the setters on
  // repos_ is enough for the gateway to know a repository that no namespace lists.
  repos_[{owner, repo}].branches.insert(branch);
}

void GiteeModel::SetPipelineFiles(const std::string& owner, const std::string& repo,
                                  std::vector<FakePipelineFile> files) {
  repos_[{owner, repo}].files = std::move(files);
}

void GiteeModel::AddTag(const std::string& owner, const std::string& repo, const std::string& tag) {
  repos_[{owner, repo}].tags.insert(tag);
}

void GiteeModel::SetLastBuild(const std::string& owner, const std::string& repo,
                              const std::string& file, const std::string& ref,
                              const FakeBuild& build) {
  // Stored as text, like a raw record, so both are served the same way; later edits of the build
  // have no effect.
  SetLastBuildRaw(owner, repo, file, ref, Filled(build.ToJson(), owner, repo, file, ref).dump());
}

void GiteeModel::SetLastBuildRaw(const std::string& owner, const std::string& repo,
                                 const std::string& file, const std::string& ref,
                                 std::string raw_data_json) {
  repos_[{owner, repo}].last[BuildKey{file, ref}] = std::move(raw_data_json);
}

void GiteeModel::SetBuildHistory(const std::string& owner, const std::string& repo,
                                 const std::string& file, const std::string& ref,
                                 std::vector<FakeBuild> builds) {
  repos_[{owner, repo}].history[BuildKey{file, ref}] = std::move(builds);
}

void GiteeModel::SetBuildStatus(const std::string& owner, const std::string& repo,
                                std::int64_t build_id, json status_record) {
  repos_[{owner, repo}].statuses[build_id] = std::move(status_record);
}

// Looks for the build's status in three places: a record set by SetBuildStatus, then the last
// builds, then the histories. The first match decides, and an unknown id gives null.
json GiteeModel::StatusData(const RepoData& repo, std::int64_t id) {
  if (const auto it = repo.statuses.find(id); it != repo.statuses.end()) return it->second;
  const auto from = [](const json& record) {
    const json stages = record.value("stages", json::array());
    return stages.is_array() && !stages.empty() ? FakeBuild::StatusOf(record) : json(nullptr);
  };
  for (const auto& [key, raw] : repo.last) {
    // Raw records may be malformed or null. With exceptions off, parse returns a discarded value,
    // which is not an object, so such records are passed over instead of ending the request.
    const json record = json::parse(raw, nullptr, /*allow_exceptions=*/false);
    if (record.is_object() && record.value("id", json(0)) == json(id)) return from(record);
  }
  for (const auto& [key, builds] : repo.history) {
    for (const FakeBuild& build : builds) {
      if (build.id() == id) return from(build.ToJson());
    }
  }
  return nullptr;
}

// Expects "Bearer " with that exact case and one space, and looks up the rest as the token. rfind
// with position 0 tests the prefix alone. Null means no account; otherwise the pointer goes into
// accounts_.
const GiteeModel::Account* GiteeModel::Authenticated(const ModelRequest& request) const {
  static constexpr std::string_view kBearer = "Bearer ";
  if (request.authorization.rfind(kBearer, 0) != 0) return nullptr;
  const auto it = accounts_.find(request.authorization.substr(kBearer.size()));
  return it == accounts_.end() ? nullptr : &it->second;
}

bool GiteeModel::RepoKnown(const std::string& owner, const std::string& repo) const {
  if (repos_.count({owner, repo}) > 0) return true;
  const auto ns = namespaces_.find(owner);
  if (ns == namespaces_.end()) return false;
  return std::any_of(ns->second.repos.begin(), ns->second.repos.end(),
                     [&](const json& r) { return r["path"] == repo; });
}

// Decides in order: an explicit branch is one, a tag is not, a ref of a pipeline file is, and last
// comes the listed repository's default branch. So a pipeline file on master and v1, with v1 added
// as a tag, makes master a branch but not v1.
bool GiteeModel::IsBranch(const std::string& owner, const std::string& repo,
                          const std::string& ref) const {
  const auto found = repos_.find({owner, repo});
  if (found != repos_.end()) {
    const RepoData& data = found->second;
    if (data.branches.contains(ref)) return true;
    if (data.tags.contains(ref)) return false;
    for (const FakePipelineFile& file : data.files) {
      if (std::find(file.branches.begin(), file.branches.end(), ref) != file.branches.end()) {
        return true;
      }
    }
  }
  const json* listed = FindRepo({owner, repo});
  return listed != nullptr && (*listed)["default_branch"] == ref &&
         (found == repos_.end() || !found->second.tags.contains(ref));
}

// The pointer goes into the namespace's vector, so it must not be used after the next AddRepo to
// that owner.
const json* GiteeModel::FindRepo(const RepoId& id) const {
  const auto ns = namespaces_.find(id.first);
  if (ns == namespaces_.end()) return nullptr;
  for (const json& repo : ns->second.repos) {
    if (repo["path"] == id.second) return &repo;
  }
  return nullptr;
}

// Lists the login's own repositories, then those it is a member of, in the order they were added;
// one reached both ways appears twice. public_only drops private ones, and an entry without that
// field counts as public.
std::vector<json> GiteeModel::UserListing(const std::string& login, bool own, bool member,
                                          bool public_only) const {
  std::vector<json> out;
  const auto keep = [&](const json& repo) {
    if (!public_only || !repo.value("private", false)) out.push_back(repo);
  };
  if (own) {
    const auto ns = namespaces_.find(login);
    if (ns != namespaces_.end() && ns->second.kind == Namespace::kUser) {
      for (const json& repo : ns->second.repos) keep(repo);
    }
  }
  if (member) {
    if (const auto it = members_.find(login); it != members_.end()) {
      for (const RepoId& id : it->second) {
        if (const json* repo = FindRepo(id)) keep(*repo);
      }
    }
  }
  return out;
}

ModelAnswer GiteeModel::Answer(const ModelRequest& request) const {
  const std::vector<std::string> parts = Split(request.path);
  if (parts.size() >= 2 && parts[0] == "api" && parts[1] == "v5") {
    const Account* account = Authenticated(request);
    if (account == nullptr) return ErrorAnswer(401);
    return AnswerV5(std::vector<std::string>(parts.begin() + 2, parts.end()), request, *account);
  }
  if (parts.size() >= 7 && parts[2] == "gitee-go" && parts[3] == "ipipe" && parts[4] == "rest" &&
      parts[5] == "v5" && parts[6] == "pipelines") {
    // The token is checked for both interfaces before anything is looked up, while a path that
    // fits neither gets a 404 without a check.
    if (Authenticated(request) == nullptr) {
      return GatewayError(401, "401 Unauthorized: Access token does not exist", "UNAUTHORIZED");
    }
    return AnswerGateway(parts, request);
  }
  return ErrorAnswer(404);
}

ModelAnswer GiteeModel::AnswerV5(const std::vector<std::string>& parts, const ModelRequest& request,
                                 const Account& account) const {
  const ModelAnswer not_found = JsonAnswer(404, json{{"message", "404 Not Found"}});
  if (parts.size() == 1 && parts[0] == "user") {
    return JsonAnswer(200, json{{"id", account.id},
                                {"login", account.login},
                                {"name", account.name},
                                {"avatar_url", "https://gitee.com/assets/no_portrait.png"},
                                {"html_url", "https://gitee.com/" + account.login},
                                {"type", "User"},
                                {"created_at", "2017-05-02T13:52:53+08:00"},
                                {"email", nullptr}});
  }
  // One page (page, per_page) of a listing.
  const auto page_of = [&](const std::vector<json>& all) {
    // Out-of-range values are pulled in rather than refused. With 45 entries and per_page 20, page
    // 2 gives indexes 20 to 39, page 3 gives 40 to 44 and page 4 an empty list; json::array keeps
    // that [] and not null.
    const std::int64_t page = std::max<std::int64_t>(1, NumberParam(request, "page", 1));
    const std::int64_t per_page =
        std::clamp<std::int64_t>(NumberParam(request, "per_page", 20), 1, 100);
    json list = json::array();
    for (std::int64_t i = (page - 1) * per_page;
         i < page * per_page && i < static_cast<std::int64_t>(all.size()); ++i) {
      list.push_back(all[static_cast<std::size_t>(i)]);
    }
    return JsonAnswer(200, list);
  };
  // Keeps the entries of the visibility asked for: all (or none asked), public or private.
  const auto visible = [](std::vector<json> all, const std::string& visibility) {
    if (visibility != "public" && visibility != "private") return all;
    const bool want_private = visibility == "private";
    std::erase_if(all, [&](const json& r) { return r.value("private", false) != want_private; });
    return all;
  };

  if (parts.size() == 2 && parts[0] == "user" && parts[1] == "repos") {
    // The signed-in account's repositories, private ones included. type cannot be combined
    // with visibility or affiliation.
    const std::string type = request.Param("type");
    const std::string affiliation = request.Param("affiliation");
    bool own = true;
    bool member = true;
    std::string visibility = request.Param("visibility");
    // Turns the parameters into two switches and a visibility. affiliation counts only when type
    // is none of the five words tested here; affiliation=collaborator alone lists the memberships
    // without the account's own repositories.
    if (type == "owner" || type == "personal") {
      member = false;
    } else if (type == "member") {
      own = false;
    } else if (type == "public" || type == "private") {
      visibility = type;
    } else if (!affiliation.empty()) {
      own = affiliation.find("owner") != std::string::npos;
      member = affiliation.find("member") != std::string::npos ||
               affiliation.find("collaborator") != std::string::npos;
    }
    return page_of(visible(UserListing(account.login, own, member, false), visibility));
  }
  if (parts.size() == 3 && parts[2] == "repos" &&
      (parts[0] == "orgs" || parts[0] == "users" || parts[0] == "enterprises")) {
    const Namespace kind = parts[0] == "orgs"    ? Namespace::kOrg
                           : parts[0] == "users" ? Namespace::kUser
                                                 : Namespace::kEnterprise;
    const auto ns = namespaces_.find(parts[1]);
    // The kind must match the first part too: an organisation asked for under users is not found.
    if (ns == namespaces_.end() || ns->second.kind != kind) return not_found;
    const std::string type = request.Param("type");
    if (kind == Namespace::kUser) {
      // A user's public repositories; by default (all) also those of other namespaces the
      // user is a member of.
      const bool own = type != "member";
      const bool member = type.empty() || type == "all" || type == "member";
      return page_of(UserListing(parts[1], own, member, true));
    }
    std::vector<json> all = ns->second.repos;
    // An enterprise lists its own repositories, then those of its organisations, unless
    // direct=true. Organisation names without a namespace are passed over. all is a copy, so the
    // model itself does not grow.
    if (kind == Namespace::kEnterprise && request.Param("direct") != "true") {
      for (const std::string& org : ns->second.orgs) {
        if (const auto o = namespaces_.find(org); o != namespaces_.end()) {
          all.insert(all.end(), o->second.repos.begin(), o->second.repos.end());
        }
      }
    }
    return page_of(visible(std::move(all), type));
  }
  // The branch must be one part, so a name with a slash has to arrive encoded: feature%2Fx is
  // decoded by Split and still counts as one.
  if (parts.size() == 5 && parts[0] == "repos" && parts[3] == "branches") {
    if (!RepoKnown(parts[1], parts[2]))
      return JsonAnswer(404, json{{"message", "Not Found Project"}});
    if (!IsBranch(parts[1], parts[2], parts[4])) return not_found;
    return JsonAnswer(200, json{{"name", parts[4]},
                                {"commit",
                                 {{"sha", "3f2a9c1d4b5e6f708192a3b4c5d6e7f809123456"},
                                  {"url", "https://gitee.com/api/v5/repos/" + parts[1] + "/" +
                                              parts[2] + "/commits/3f2a9c1"}}},
                                {"protected", false}});
  }
  return not_found;
}

ModelAnswer GiteeModel::AnswerGateway(const std::vector<std::string>& parts,
                                      const ModelRequest& request) const {
  const std::string& owner = parts[0];
  const std::string& repo_name = parts[1];
  const std::vector<std::string> rest(parts.begin() + 7, parts.end());
  if (!RepoKnown(owner, repo_name)) return GatewayError(404, "Not Found Project", "NOT_FOUND");
  // A repository listed in a namespace but without pipeline data is known, so it answers empty
  // lists and null builds instead of a 404.
  static const RepoData kEmpty;
  const auto found = repos_.find({owner, repo_name});
  const RepoData& repo = found == repos_.end() ? kEmpty : found->second;

  if (rest.size() == 1 && rest[0] == "file-branches") {
    json list = json::array();
    for (const FakePipelineFile& f : repo.files) {
      list.push_back({{"fileName", f.file_name}, {"branches", f.branches}});
    }
    return Envelope(list);
  }
  if (rest.empty()) {
    const std::string ref = request.Param("ref");
    json list = json::array();
    int index = 0;
    for (const FakePipelineFile& f : repo.files) {
      // Counted before the filter, so a file keeps its identifier on each ref: as second file,
      // cd.yml is pipeline-2 even where it is the only match.
      ++index;
      if (std::find(f.branches.begin(), f.branches.end(), ref) == f.branches.end()) continue;
      // The name is the file's up to its last dot, so ci.yml gives ci; without a dot rfind gives
      // npos and the whole name stays.
      list.push_back({{"fileName", f.file_name},
                      {"identifier", "pipeline-" + std::to_string(index)},
                      {"ref", ref},
                      {"name", f.file_name.substr(0, f.file_name.rfind('.'))},
                      {"message", ""}});
    }
    return Envelope(list);
  }
  const BuildKey key{request.Param("fileName"), request.Param("ref")};
  if (rest.size() == 2 && rest[0] == "builds" && rest[1] == "last") {
    const auto it = repo.last.find(key);
    return RawEnvelope(it == repo.last.end() ? "null" : it->second);
  }
  if (rest.size() == 2 && rest[0] == "builds" && rest[1] == "history") {
    std::vector<FakeBuild> builds;
    if (const auto it = repo.history.find(key); it != repo.history.end()) builds = it->second;
    const bool ascending = request.Param("sort") == "asc";
    // Builds with equal numbers stay in the order they were given, in both directions, thanks to
    // the stable sort. builds is a copy, since the model must not change while it answers.
    std::stable_sort(builds.begin(), builds.end(), [&](const FakeBuild& a, const FakeBuild& b) {
      const auto na = a.ToJson().value("buildNumber", json(0));
      const auto nb = b.ToJson().value("buildNumber", json(0));
      return ascending ? na < nb : nb < na;
    });
    // Values below 1 become 1, and pageSize has no upper bound. With pageSize 2, current 2 covers
    // indexes 2 and 3.
    const std::int64_t current = std::max<std::int64_t>(1, NumberParam(request, "current", 1));
    const std::int64_t page_size = std::max<std::int64_t>(1, NumberParam(request, "pageSize", 10));
    json data = json::array();
    for (std::int64_t i = (current - 1) * page_size;
         i < current * page_size && i < static_cast<std::int64_t>(builds.size()); ++i) {
      data.push_back(Filled(builds[static_cast<std::size_t>(i)].ToSimpleJson(), owner, repo_name,
                            key.file, key.ref));
    }
    return Envelope(
        {{"current", current}, {"pageSize", page_size}, {"total", builds.size()}, {"data", data}});
  }
  if (rest.size() == 3 && rest[0] == "builds" && rest[2] == "status") {
    std::int64_t id = 0;
    try {
      // Text without a leading number, or with one too large, makes stoll throw and becomes a 400;
      // a number that is no known id goes on and gives data null.
      id = std::stoll(rest[1]);
    } catch (const std::exception&) {
      return GatewayError(400, "bad build id", "BAD_REQUEST");
    }
    return Envelope(StatusData(repo, id));
  }
  return GatewayError(404, "404 Not Found", "NOT_FOUND");
}

}  // namespace vantrel::testing
