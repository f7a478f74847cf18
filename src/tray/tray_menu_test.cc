/*
 * Checks the menu in two ways: TrayMenuFor with made-up data for the exact entries and their
 * order, and BuildTrayMenu with a real monitor on a fake shell for what the commands do. The
 * fixture fills a TrayMenuTargets that a test can alter before it builds the menu. Choose then
 * runs an entry's action on the test's own thread, so the effects can be checked as soon as it
 * returns.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/seal.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "monitor/testing/monitor_peer.h"
#include "shell/testing/fake_shell.h"

namespace vantrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A comparable picture of a menu item: two std::function values cannot be compared, so only
// whether an action is set is kept.
struct Entry {
  std::string label;
  bool enabled;
  bool separator;
  bool has_action;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> Entries(const shell::Menu& menu) {
  std::vector<Entry> entries;
  for (const shell::MenuItem& item : menu) {
    entries.push_back({item.label, item.enabled, item.separator, bool(item.action)});
  }
  return entries;
}

// An empty account gives the sign-in hint and a name gives the account line; the entries after the
// first line are the same in both cases.
TEST(TrayMenuTest, LinesAndCommandsInOrder) {
  struct Case {
    std::string account;
    std::string first_line;
  };
  for (const Case& c : {Case{"", "未登录（点击设置…）"}, Case{"alice", "账号：alice"}}) {
    monitor::Snapshot snapshot;
    snapshot.account = c.account;
    snapshot.tooltip = "Vantrel · 成功 3 · 失败 1 · 运行中 1";
    // Seven callables that do nothing, one for each field of TrayMenuActions; left empty, they
    // would make has_action false for the commands.
    TrayMenuActions actions{[] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}};
    EXPECT_EQ(Entries(TrayMenuFor(snapshot, actions)), (std::vector<Entry>{
                                                           {c.first_line, false, false, false},
                                                           {snapshot.tooltip, false, false, false},
                                                           {"", false, true, false},
                                                           {"打开面板", true, false, true},
                                                           {"立即刷新", true, false, true},
                                                           {"设置…", true, false, true},
                                                           {"检查更新", true, false, true},
                                                           {"关于我们", true, false, true},
                                                           {"打开 Gitee", true, false, true},
                                                           {"", false, true, false},
                                                           {"退出", true, false, true},
                                                       }))
        << "account " << c.account;
  }
}

shell::WindowOptions Named(std::string name) {
  shell::WindowOptions options;
  options.name = std::move(name);
  return options;
}

// The menu of a real engine (no token, nothing watched) on the recording shell.
class TrayMenuActionsTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ exists when data_home_ takes its path,
  // and both variables are set before the body makes the store and the engine.
  TrayMenuActionsTest()
      : data_home_("XDG_DATA_HOME", dir_ / "data"), token_("GITEE_TOKEN", std::nullopt) {
    auto store = std::make_shared<const config::Store>(dir_.path(), config::DefaultTokenSealer());
    mon_ = std::make_unique<monitor::Monitor>(
        store, std::make_shared<const config::Config>(config::DefaultConfig()), nullptr);
    panel_ = app_.NewWindow(Named("panel"));
    settings_ = app_.NewWindow(Named("settings"));
    about_ = app_.NewWindow(Named("about"));
    tray_ = app_.NewTray();
    // TrayMenuTargets has no panel pointer: "打开面板" reaches the panel only through the tray it is
    // attached to.
    tray_->AttachWindow(panel_, 8);
    targets_.app = &app_;
    targets_.mon = mon_.get();
    targets_.tray = tray_;
    targets_.settings = settings_;
    targets_.about = about_;
    targets_.check_update = [this] { ++update_checks_; };
    targets_.gitee_origin = "https://gitee.com";
  }

  // Chooses the entry with this label, as the shell does.
  void Choose(const shell::Menu& menu, const std::string& label) {
    for (const shell::MenuItem& item : menu) {
      // An empty action would throw here, so an entry whose target is null must still carry a
      // callable.
      if (item.label == label) return item.action();
    }
    ADD_FAILURE() << "no entry " << label;
  }

  TempDir dir_;
  ScopedEnv data_home_;
  ScopedEnv token_;
  std::unique_ptr<monitor::Monitor> mon_;
  shell::FakeApplication app_;
  shell::Window* panel_;
  shell::Window* settings_;
  shell::Window* about_;
  shell::Tray* tray_;
  TrayMenuTargets targets_;
  int update_checks_ = 0;
};

TEST_F(TrayMenuActionsTest, InformationLinesComeFromAFreshSnapshot) {
  {
    // The guard ends with this block because Snapshot and BuildTrayMenu take the same lock.
    auto lock = monitor::MonitorPeer::Lock(*mon_);
    monitor::MonitorPeer::account(*mon_) = "alice";
  }
  const monitor::Snapshot snapshot = mon_->Snapshot();
  const shell::Menu menu = BuildTrayMenu(targets_);
  // Two information lines plus nine fixed entries.
  ASSERT_EQ(menu.size(), 11u);
  EXPECT_EQ(menu[0].label, "账号：alice");
  EXPECT_EQ(menu[1].label, snapshot.tooltip);
  EXPECT_FALSE(snapshot.tooltip.empty());
}

TEST_F(TrayMenuActionsTest, RefreshChosenTwiceWhileBusyQueuesOneRefresh) {
  const shell::Menu menu = BuildTrayMenu(targets_);
  Choose(menu, "立即刷新");
  Choose(menu, "立即刷新");
  const monitor::WakeSignal& wake = monitor::MonitorPeer::wake(*mon_);
  // No run loop takes the request here, so it stays pending: the first take finds it, and the
  // second finds nothing because both choices shared one.
  EXPECT_TRUE(wake.TryTake());
  EXPECT_FALSE(wake.TryTake());
}

TEST_F(TrayMenuActionsTest, CommandsReachTheirTargets) {
  const shell::Menu menu = BuildTrayMenu(targets_);
  Choose(menu, "打开面板");  // as a left click on the icon
  EXPECT_TRUE(panel_->IsVisible());
  EXPECT_TRUE(static_cast<shell::FakeWindow*>(panel_)->focused());
  // Checking the next window before its own command is chosen shows that the earlier command did
  // not open it too.
  EXPECT_FALSE(settings_->IsVisible());
  Choose(menu, "设置…");
  EXPECT_TRUE(settings_->IsVisible());
  EXPECT_TRUE(static_cast<shell::FakeWindow*>(settings_)->focused());
  EXPECT_FALSE(about_->IsVisible());
  Choose(menu, "关于我们");
  EXPECT_TRUE(about_->IsVisible());
  EXPECT_TRUE(static_cast<shell::FakeWindow*>(about_)->focused());
  Choose(menu, "检查更新");
  EXPECT_EQ(update_checks_, 1);
  Choose(menu, "打开 Gitee");
  EXPECT_EQ(app_.opened_urls(), std::vector<std::string>{"https://gitee.com"});
  EXPECT_FALSE(app_.quit());
  Choose(menu, "退出");
  EXPECT_TRUE(app_.quit());
}

TEST_F(TrayMenuActionsTest, WithoutATargetItsEntryDoesNothing) {
  // Cleared before the build, since the actions copy these pointers when they are made; clearing
  // them later would not change the menu.
  targets_.settings = nullptr;
  targets_.tray = nullptr;
  const shell::Menu menu = BuildTrayMenu(targets_);
  Choose(menu, "设置…");
  Choose(menu, "打开面板");
  EXPECT_FALSE(settings_->IsVisible());
  EXPECT_FALSE(panel_->IsVisible());
  EXPECT_FALSE(about_->IsVisible());
}

}  // namespace
}  // namespace vantrel
