// The user's whole journey with the real program, its real pages and a desktop of the test's own
// (a tray host and a notification service on a private session bus), against the Gitee
// simulator whose builds move only when the test moves its clock:
//
//   a configuration folder that names only the simulator → the panel says not signed in → sign
//   in on the settings page → a repository and a pattern saved → their items in the panel and on
//   the tray, without a restart → a build fails: red icon and "构建失败" → it recovers: green
//   and "构建恢复成功" → the program starts again: the cached state is on the tray while the
//   simulator has answered nothing → log out on the settings page → not signed in.
//
// The program runs in this process (PageHarness), twice on the same configuration folder, since
// only there can a test work the pages' controls.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bus_names.h"
#include "config/testing/test_env.h"
#include "page_test_support.h"
#include "scenario.h"
#include "sim_server.h"
#include "test_desktop.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Notification;
using testing::PageHarness;
using testing::WaitUntil;

constexpr char kToken[] = "journey-token";
constexpr char kLogin[] = "journey";

// acme/shop's ci.yml builds master every 10 minutes: #1 succeeded 5 minutes before the start,
// #2 starts 5 minutes after it and fails, #3 starts 15 minutes after it and succeeds, #4 at 25
// minutes. platform/svc-api's last build succeeded; platform/tools is not matched by the
// pattern svc-.*. A build waits 5 s in the queue and runs two stages of 10 s.
constexpr char kScenario[] = R"(
accounts:
  - {token: journey-token, login: journey, name: 旅程}
schedule: {every: 10m, queued: 5s, stage: 10s, stages: [构建, 测试], history: 1}
namespaces:
  - kind: org
    path: acme
    repos:
      - path: shop
        pipelines:
          - {file: ci.yml, refs: [master], offset: 5m, outcomes: [SUCCESS, FAILED, SUCCESS]}
      - path: docs
  - kind: org
    path: platform
    repos:
      - path: svc-api
        pipelines: [{file: ci.yml, refs: [main], every: 1h, offset: 30m}]
      - path: tools
        pipelines: [{file: ci.yml, refs: [main], every: 1h, offset: 30m}]
)";

constexpr std::int64_t kStartMs = 1778000000000;  // the simulator's start
constexpr std::int64_t kMinute = 60 * 1000;

constexpr char kShop[] = "acme/shop|ci.yml|master";
constexpr char kSvcApi[] = "platform/svc-api|ci.yml|main";

constexpr char kGreen[] = "34C759";
constexpr char kRed[] = "FF3B30";

// Types `text` into the page's input field as the keyboard would leave it: the new value and an
// input event (the pages read their fields on input).
std::string TypeInto(const std::string& selector, const std::string& text) {
  return "((field) => { field.value = " + PageHarness::Js(text) +
         "; field.dispatchEvent(new Event('input', {bubbles: true})); return true; })"
         "(document.querySelector(" +
         PageHarness::Js(selector) + "))";
}

class JourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scenario = sim::ParseScenario(kScenario);
    ASSERT_TRUE(scenario.ok()) << scenario.error().message();
    auto started = sim::GiteeSim::Start(*scenario, {}, [this] { return sim_now_.load(); });
    ASSERT_TRUE(started.ok()) << started.error().message();
    sim_ = std::move(*started);
    // The configuration folder names nothing but the simulator's addresses.
    testing::WriteText(h_.store().ConfigPath(), "go_api_host: " + sim_->url() + "\n" +
                                                    "v5_base: " + sim_->url() + "/api/v5\n");
    LoadConfig();
  }

  // What the program reads at its start.
  void LoadConfig() {
    auto loaded = h_.store().Load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    h_.config() = *loaded;
  }

  // Moves the simulator's clock to `ms` after its start.
  void SimAt(std::int64_t ms) { sim_now_ = kStartMs + ms; }

  // The tray item the program registered last (each start registers anew).
  std::string WaitForTrayItem(std::size_t registrations) {
    EXPECT_TRUE(WaitUntil([&] { return desktop_.registrations().size() >= registrations; }));
    const std::vector<std::string> all = desktop_.registrations();
    return all.empty() ? "" : all.back();
  }

  ::testing::AssertionResult WaitForTooltip(const std::string& item, const std::string& text) {
    if (WaitUntil([&] { return desktop_.Tooltip(item) == text; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the tooltip is \"" << desktop_.Tooltip(item) << "\", not \"" << text << "\"";
  }

  ::testing::AssertionResult WaitForIcon(const std::string& item, const std::string& color) {
    if (WaitUntil([&] { return desktop_.IconColor(item) == color; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the icon is " << desktop_.IconColor(item) << ", not " << color;
  }

  ::testing::AssertionResult WaitForNotification(const std::string& summary,
                                                 const std::string& body) {
    const auto shown = [&] {
      for (const Notification& note : desktop_.notifications()) {
        if (note.summary == summary && note.body == body) return true;
      }
      return false;
    };
    if (WaitUntil(shown)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no notification " << summary << ": " << body;
  }

  // The notifications shown, oldest first, as "summary: body".
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const Notification& note : desktop_.notifications()) {
      told.push_back(note.summary + ": " + note.body);
    }
    return told;
  }

  // The user picks "立即刷新" in the tray menu.
  void RefreshFromTheMenu(const std::string& item) {
    EXPECT_TRUE(desktop_.ClickMenu(item, "立即刷新"));
  }

  std::string FirstMenuEntry(const std::string& item) {
    const std::vector<std::string> labels = testing::MenuLabels(desktop_.Menu(item));
    return labels.empty() ? "" : labels.front();
  }

  // ---- The pages ----

  // The panel says the user is not signed in.
  ::testing::AssertionResult WaitForPanelSignedOut() {
    return h_.WaitForValue("panel",
                           "document.getElementById('signin').hidden ? 'hidden' : "
                           "document.querySelector('#signin .lead').textContent",
                           "尚未登录 Gitee");
  }

  // The panel's cards, by item key, with their status ("success", "failed", "running", …).
  ::testing::AssertionResult WaitForPanelCards(const json& status_by_key) {
    return h_.WaitForValue(
        "panel",
        "document.getElementById('list').hidden ? 'no list' : Object.fromEntries("
        "[...document.querySelectorAll('#cards .card')].map((card) => [card.dataset.key, "
        "card.querySelector('.badge') ? card.querySelector('.badge').className.replace('badge', "
        "'').trim() : 'not drawn']))",
        status_by_key);
  }

  ::testing::AssertionResult WaitForSettingsMessage(const std::string& text) {
    return h_.WaitForValue("settings", "document.getElementById('message').textContent", text);
  }

  // Signs in on the settings page: the token typed into its field, its button pressed.
  void SignInOnTheSettingsPage(const std::string& token) {
    ASSERT_TRUE(h_.WaitFor("settings", "document.getElementById('token')"));
    ASSERT_TRUE(h_.Eval("settings", TypeInto("#token", token)).ok());
    ASSERT_FALSE(h_.Click("settings", "#sign-in"));
    EXPECT_TRUE(WaitForSettingsMessage(std::string("已登录：") + kLogin));
    EXPECT_TRUE(h_.WaitForValue("settings",
                                "document.querySelector('.signed-in .account') && "
                                "document.querySelector('.signed-in .account').textContent",
                                kLogin));
  }

  // Adds a repository and a pattern on the settings page and saves.
  void AddRepoAndPatternOnTheSettingsPage(const std::string& owner, const std::string& repo,
                                          const std::string& pattern_owner,
                                          const std::string& pattern) {
    ASSERT_FALSE(h_.Click("settings", "#add-repo"));
    ASSERT_TRUE(h_.Eval("settings", TypeInto("#repos .repo-row:last-child .owner", owner)).ok());
    ASSERT_TRUE(h_.Eval("settings", TypeInto("#repos .repo-row:last-child .repo", repo)).ok());
    ASSERT_FALSE(h_.Click("settings", "#add-pattern"));
    ASSERT_TRUE(
        h_.Eval("settings", TypeInto("#patterns .pattern-row:last-child .owner", pattern_owner))
            .ok());
    ASSERT_TRUE(
        h_.Eval("settings", TypeInto("#patterns .pattern-row:last-child .repo", pattern)).ok());
    ASSERT_FALSE(h_.Click("settings", "#save"));
    EXPECT_TRUE(WaitForSettingsMessage("已保存并生效"));
  }

  void LogOutOnTheSettingsPage() {
    ASSERT_TRUE(h_.WaitFor("settings", "document.getElementById('logout')"));
    ASSERT_FALSE(h_.Click("settings", "#logout"));
    EXPECT_TRUE(WaitForSettingsMessage("已退出登录"));
    EXPECT_TRUE(h_.WaitFor("settings", "document.getElementById('token')"));
  }

  testing::PrivateBus bus_;
  testing::TestDesktop desktop_{bus_.address()};
  std::atomic<std::int64_t> sim_now_{kStartMs};
  std::unique_ptr<sim::GiteeSim> sim_;
  PageHarness h_{WithNotifications()};

 private:
  static testing::PageHarnessOptions WithNotifications() {
    testing::PageHarnessOptions options;
    options.desktop_notifications = true;
    // The pages' timers stand still, so that a message stays until the next one replaces it.
    options.manual_clock_ms = kStartMs;
    return options;
  }
};

TEST_F(JourneyTest, FromAnEmptyConfigurationThroughAFailureAndARestartToLoggingOut) {
  const std::string signed_out = "未登录（点击设置…） (x)";
  const std::string all_green = "Vantrel · journey | 成功 2 · 失败 0 · 运行中 0";

  h_.Run([&] {
    // Nothing configured: not signed in, in the panel and in the tray's menu.
    const std::string item = WaitForTrayItem(1);
    ASSERT_FALSE(item.empty());
    h_.Show("panel");
    EXPECT_TRUE(WaitForPanelSignedOut());
    EXPECT_EQ(FirstMenuEntry(item), signed_out);

    // Signed in on the settings page; a repository and a pattern saved there appear in the
    // panel and on the tray at once.
    h_.Show("settings");
    SignInOnTheSettingsPage(kToken);
    AddRepoAndPatternOnTheSettingsPage("acme", "shop", "platform", "svc-.*");
    EXPECT_TRUE(WaitForPanelCards({{kShop, "success"}, {kSvcApi, "success"}}));
    EXPECT_TRUE(WaitForTooltip(item, all_green));
    EXPECT_TRUE(WaitForIcon(item, kGreen));
    EXPECT_EQ(FirstMenuEntry(item), "账号：journey (x)");

    // acme/shop's #2 starts, runs and fails.
    SimAt(5 * kMinute + 1000);
    RefreshFromTheMenu(item);
    EXPECT_TRUE(WaitForTooltip(item, "Vantrel · journey | 成功 1 · 失败 0 · 运行中 1"));
    SimAt(5 * kMinute + 30 * 1000);
    RefreshFromTheMenu(item);
    // The notification's second line says where it failed (the stage 测试 has one job of its
    // name).
    EXPECT_TRUE(
        WaitForNotification("构建失败", "acme/shop · ci.yml@master #2\n失败于 测试 › 测试"));
    EXPECT_TRUE(WaitForIcon(item, kRed));
    EXPECT_TRUE(WaitForTooltip(item, "Vantrel · journey | 成功 1 · 失败 1 · 运行中 0"));
    EXPECT_TRUE(WaitForPanelCards({{kShop, "failed"}, {kSvcApi, "success"}}));

    // #3 succeeds: the pipeline has recovered.
    SimAt(15 * kMinute + 30 * 1000);
    RefreshFromTheMenu(item);
    EXPECT_TRUE(WaitForNotification("构建恢复成功", "acme/shop · ci.yml@master #3"));
    EXPECT_TRUE(WaitForIcon(item, kGreen));
    EXPECT_TRUE(WaitForTooltip(item, all_green));
    EXPECT_TRUE(WaitForPanelCards({{kShop, "success"}, {kSvcApi, "success"}}));
  });
  if (HasFatalFailure()) return;
  // Exactly the two, each once.
  const std::vector<std::string> told = Told();
  EXPECT_EQ(told,
            (std::vector<std::string>{"构建失败: acme/shop · ci.yml@master #2\n失败于 测试 › 测试",
                                      "构建恢复成功: acme/shop · ci.yml@master #3"}));

  // The program starts again on the same folder while #4 runs; the simulator answers nothing
  // until the tray has been seen.
  LoadConfig();
  SimAt(25 * kMinute + 10 * 1000);
  const std::int64_t requests_before = sim_->counts().requests;
  sim_->Hold();
  h_.Run([&] {
    // The program cannot end while its requests wait: released on every way out of here.
    struct ReleaseAtEnd {
      sim::GiteeSim& sim;
      ~ReleaseAtEnd() { sim.Release(); }
    } release_at_end{*sim_};
    const std::string item = WaitForTrayItem(2);
    ASSERT_FALSE(item.empty());
    EXPECT_TRUE(WaitForTooltip(item, "Vantrel | 成功 2 · 失败 0 · 运行中 0"));
    EXPECT_EQ(desktop_.IconColor(item), kGreen);
    // The program has asked, and has had no answer.
    EXPECT_TRUE(WaitUntil([&] { return sim_->counts().requests > requests_before; }));
    EXPECT_EQ(desktop_.Tooltip(item), "Vantrel | 成功 2 · 失败 0 · 运行中 0");
    h_.Show("panel");
    EXPECT_TRUE(WaitForPanelCards({{kShop, "success"}, {kSvcApi, "success"}}));
    sim_->Release();
    EXPECT_TRUE(WaitForTooltip(item, "Vantrel · journey | 成功 1 · 失败 0 · 运行中 1"));
    EXPECT_TRUE(WaitForPanelCards({{kShop, "running"}, {kSvcApi, "success"}}));

    // Logged out on the settings page: not signed in again.
    h_.Show("settings");
    LogOutOnTheSettingsPage();
    h_.Show("panel");
    EXPECT_TRUE(WaitForPanelSignedOut());
    EXPECT_TRUE(WaitUntil([&] { return FirstMenuEntry(item) == signed_out; }))
        << FirstMenuEntry(item);
  });

  // The restart told nothing new; the token is gone from the folder.
  EXPECT_EQ(Told(), told);
  auto token = h_.store().LoadToken();
  EXPECT_TRUE(!token.ok() || token->empty());
}

}  // namespace
}  // namespace vantrel
