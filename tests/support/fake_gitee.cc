#include "fake_gitee.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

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

// Percent-decoding of a path ("+" stays "+").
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

// The client's path-segment encoding, so GatewayPath names paths as they are sent.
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

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string ReasonBody(int status) {
  switch (status) {
    case 401:
      return R"({"message":"401 Unauthorized: Access token does not exist"})";
    case 403:
      return R"j({"message":"403 Forbidden (Rate Limit Exceeded)"})j";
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

std::string ContentTypeFor(const std::string& body) {
  return !body.empty() && body.front() == '<' ? "text/html" : "application/json";
}

// Closes the server's side of the connection a request arrived on, before any answer: the
// socket is found among the process's descriptors by its two addresses.
void DropConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  for (const int fd : fds) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
        local.ss_family != AF_INET || peer.ss_family != AF_INET) {
      continue;
    }
    const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
    const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
    if (ntohs(l->sin_port) == req.local_port && ntohs(p->sin_port) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

struct Account {
  std::string login;
  std::string name;
  std::int64_t id;
};

struct NamespaceData {
  Namespace kind;
  std::vector<json> repos;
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
  std::map<std::int64_t, json> statuses;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool drop = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::size_t> body_sent;
  bool stall = false;
};

Answer JsonAnswer(int status, const json& body) {
  return Answer{status, body.dump(), "application/json", false, {}, std::nullopt, false};
}
Answer Envelope(const json& data) {
  return JsonAnswer(200, json{{"code", 0}, {"msg", ""}, {"data", data}});
}
Answer RawEnvelope(const std::string& raw_data) {
  return Answer{200,
                R"({"code":0,"msg":"","data":)" + raw_data + "}",
                "application/json",
                false,
                {},
                std::nullopt,
                false};
}
Answer GatewayError(int status, const std::string& message, const std::string& type) {
  return JsonAnswer(status,
                    json{{"message", message}, {"type", type}, {"code", std::to_string(status)}});
}

std::string RepoKey(const std::string& owner, const std::string& repo) {
  return owner + std::string(1, '\0') + repo;
}

// The filled-in record of a build stored at (owner, repo, file, ref).
json Filled(json record, const std::string& owner, const std::string& repo, const std::string& file,
            const std::string& ref) {
  if (!record.contains("fileName")) record["fileName"] = file;
  if (!record.contains("ref")) record["ref"] = ref;
  if (!record.contains("belongIdentifier"))
    record["belongIdentifier"] = "1~@~" + ref + "~@~" + file;
  if (record.contains("sources") && record["sources"].is_array()) {
    for (json& source : record["sources"]) {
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

std::int64_t NumberParam(const httplib::Request& req, const char* key, std::int64_t fallback) {
  if (!req.has_param(key)) return fallback;
  try {
    return std::stoll(req.get_param_value(key));
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// ---- FakeBuild ----

FakeBuild::FakeBuild(std::int64_t id) {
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

FakeBuild& FakeBuild::Running() {
  Status("RUNNING");
  if (json_.contains("stages") && json_["stages"].is_array()) {
    for (json& stage : json_["stages"]) stage["endTime"] = nullptr;
  }
  return Set("endTime", nullptr);
}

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

FakeBuild& FakeBuild::File(std::string file_name) { return Set("fileName", std::move(file_name)); }
FakeBuild& FakeBuild::Ref(std::string ref) { return Set("ref", std::move(ref)); }
FakeBuild& FakeBuild::NoStages() { return Set("stages", json::array()); }
FakeBuild& FakeBuild::NoSources() { return Set("sources", json::array()); }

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

json FakeBuild::ToStatusJson() const {
  json status = {{"id", json_.value("id", json(0))},
                 {"startTime", json_.value("startTime", json(nullptr))},
                 {"endTime", json_.value("endTime", json(nullptr))},
                 {"status", json_.value("status", json(""))},
                 {"stages", json::array()}};
  if (json_.contains("stages") && json_["stages"].is_array()) {
    for (const json& stage : json_["stages"]) {
      status["stages"].push_back({{"id", stage.value("id", json(0))},
                                  {"name", stage.value("name", json(""))},
                                  {"status", stage.value("status", json(""))},
                                  {"jobs", stage.value("jobs", json::array())}});
    }
  }
  return status;
}

// ---- FakeReply ----

FakeReply FakeReply::Drop() {
  FakeReply reply;
  reply.drop = true;
  return reply;
}

FakeReply FakeReply::CutBody(int status_code, std::string body_text, std::size_t sent) {
  FakeReply reply(status_code, std::move(body_text));
  reply.body_sent = sent;
  return reply;
}

FakeReply FakeReply::StalledBody(int status_code, std::string body_text, std::size_t sent) {
  FakeReply reply = CutBody(status_code, std::move(body_text), sent);
  reply.stall = true;
  return reply;
}

FakeReply FakeReply::Redirect(std::string location, int status_code) {
  FakeReply reply(status_code, "", "text/plain");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// ---- RecordedRequest ----

std::string RecordedRequest::Header(std::string_view name) const {
  const auto it = headers.find(Lower(std::string(name)));
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return headers.count(Lower(std::string(name))) > 0;
}

std::string RecordedRequest::Param(std::string_view key) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    std::string k = DecodePercent(pair.substr(0, eq));
    std::replace(k.begin(), k.end(), '+', ' ');
    if (k == key) {
      std::string v = eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
      std::replace(v.begin(), v.end(), '+', ' ');
      return DecodePercent(v);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return "";
}

// ---- FakeGitee ----

struct FakeGitee::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listen_ended{false};
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;  // signalled on every request and on stop
  bool stopping = false;               // REQUIRES: mu held

  // The model. REQUIRES: mu held for all of it.
  std::map<std::string, Account> accounts;
  std::map<std::string, NamespaceData> namespaces;
  std::map<std::string, RepoData> repos;

  // Faults. REQUIRES: mu held.
  std::map<std::string, std::deque<FakeReply>> queued;
  std::map<std::string, std::chrono::milliseconds> delays;
  std::set<std::string> held;  // paths whose requests wait for Release

  // Records. REQUIRES: mu held.
  std::vector<RecordedRequest> requests;
  int in_flight = 0;
  int max_in_flight = 0;

  void Handle(const httplib::Request& req, httplib::Response& res);
  Answer Route(const RecordedRequest& rec, const httplib::Request& req);  // REQUIRES: mu held
  Answer RouteV5(const std::vector<std::string>& parts, const httplib::Request& req,
                 const Account& account);
  Answer RouteGateway(const std::vector<std::string>& parts, const httplib::Request& req);
  const Account* Authenticated(const RecordedRequest& rec) const;         // REQUIRES: mu held
  std::optional<FakeReply> TakeFault(const RecordedRequest& rec);         // REQUIRES: mu held
  std::chrono::milliseconds DelayFor(const RecordedRequest& rec) const;   // REQUIRES: mu held
  bool Held(const RecordedRequest& rec) const;                            // REQUIRES: mu held
  RepoData* FindRepo(const std::string& owner, const std::string& repo);  // REQUIRES: mu held
  bool RepoKnown(const std::string& owner, const std::string& repo) const;
};

const Account* FakeGitee::Impl::Authenticated(const RecordedRequest& rec) const {
  const std::string auth = rec.Header("Authorization");
  static constexpr std::string_view kBearer = "Bearer ";
  if (auth.rfind(kBearer, 0) != 0) return nullptr;
  const auto it = accounts.find(auth.substr(kBearer.size()));
  return it == accounts.end() ? nullptr : &it->second;
}

std::optional<FakeReply> FakeGitee::Impl::TakeFault(const RecordedRequest& rec) {
  for (const std::string& key : {rec.path, rec.decoded_path, std::string(kAnyPath)}) {
    const auto it = queued.find(key);
    if (it == queued.end() || it->second.empty()) continue;
    FakeReply reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
  }
  return std::nullopt;
}

std::chrono::milliseconds FakeGitee::Impl::DelayFor(const RecordedRequest& rec) const {
  for (const std::string& key : {rec.path, rec.decoded_path, std::string(kAnyPath)}) {
    const auto it = delays.find(key);
    if (it != delays.end()) return it->second;
  }
  return std::chrono::milliseconds(0);
}

bool FakeGitee::Impl::Held(const RecordedRequest& rec) const {
  return held.contains(rec.path) || held.contains(rec.decoded_path) ||
         held.contains(std::string(kAnyPath));
}

RepoData* FakeGitee::Impl::FindRepo(const std::string& owner, const std::string& repo) {
  const auto it = repos.find(RepoKey(owner, repo));
  return it == repos.end() ? nullptr : &it->second;
}

bool FakeGitee::Impl::RepoKnown(const std::string& owner, const std::string& repo) const {
  if (repos.count(RepoKey(owner, repo)) > 0) return true;
  const auto ns = namespaces.find(owner);
  if (ns == namespaces.end()) return false;
  return std::any_of(ns->second.repos.begin(), ns->second.repos.end(),
                     [&](const json& r) { return r["path"] == repo; });
}

void FakeGitee::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  const std::string& target = req.target.empty() ? req.path : req.target;
  const auto question = target.find('?');
  rec.path = target.substr(0, question);
  rec.query = question == std::string::npos ? "" : target.substr(question + 1);
  rec.decoded_path = DecodePercent(rec.path);
  rec.remote_port = req.remote_port;
  for (const auto& [name, value] : req.headers) {
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;  // added by the server library, not sent
    }
    rec.headers.emplace(Lower(name), value);
  }

  std::unique_lock<std::mutex> lock(mu);
  requests.push_back(rec);
  max_in_flight = std::max(max_in_flight, ++in_flight);
  cv.notify_all();

  const auto delay = DelayFor(rec);
  if (delay.count() > 0) {
    cv.wait_for(lock, delay, [this] { return stopping; });
  }
  cv.wait(lock, [&] { return stopping || !Held(rec); });

  Answer answer;
  if (std::optional<FakeReply> fault = TakeFault(rec)) {
    answer = Answer{fault->status,  fault->body,      fault->content_type, fault->drop,
                    fault->headers, fault->body_sent, fault->stall};
  } else {
    answer = Route(rec, req);
  }
  --in_flight;
  lock.unlock();

  if (answer.drop) {
    DropConnection(req);
    res.status = 500;  // never arrives
    return;
  }
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  if (answer.body_sent) {
    // The header announces the whole body; the provider sends a part, then fails, which makes
    // the server close the connection (after waiting for the server's end when stalling).
    const std::size_t sent = std::min(*answer.body_sent, answer.body.size());
    res.set_content_provider(answer.body.size(), answer.content_type,
                             [this, body = answer.body, sent, stall = answer.stall](
                                 std::size_t, std::size_t, httplib::DataSink& sink) {
                               if (sent > 0) sink.write(body.data(), sent);
                               if (stall) {
                                 std::unique_lock<std::mutex> lock(mu);
                                 cv.wait(lock, [this] { return stopping; });
                               }
                               return false;
                             });
    return;
  }
  if (!answer.body.empty()) res.set_content(answer.body, answer.content_type.c_str());
}

Answer FakeGitee::Impl::Route(const RecordedRequest& rec, const httplib::Request& req) {
  std::vector<std::string> parts = Split(rec.path);
  if (parts.size() >= 2 && parts[0] == "api" && parts[1] == "v5") {
    const Account* account = Authenticated(rec);
    if (account == nullptr) return JsonAnswer(401, json::parse(ReasonBody(401)));
    return RouteV5(std::vector<std::string>(parts.begin() + 2, parts.end()), req, *account);
  }
  if (parts.size() >= 7 && parts[2] == "gitee-go" && parts[3] == "ipipe" && parts[4] == "rest" &&
      parts[5] == "v5" && parts[6] == "pipelines") {
    if (Authenticated(rec) == nullptr) {
      return GatewayError(401, "401 Unauthorized: Access token does not exist", "UNAUTHORIZED");
    }
    return RouteGateway(parts, req);
  }
  return JsonAnswer(404, json::parse(ReasonBody(404)));
}

Answer FakeGitee::Impl::RouteV5(const std::vector<std::string>& parts, const httplib::Request& req,
                                const Account& account) {
  const Answer not_found = JsonAnswer(404, json{{"message", "404 Not Found"}});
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
  if (parts.size() == 3 && parts[2] == "repos" &&
      (parts[0] == "orgs" || parts[0] == "users" || parts[0] == "enterprises")) {
    const Namespace kind = parts[0] == "orgs"    ? Namespace::kOrg
                           : parts[0] == "users" ? Namespace::kUser
                                                 : Namespace::kEnterprise;
    const auto ns = namespaces.find(parts[1]);
    if (ns == namespaces.end() || ns->second.kind != kind) return not_found;
    const std::int64_t page = std::max<std::int64_t>(1, NumberParam(req, "page", 1));
    const std::int64_t per_page =
        std::clamp<std::int64_t>(NumberParam(req, "per_page", 20), 1, 100);
    const auto& all = ns->second.repos;
    json list = json::array();
    for (std::int64_t i = (page - 1) * per_page;
         i < page * per_page && i < static_cast<std::int64_t>(all.size()); ++i) {
      list.push_back(all[static_cast<std::size_t>(i)]);
    }
    return JsonAnswer(200, list);
  }
  if (parts.size() == 5 && parts[0] == "repos" && parts[3] == "tags") {
    if (!RepoKnown(parts[1], parts[2]))
      return JsonAnswer(404, json{{"message", "Not Found Project"}});
    const RepoData* repo = FindRepo(parts[1], parts[2]);
    if (repo == nullptr || repo->tags.count(parts[4]) == 0) return not_found;
    return JsonAnswer(200, json{{"name", parts[4]},
                                {"message", ""},
                                {"commit",
                                 {{"sha", "3f2a9c1d4b5e6f708192a3b4c5d6e7f809123456"},
                                  {"date", "2024-05-01T13:45:10+08:00"}}}});
  }
  return not_found;
}

Answer FakeGitee::Impl::RouteGateway(const std::vector<std::string>& parts,
                                     const httplib::Request& req) {
  const std::string& owner = parts[0];
  const std::string& repo_name = parts[1];
  const std::vector<std::string> rest(parts.begin() + 7, parts.end());
  if (!RepoKnown(owner, repo_name)) return GatewayError(404, "Not Found Project", "NOT_FOUND");
  RepoData empty;
  RepoData* repo = FindRepo(owner, repo_name);
  if (repo == nullptr) repo = &empty;

  if (rest.size() == 1 && rest[0] == "file-branches") {
    json list = json::array();
    for (const FakePipelineFile& f : repo->files) {
      list.push_back({{"fileName", f.file_name}, {"branches", f.branches}});
    }
    return Envelope(list);
  }
  if (rest.empty()) {
    const std::string ref = req.get_param_value("ref");
    json list = json::array();
    int index = 0;
    for (const FakePipelineFile& f : repo->files) {
      ++index;
      if (std::find(f.branches.begin(), f.branches.end(), ref) == f.branches.end()) continue;
      list.push_back({{"fileName", f.file_name},
                      {"identifier", "pipeline-" + std::to_string(index)},
                      {"ref", ref},
                      {"name", f.file_name.substr(0, f.file_name.rfind('.'))},
                      {"message", ""}});
    }
    return Envelope(list);
  }
  const BuildKey key{req.get_param_value("fileName"), req.get_param_value("ref")};
  if (rest.size() == 2 && rest[0] == "builds" && rest[1] == "last") {
    const auto it = repo->last.find(key);
    return RawEnvelope(it == repo->last.end() ? "null" : it->second);
  }
  if (rest.size() == 2 && rest[0] == "builds" && rest[1] == "history") {
    std::vector<FakeBuild> builds;
    if (const auto it = repo->history.find(key); it != repo->history.end()) builds = it->second;
    const bool ascending = req.get_param_value("sort") == "asc";
    std::stable_sort(builds.begin(), builds.end(), [&](const FakeBuild& a, const FakeBuild& b) {
      const auto na = a.ToJson().value("buildNumber", json(0));
      const auto nb = b.ToJson().value("buildNumber", json(0));
      return ascending ? na < nb : nb < na;
    });
    const std::int64_t current = std::max<std::int64_t>(1, NumberParam(req, "current", 1));
    const std::int64_t page_size = std::max<std::int64_t>(1, NumberParam(req, "pageSize", 10));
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
      id = std::stoll(rest[1]);
    } catch (const std::exception&) {
      return GatewayError(400, "bad build id", "BAD_REQUEST");
    }
    const auto it = repo->statuses.find(id);
    return Envelope(it == repo->statuses.end() ? json(nullptr) : it->second);
  }
  return GatewayError(404, "404 Not Found", "NOT_FOUND");
}

FakeGitee::FakeGitee() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(32); };  // owned by server
  impl->server.set_keep_alive_max_count(100000);
  impl->server.set_keep_alive_timeout(5);
  // Small answers go out at once on kept-alive connections, as from the real service's servers
  // (without it, the second write of an answer waits for a delayed ACK: 40 ms per request).
  impl->server.set_tcp_nodelay(true);
  const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res);
  };
  impl->server.Get(".*", handler);
  impl->server.Post(".*", handler);
  impl->server.Put(".*", handler);
  impl->server.Delete(".*", handler);
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake Gitee: cannot listen on 127.0.0.1");
  // The socket listens already: connections wait in its backlog until the loop accepts them.
  impl->thread = std::thread([impl] {
    impl->server.listen_after_bind();
    impl->listen_ended = true;
  });
}

FakeGitee::~FakeGitee() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  // stop() only ends a loop that has started.
  while (!impl_->server.is_running() && !impl_->listen_ended) std::this_thread::yield();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeGitee::port() const { return impl_->port; }
std::string FakeGitee::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeGitee::v5_base() const { return url() + "/api/v5"; }
std::string FakeGitee::go_api_host() const { return url(); }

std::string FakeGitee::V5Path(std::string_view suffix) { return "/api/v5" + std::string(suffix); }

std::string FakeGitee::GatewayPath(std::string_view owner, std::string_view repo,
                                   std::string_view suffix) {
  return "/" + EscapeSegment(owner) + "/" + EscapeSegment(repo) + "/gitee-go/ipipe" +
         std::string(suffix);
}

void FakeGitee::AddAccount(std::string token, std::string login, std::string name) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const auto id = static_cast<std::int64_t>(1334687 + impl_->accounts.size());
  impl_->accounts[std::move(token)] = Account{std::move(login), std::move(name), id};
}

void FakeGitee::AddNamespace(Namespace kind, const std::string& owner) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->namespaces.try_emplace(owner, NamespaceData{kind, {}}).first->second.kind = kind;
}

void FakeGitee::AddRepo(Namespace kind, const std::string& owner, const std::string& path,
                        std::string name, bool is_private) {
  AddNamespace(kind, owner);
  std::lock_guard<std::mutex> lock(impl_->mu);
  NamespaceData& ns = impl_->namespaces[owner];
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

void FakeGitee::AddRepos(Namespace kind, const std::string& owner, int count,
                         const std::string& prefix) {
  for (int i = 1; i <= count; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", i);
    AddRepo(kind, owner, prefix + suffix);
  }
}

void FakeGitee::SetPipelineFiles(const std::string& owner, const std::string& repo,
                                 std::vector<FakePipelineFile> files) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->repos[RepoKey(owner, repo)].files = std::move(files);
}

void FakeGitee::AddTag(const std::string& owner, const std::string& repo, const std::string& tag) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->repos[RepoKey(owner, repo)].tags.insert(tag);
}

void FakeGitee::SetLastBuild(const std::string& owner, const std::string& repo,
                             const std::string& file, const std::string& ref,
                             const FakeBuild& build) {
  SetLastBuildRaw(owner, repo, file, ref, Filled(build.ToJson(), owner, repo, file, ref).dump());
}

void FakeGitee::SetNoBuild(const std::string& owner, const std::string& repo,
                           const std::string& file, const std::string& ref) {
  SetLastBuildRaw(owner, repo, file, ref, "null");
}

void FakeGitee::SetLastBuildRaw(const std::string& owner, const std::string& repo,
                                const std::string& file, const std::string& ref,
                                std::string raw_data_json) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->repos[RepoKey(owner, repo)].last[BuildKey{file, ref}] = std::move(raw_data_json);
}

void FakeGitee::SetBuildHistory(const std::string& owner, const std::string& repo,
                                const std::string& file, const std::string& ref,
                                std::vector<FakeBuild> builds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->repos[RepoKey(owner, repo)].history[BuildKey{file, ref}] = std::move(builds);
}

void FakeGitee::SetBuildStatus(const std::string& owner, const std::string& repo,
                               std::int64_t build_id, json status_record) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->repos[RepoKey(owner, repo)].statuses[build_id] = std::move(status_record);
}

void FakeGitee::FailNext(std::string path, std::vector<int> statuses) {
  std::vector<FakeReply> replies;
  for (const int status : statuses) {
    const std::string body = ReasonBody(status);
    replies.push_back(FakeReply(status, body, ContentTypeFor(body)));
  }
  QueueReplies(std::move(path), std::move(replies));
}

void FakeGitee::QueueReplies(std::string path, std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& queue = impl_->queued[std::move(path)];
  for (FakeReply& r : replies) queue.push_back(std::move(r));
}

void FakeGitee::DropNext(std::string path, int count) {
  QueueReplies(std::move(path),
               std::vector<FakeReply>(static_cast<std::size_t>(count), FakeReply::Drop()));
}

void FakeGitee::SetEnvelopeError(std::string path, int code, std::string msg) {
  const json body = {{"code", code}, {"msg", std::move(msg)}, {"data", nullptr}};
  QueueReplies(std::move(path), {FakeReply(200, body.dump())});
}

void FakeGitee::SetDelay(std::chrono::milliseconds delay, std::string path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->delays[std::move(path)] = delay;
}

void FakeGitee::Hold(std::string path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->held.insert(std::move(path));
}

void FakeGitee::Release(std::string path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->held.erase(path);
  impl_->cv.notify_all();
}

std::vector<RecordedRequest> FakeGitee::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeGitee::requests(std::string_view path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& r : impl_->requests) {
    if (r.path == path || r.decoded_path == path) matching.push_back(r);
  }
  return matching;
}

std::size_t FakeGitee::request_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

void FakeGitee::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

int FakeGitee::max_in_flight() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->max_in_flight;
}

void FakeGitee::ResetMaxInFlight() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->max_in_flight = impl_->in_flight;
}

bool FakeGitee::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

bool FakeGitee::WaitForInFlight(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->in_flight >= n; });
}

}  // namespace vantrel::testing
