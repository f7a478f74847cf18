#include "tray/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "base/testing/manual_ticker.h"
#include "cli/entry.h"
#include "config/seal.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/testing/monitor_peer.h"
#include "shell/testing/fake_shell.h"
#include "tray/testing/tray_app_ready.h"
#include "tray/testing/tray_test_support.h"
#include "tray/tray_state_record.h"
#include "wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBuild;
using testing::FakeGitee;
using testing::GlyphColor;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WaitUntil;

// Keeps every notification as "title: body".
class RecordingNotifier : public monitor::Notifier {
 public:
  Err Notify(const std::string& title, const std::string& body) override {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.push_back(title + ": " + body);
    return std::nullopt;
  }
  std::vector<std::string> notes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return notes_;
  }
  void SetActionHandler(monitor::NotificationActionHandler handler) override {
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(handler);
  }
  // Acts on a notification about the item `key` as the user would; false without a handler.
  bool Act(const std::string& key, monitor::NotificationAction action) {
    monitor::NotificationActionHandler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      handler = handler_;
    }
    if (handler == nullptr) return false;
    handler(key, action);
    return true;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> notes_;              // REQUIRES: mu_ held
  monitor::NotificationActionHandler handler_;  // REQUIRES: mu_ held
};

config::BuildInfo Build(std::int64_t id, std::string status, std::int64_t started_unix) {
  config::BuildInfo build;
  build.id = id;
  build.build_number = id;
  build.status = std::move(status);
  build.started_at = Time::FromUnixLocal(started_unix);
  build.finished_at = Time::FromUnixLocal(started_unix + 60);
  build.duration_sec = 60;
  return build;
}

// The tray application on the recording shell, with a configuration folder whose cache holds
// acme/shop's ci.yml on master (succeeded) and dev (failed later), a fake Gitee behind it.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest()
      : data_home_("XDG_DATA_HOME", dir_ / "data"),
        // A token, so that the start's full refresh asks the fake Gitee (a test that holds it
        // keeps the cached state); without one the refresh would empty the items at once.
        token_("GITEE_TOKEN", "tok"),
        store_(dir_.path(), config::DefaultTokenSealer()) {
    cfg_.go_api_host = gitee_.go_api_host();
    cfg_.v5_base = gitee_.v5_base();
    cfg_.repos = {{"acme", "shop", ""}};
    config::MatchedRepos cache;
    cache.discoveries = {{"acme", "shop", {{"ci.yml", {"master", "dev"}}}}};
    cache.items = {{"acme", "shop", "ci.yml", "master", "idle", Build(1, "SUCCESS", 1714500000)},
                   {"acme", "shop", "ci.yml", "dev", "idle", Build(2, "FAILED", 1714510000)}};
    EXPECT_FALSE(store_.SaveMatched(&cache));
    gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                        FakeBuild(1).Status("SUCCESS").StartMillis(1714500000000));
    gitee_.SetLastBuild("acme", "shop", "ci.yml", "dev",
                        FakeBuild(2).Status("FAILED").StartMillis(1714510000000));
    gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master", "dev"}}});
    gitee_.AddAccount("tok", "alice");
  }

  TrayAppOptions Options() {
    TrayAppOptions options;
    options.lock_path = dir_ / "vantrel.lock";
    options.new_application = [this]() -> Result<std::unique_ptr<shell::Application>> {
      auto app = std::make_unique<shell::FakeApplication>();
      app_ = app.get();
      return std::unique_ptr<shell::Application>(std::move(app));
    };
    options.tickers = time_.Factory();
    options.gitee_origin = "https://gitee.com";
    options.notifier = notifier_;
    return options;
  }

  // Runs the application with these options; the engine lands in mon_ once it is made.
  int Run(TrayAppOptions options) {
    return testing::RunTrayAppWhenReady(
        store_, cfg_, err_, std::move(options),
        [this](monitor::Monitor& mon, AppService&, shell::Application&) { mon_ = &mon; });
  }

  // Starts the application on a thread of its own; its status lands in status_.
  void Start() {
    runner_ = std::thread([this] { status_ = Run(Options()); });
    ASSERT_TRUE(WaitUntil([this] { return app_.load() != nullptr && app_.load()->tray(); }));
  }

  // Chooses a menu entry as the shell does, on a task of its own.
  void Choose(const std::string& label) {
    for (const shell::MenuItem& item : app_.load()->tray()->menu()) {
      if (item.label == label) {
        std::thread(item.action).join();
        return;
      }
    }
    ADD_FAILURE() << "no entry " << label;
  }

  std::vector<std::string> MenuLabels() const {
    std::vector<std::string> labels;
    for (const shell::MenuItem& item : app_.load()->tray()->menu()) labels.push_back(item.label);
    return labels;
  }

  TempDir dir_;
  ScopedEnv data_home_;
  ScopedEnv token_;
  FakeGitee gitee_;
  config::Store store_;
  config::Config cfg_ = config::DefaultConfig();
  testing::ManualTime time_;
  std::atomic<shell::FakeApplication*> app_{nullptr};
  std::atomic<monitor::Monitor*> mon_{nullptr};
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::ostringstream err_;
  std::thread runner_;
  int status_ = -1;
};

constexpr char kCachedTooltip[] = "Vantrel | 成功 1 · 失败 1 · 运行中 0";

TEST_F(StartupTest, ShowsTheCachedStateAndQuitsWithStatus0) {
  gitee_.Hold();  // the cached state stays what the engine knows
  Start();
  shell::FakeApplication& app = *app_.load();
  shell::FakeTray& tray = *app.tray();
  // The handler sets the tooltip, then the menu.
  ASSERT_TRUE(WaitUntil([&] {
    return tray.tooltip() == kCachedTooltip && MenuLabels().size() == 11 &&
           MenuLabels()[1] == kCachedTooltip;
  })) << tray.tooltip();

  // The idle icon first, then the icon of the most recently started build.
  const std::vector<RgbaImage> icons = tray.icons();
  ASSERT_GE(icons.size(), 2u);
  EXPECT_EQ(GlyphColor(icons.front()), "8E8E93");
  EXPECT_EQ(GlyphColor(icons.back()), "FF3B30");
  EXPECT_EQ(MenuLabels(), (std::vector<std::string>{"未登录（点击设置…）", kCachedTooltip, "",
                                                    "打开面板", "立即刷新", "设置…", "检查更新",
                                                    "关于我们", "打开 Gitee", "", "退出"}));

  // No window has a page yet: the pushes (the second is the start of the full refresh, applied
  // before its first request) reach no page and make no event.
  ASSERT_TRUE(gitee_.WaitForRequests(1, 30s));
  EXPECT_TRUE(app.events().empty());

  // The windows, the panel attached with its offset; the page methods are bound.
  shell::Window* panel = app.GetWindow("panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(static_cast<shell::FakeWindow*>(panel)->options().page, "/panel.html");
  EXPECT_NE(app.GetWindow("settings"), nullptr);
  EXPECT_NE(app.GetWindow("about"), nullptr);
  EXPECT_EQ(tray.attached(), panel);
  EXPECT_EQ(tray.offset(), 8);
  // A page that loads later asks for the state itself.
  auto snapshot = app.Call("GetSnapshot", nlohmann::json::array());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message();
  EXPECT_EQ((*snapshot)["items"].size(), 2u);

  // Once the panel has its page, every push reaches it as "monitor:state" with the snapshot
  // (here the push of a page call that marks an item for refreshing).
  panel->Show();
  ASSERT_TRUE(app.Call("RefreshItem", {"acme/shop|ci.yml|master"}).ok());
  ASSERT_TRUE(WaitUntil([&] { return !app.events().empty(); }));
  const auto [name, data] = app.events().front();
  EXPECT_EQ(name, "monitor:state");
  EXPECT_EQ(data["iconState"], "failed");
  ASSERT_EQ(data["items"].size(), 2u);
  // The snapshot's keys keep the record's order (not sorted by name).
  std::vector<std::string> keys;
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
            (std::vector<std::string>{"account", "tokenSet", "items"}));

  // A right click hides the open panel.
  tray.RightClick();
  EXPECT_FALSE(panel->IsVisible());
  // The menu's first command shows it again, attached to the icon.
  Choose("打开面板");
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_TRUE(static_cast<shell::FakeWindow*>(panel)->focused());

  gitee_.Release();
  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(err_.str(), "");
}

// Pushes handed to the update handler as the engine makes them: one numbered lower than the last
// applied is dropped (two pushes may overtake each other); the same icon state again leaves the
// icon alone (a blinking one keeps its phase); the menu is set again only when a line changed.
TEST_F(StartupTest, PushesApplyInOrderAndChangeOnlyWhatChanged) {
  gitee_.Hold();  // the engine makes no further state meanwhile
  Start();
  shell::FakeTray& tray = *app_.load()->tray();
  ASSERT_TRUE(WaitUntil([&] { return tray.tooltip() == kCachedTooltip; }));
  const std::function<void(monitor::Snapshot)> handler =
      monitor::MonitorPeer::on_update(*mon_.load());
  const monitor::Snapshot base = mon_.load()->Snapshot();
  // Numbered far above anything the engine has made, so that its own pushes are the older ones.
  const auto push = [&](std::int64_t ahead, std::string_view icon, const std::string& tooltip) {
    monitor::Snapshot snapshot = base;
    snapshot.seq = base.seq + 1000 + ahead;
    snapshot.icon_state = std::string(icon);
    snapshot.tooltip = tooltip;
    handler(snapshot);
  };

  push(2, monitor::kIconRunning, "Vantrel | A");
  EXPECT_EQ(tray.tooltip(), "Vantrel | A");
  EXPECT_EQ(GlyphColor(tray.icons().back()), "FFCC00");
  const std::size_t icons = tray.icons().size();
  const int menus = tray.menu_count();

  push(1, monitor::kIconSuccess, "Vantrel | older");  // overtaken: dropped
  EXPECT_EQ(tray.tooltip(), "Vantrel | A");
  EXPECT_EQ(tray.icons().size(), icons);

  push(3, monitor::kIconRunning, "Vantrel | A");  // nothing new: neither icon nor menu
  EXPECT_EQ(tray.icons().size(), icons);
  EXPECT_EQ(tray.menu_count(), menus);

  push(4, monitor::kIconRunning, "Vantrel | B");  // a new line: the menu, still not the icon
  EXPECT_EQ(tray.icons().size(), icons);
  EXPECT_EQ(tray.menu_count(), menus + 1);
  EXPECT_EQ(MenuLabels()[1], "Vantrel | B");

  push(5, monitor::kIconFailed, "Vantrel | B");  // a new state: the icon, not the menu
  EXPECT_EQ(tray.icons().size(), icons + 1);
  EXPECT_EQ(GlyphColor(tray.icons().back()), "FF3B30");
  EXPECT_EQ(tray.menu_count(), menus + 1);

  gitee_.Release();
  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

TEST_F(StartupTest, WithoutATrayHostANotificationSaysWhy) {
  gitee_.Hold();  // the cached state stays what the engine knows
  Start();
  shell::FakeTray& tray = *app_.load()->tray();
  const std::string note =
      "桌面未显示托盘图标: Vantrel 的面板以普通窗口显示，关闭该窗口即退出程序。"
      "GNOME 桌面可安装 AppIndicator 扩展来显示托盘图标。";
  const auto told = [&] {
    const auto notes = notifier_->notes();
    return std::count(notes.begin(), notes.end(), note);
  };
  // The first push comes from the engine, started once the tray is set up.
  ASSERT_TRUE(WaitUntil([&] { return tray.tooltip() == kCachedTooltip; }));
  EXPECT_EQ(told(), 0);
  tray.LoseHost();
  EXPECT_EQ(told(), 1);
  gitee_.Release();
  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

// A notification's "查看构建" opens the build's page as the panel's card does; a click on its
// body shows the panel and leaves the card's key for the panel's page, which the event tells to
// take it. Once the program has ended, nothing acts any more.
TEST_F(StartupTest, NotificationActionsOpenTheBuildOrShowTheCard) {
  gitee_.Hold();  // the cached state stays what the engine knows
  Start();
  shell::FakeApplication& app = *app_.load();
  shell::Window* panel = app.GetWindow("panel");
  ASSERT_NE(panel, nullptr);
  panel->Show();  // the panel has its page
  panel->Hide();
  gitee_.Release();

  // The start-up gives the notifier its action handler after the tray exists, which is all
  // Start() waits for: the action is taken once there is a handler to take it.
  ASSERT_TRUE(WaitUntil([&] {
    return notifier_->Act("acme/shop|ci.yml|dev", monitor::NotificationAction::kOpenBuild);
  }));
  ASSERT_TRUE(WaitUntil([&] { return !app.opened_urls().empty(); }));
  const std::string want_path = "/acme/shop/gitee_go/pipelines?codeRef=dev&codeType=branch";
  const std::string url = app.opened_urls().front();
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.size() - std::min(url.size(), want_path.size())), want_path) << url;
  EXPECT_FALSE(panel->IsVisible());

  ASSERT_TRUE(notifier_->Act("acme/shop|ci.yml|dev", monitor::NotificationAction::kShowCard));
  const auto asked = [&] {
    for (const auto& [name, data] : app.events()) {
      if (name == "panel:show-card") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(asked));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_TRUE(static_cast<shell::FakeWindow*>(panel)->focused());
  auto key = app.Call("TakeShownCard", nlohmann::json::array());
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key, "acme/shop|ci.yml|dev");
  EXPECT_EQ(*app.Call("TakeShownCard", nlohmann::json::array()), "");

  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
  EXPECT_FALSE(notifier_->Act("acme/shop|ci.yml|dev", monitor::NotificationAction::kShowCard));
}

TEST_F(StartupTest, TooltipIsCutForTheTrayAndWholeInTheMenu) {
  const std::string login(130, 'a');
  gitee_.AddAccount("tok", login);
  const ScopedEnv token("GITEE_TOKEN", "tok");
  Start();
  shell::FakeTray& tray = *app_.load()->tray();
  const std::string whole = "Vantrel · " + login + " | 成功 1 · 失败 1 · 运行中 0";
  ASSERT_TRUE(WaitUntil([&] { return MenuLabels().size() == 11 && MenuLabels()[1] == whole; }));
  EXPECT_EQ(MenuLabels()[0], "账号：" + login);
  // "Vantrel · " takes 10 UTF-16 code units: 117 of the 130 letters fit.
  ASSERT_TRUE(WaitUntil([&] { return tray.tooltip() == "Vantrel · " + std::string(117, 'a'); }))
      << tray.tooltip();
  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

// The cache file is read while the shell starts: here the shell's creation itself feeds the
// file (a pipe), which works only when its reader is already waiting. The cached state is still
// the first the tray shows, while the fake Gitee answers nothing.
TEST_F(StartupTest, TheCacheIsReadWhileTheShellStarts) {
  const std::string path = store_.MatchedPath();
  std::string text;
  {
    std::ifstream saved(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  gitee_.Hold();

  TrayAppOptions options = Options();
  const auto make_fake = std::move(options.new_application);
  bool fed = false;
  options.new_application = [&]() -> Result<std::unique_ptr<shell::Application>> {
    int fd = -1;  // opening the pipe without waiting succeeds only once a reader has it open
    if (!WaitUntil([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; })) {
      return Error("nobody reads the cache while the shell starts");
    }
    fed = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return make_fake();
  };
  runner_ = std::thread([&] { status_ = Run(options); });
  if (!WaitUntil([&] { return app_.load() != nullptr; }, 60s)) {
    runner_.join();  // the shell could not start: the program has ended
    FAIL() << err_.str();
  }
  EXPECT_TRUE(fed);
  ASSERT_TRUE(WaitUntil([&] { return app_.load()->tray() != nullptr; }));
  shell::FakeTray& tray = *app_.load()->tray();
  ASSERT_TRUE(WaitUntil([&] { return tray.tooltip() == kCachedTooltip; })) << tray.tooltip();

  gitee_.Release();
  Choose("退出");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

// What the tray shows when the engine is about to start (start-up's last step before it), and
// the program's status once it has been quit.
struct TrayAtReady {
  std::string tooltip;
  std::vector<std::string> icons;  // colours, in order
  std::vector<std::string> menu;   // labels
};

class StateRecordStartupTest : public StartupTest {
 protected:
  // Starts the application, keeping what its tray shows when the engine is about to start.
  void StartKeeping(TrayAtReady* at_ready) {
    app_ = nullptr;
    mon_ = nullptr;
    runner_ = std::thread([this, at_ready] {
      status_ = testing::RunTrayAppWhenReady(
          store_, cfg_, err_, Options(),
          [this, at_ready](monitor::Monitor& mon, AppService&, shell::Application& app) {
            const shell::FakeTray& tray = *static_cast<shell::FakeApplication&>(app).tray();
            at_ready->tooltip = tray.tooltip();
            for (const RgbaImage& icon : tray.icons()) at_ready->icons.push_back(GlyphColor(icon));
            for (const shell::MenuItem& item : tray.menu()) at_ready->menu.push_back(item.label);
            mon_ = &mon;  // last: once the test sees it, at_ready is complete
          });
    });
    ASSERT_TRUE(WaitUntil([this] { return mon_.load() != nullptr; }));
  }

  void Quit() {
    gitee_.Release();
    Choose("退出");
    runner_.join();
    EXPECT_EQ(status_, 0);
  }

  // Quits while the fake Gitee still holds every request, so that nothing the engine learns
  // during the quit (the account, a build) changes the state the tray showed last; the held
  // requests are let go once the program has ended (it cancels them as it quits).
  void QuitHolding() {
    Choose("退出");
    runner_.join();
    gitee_.Release();
    EXPECT_EQ(status_, 0);
  }

  // The matched cache with a third item (acme/shop's ci.yml on qa, succeeded).
  void CacheThreeItems() {
    config::MatchedRepos cache;
    cache.discoveries = {{"acme", "shop", {{"ci.yml", {"master", "dev", "qa"}}}}};
    cache.items = {{"acme", "shop", "ci.yml", "master", "idle", Build(1, "SUCCESS", 1714500000)},
                   {"acme", "shop", "ci.yml", "dev", "idle", Build(2, "FAILED", 1714510000)},
                   {"acme", "shop", "ci.yml", "qa", "idle", Build(3, "SUCCESS", 1714400000)}};
    ASSERT_FALSE(store_.SaveMatched(&cache));
  }
};

const std::vector<std::string> kCommands = {
    "", "打开面板", "立即刷新", "设置…", "检查更新", "关于我们", "打开 Gitee", "", "退出"};

std::vector<std::string> MenuOf(std::vector<std::string> info_lines) {
  info_lines.insert(info_lines.end(), kCommands.begin(), kCommands.end());
  return info_lines;
}

// The state the tray showed when the program was quit is on the tray item as soon as it exists,
// before the engine has started (so before the cache is taken); the engine's first push, of the
// same state, then changes neither the icon nor the menu.
TEST_F(StateRecordStartupTest, TheTrayShowsTheStateItShowedLastBeforeTheEngineStarts) {
  gitee_.Hold();  // the cached state stays what the engine knows
  Start();
  ASSERT_TRUE(WaitUntil([&] { return app_.load()->tray()->tooltip() == kCachedTooltip; }));
  QuitHolding();

  TrayAtReady at_ready;
  gitee_.Hold();
  const std::size_t requests = gitee_.request_count();  // those of the first run
  StartKeeping(&at_ready);
  EXPECT_EQ(at_ready.tooltip, kCachedTooltip);
  EXPECT_EQ(at_ready.icons, (std::vector<std::string>{"FF3B30"}));
  EXPECT_EQ(at_ready.menu, MenuOf({"未登录（点击设置…）", kCachedTooltip}));

  // The start's full refresh begins after the first push.
  ASSERT_TRUE(gitee_.WaitForRequests(requests + 1, 30s));
  shell::FakeTray& tray = *app_.load()->tray();
  EXPECT_EQ(tray.icons().size(), 1u);
  EXPECT_EQ(tray.menu_count(), 1);
  EXPECT_EQ(mon_.load()->Snapshot().items.size(), 2u);
  Quit();
}

// A record that is missing, unreadable or stale (its cache has been written since) is passed
// over: the tray starts from the idle icon and the first push shows the cache, every item of it;
// that push writes the record again.
TEST_F(StateRecordStartupTest, WithoutAFreshRecordTheTrayShowsTheCacheWithNothingLost) {
  // A state the cache does not give, so that a record taken by mistake would show.
  const std::vector<std::string> recorded_lines = {"账号：alice",
                                                   "Vantrel · alice | 成功 9 · 失败 0 · 运行中 0"};
  const auto record = [&] {
    TrayStateRecorder(std::make_shared<const config::Store>(store_), std::nullopt)
        .Record("success", recorded_lines[1], recorded_lines);
  };
  const struct {
    const char* name;
    std::function<void()> files;
  } cases[] = {
      {"no record", [&] { CacheThreeItems(); }},
      {"a record that is not YAML",
       [&] {
         CacheThreeItems();
         record();
         testing::WriteText(store_.TrayStatePath(), "icon_state: [success\n");
       }},
      {"a record older than the cache",
       [&] {
         record();
         CacheThreeItems();
       }},
  };
  const std::string three = "Vantrel | 成功 2 · 失败 1 · 运行中 0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store_.TrayStatePath());
    c.files();
    TrayAtReady at_ready;
    gitee_.Hold();
    StartKeeping(&at_ready);
    EXPECT_EQ(at_ready.tooltip, "");
    EXPECT_EQ(at_ready.icons, (std::vector<std::string>{"8E8E93"}));
    EXPECT_EQ(at_ready.menu,
              MenuOf({"未登录（点击设置…）", "Vantrel | 成功 0 · 失败 0 · 运行中 0"}));

    shell::FakeTray& tray = *app_.load()->tray();
    const auto recorded = [&] {
      const std::optional<config::TrayState> state = ReadLastTrayState(store_);
      return state && state->icon_state == "failed" && state->tooltip == three;
    };
    // The push sets the tooltip, the menu and then the record.
    ASSERT_TRUE(WaitUntil(recorded)) << tray.tooltip();
    EXPECT_EQ(tray.tooltip(), three);
    EXPECT_EQ(GlyphColor(tray.icons().back()), "FF3B30");
    EXPECT_EQ(MenuLabels(), MenuOf({"未登录（点击设置…）", three}));
    EXPECT_EQ(mon_.load()->Snapshot().items.size(), 3u);
    Quit();
  }
}

TEST_F(StartupTest, ASecondInstanceSaysSoAndEndsWithStatus3) {
  // The lock in the runtime folder, or in the configuration folder without one.
  std::filesystem::create_directories(dir_ / "run");
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(dir_ / "run"), std::optional<std::string>()}) {
    SCOPED_TRACE(runtime.value_or("no runtime folder"));
    const testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime);
    const std::string path = (runtime ? *runtime : store_.dir()) + "/vantrel.lock";
    auto held = InstanceLock::Take(path);
    ASSERT_TRUE(held.ok());
    TrayAppOptions options = Options();
    options.lock_path.clear();
    bool made = false;
    options.new_application = [&]() -> Result<std::unique_ptr<shell::Application>> {
      made = true;
      return std::unique_ptr<shell::Application>(std::make_unique<shell::FakeApplication>());
    };
    err_.str("");
    EXPECT_EQ(Run(options), kExitRunning);
    EXPECT_EQ(err_.str(), "vantrel 已在运行（仅支持单实例）\n");
    EXPECT_FALSE(made);
    EXPECT_EQ(gitee_.request_count(), 0u);
  }
}

TEST_F(StartupTest, AShellThatCannotStartIsFatal) {
  TrayAppOptions options = Options();
  options.new_application = []() -> Result<std::unique_ptr<shell::Application>> {
    return Error("cannot open the display :99");
  };
  options.now = [] { return *Time::FromLocalCivil(2024, 5, 1, 13, 45, 10, 0); };
  EXPECT_EQ(Run(options), kExitFatal);
  EXPECT_EQ(err_.str(), "2024/05/01 13:45:10 cannot open the display :99\n");
}

}  // namespace
}  // namespace vantrel
