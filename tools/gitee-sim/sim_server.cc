/*
 * Serves a scenario over HTTP, with builds that move on by the clock rather than by a timer. Start
 * fills the model through Load, binds the port and leaves the listening to a thread of its own.
 * Handle takes requests on the server's workers: control paths go to HandleControl, the rest are
 * counted, held, faulted or delayed before the model answers, and RefreshLocked first brings the
 * model up to the current time. One mutex guards the changing state, and one condition variable
 * carries both the hold and the delays, so that Stop can end them before it joins the thread.
 */
#include "sim_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "drop_connection.h"
#include "gitee_model.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using testing::ModelAnswer;

// The smallest value, so a clock reading is at or past it: as valid_until or next_refresh it
// forces the next refresh.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIdsPerPipeline = 100000;
constexpr int kRateLimit = 5000;  // X-RateLimit-Limit of a rate-limited answer (per hour)

struct SimPipeline {
  std::string owner, repo, file, ref;
  Timeline timeline;
  std::int64_t valid_until = kNever;  // the model shows its builds as they are until then
};

using PipelineKey = std::tuple<std::string, std::string, std::string, std::string>;

void Send(httplib::Response& res, const ModelAnswer& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  if (!answer.body.empty()) res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace

std::int64_t SystemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct GiteeSim::Impl {
  // faults is built from the member, not the parameter, which has been moved from by then; options
  // is declared earlier and so is initialised earlier.
  Impl(SimOptions sim_options, Clock sim_clock)
      : options(std::move(sim_options)), clock(std::move(sim_clock)), faults(options.faults) {}

  void Load(const Scenario& scenario, std::int64_t start_ms);
  void Handle(const httplib::Request& req, httplib::Response& res);
  void HandleControl(const httplib::Request& req, httplib::Response& res);
  void RefreshLocked(std::int64_t now_ms);  // REQUIRES: mu held
  void Stop();

  const SimOptions options;
  const Clock clock;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listen_ended{false};
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable cv;                 // signalled on stop and release
  bool stopping = false;                      // REQUIRES: mu held
  bool held = false;                          // REQUIRES: mu held
  testing::GiteeModel model;                  // REQUIRES: mu held
  std::vector<SimPipeline> pipelines;         // REQUIRES: mu held
  // Maps to an index in pipelines, which stays right because nothing is added there after Load.
  std::map<PipelineKey, std::size_t> by_key;  // fixed after Load
  // The smallest valid_until of the pipelines, so one comparison tells that nothing is due.
  std::int64_t next_refresh = kNever;         // REQUIRES: mu held
  FaultPlan faults;                           // REQUIRES: mu held
  SimCounts counts;                           // REQUIRES: mu held
};

// Runs before the server thread exists, which is why it touches the guarded members without mu.
void GiteeSim::Impl::Load(const Scenario& scenario, std::int64_t start_ms) {
  for (const ScenarioAccount& account : scenario.accounts) {
    model.AddAccount(account.token, account.login, account.name);
  }
  for (const ScenarioNamespace& ns : scenario.namespaces) {
    model.AddNamespace(ns.kind, ns.path);
    for (const ScenarioRepo& repo : ns.repos) {
      model.AddRepo(ns.kind, ns.path, repo.path, repo.name, repo.is_private);
      for (const std::string& tag : repo.tags) model.AddTag(ns.path, repo.path, tag);
      for (const std::string& login : repo.members) model.AddMember(login, ns.path, repo.path);
      std::vector<testing::FakePipelineFile> files;
      for (const ScenarioPipeline& pipeline : repo.pipelines) {
        // Two entries may name the same file; their refs are then gathered in one file record.
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const auto& f) { return f.file_name == pipeline.file; });
        if (file == files.end()) file = files.insert(files.end(), {pipeline.file, {}});
        const auto refs = static_cast<std::int64_t>(pipeline.refs.size());
        for (std::int64_t i = 0; i < refs; ++i) {
          const std::string& ref = pipeline.refs[static_cast<std::size_t>(i)];
          const PipelineKey key{ns.path, repo.path, pipeline.file, ref};
          // A repeated pipeline keeps its first entry. The skipped ref still counts in refs, so
          // its turn in the period stays empty.
          if (by_key.count(key) > 0) continue;
          file->branches.push_back(ref);
          // The refs of one entry take turns over the period instead of starting together.
          Timing timing = pipeline.timing;
          // With a period of 60000 ms and three refs the shifts are 0, 20000 and 40000 ms; a
          // period of 0 shifts nothing.
          timing.offset_ms += timing.every_ms * i / refs;
          const auto id_base = static_cast<std::int64_t>(pipelines.size() + 1) * kIdsPerPipeline;
          by_key.emplace(key, pipelines.size());
          pipelines.push_back(SimPipeline{ns.path, repo.path, pipeline.file, ref,
                                          Timeline(std::move(timing), start_ms, id_base)});
        }
      }
      model.SetPipelineFiles(ns.path, repo.path, std::move(files));
    }
    for (const std::string& org : ns.orgs) model.AddEnterpriseOrg(ns.path, org);
  }
}

// Returns at once before next_refresh; past it, renders just the pipelines whose own valid_until
// has come. With pipelines valid until 5000 and 15000, a call at 4999 does nothing and one at 5000
// renders only the first.
void GiteeSim::Impl::RefreshLocked(std::int64_t now_ms) {
  if (now_ms < next_refresh) return;
  next_refresh = std::numeric_limits<std::int64_t>::max();
  for (SimPipeline& p : pipelines) {
    if (now_ms >= p.valid_until) {
      p.timeline.AdvanceTo(now_ms);
      std::vector<testing::FakeBuild> history;
      for (const SimBuild& build : p.timeline.builds()) {
        history.push_back(p.timeline.Render(build, now_ms));
        model.SetBuildStatus(p.owner, p.repo, build.id, history.back().ToStatusJson());
      }
      if (history.empty()) {
        model.SetLastBuildRaw(p.owner, p.repo, p.file, p.ref, "null");
      } else {
        model.SetLastBuild(p.owner, p.repo, p.file, p.ref, history.back());
      }
      // Moved last, because the latest build above is read from history.
      model.SetBuildHistory(p.owner, p.repo, p.file, p.ref, std::move(history));
      p.valid_until = p.timeline.NextChange(now_ms);
    }
    next_refresh = std::min(next_refresh, p.valid_until);
  }
}

void GiteeSim::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string& target = req.target.empty() ? req.path : req.target;
  const std::string path = target.substr(0, target.find('?'));
  // Decided before mu is taken: HandleControl locks it itself, and the mutex is not recursive.
  if (path.rfind("/_sim/", 0) == 0) {
    HandleControl(req, res);
    return;
  }
  std::unique_lock<std::mutex> lock(mu);
  ++counts.requests;
  // Waiting gives up mu, so control requests and Release get through meanwhile; stopping ends the
  // wait too, or Stop would never join.
  cv.wait(lock, [this] { return !held || stopping; });
  // Drawn after the hold, so a rate set meanwhile already applies to the held requests.
  const std::optional<Fault> fault = faults.Next();
  auto delay = options.latency;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kServerError:
        ++counts.server_errors;
        break;
      case FaultKind::kReset:
        ++counts.resets;
        break;
      case FaultKind::kSlow:
        ++counts.slow;
        delay += faults.options().slow;
        break;
      case FaultKind::kRateLimit:
        ++counts.rate_limited;
        break;
    }
  }
  // A wait instead of a sleep: other requests run during the delay, and Stop cuts it short.
  if (delay.count() > 0) cv.wait_for(lock, delay, [this] { return stopping; });
  if (fault && fault->kind == FaultKind::kReset) {
    lock.unlock();
    testing::DropConnection(req.local_port, req.remote_port);
    res.status = 500;  // never arrives
    return;
  }
  ModelAnswer answer;
  if (fault && fault->kind == FaultKind::kServerError) {
    answer = testing::ErrorAnswer(fault->status);
  } else if (fault && fault->kind == FaultKind::kRateLimit) {
    // The quota is used up for a second: the V5 interface answers 429 without a body, the
    // pipeline gateway with its "insufficient_quota" body; both say when to come back.
    const std::int64_t reset = clock() / 1000 + 1;
    answer = path.rfind("/api/v5/", 0) == 0
                 ? testing::ModelAnswer{429, "", "application/json",
                                        testing::RateLimitHeaders(1, kRateLimit, reset)}
                 : testing::GatewayQuotaAnswer(1, kRateLimit, reset);
  } else {
    // The clock is read after hold and delay, so a slow answer shows the builds as they are when
    // it leaves.
    RefreshLocked(clock());
    answer = model.Answer(
        testing::ModelRequest{path, req.get_header_value("Authorization"), req.params});
  }
  lock.unlock();
  Send(res, answer);
}

void GiteeSim::Impl::HandleControl(const httplib::Request& req, httplib::Response& res) {
  const auto reply = [&res](int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  };
  std::lock_guard<std::mutex> lock(mu);
  if (req.path == "/_sim/stats" && req.method == "GET") {
    reply(200, {{"requests", counts.requests},
                {"faults",
                 {{"5xx", counts.server_errors},
                  {"reset", counts.resets},
                  {"slow", counts.slow},
                  {"429", counts.rate_limited}}}});
    return;
  }
  if (req.path == "/_sim/builds" && req.method == "POST") {
    const PipelineKey key{req.get_param_value("owner"), req.get_param_value("repo"),
                          req.get_param_value("file"), req.get_param_value("ref")};
    const auto it = by_key.find(key);
    if (it == by_key.end()) {
      reply(404, {{"message", "no such pipeline: " + std::get<0>(key) + "/" + std::get<1>(key) +
                                  " " + std::get<2>(key) + "@" + std::get<3>(key)}});
      return;
    }
    std::string outcome = req.has_param("outcome") ? req.get_param_value("outcome") : "SUCCESS";
    static const std::set<std::string> kEndings = {"SUCCESS", "FAILED", "CANCELLED", "TIMEOUT"};
    // Checked before StartNow, so a bad outcome starts no build; a parameter given without a value
    // is refused too, while one left out means SUCCESS.
    if (kEndings.count(outcome) == 0) {
      reply(400, {{"message", "outcome must be SUCCESS, FAILED, CANCELLED or TIMEOUT"}});
      return;
    }
    const std::string trigger =
        req.has_param("trigger") ? req.get_param_value("trigger") : std::string("demo");
    SimPipeline& pipeline = pipelines[it->second];
    // One reading serves the start, the refresh and the reply, so the three agree on the build's
    // phase.
    const std::int64_t now = clock();
    const SimBuild build = pipeline.timeline.StartNow(now, std::move(outcome), trigger);
    // Both marks are needed: next_refresh lets RefreshLocked past its early return, valid_until
    // makes it render this pipeline.
    pipeline.valid_until = kNever;
    next_refresh = kNever;
    RefreshLocked(now);
    reply(200, {{"id", build.id},
                {"buildNumber", build.number},
                {"status", pipeline.timeline.PhaseAt(build, now).status}});
    return;
  }
  if (req.path == "/_sim/faults" && req.method == "POST") {
    char* end = nullptr;
    const std::string text = req.get_param_value("rate");
    const double rate = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so 0.5x leaves end on the x; empty text
    // leaves end on the terminator and needs its own test. The negated range also refuses NaN,
    // which fails both comparisons.
    if (text.empty() || *end != '\0' || !(rate >= 0 && rate <= 1)) {
      reply(400, {{"message", "rate must be a number from 0 to 1"}});
      return;
    }
    faults.SetRate(rate);
    reply(200, {{"rate", rate}});
    return;
  }
  reply(404, {{"message", "404 Not Found"}});
}

void GiteeSim::Impl::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu);
    // Set under mu, so a worker cannot miss the notify between testing its condition and going to
    // sleep.
    stopping = true;
  }
  cv.notify_all();
  // stop() only ends a loop that has started.
  while (!server.is_running() && !listen_ended) std::this_thread::yield();
  server.stop();
  // The thread runs on a raw pointer to this Impl, so it must end before the Impl goes.
  if (thread.joinable()) thread.join();
}

GiteeSim::GiteeSim(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GiteeSim::~GiteeSim() { impl_->Stop(); }

Result<std::unique_ptr<GiteeSim>> GiteeSim::Start(const Scenario& scenario, SimOptions options,
                                                  Clock clock) {
  auto impl = std::make_unique<Impl>(std::move(options), std::move(clock));
  // Reads the clock through impl, since the parameter has just been moved from.
  impl->Load(scenario, impl->clock());
  // Stays valid in the handlers and the thread: moving the unique_ptr leaves the Impl where it is.
  Impl* raw = impl.get();
  // Slow answers wait on their worker: enough workers that a few of them do not stall the rest.
  raw->server.new_task_queue = [] { return new httplib::ThreadPool(32); };  // owned by server
  raw->server.set_keep_alive_max_count(1000000);
  raw->server.set_keep_alive_timeout(5);
  raw->server.set_tcp_nodelay(true);
  const auto handler = [raw](const httplib::Request& req, httplib::Response& res) {
    raw->Handle(req, res);
  };
  raw->server.Get(".*", handler);
  raw->server.Post(".*", handler);
  const std::string& host = raw->options.host;
  if (raw->options.port == 0) {
    raw->port = raw->server.bind_to_any_port(host);
  } else {
    raw->port = raw->server.bind_to_port(host, raw->options.port) ? raw->options.port : -1;
  }
  if (raw->port <= 0) {
    return Error("cannot listen on " + host + ":" + std::to_string(raw->options.port));
  }
  raw->thread = std::thread([raw] {
    raw->server.listen_after_bind();
    raw->listen_ended = true;
  });
  return std::unique_ptr<GiteeSim>(new GiteeSim(std::move(impl)));
}

int GiteeSim::port() const { return impl_->port; }

std::string GiteeSim::url() const {
  return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}

SimCounts GiteeSim::counts() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->counts;
}

void GiteeSim::Hold() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->held = true;
}

void GiteeSim::Release() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->held = false;
  }
  // Delayed requests wake here too, but their condition is still false and they wait out the rest.
  impl_->cv.notify_all();
}

}  // namespace vantrel::sim
