/*
 * Calls the page methods by name through a fake shell, with a real service, store and monitor
 * behind them and a fake Gitee server answering the requests. This covers the whole way from JSON
 * arguments to JSON results, including what is refused before the service is reached. The
 * monitor's loop is never started here: a wake signal stays in place until a test takes it, and
 * polling happens only when a test asks for it. Where a test needs state inside the monitor, it
 * sets it through MonitorPeer while holding the monitor's lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/testing/monitor_peer.h"
#include "service/app_service.h"
#include "service/page_methods.h"
#include "shell/testing/fake_shell.h"

namespace vantrel {
namespace {

using nlohmann::json;
using vantrel::testing::FakeGitee;
using vantrel::testing::ScopedEnv;
using vantrel::testing::TempDir;

// Gives each test its own folder, server, monitor and service, so nothing saved in one test shows
// up in another.
class AppServiceBindTest : public ::testing::Test {
 protected:
  AppServiceBindTest() {
    // ResultsReachThePage validates this token and expects this account name. It is known to the
    // server only; the store starts without a token.
    gitee_.AddAccount("tok", "alice");
    store_ = std::make_shared<config::Store>(dir_.path(), config::DefaultTokenSealer());
    config::Config settings;
    // Both hosts point at the fake server, so the clients made from this configuration send their
    // requests there.
    settings.go_api_host = gitee_.go_api_host();
    settings.v5_base = gitee_.v5_base();
    cfg_ = std::make_shared<const config::Config>(settings);
    mon_ = std::make_shared<monitor::Monitor>(store_, cfg_, nullptr);
    AppServiceOptions options;
    // A fixed value keeps the GetVersion check independent of the version built into the program.
    options.version = "v9.8.7";
    service_ = std::make_shared<AppService>(store_, cfg_, mon_, options);
    service_->SetApplication(&app_);
    // Comes after SetApplication, in keeping with the rule that the shell is set before any page
    // can call.
    BindAppService(service_, app_);
  }

  // An unexpected success is turned into text with its result, so a failed comparison shows what
  // came back instead of reading an error that is not there.
  std::string CallError(const std::string& method, const json& args) {
    auto result = app_.Call(method, args);
    if (result.ok()) return "no error, result " + result->dump();
    return result.error().message();
  }

  // Declared first because the two variables below are initialized from its path, and members are
  // built in declaration order. All of them are in place before the constructor body makes the
  // store.
  TempDir dir_;
  ScopedEnv config_dir_{"VANTREL_CONFIG_DIR", dir_.path()};
  ScopedEnv data_home_{"XDG_DATA_HOME", dir_ / "data"};
  // No token may come in from the environment: ResultsReachThePage expects the signed-out error.
  ScopedEnv token_env_{"GITEE_TOKEN", std::nullopt};
  FakeGitee gitee_;
  std::shared_ptr<config::Store> store_;
  std::shared_ptr<const config::Config> cfg_;
  std::shared_ptr<monitor::Monitor> mon_;
  shell::FakeApplication app_;
  std::shared_ptr<AppService> service_;
};

TEST_F(AppServiceBindTest, EveryMethodIsBoundByItsName) {
  std::set<std::string> names;
  for (const auto& [name, method] : AppServicePageMethods(service_)) names.insert(name);
  const std::set<std::string> want = {
      "GetSnapshot", "GetVersion",    "OpenWebsite",  "Refresh",         "RefreshItem",
      "GetHistory",  "OpenBuildPage", "OpenSettings", "OpenPATPage",     "ValidateToken",
      "SaveToken",   "Logout",        "GetSettings",  "PreviewPatterns", "SaveSettings",
      "SetMute",     "GetMuted",      "TakeShownCard"};
  // Comparing whole sets catches a missing method as well as an added one that is not listed here.
  EXPECT_EQ(names, want);
  for (const std::string& name : want) {
    // No method takes three arguments, so a bound one stops at its count check without any effect.
    // The message compared here can then only mean that the name is not bound.
    EXPECT_NE(CallError(name, json::array({1, 2, 3})), "unknown method " + name) << name;
  }
}

TEST_F(AppServiceBindTest, ResultsReachThePage) {
  auto version = app_.Call("GetVersion", json::array());
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(*version, nlohmann::ordered_json("v9.8.7"));

  auto snapshot = app_.Call("GetSnapshot", json::array());
  ASSERT_TRUE(snapshot.ok());
  // Each snapshot is numbered anew: the page's is the one before this.
  monitor::Snapshot later = mon_->Snapshot();
  EXPECT_EQ((*snapshot)["seq"], later.seq - 1);
  // If the page got number n, this snapshot has n + 1. Setting it back by one lets the two be
  // compared as whole texts.
  later.seq -= 1;
  EXPECT_EQ(snapshot->dump(), monitor::SnapshotJSON(later).dump());

  auto refresh = app_.Call("Refresh", json::array());
  ASSERT_TRUE(refresh.ok());
  EXPECT_TRUE(refresh->is_null());
  // The null result alone would not show that anything happened; the pending wake signal proves
  // that the call reached the monitor.
  EXPECT_TRUE(monitor::MonitorPeer::wake(*mon_).TryTake());

  auto history = app_.Call("GetHistory", json::array({"acme/shop|ci.yml|master", 5}));
  ASSERT_FALSE(history.ok());  // no token: the monitor's own error

  auto account = app_.Call("ValidateToken", json::array({"tok"}));
  ASSERT_TRUE(account.ok()) << account.error().message();
  EXPECT_EQ(*account, nlohmann::ordered_json("alice"));

  // The null argument decodes as a list, and the service answers. ValidateToken above did not
  // store its token, so the login check still fails, ahead of the shortcut for an empty list.
  auto preview = app_.Call("PreviewPatterns", json::array({nullptr}));
  ASSERT_FALSE(preview.ok());
  EXPECT_EQ(preview.error().message(), "尚未登录，无法预览");
}

TEST_F(AppServiceBindTest, GetHistoryHandsKeyAndCountToTheMonitor) {
  gitee_.AddRepo(testing::Namespace::kOrg, "acme", "shop");
  std::vector<testing::FakeBuild> builds;
  for (int id = 1; id <= 7; ++id) builds.emplace_back(id);
  gitee_.SetBuildHistory("acme", "shop", "ci.yml", "master", builds);
  {
    // With no token stored and no loop running, the client is put in by hand. The block ends
    // before the page call, so the lock is free again by then.
    auto lock = monitor::MonitorPeer::Lock(*mon_);
    monitor::MonitorPeer::client(*mon_) =
        giteego::NewClient("tok", gitee_.go_api_host(), gitee_.v5_base());
  }

  auto history = app_.Call("GetHistory", json::array({"acme/shop|ci.yml|master", 2}));
  ASSERT_TRUE(history.ok()) << history.error().message();
  ASSERT_TRUE(history->is_array());
  ASSERT_EQ(history->size(), 2u);
  // Of builds 1 to 7 a count of 2 must give 7 and 6, the newest first.
  EXPECT_EQ((*history)[0]["id"], 7);
  EXPECT_EQ((*history)[1]["id"], 6);
  const auto requests = gitee_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Shows that the count travels in the request itself, and the single request shows that no
  // further page was fetched.
  EXPECT_EQ(requests[0].Param("pageSize"), "2");
}

TEST_F(AppServiceBindTest, SettingsTravelAsJSONWithTheirKeysInOrder) {
  // The blanks around v5Base are there to be trimmed by the save, and repos is null to check that
  // it comes back as null and not as an empty list.
  json page = json::parse(R"({"goApiHost": "", "v5Base": " https://v5.example ",
      "intervals": {"runningSeconds": 12, "idleMinutes": 3}, "notifications": {"onFailure": true, "onRecovery": false},
      "pinFailedDays": 2, "autostart": false, "repos": null,
      "patterns": [{"owner": "acme", "repo": "api-.*", "ref": "main"}]})");
  auto saved = app_.Call("SaveSettings", json::array({page}));
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_TRUE(saved->is_null());

  // Read through the shell's binding, as the page receives it.
  auto settings = app_.Call("GetSettings", json::array());
  ASSERT_TRUE(settings.ok());
  // Compares the text, not the parsed value, because key order is part of what is tested; a
  // comparison of plain json objects would not notice a changed order.
  EXPECT_EQ(settings->dump(),
            R"({"tokenSet":false,"account":"","configDir":")" + dir_.path() +
                R"(","goApiHost":"","v5Base":"https://v5.example",)"
                R"("intervals":{"runningSeconds":12,"idleMinutes":3},)"
                R"("notifications":{"onFailure":true,"onRecovery":false},"pinFailedDays":2,)"
                R"("autostart":false,"repos":null,)"
                R"("patterns":[{"owner":"acme","repo":"api-.*","ref":"main"}],"muted":[]})");
}

// A card's menu sends the item key and the way; the answer is the muted list in force, a
// snooze with its end.
TEST_F(AppServiceBindTest, SetMuteAnswersWithTheMutedList) {
  auto muted = app_.Call("SetMute", json::array({"acme/shop|ci.yml|master", "mute"}));
  ASSERT_TRUE(muted.ok()) << muted.error().message();
  // A mute without an end has no "until" key at all.
  EXPECT_EQ(muted->dump(), R"([{"key":"acme/shop|ci.yml|master"}])");
  muted = app_.Call("SetMute", json::array({"acme/api|ci.yml|main", "hour"}));
  ASSERT_TRUE(muted.ok()) << muted.error().message();
  // The second call keeps the first entry and adds its own after it.
  ASSERT_EQ(muted->size(), 2u);
  EXPECT_EQ((*muted)[1]["key"], "acme/api|ci.yml|main");
  // Only the format is checked: the service runs on the real clock here, so the exact end is not
  // known in advance.
  EXPECT_TRUE(Time::ParseRFC3339((*muted)[1]["until"].get<std::string>()).ok());
  auto settings = app_.Call("GetSettings", json::array());
  ASSERT_TRUE(settings.ok());
  // The list reaches the page by three methods, and all three must agree.
  EXPECT_EQ((*settings)["muted"], *muted);
  EXPECT_EQ(*app_.Call("GetMuted", json::array()), *muted);
  // No card was asked for, so the answer is an empty text, not null.
  EXPECT_EQ(*app_.Call("TakeShownCard", json::array()), "");
}

TEST_F(AppServiceBindTest, ArgumentsOfTheWrongCountOrTypeAreRefused) {
  struct Case {
    std::string method;
    json args;
    std::string want;
  };
  // The cases cover count, type and nested position. 5.5 is refused, not rounded, and reported as
  // "number" where "5" is "string". The text "{}" counts as a string and is not parsed as a
  // record.
  const std::vector<Case> cases = {
      {"GetSnapshot", json::array({1}), "expected 0 arguments, got 1"},
      {"Refresh", json::array({"x"}), "expected 0 arguments, got 1"},
      {"RefreshItem", json::array(), "expected 1 arguments, got 0"},
      {"RefreshItem", json::array({7}), "argument 1: expected a string, got integer"},
      {"GetHistory", json::array({"k"}), "expected 2 arguments, got 1"},
      {"GetHistory", json::array({"k", "5"}), "argument 2: expected an integer, got string"},
      {"GetHistory", json::array({"k", 5.5}), "argument 2: expected an integer, got number"},
      {"OpenBuildPage", json::array({nullptr}), "argument 1: expected a string, got null"},
      {"ValidateToken", json::array({true}), "argument 1: expected a string, got boolean"},
      {"SaveToken", json::array({"a", "b"}), "expected 1 arguments, got 2"},
      {"PreviewPatterns", json::array({"acme"}),
       "argument 1: patterns: expected a list, got string"},
      {"PreviewPatterns", json::array({json::array({1})}),
       "argument 1: patterns[0]: json: cannot unmarshal number 1 into Repo"},
      {"SaveSettings", json::array({"{}"}),
       "argument 1: json: cannot unmarshal string into SettingsDTO"},
      {"SaveSettings", json::array({json{{"pinFailedDays", ""}}}),
       "argument 1: json: cannot unmarshal string into field SettingsDTO.pinFailedDays of type "
       "int64"},
      {"SaveSettings", json::array(), "expected 1 arguments, got 0"},
      {"SetMute", json::array({"acme/shop|ci.yml|master"}), "expected 2 arguments, got 1"},
      {"SetMute", json::array({"acme/shop|ci.yml|master", 1}),
       "argument 2: expected a string, got integer"},
      {"TakeShownCard", json::array({"x"}), "expected 0 arguments, got 1"},
      {"GetMuted", json::array({1}), "expected 0 arguments, got 1"},
  };
  // EXPECT rather than ASSERT, so one wrong message does not hide the remaining cases.
  for (const Case& c : cases) {
    EXPECT_EQ(CallError(c.method, c.args), c.want) << c.method << " " << c.args.dump();
  }
  // None of them reached the service.
  EXPECT_FALSE(std::filesystem::exists(store_->ConfigPath()));
  // A Refresh that ran despite its extra argument would have left a signal here, just as an
  // accepted SetMute or SaveSettings would have created the file checked above.
  EXPECT_FALSE(monitor::MonitorPeer::wake(*mon_).TryTake());
  EXPECT_EQ(gitee_.request_count(), 0u);
}

// Who started a build, its commit, its pull request and where it failed reach the page as the
// service sends them, in the snapshot and in the history.
TEST_F(AppServiceBindTest, WhoWhatAndWhereABuildFailedReachThePage) {
  gitee_.AddRepo(testing::Namespace::kOrg, "acme", "shop");
  // With an empty user name, the trigger shown must fall back to the type, "WEBHOOK".
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      testing::FakeBuild(41)
                          .Number(7)
                          .TriggeredBy("")
                          .TriggerType("WEBHOOK")
                          .Revision("8c1e0f2a9b")
                          .FailedAt("测试", "接口测试"));
  // Sets no revision and no failure, so the fake's default commit and two empty failure fields are
  // expected below. The pull request number goes in as the text "12" and must come out as the
  // number 12.
  gitee_.SetLastBuild(
      "acme", "shop", "review.yml", "feature/x",
      testing::FakeBuild(42).TriggeredBy("han-meimei").PullRequest("12", "扫码登录"));
  // The same build has another trigger here than in the last-build data, so "li-lei" in the result
  // proves that the history was read from its own source.
  gitee_.SetBuildHistory(
      "acme", "shop", "ci.yml", "master",
      {testing::FakeBuild(41).Number(7).TriggeredBy("li-lei").Revision("8c1e0f2a9b")});
  {
    auto lock = monitor::MonitorPeer::Lock(*mon_);
    monitor::MonitorPeer::client(*mon_) =
        giteego::NewClient("tok", gitee_.go_api_host(), gitee_.v5_base());
    for (auto item : {monitor::NewItem("acme", "shop", "ci.yml", "master"),
                      monitor::NewItem("acme", "shop", "review.yml", "feature/x")}) {
      // Due at second 1 and polled at second 2, so both items are due whatever the real time is.
      item->next_poll = Time::FromUnix(1, 0, 0);
      monitor::MonitorPeer::items(*mon_).push_back(item);
    }
  }
  // Stands in for the loop and runs after the lock is released. The snapshot is taken right after
  // it, so the builds must be in place when it returns.
  monitor::MonitorPeer::PollDue(*mon_, Context::Background(), Time::FromUnix(2, 0, 0));

  auto snapshot = app_.Call("GetSnapshot", json::array());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message();
  std::map<std::string, json> builds;
  // Keyed by file name, so the checks do not depend on the order of the items.
  for (const auto& item : (*snapshot)["items"]) builds[item["fileName"]] = item["lastBuild"];
  const auto lines = [](const json& build) {
    return json::array({build["trigger"], build["commitSha"], build["prIid"], build["prTitle"],
                        build["failedStage"], build["failedJob"]});
  };
  // A build without a pull request shows 0 and an empty title.
  EXPECT_EQ(lines(builds["ci.yml"]),
            json::array({"WEBHOOK", "8c1e0f2a9b", 0, "", "测试", "接口测试"}));
  EXPECT_EQ(lines(builds["review.yml"]),
            json::array({"han-meimei", "3f2a9c1d4b5e6f708192a3b4c5d6e7f809123456", 12, "扫码登录",
                         "", ""}));

  auto history = app_.Call("GetHistory", json::array({"acme/shop|ci.yml|master", 5}));
  ASSERT_TRUE(history.ok()) << history.error().message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0]["trigger"], "li-lei");
  EXPECT_EQ((*history)[0]["commitSha"], "8c1e0f2a9b");
}

}  // namespace
}  // namespace vantrel
