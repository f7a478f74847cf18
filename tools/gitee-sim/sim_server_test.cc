/*
 * Runs the simulator in the test process and asks it over real HTTP, mostly with the program's own
 * client and with a bare httplib client where status, headers or control requests matter. Time is
 * injected: tests set now_ or a fixed clock instead of waiting, so builds move through their
 * stages by plain arithmetic. The fixture's Start must come before its other helpers, which read
 * the port of sim_. The last two tests start simulators of their own from other scenarios.
 */
#include "sim_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "giteego/client.h"
#include "giteego/testing/client_peer.h"

namespace vantrel::sim {
namespace {

constexpr std::int64_t kStart = 1700000000000;

// A build takes 25 s, 5 queued and two stages of 10, and so ends well inside its period of a
// minute. No history means that build 1 begins with the scenario, and release.yml with a period of
// 0 gets builds only on request.
constexpr char kScenario[] = R"(
accounts:
  - {token: tok, login: demo, name: 演示用户}
schedule: {every: 1m, queued: 5s, stage: 10s, stages: [构建, 测试], history: 0}
namespaces:
  - kind: org
    path: acme
    repos:
      - path: shop
        tags: [v1.0.0]
        pipelines:
          - file: ci.yml
            refs: [master]
            outcomes: [SUCCESS, FAILED, SUCCESS]
          - file: release.yml
            refs: [v1.0.0]
            every: 0
      - path: docs
    generate: {prefix: svc, count: 230}
)";

class SimServerTest : public ::testing::Test {
 protected:
  void Start(SimOptions options = {}) {
    auto scenario = ParseScenario(kScenario);
    ASSERT_TRUE(scenario.ok()) << scenario.error().message();
    // The server's workers call this clock while a test moves it, so now_ is atomic.
    auto sim = GiteeSim::Start(*scenario, std::move(options), [this] { return now_.load(); });
    ASSERT_TRUE(sim.ok()) << sim.error().message();
    sim_ = std::move(*sim);
  }
  giteego::Client ClientWith(const std::string& token) const {
    return giteego::NewClient(token, sim_->url(), sim_->url() + "/api/v5");
  }
  // Gives nullopt for a failed request as well as for no build; the failure is told apart by the
  // EXPECT, which fails the test.
  std::optional<giteego::PipelineBuildVO> Last(const std::string& file, const std::string& ref) {
    auto last = ClientWith("tok").GetLastBuild(ctx_, "acme", "shop", file, ref);
    EXPECT_TRUE(last.ok()) << last.error().message();
    return last.ok() ? *last : std::nullopt;
  }
  httplib::Result Control(const std::string& query) {
    httplib::Client raw("127.0.0.1", sim_->port());
    return raw.Post(("/_sim/builds?" + query).c_str());
  }

  std::atomic<std::int64_t> now_{kStart};
  const Context ctx_ = Context::Background();
  // Declared after now_ and so destroyed before it: the clock reads now_ until the simulator has
  // stopped.
  std::unique_ptr<GiteeSim> sim_;
};

TEST_F(SimServerTest, ABuildRunsThroughItsStagesAndEndsOnScheduleByTheClock) {
  Start();
  struct Step {
    std::int64_t at;
    std::int64_t number;
    std::string status;
    std::vector<std::string> stages;
  };
  // Builds start at 0, 60000 and 120000 with the outcomes SUCCESS, FAILED, SUCCESS. Build 1 leaves
  // the queue at 5000, changes stage at 15000 and ends at 25000; build 2 ends at 60000 + 25000 =
  // 85000 and build 3 at 120000 + 25000 = 145000. The failed build fails in its last stage. Each
  // step sits on the very millisecond of a change, so it also checks that a phase begins at its
  // boundary.
  const std::vector<Step> steps = {
      {0, 1, "WAITTING", {"WAITTING", "WAITTING"}},
      {5000, 1, "RUNNING", {"RUNNING", "WAITTING"}},
      {15000, 1, "RUNNING", {"SUCCESS", "RUNNING"}},
      {25000, 1, "SUCCESS", {"SUCCESS", "SUCCESS"}},
      {60000, 2, "WAITTING", {"WAITTING", "WAITTING"}},
      {85000, 2, "FAILED", {"SUCCESS", "FAILED"}},     // red
      {145000, 3, "SUCCESS", {"SUCCESS", "SUCCESS"}},  // and recovered
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now_ = kStart + step.at;
    const auto last = Last("ci.yml", "master");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->build_number, step.number);
    EXPECT_EQ(last->status, step.status);
    std::vector<std::string> stages;
    for (const auto& stage : last->stages) stages.push_back(stage.status);
    EXPECT_EQ(stages, step.stages);

    // The simulator stores the status record under the build's id, apart from the latest build, so
    // agreement has to be checked.
    auto status = ClientWith("tok").GetBuildStatus(ctx_, "acme", "shop", last->id);
    ASSERT_TRUE(status.ok() && status->has_value());
    EXPECT_EQ((*status)->status, step.status);
  }
  auto history =
      ClientWith("tok").ListBuildHistory(ctx_, "acme", "shop", "ci.yml", "master", 1, 10);
  ASSERT_TRUE(history.ok()) << history.error().message();
  // By 145000 three builds have begun. The newest comes first, so index 1 is build 2, the red one.
  ASSERT_EQ(history->data.size(), 3u);
  EXPECT_EQ(history->data[0].build_number, 3);
  EXPECT_EQ(history->data[1].status, "FAILED");
}

TEST_F(SimServerTest, ListsNamespacesByPagesAndKnowsReposWithoutPipelinesAndMissingOnes) {
  Start();
  const giteego::Client client = ClientWith("tok");
  auto repos = client.V5ListRepos(ctx_, "acme");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  ASSERT_EQ(repos->size(), 232u);  // shop, docs and svc-001 … svc-230 over three pages
  EXPECT_EQ((*repos)[231].path, "svc-230");
  auto third = giteego::ClientPeer::ListReposPage(client, ctx_, "/orgs/acme/repos", 3);
  ASSERT_TRUE(third.ok());
  // Pages hold 100 repositories: 232 - 2 * 100 leaves 32.
  EXPECT_EQ(third->size(), 32u);

  auto files = client.ListPipelineFileBranches(ctx_, "acme", "docs");
  ASSERT_TRUE(files.ok()) << files.error().message();
  // docs exists without pipelines, so the answer is an empty list; the unknown ghost below is an
  // error instead.
  EXPECT_TRUE(files->empty());
  auto tag = client.IsTagRef(ctx_, "acme", "shop", "v1.0.0");
  ASSERT_TRUE(tag.ok());
  EXPECT_TRUE(*tag);
  EXPECT_FALSE(Last("release.yml", "v1.0.0").has_value());  // no build yet

  auto ghost = client.ListPipelineFileBranches(ctx_, "acme", "ghost");
  ASSERT_FALSE(ghost.ok());
  const auto* api = ghost.error().As<giteego::APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->status_code, 404);
  EXPECT_EQ(api->msg, "Not Found Project");

  auto stranger = ClientWith("wrong").V5User(ctx_);
  ASSERT_FALSE(stranger.ok());
  ASSERT_NE(stranger.error().As<giteego::APIError>(), nullptr);
  EXPECT_EQ(stranger.error().As<giteego::APIError>()->status_code, 401);
  auto user = client.V5User(ctx_);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->login, "demo");
}

TEST_F(SimServerTest, TheControlEndpointStartsABuildNow) {
  Start();
  now_ = kStart + 1000;
  // release.yml has no schedule, so build number 1 can only be the one asked for here.
  auto started = Control("owner=acme&repo=shop&file=release.yml&ref=v1.0.0&outcome=FAILED");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const auto body = nlohmann::json::parse(started->body);
  EXPECT_EQ(body["buildNumber"], 1);
  EXPECT_EQ(body["status"], "WAITTING");

  auto last = Last("release.yml", "v1.0.0");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->id, body["id"].get<std::int64_t>());
  EXPECT_EQ(last->status, "WAITTING");
  // The build began at 1000 and takes 25000 ms, so this is the first moment at which its outcome
  // shows.
  now_ = kStart + 1000 + 25000;
  last = Last("release.yml", "v1.0.0");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->status, "FAILED");

  // The file is known but not on this ref; the ref is part of the key, so the answer is 404.
  auto unknown = Control("owner=acme&repo=shop&file=ci.yml&ref=dev");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  // The pipeline exists here, so the lookup succeeds and the outcome is what gets refused, with
  // 400.
  auto bad = Control("owner=acme&repo=shop&file=ci.yml&ref=master&outcome=GREEN");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(SimServerTest, HeldRequestsAreCountedAndWaitForTheReleaseButControlOnesDoNot) {
  Start();
  sim_->Hold();
  // Runs on its own thread because the request blocks until the release.
  std::future<int> user = std::async(std::launch::async, [this] {
    httplib::Client raw("127.0.0.1", sim_->port());
    auto res = raw.Get("/api/v5/user", {{"Authorization", "Bearer tok"}});
    return res ? res->status : -1;
  });
  // Counted as it arrives, then left waiting.
  while (sim_->counts().requests < 1) std::this_thread::yield();
  httplib::Client raw("127.0.0.1", sim_->port());
  auto stats = raw.Get("/_sim/stats");
  ASSERT_TRUE(stats);
  // The held request is the one counted; the stats request itself is not.
  EXPECT_EQ(nlohmann::json::parse(stats->body)["requests"], 1);
  EXPECT_EQ(user.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  sim_->Release();
  EXPECT_EQ(user.get(), 200);
}

TEST_F(SimServerTest, FaultsHitTheirShareOfRequestsAndAreCounted) {
  SimOptions options;
  options.faults.rate = 0.3;
  // With a single kind each fault shows as a status of 500 or more, so the client's tally can be
  // compared with the counter.
  options.faults.kinds = {FaultKind::kServerError};
  Start(options);
  httplib::Client raw("127.0.0.1", sim_->port());
  const httplib::Headers auth = {{"Authorization", "Bearer tok"}};
  constexpr int kRequests = 400;
  int failed = 0;
  for (int i = 0; i < kRequests; ++i) {
    auto res = raw.Get("/api/v5/user", auth);
    ASSERT_TRUE(res);
    if (res->status >= 500) {
      ++failed;
    } else {
      EXPECT_EQ(res->status, 200);
    }
  }
  const SimCounts counts = sim_->counts();
  EXPECT_EQ(counts.requests, kRequests);
  EXPECT_EQ(counts.server_errors, failed);
  EXPECT_EQ(counts.resets + counts.slow, 0);
  // 30 % of 400: a standard deviation of ~9, the band is over four of them.
  EXPECT_GT(failed, 80);
  // The expected number is 400 * 0.3 = 120, so the band runs 40 to either side.
  EXPECT_LT(failed, 160);

  auto stats = raw.Get("/_sim/stats");
  ASSERT_TRUE(stats);
  EXPECT_EQ(nlohmann::json::parse(stats->body)["faults"]["5xx"], failed);

  // Faults end when the rate is set to 0.
  auto bad_rate = raw.Post("/_sim/faults?rate=2");
  ASSERT_TRUE(bad_rate);
  EXPECT_EQ(bad_rate->status, 400);
  auto off = raw.Post("/_sim/faults?rate=0");
  ASSERT_TRUE(off);
  ASSERT_EQ(off->status, 200);
  // Were the rate still 0.3 with independent draws, a hundred answers without a fault would have a
  // chance of 0.7^100, below 10^-15.
  for (int i = 0; i < 100; ++i) {
    auto res = raw.Get("/api/v5/user", auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // The counter keeps its old total; setting a rate resets nothing.
  EXPECT_EQ(sim_->counts().server_errors, failed);
}

TEST_F(SimServerTest, ResetsCloseTheConnectionAndSlowAnswersStillArrive) {
  struct Case {
    FaultKind kind;
    bool answered;
  };
  for (const Case& c : {Case{FaultKind::kReset, false}, Case{FaultKind::kSlow, true}}) {
    SCOPED_TRACE(std::string(FaultName(c.kind)));
    SimOptions options;
    options.faults.rate = 1;
    options.faults.kinds = {c.kind};
    options.faults.slow = std::chrono::milliseconds(20);
    Start(options);
    httplib::Client raw("127.0.0.1", sim_->port());
    auto res = raw.Get("/api/v5/user", {{"Authorization", "Bearer tok"}});
    // A cut connection leaves the result empty; a slow answer is an ordinary one 20 ms late.
    EXPECT_EQ(static_cast<bool>(res), c.answered);
    if (res) {
      EXPECT_EQ(res->status, 200);
    }
    const SimCounts counts = sim_->counts();
    EXPECT_EQ(c.kind == FaultKind::kReset ? counts.resets : counts.slow, 1);
    // Ends this case's simulator before the next Start replaces it, so the two never overlap.
    sim_.reset();
  }
}

TEST_F(SimServerTest, RateLimitedAnswersSayWhenToComeBack) {
  SimOptions options;
  options.faults.rate = 1;
  options.faults.kinds = {FaultKind::kRateLimit};
  Start(options);
  httplib::Client raw("127.0.0.1", sim_->port());
  const httplib::Headers auth = {{"Authorization", "Bearer tok"}};
  // 1700000001: the fixture's clock does not move here, so the header can be compared exactly.
  const std::string reset = std::to_string(kStart / 1000 + 1);

  auto v5 = raw.Get("/api/v5/user", auth);
  ASSERT_TRUE(v5);
  EXPECT_EQ(v5->status, 429);
  EXPECT_EQ(v5->body, "");
  EXPECT_EQ(v5->get_header_value("Retry-After"), "1");
  EXPECT_EQ(v5->get_header_value("X-RateLimit-Remaining"), "0");
  EXPECT_EQ(v5->get_header_value("X-RateLimit-Reset"), reset);
  EXPECT_FALSE(v5->get_header_value("X-RateLimit-Limit").empty());

  // This path has v5 in its middle, but only a leading /api/v5/ selects the bare answer, so the
  // gateway's JSON body comes back.
  auto gateway = raw.Get("/acme/shop/gitee-go/ipipe/rest/v5/pipelines/file-branches", auth);
  ASSERT_TRUE(gateway);
  EXPECT_EQ(gateway->status, 429);
  EXPECT_EQ(nlohmann::json::parse(gateway->body)["type"], "insufficient_quota");
  EXPECT_EQ(gateway->get_header_value("Retry-After"), "1");
  EXPECT_EQ(sim_->counts().rate_limited, 2);
}

TEST_F(SimServerTest, ListingsHoldWhatTheServiceListsAndTimeOutsEndBuilds) {
  // The clock stands at the scenario's start and the offset puts the next build 5 minutes later,
  // so the build read at the end is the one history supplies, already over after its 2 s.
  auto scenario = ParseScenario(R"(
accounts:
  - {token: tok, login: demo}
schedule:
  {every: 10m, offset: 5m, queued: 1s, stage: 1s, stages: [构建], history: 1, outcomes: [TIMEOUT]}
namespaces:
  - kind: user
    path: demo
    repos:
      - {path: open}
      - {path: lab, private: true, pipelines: [{file: ci.yml, refs: [main]}]}
  - kind: org
    path: acme
    repos:
      - {path: shop, members: [demo]}
  - kind: enterprise
    path: bigco
    orgs: [acme]
    repos:
      - {path: handbook}
)");
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  auto sim = GiteeSim::Start(*scenario, {}, [] { return kStart; });
  ASSERT_TRUE(sim.ok()) << sim.error().message();
  const giteego::Client client =
      giteego::NewClient("tok", (*sim)->url(), (*sim)->url() + "/api/v5");
  const auto names = [&](std::string_view owner, std::string_view account) {
    std::vector<std::string> out;
    auto repos = client.V5ListRepos(ctx_, owner, account);
    EXPECT_TRUE(repos.ok()) << repos.error().message();
    if (repos.ok()) {
      for (const giteego::V5Repo& repo : *repos) out.push_back(repo.full_name);
    }
    return out;
  };
  // The own namespace, private repositories included; the same user seen by someone else: only
  // the public ones; the enterprise: its own and its organisation's.
  EXPECT_EQ(names("demo", "demo"), (std::vector<std::string>{"demo/open", "demo/lab"}));
  EXPECT_EQ(names("demo", ""), (std::vector<std::string>{"demo/open"}));
  EXPECT_EQ(names("bigco", "demo"), (std::vector<std::string>{"bigco/handbook", "acme/shop"}));
  // Without type=personal a user's listing also holds the repositories the user is a member of.
  httplib::Client raw("127.0.0.1", (*sim)->port());
  auto all = raw.Get("/api/v5/users/demo/repos", {{"Authorization", "Bearer tok"}});
  ASSERT_TRUE(all);
  std::vector<std::string> listed;
  for (const auto& repo : nlohmann::json::parse(all->body)) listed.push_back(repo["full_name"]);
  // lab is private and missing although the token is its owner's; shop comes in through members.
  EXPECT_EQ(listed, (std::vector<std::string>{"demo/open", "acme/shop"}));

  auto last = client.GetLastBuild(ctx_, "demo", "lab", "ci.yml", "main");
  ASSERT_TRUE(last.ok()) << last.error().message();
  ASSERT_TRUE(last->has_value());
  EXPECT_EQ((*last)->status, "TIMEOUT");
}

// The demo's scenario (./dev demo) shows a build of a pull request and a build that failed in a
// job, as the program reads them: the pull request's event, number and title in the latest
// build's source, the failed job in the failed build's status record.
TEST(DemoScenarioTest, HasAPullRequestBuildAndAFailedJob) {
  auto scenario = LoadScenario(VANTREL_DEMO_SCENARIO);
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  // A fixed clock keeps the schedule at its first moment, so the builds found do not depend on the
  // day.
  auto sim = GiteeSim::Start(*scenario, SimOptions{}, [] { return kStart; });
  ASSERT_TRUE(sim.ok()) << sim.error().message();
  const giteego::Client client =
      giteego::NewClient("demo-token", (*sim)->url(), (*sim)->url() + "/api/v5");
  const Context ctx = Context::Background();

  auto review = client.GetLastBuild(ctx, "demo", "notes", "review.yml", "feature/scan-login");
  ASSERT_TRUE(review.ok()) << review.error().message();
  ASSERT_TRUE(review->has_value());
  // The assertions guard the dereferences that follow: an empty list or source would otherwise be
  // undefined behaviour.
  ASSERT_FALSE((*review)->sources.empty());
  ASSERT_TRUE((*review)->sources[0].source.has_value());
  const giteego::BuildSourceDetail& pr = *(*review)->sources[0].source;
  EXPECT_EQ(pr.event, "merge_request_hooks");
  EXPECT_EQ(pr.pr_iid.value, 12);
  EXPECT_EQ(pr.pr_title, "登录页支持扫码登录");
  ASSERT_TRUE((*review)->trigger.has_value());
  EXPECT_EQ((*review)->trigger->username, "han-meimei");

  auto worker = client.GetLastBuild(ctx, "platform", "svc-worker", "ci.yml", "main");
  ASSERT_TRUE(worker.ok()) << worker.error().message();
  ASSERT_TRUE(worker->has_value());
  EXPECT_EQ((*worker)->status, "FAILED");
  auto status = client.GetBuildStatus(ctx, "platform", "svc-worker", (*worker)->id);
  ASSERT_TRUE(status.ok()) << status.error().message();
  ASSERT_TRUE(status->has_value());
  std::vector<std::string> failed;
  for (const giteego::StageStatusVO& stage : (*status)->stages) {
    for (const auto& group : stage.jobs) {
      for (const giteego::JobStatusVO& job : group) {
        if (job.status == "FAILED") failed.push_back(stage.name + " › " + job.name);
      }
    }
  }
  // The loops gather failed jobs from every stage and group, so equality also proves that no
  // second job failed.
  EXPECT_EQ(failed, std::vector<std::string>{"测试 › 接口测试"});
}

}  // namespace
}  // namespace vantrel::sim
