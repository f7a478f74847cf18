#include "fake_gitee.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "drop_connection.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// What Handle writes out, filled from a fault or from the model so that one piece of code sends
// both. Handle fills it by position from a FakeReply, whose members stand in another order, so a
// new member has to be placed with care for the order here.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool drop = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::size_t> body_sent;
  bool stall = false;
};

}  // namespace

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

FakeReply FakeReply::RateLimited(int retry_after_seconds, std::int64_t reset_epoch_seconds) {
  FakeReply reply(429, "");
  reply.headers = RateLimitHeaders(retry_after_seconds, 60, reset_epoch_seconds);
  return reply;
}

FakeReply FakeReply::GatewayQuota(int retry_after_seconds, std::int64_t reset_epoch_seconds) {
  ModelAnswer answer = GatewayQuotaAnswer(retry_after_seconds, 60, reset_epoch_seconds);
  FakeReply reply(answer.status, std::move(answer.body), std::move(answer.content_type));
  reply.headers = std::move(answer.headers);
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

// Walks the raw query pair by pair and stops at the first key that matches. A key without '='
// counts as present with an empty value, so for "a=1&b" both b and an absent c give "".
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
      // Plus signs turn into spaces before the value is decoded, so an encoded plus survives:
      // "a%2Bb+c" gives "a+b c".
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
  // Set once the listen loop has returned, also when it failed at once, so the destructor does not
  // wait forever for a loop that will not run.
  std::atomic<bool> listen_ended{false};
  int port = 0;

  mutable std::mutex mu;
  // Test threads and workers wait on it with different conditions, so signals must be notify_all;
  // notify_one could wake a waiter whose condition still fails.
  mutable std::condition_variable cv;  // signalled on every request and on stop
  bool stopping = false;               // REQUIRES: mu held

  GiteeModel model;  // REQUIRES: mu held

  // Faults. REQUIRES: mu held.
  std::map<std::string, std::deque<FakeReply>> queued;
  std::map<std::string, std::chrono::milliseconds> delays;
  std::set<std::string> held;  // paths whose requests wait for Release

  // Records. REQUIRES: mu held.
  std::vector<RecordedRequest> requests;
  // Counts requests from their arrival until their answer is chosen; the writing of the answer is
  // not included.
  int in_flight = 0;
  int max_in_flight = 0;

  void Handle(const httplib::Request& req, httplib::Response& res);
  std::optional<FakeReply> TakeFault(const RecordedRequest& rec);        // REQUIRES: mu held
  std::chrono::milliseconds DelayFor(const RecordedRequest& rec) const;  // REQUIRES: mu held
  bool Held(const RecordedRequest& rec) const;                           // REQUIRES: mu held
};

// Looks for a queue under the path as sent, then decoded, then kAnyPath, and takes the front reply
// of the first one that is not empty. An exhausted queue stays in the map and falls through to the
// next key, so faults for one path are used up before those for any path.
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

// Runs on a server worker thread. mu is held from the recording of the request to the choice of
// its answer, except while the condition variable waits, and in_flight goes up and down once on
// that path.
void FakeGitee::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  const std::string& target = req.target.empty() ? req.path : req.target;
  // For "/a%20b?x=1" the path is "/a%20b", the query "x=1" and the decoded path "/a b". Without a
  // question mark, find gives npos and substr keeps the whole target as the path.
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
  // Recorded before any wait, so a test can see a held request with WaitForRequests and only then
  // release it.
  requests.push_back(rec);
  max_in_flight = std::max(max_in_flight, ++in_flight);
  cv.notify_all();

  const auto delay = DelayFor(rec);
  if (delay.count() > 0) {
    cv.wait_for(lock, delay, [this] { return stopping; });
  }
  // Held is asked again after each wake-up, so Release takes effect on requests that already wait.
  cv.wait(lock, [&] { return stopping || !Held(rec); });

  Answer answer;
  // Taken only after the waits, so a fault queued while the request was held still applies to it.
  if (std::optional<FakeReply> fault = TakeFault(rec)) {
    answer = Answer{fault->status,  fault->body,      fault->content_type, fault->drop,
                    fault->headers, fault->body_sent, fault->stall};
  } else {
    // The model does no locking of its own, so it answers under mu. It gets the path still
    // encoded, because it splits the path into segments before it decodes them.
    ModelAnswer reply =
        model.Answer(ModelRequest{rec.path, rec.Header("Authorization"), req.params});
    answer.status = reply.status;
    answer.body = std::move(reply.body);
    answer.content_type = std::move(reply.content_type);
    answer.headers = std::move(reply.headers);
  }
  --in_flight;
  // Released before the writing, as a long or stalled body must not block other requests; the
  // stalled provider takes mu again itself.
  lock.unlock();

  if (answer.drop) {
    DropConnection(req.local_port, req.remote_port);
    res.status = 500;  // never arrives
    return;
  }
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  if (answer.body_sent) {
    // The header announces the whole body; the provider sends a part, then fails, which makes
    // the server close the connection (after waiting for the server's end when stalling).
    const std::size_t sent = std::min(*answer.body_sent, answer.body.size());
    // The provider runs after Handle has returned, when answer is gone, so it holds its own copy
    // of the body. With a body of 10 bytes and body_sent 4, the header says 10 and 4 are sent; a
    // larger body_sent is cut to the body's size.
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

FakeGitee::FakeGitee() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  // A held or stalled request keeps its worker, so at most 32 connections are served at once; a
  // test that holds more would wait for requests that do not reach Handle.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(32); };  // owned by server
  impl->server.set_keep_alive_max_count(100000);
  impl->server.set_keep_alive_timeout(5);
  // Small answers go out at once on kept-alive connections, as from the real service's servers
  // (without it, the second write of an answer waits for a delayed ACK: 40 ms per request).
  impl->server.set_tcp_nodelay(true);
  const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res);
  };
  // The pattern matches every path, so unknown paths also reach Handle, are recorded and get the
  // model's error answer. A method without a route here, such as PATCH, is answered by the library
  // and not recorded.
  impl->server.Get(".*", handler);
  impl->server.Post(".*", handler);
  impl->server.Put(".*", handler);
  impl->server.Delete(".*", handler);
  // Binding here and not on the thread makes port() valid as soon as the constructor returns, and
  // lets a failure be thrown to the test.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake Gitee: cannot listen on 127.0.0.1");
  // The socket listens already: connections wait in its backlog until the loop accepts them.
  impl->thread = std::thread([impl] {
    impl->server.listen_after_bind();
    impl->listen_ended = true;
  });
}

// Wakes waiting workers first, because the listen loop returns only after its workers are done;
// joining while one still waits for Release would hang.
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
  impl_->model.AddAccount(std::move(token), std::move(login), std::move(name));
}

void FakeGitee::AddNamespace(Namespace kind, const std::string& owner) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddNamespace(kind, owner);
}

void FakeGitee::AddRepo(Namespace kind, const std::string& owner, const std::string& path,
                        std::string name, bool is_private) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddRepo(kind, owner, path, std::move(name), is_private);
}

void FakeGitee::AddRepos(Namespace kind, const std::string& owner, int count,
                         const std::string& prefix) {
  // Each AddRepo locks by itself; holding mu around the loop would deadlock, as the mutex is not
  // recursive. With the prefix repo the names run from repo-001 to repo-999, then repo-1000, since
  // %03d only pads.
  for (int i = 1; i <= count; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", i);
    AddRepo(kind, owner, prefix + suffix);
  }
}

void FakeGitee::AddMember(const std::string& login, const std::string& owner,
                          const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddMember(login, owner, path);
}

void FakeGitee::AddEnterpriseOrg(const std::string& enterprise, const std::string& org) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddEnterpriseOrg(enterprise, org);
}

void FakeGitee::AddBranch(const std::string& owner, const std::string& repo,
                          const std::string& branch) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddBranch(owner, repo, branch);
}

void FakeGitee::SetPipelineFiles(const std::string& owner, const std::string& repo,
                                 std::vector<FakePipelineFile> files) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.SetPipelineFiles(owner, repo, std::move(files));
}

void FakeGitee::AddTag(const std::string& owner, const std::string& repo, const std::string& tag) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.AddTag(owner, repo, tag);
}

void FakeGitee::SetLastBuild(const std::string& owner, const std::string& repo,
                             const std::string& file, const std::string& ref,
                             const FakeBuild& build) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.SetLastBuild(owner, repo, file, ref, build);
}

void FakeGitee::SetNoBuild(const std::string& owner, const std::string& repo,
                           const std::string& file, const std::string& ref) {
  SetLastBuildRaw(owner, repo, file, ref, "null");
}

void FakeGitee::SetLastBuildRaw(const std::string& owner, const std::string& repo,
                                const std::string& file, const std::string& ref,
                                std::string raw_data_json) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.SetLastBuildRaw(owner, repo, file, ref, std::move(raw_data_json));
}

void FakeGitee::SetBuildHistory(const std::string& owner, const std::string& repo,
                                const std::string& file, const std::string& ref,
                                std::vector<FakeBuild> builds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.SetBuildHistory(owner, repo, file, ref, std::move(builds));
}

void FakeGitee::SetBuildStatus(const std::string& owner, const std::string& repo,
                               std::int64_t build_id, json status_record) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.SetBuildStatus(owner, repo, build_id, std::move(status_record));
}

// Turns each status into the model's ErrorAnswer, so 503 brings an HTML page and 429 an empty body
// with rate-limit headers, then queues them all under one lock.
void FakeGitee::FailNext(std::string path, std::vector<int> statuses) {
  std::vector<FakeReply> replies;
  for (const int status : statuses) {
    ModelAnswer answer = ErrorAnswer(status);
    FakeReply reply(status, std::move(answer.body), std::move(answer.content_type));
    reply.headers = std::move(answer.headers);
    replies.push_back(std::move(reply));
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
  // Takes the same string that Hold got, since keys are compared as text; a path held as sent is
  // not freed by its decoded form.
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
  // Starts from the requests being handled now, not from 0, as they still count towards the next
  // maximum.
  impl_->max_in_flight = impl_->in_flight;
}

bool FakeGitee::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

bool FakeGitee::WaitForInFlight(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  // Only arrivals signal a change of in_flight, and that is enough, as a fall cannot make the
  // condition true.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->in_flight >= n; });
}

}  // namespace vantrel::testing
