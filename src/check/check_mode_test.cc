/*
 * Calls RunCheck within the test process against a fake Gitee and compares the report, the exit
 * status and the requests the fake received. A test fills the fake and cfg_ first, then calls Run,
 * which makes a new store and leaves the report in out_ and the reasons in err_. Comparing full
 * texts pins the order of the lines as well as their wording, and the request counts show what was
 * never asked for. The last test uses the simulator in place of the fake, with its namespaces
 * described by a scenario.
 */
#include "check/check_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/seal.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "scenario.h"
#include "sim_server.h"

namespace vantrel {
namespace {

using config::Repo;
using testing::FakeBuild;
using testing::FakeGitee;
using testing::Namespace;
using testing::ScopedEnv;
using testing::TempDir;

// The same token is registered with the fake and put into the environment, so a test starts signed
// in unless it overrides GITEE_TOKEN.
constexpr char kToken[] = "tok-alice";

// The files of a folder with their contents.
std::map<std::string, std::string> FolderContents(const std::string& dir) {
  // Keyed by name, so two snapshots compare equal whatever order the folder is walked in. The walk
  // does not go into subfolders.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = testing::ReadText(entry.path().string());
  }
  return files;
}

// Starts each test with a valid token, an account and a configuration that holds only the fake's
// addresses; repositories and patterns are added by the tests.
class CheckModeTest : public ::testing::Test {
 protected:
  CheckModeTest()
      : data_home_("XDG_DATA_HOME", data_ / "share"), token_env_("GITEE_TOKEN", kToken) {
    gitee_.AddAccount(kToken, "alice", "爱丽丝");
    cfg_.go_api_host = gitee_.go_api_host();
    cfg_.v5_base = gitee_.v5_base();
  }

  config::Store MakeStore() const {
    // The key file is the sealer's only source and lies below data_, so no key of the user is
    // involved and a token sealed under another source cannot be opened.
    auto sealer = std::make_shared<const config::TokenSealer>(
        std::vector<std::shared_ptr<const config::SealKeySource>>{
            std::make_shared<const config::KeyFileSource>(
                config::KeyFileOptions{data_ / "seal.key", data_ / "machine-id"})});
    return config::Store(dir_.path(), sealer);
  }

  // Runs the check and returns its exit status; the report lands in out_, the rest in err_.
  int Run(const CheckOptions& options = {}) {
    // Emptied first because a test may run the check several times, once per table row, and
    // compares each report by itself.
    out_.str("");
    err_.str("");
    return RunCheck(MakeStore(), cfg_, out_, err_, options);
  }

  // The folders have to be declared before the ScopedEnv members: members are initialized in
  // declaration order, and data_home_ takes its path from data_.
  TempDir dir_;
  TempDir data_;
  ScopedEnv data_home_;
  ScopedEnv token_env_;
  FakeGitee gitee_;
  config::Config cfg_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CheckModeTest, NoUsableTokenEndsWithStatus2) {
  // The report shows this same line for each row; whether a token is absent or merely unreadable
  // can be told only from the error stream.
  const std::string no_token =
      "✗ 未配置 token（先启动应用在设置中登录，或设置 GITEE_TOKEN 环境变量）\n";
  // A sealed token naming the Secret Service as its key source, which this store does not have.
  const std::string keyring_sealed =
      "VlRTMQIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> credentials;  // credentials.yml, when written
    // An expectation that ends in a newline is the complete text, while one without it is only the
    // prefix.
    std::string err;                         // why a token that exists cannot be read
  } cases[] = {
      {"nothing at all", std::nullopt, std::nullopt, ""},
      {"blank environment", "  \t", std::nullopt, ""},
      {"empty token file", std::nullopt, "token: \"\"\n", ""},
      {"unparsable token file", std::nullopt, "token: [unclosed\n",
       "读取 token 失败: 解析 credentials.yml: "},
      {"key not to be had", std::nullopt, "token: " + keyring_sealed + "\n",
       "读取 token 失败: 解密 credentials.yml: 不认识的密钥来源（标记 2）\n"},
  };
  for (const Case& c : cases) {
    // Replaces the fixture's valid token for this row; nullopt leaves the variable unset.
    ScopedEnv env("GITEE_TOKEN", c.env);
    // Clears what the previous row wrote; removing a file that is not there is no error.
    std::filesystem::remove(dir_ / "credentials.yml");
    if (c.credentials) testing::WriteText(dir_ / "credentials.yml", *c.credentials);
    // With a repository configured, a pass that wrongly went on would have something to request,
    // which gives the request count at the end its meaning.
    cfg_.repos = {{"acme", "shop", ""}};
    EXPECT_EQ(Run(), kCheckNoToken) << c.name;
    EXPECT_EQ(out_.str(), no_token) << c.name;
    // The reason is on the error stream, in one line (the parser's own words follow its prefix).
    const std::string err = err_.str();
    // The test for empty comes first because back() must not be called on an empty string.
    if (c.err.empty() || c.err.back() == '\n') {
      EXPECT_EQ(err, c.err) << c.name;
    } else {
      EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
    }
  }
  // Counted over all rows: without a usable token not even the account is queried.
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(CheckModeTest, RejectedTokenEndsWithStatus2) {
  // The blanks around the token are deliberate: the header checked below must carry it trimmed.
  ScopedEnv env("GITEE_TOKEN", "  not-a-token ");
  cfg_.repos = {{"acme", "shop", ""}};
  EXPECT_EQ(Run(), kCheckNoToken);
  EXPECT_EQ(out_.str(),
            "✗ token 校验失败: HTTP 401: 401 Unauthorized: Access token does not exist\n");
  const auto sent = gitee_.requests();
  // The account query is the only request, so the configured repository was not tried with a
  // rejected token.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/api/v5/user");
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer not-a-token");
}

TEST_F(CheckModeTest, NothingConfigured) {
  EXPECT_EQ(Run(), kCheckDone);
  EXPECT_EQ(out_.str(), "✓ token 有效，账号: alice\n! 尚未配置监控仓库（在应用设置中添加）\n");
  EXPECT_EQ(gitee_.request_count(), 1u);  // the account only
}

TEST_F(CheckModeTest, PatternsThatYieldNothingLeaveNothingToCheck) {
  gitee_.AddRepo(Namespace::kOrg, "acme", "docs");
  // The first pattern is valid but matches nothing, as acme has only docs, and leaves no line in
  // the report. The second does not compile; its error shows the expression wrapped in ^(?: and
  // )$, which makes a pattern match the whole name.
  cfg_.patterns = {{"acme", "api-.*", ""}, {"acme", "(", ""}};
  EXPECT_EQ(Run(), kCheckDone);
  EXPECT_EQ(out_.str(),
            "✓ token 有效，账号: alice\n"
            "✗ pattern acme/(: 无效的正则: missing ): ^(?:()$\n"
            "! 尚未配置监控仓库（在应用设置中添加）\n");
}

TEST_F(CheckModeTest, RealisticMixOfRepositoriesAndPatterns) {
  // Explicit repositories.
  gitee_.SetPipelineFiles("acme", "shop",
                          {{"ci.yml", {"master", "dev"}}, {"deploy.yml", {"master"}}});
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(7).Number(101).Status("FAILED"));
  // This build exists so that it would appear in the report if the second pipeline file were
  // queried by mistake.
  gitee_.SetLastBuild("acme", "shop", "deploy.yml", "master", FakeBuild(8).Number(3));
  gitee_.SetPipelineFiles("acme", "empty", {});
  // The first file has no branch and the second has one: the check must stop at the first and not
  // move on to other.yml.
  gitee_.SetPipelineFiles("acme", "nobranch", {{"ci.yml", {}}, {"other.yml", {"main"}}});
  gitee_.SetPipelineFiles("acme", "envfail", {{"ci.yml", {"main"}}});
  // The error sits inside a response whose HTTP status is 200, and the report still has to show
  // the query as failed.
  gitee_.SetEnvelopeError(
      FakeGitee::GatewayPath("acme", "envfail", "/rest/v5/pipelines/builds/last"), 500,
      "流水线不存在");
  gitee_.SetPipelineFiles("acme", "rel", {{"ci.yml", {"release-1", "release-2"}}});
  // The build is stored under the expression itself, so it is found only if the configured ref is
  // sent unchanged and not resolved to release-1 or release-2.
  gitee_.SetLastBuild("acme", "rel", "ci.yml", "release-.*", FakeBuild(9).Number(12).Running());
  // acme/gone is unknown to the gateway: its listing answers 404.

  // Namespaces of the patterns.
  gitee_.AddRepo(Namespace::kOrg, "team", "api");
  gitee_.AddRepo(Namespace::kOrg, "team", "web-portal");
  gitee_.AddRepo(Namespace::kOrg, "team", "docs");
  gitee_.SetPipelineFiles("team", "api", {{"build.yml", {"main"}}});
  gitee_.SetNoBuild("team", "api", "build.yml", "main");
  gitee_.SetPipelineFiles("team", "web-portal", {{"build.yml", {"main", "dev"}}});
  gitee_.SetLastBuild("team", "web-portal", "build.yml", "dev", FakeBuild(20).Number(4));
  gitee_.AddRepo(Namespace::kUser, "bob", "toolbox");
  gitee_.SetPipelineFiles("bob", "toolbox", {{".gitee-ci.yml", {"trunk"}}});
  gitee_.SetLastBuild("bob", "toolbox", ".gitee-ci.yml", "trunk",
                      FakeBuild(30).Number(1).Status("CANCELLED"));
  gitee_.AddNamespace(Namespace::kOrg, "locked");
  // One failure is queued for the namespace, while three patterns ask for it below. They share a
  // single listing, so the report joins them into one line that names the first and the count of
  // 3.
  gitee_.FailNext(FakeGitee::V5Path("/orgs/locked/repos"), {401});

  // team/api is listed here with main and also matches a pattern with dev. The explicit entry
  // wins: it is checked once, as build.yml@main, and gets no line as a match.
  cfg_.repos = {{"acme", "shop", ""},        {"acme", "empty", ""},
                {"acme", "nobranch", ""},    {"acme", "gone", "main"},
                {"acme", "envfail", "main"}, {"acme", "rel", "release-.*"},
                {"team", "api", "main"}};
  cfg_.patterns = {{"team", "api|web-.*", "dev"}, {"team", "(", ""},     {"ghost", ".*", ""},
                   {"locked", "a.*", ""},         {"locked", "b.*", ""}, {"locked", "c.*", ""},
                   {"bob", "tool.*", ""}};

  // Gives the folder a file to compare; the check itself works from cfg_ and does not take its
  // repositories from here.
  testing::WriteText(dir_ / "config.yml", "repos: []\n");
  const auto before = FolderContents(dir_.path());

  EXPECT_EQ(Run(), kCheckDone);
  // bob/toolbox precedes team/web-portal although the patterns name team first, so the matches do
  // not follow the order of the patterns.
  EXPECT_EQ(out_.str(),
            "✓ token 有效，账号: alice\n"
            "✗ pattern team/(: 无效的正则: missing ): ^(?:()$\n"
            "✗ pattern ghost/.*: HTTP 404: 空间 ghost 不存在或 token 无权访问其仓库\n"
            "✗ pattern locked/a.* 等 3 个模式: HTTP 401: 401 Unauthorized: Access token does "
            "not exist\n"
            "✓ pattern 命中 bob/toolbox\n"
            "✓ pattern 命中 team/web-portal\n"
            "✓ acme/shop: 2 个流水线文件\n"
            "  ✓ ci.yml@master #101 FAILED\n"
            "✓ acme/empty: 0 个流水线文件\n"
            "✓ acme/nobranch: 2 个流水线文件\n"
            "✗ acme/gone: HTTP 404: Not Found Project\n"
            "✓ acme/envfail: 1 个流水线文件\n"
            "  ✗ ci.yml@main 最近构建查询失败: HTTP 200: 流水线不存在\n"
            "✓ acme/rel: 1 个流水线文件\n"
            "  ✓ ci.yml@release-.* #12 RUNNING\n"
            "✓ team/api: 1 个流水线文件\n"
            "  ✓ build.yml@main 暂无构建\n"
            "✓ bob/toolbox: 1 个流水线文件\n"
            "  ✓ .gitee-ci.yml@trunk #1 CANCELLED\n"
            "✓ team/web-portal: 1 个流水线文件\n"
            "  ✓ build.yml@dev #4 SUCCESS\n");

  // One listing per namespace, and only the first pipeline file queried.
  EXPECT_EQ(gitee_.requests(FakeGitee::V5Path("/orgs/team/repos")).size(), 1u);
  EXPECT_EQ(gitee_.requests(FakeGitee::V5Path("/orgs/locked/repos")).size(), 1u);
  const auto shop_builds =
      gitee_.requests(FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last"));
  ASSERT_EQ(shop_builds.size(), 1u);
  EXPECT_EQ(shop_builds[0].Param("fileName"), "ci.yml");
  // Without a branch there is no ref to ask for, so the build query is left out altogether.
  EXPECT_TRUE(
      gitee_.requests(FakeGitee::GatewayPath("acme", "nobranch", "/rest/v5/pipelines/builds/last"))
          .empty());

  // A running tray instance is left alone: nothing in the folder changed, no cache appeared.
  EXPECT_EQ(FolderContents(dir_.path()), before);
  // The store's folder is where the cache of matched repositories would appear.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "matched_repos.yml"));
}

// The pass ends while the pattern listing waits for its answer: that request fails, and every
// later one fails at once without being sent, the exit status staying 0.
TEST_F(CheckModeTest, PassEndedMidwayReportsTheRemainingRequestsAsFailures) {
  gitee_.AddRepo(Namespace::kOrg, "slow", "app");
  gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  const std::string listing = FakeGitee::V5Path("/orgs/slow/repos");
  gitee_.Hold(listing);  // answered only when the fake stops
  cfg_.repos = {{"acme", "shop", ""}};
  cfg_.patterns = {{"slow", ".*", ""}};

  auto [parent, end_pass] = Context::WithCancel(Context::Background());
  CheckOptions options;
  // The context of the pass is derived from this parent, so cancelling the parent ends the pass
  // long before its default timeout of 60 seconds.
  options.parent = parent;
  // Run blocks on the held listing, so it needs a thread of its own while this one cancels the
  // pass.
  std::future<int> status = std::async(std::launch::async, [&] { return Run(options); });
  // Cancelling must wait until the listing has arrived. Any sooner, the account query could be the
  // one that fails, which would end the check with status 2.
  ASSERT_TRUE(gitee_.WaitForRequests(2, std::chrono::seconds(20)));  // the account, the listing
  ASSERT_EQ(gitee_.requests(listing).size(), 1u);
  end_pass();

  // get() also waits for the other thread to finish with out_, so the report may be read only
  // after it.
  EXPECT_EQ(status.get(), kCheckDone);
  // The error of the listing names its request because it was under way when the pass ended; that
  // of acme/shop is the bare reason, as nothing was sent.
  EXPECT_EQ(out_.str(),
            "✓ token 有效，账号: alice\n"
            "✗ pattern slow/.*: GET \"" +
                gitee_.v5_base() +
                "/orgs/slow/repos?page=1&per_page=100\": context canceled\n"
                "✗ acme/shop: context canceled\n");
  EXPECT_EQ(gitee_.request_count(), 2u);
}

// The deadline covers the account check too: once it has passed, nothing is sent.
TEST_F(CheckModeTest, DeadlineThatHasPassedEndsThePassBeforeAnyRequest) {
  cfg_.repos = {{"acme", "shop", ""}};
  CheckOptions options;
  // A timeout of zero puts the deadline in the past before the first request. The account query
  // then fails like one with a bad token, which is why the status is kCheckNoToken.
  options.timeout = Clock::duration::zero();
  EXPECT_EQ(Run(options), kCheckNoToken);
  EXPECT_EQ(out_.str(), "✗ token 校验失败: context deadline exceeded\n");
  EXPECT_EQ(gitee_.request_count(), 0u);
}

// The simulator lists namespaces as the service does: the signed-in account's own namespace with
// its private repositories, another user's own repositories only (not those of a namespace the
// user is a member of), an enterprise's repositories with its organisations'. The report names
// every repository under the namespace it lives in.
TEST_F(CheckModeTest, AgainstTheSimulatorEveryNamespaceIsListedAsTheServiceDoes) {
  // The scenario sets up one case per rule: lab is private but belongs to the account that signs
  // in, bob is a member of acme/shop without owning it, and bigco reaches acme/shop through its
  // organisation. No pattern names acme, so shop can be matched only by way of bigco.
  constexpr char kScenario[] = R"(
accounts:
  - {token: tok-alice, login: alice}
schedule: {every: 10m, offset: 5m, queued: 1s, stage: 1s, stages: [构建], history: 1}
namespaces:
  - kind: user
    path: alice
    repos:
      - path: blog
      - path: lab
        private: true
        pipelines: [{file: ci.yml, refs: [main], outcomes: [TIMEOUT]}]
  - kind: user
    path: bob
    repos:
      - path: box
  - kind: org
    path: acme
    repos:
      - path: shop
        members: [bob]
        pipelines: [{file: ci.yml, refs: [master]}]
  - kind: enterprise
    path: bigco
    orgs: [acme]
    repos:
      - path: handbook
)";
  auto scenario = sim::ParseScenario(kScenario);
  ASSERT_TRUE(scenario.ok()) << scenario.error().message();
  auto started = sim::GiteeSim::Start(*scenario, {});
  ASSERT_TRUE(started.ok()) << started.error().message();
  // Takes over the simulator, which has to stay alive until Run has returned.
  const std::unique_ptr<sim::GiteeSim> sim = std::move(*started);
  // Both addresses now lead to the simulator, so the fixture's fake receives no request; the token
  // in the environment is the one the scenario defines.
  cfg_.go_api_host = sim->url();
  cfg_.v5_base = sim->url() + "/api/v5";
  cfg_.patterns = {{"alice", ".*", ""}, {"bob", ".*", ""}, {"bigco", ".*", ""}};

  EXPECT_EQ(Run(), kCheckDone);
  const std::string report = out_.str();
  // The trailing colon in the search text skips the match line of acme/shop and cuts at its own
  // block, which is checked separately below. The matches appear by repository name across the
  // namespaces: blog, box, handbook, lab, shop.
  EXPECT_EQ(report.substr(0, report.find("✓ acme/shop: ")),
            "✓ token 有效，账号: alice\n"
            "✓ pattern 命中 alice/blog\n"
            "✓ pattern 命中 bob/box\n"
            "✓ pattern 命中 bigco/handbook\n"
            "✓ pattern 命中 alice/lab\n"
            "✓ pattern 命中 acme/shop\n"
            "✓ alice/blog: 0 个流水线文件\n"
            "✓ bob/box: 0 个流水线文件\n"
            "✓ bigco/handbook: 0 个流水线文件\n"
            "✓ alice/lab: 1 个流水线文件\n"
            "  ✓ ci.yml@main #1 TIMEOUT\n");
  // The scenario gives shop no outcomes, unlike lab with its TIMEOUT, and its build is reported as
  // SUCCESS.
  EXPECT_NE(report.find("✓ acme/shop: 1 个流水线文件\n  ✓ ci.yml@master #1 SUCCESS\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace vantrel
