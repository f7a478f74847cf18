// Notifications with actions against the test desktop's notification service on a private bus.
#include "notify/action_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bus_names.h"
#include "notify/testing/action_notifier_peer.h"
#include "test_desktop.h"
#include "wait_until.h"

namespace vantrel::notify {
namespace {

using monitor::NotificationAction;
using vantrel::testing::TestDesktop;
using vantrel::testing::WaitUntil;

constexpr char kShop[] = "acme/shop|ci.yml|master";
constexpr char kApp[] = "acme/app|ci.yml|master";

// The actions the handler received, in order.
class Actions {
 public:
  monitor::NotificationActionHandler Handler() {
    return [this](const std::string& key, NotificationAction action) {
      std::lock_guard<std::mutex> lock(mu_);
      got_.emplace_back(key, action);
    };
  }
  std::vector<std::pair<std::string, NotificationAction>> got() const {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }
  bool WaitFor(std::size_t count) {
    return WaitUntil([&] { return got().size() >= count; });
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, NotificationAction>> got_;
};

class ActionNotifierTest : public ::testing::Test {
 protected:
  const std::string& address() const { return bus_.address(); }

  // Ends only once no connection to it is left in the process: the notifier lets go of its own.
  vantrel::testing::PrivateBus bus_;
};

const std::vector<std::string> kBothActions = {"default", "", "open-build", "查看构建"};

TEST_F(ActionNotifierTest, ActionsAreOfferedOnlyWhereTheServiceHasThem) {
  struct Case {
    std::vector<std::string> capabilities;
    bool handler;
    std::vector<std::string> want;
  } cases[] = {
      {{"body", "actions"}, true, kBothActions},
      {{"actions", "body-markup", "body-hyperlinks"}, true, kBothActions},
      {{"body"}, true, {}},
      {{}, true, {}},
      {{"body", "actions"}, false, {}},  // nobody to act: a plain notification
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.capabilities) + (c.handler ? "" : ", no handler"));
    TestDesktop desktop(address(), false, c.capabilities);
    ActionNotifier notifier;
    Actions actions;
    if (c.handler) notifier.SetActionHandler(actions.Handler());
    const Err err = notifier.NotifyBuild("构建失败", "acme/shop · ci.yml@master #5", kShop);
    ASSERT_FALSE(err) << err->message();
    const auto shown = desktop.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "构建失败");
    EXPECT_EQ(shown[0].body, "acme/shop · ci.yml@master #5");
    EXPECT_EQ(shown[0].actions, c.want);
    EXPECT_EQ(ActionNotifierPeer::remembered(notifier), c.want.empty() ? 0u : 1u);
  }
}

TEST_F(ActionNotifierTest, EachActionReachesTheHandlerWithItsPipeline) {
  TestDesktop desktop(address(), false, {"body", "actions"});
  ActionNotifier notifier;
  Actions actions;
  notifier.SetActionHandler(actions.Handler());
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "shop", kShop));
  ASSERT_FALSE(notifier.NotifyBuild("构建恢复成功", "app", kApp));
  ASSERT_TRUE(desktop.InvokeAction(1, "open-build"));
  ASSERT_TRUE(desktop.InvokeAction(2, "default"));
  ASSERT_TRUE(desktop.InvokeAction(2, "something-else"));  // not ours: ignored
  ASSERT_TRUE(desktop.InvokeAction(1, "default"));
  ASSERT_TRUE(actions.WaitFor(3));
  EXPECT_EQ(actions.got(), (std::vector<std::pair<std::string, NotificationAction>>{
                               {kShop, NotificationAction::kOpenBuild},
                               {kApp, NotificationAction::kShowCard},
                               {kShop, NotificationAction::kShowCard}}));
}

// Another program on the bus can send the same signals, to everyone or to us: they count only
// from the service that showed the notification.
TEST_F(ActionNotifierTest, SignalsFromAnyoneButTheServiceAreIgnored) {
  TestDesktop desktop(address(), false, {"body", "actions"});
  ActionNotifier notifier;
  Actions actions;
  notifier.SetActionHandler(actions.Handler());
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "shop", kShop));
  const std::string caller = desktop.notifications().at(0).caller;
  ASSERT_TRUE(desktop.SpoofAction(caller, 1, "open-build"));
  ASSERT_TRUE(desktop.SpoofAction("", 1, "open-build"));
  ASSERT_TRUE(desktop.InvokeAction(1, "default"));  // sent after the others, so handled after
  ASSERT_TRUE(actions.WaitFor(1));
  EXPECT_EQ(actions.got(), (std::vector<std::pair<std::string, NotificationAction>>{
                               {kShop, NotificationAction::kShowCard}}));
}

// A notification the service closed is forgotten: its actions no longer count. One it never
// closes is forgotten once enough newer ones are remembered.
TEST_F(ActionNotifierTest, ClosedNotificationsAreForgotten) {
  TestDesktop desktop(address(), false, {"body", "actions"});
  ActionNotifier notifier;
  Actions actions;
  notifier.SetActionHandler(actions.Handler());
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "shop", kShop));
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "app", kApp));
  EXPECT_EQ(ActionNotifierPeer::remembered(notifier), 2u);
  ASSERT_TRUE(desktop.CloseNotification(1));
  ASSERT_TRUE(WaitUntil([&] { return ActionNotifierPeer::remembered(notifier) == 1; }));
  ASSERT_TRUE(desktop.InvokeAction(1, "open-build"));
  ASSERT_TRUE(desktop.InvokeAction(2, "open-build"));
  ASSERT_TRUE(actions.WaitFor(1));
  EXPECT_EQ(actions.got(), (std::vector<std::pair<std::string, NotificationAction>>{
                               {kApp, NotificationAction::kOpenBuild}}));

  for (std::size_t i = 0; i < kRememberedNotifications + 5; ++i) {
    ASSERT_FALSE(notifier.NotifyBuild("构建失败", "shop", kShop));
  }
  EXPECT_EQ(ActionNotifierPeer::remembered(notifier), kRememberedNotifications);
}

// Once the handler is removed nothing more reaches it; notifications are plain again.
TEST_F(ActionNotifierTest, ARemovedHandlerIsNotCalled) {
  TestDesktop desktop(address(), false, {"body", "actions"});
  ActionNotifier notifier;
  Actions actions;
  notifier.SetActionHandler(actions.Handler());
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "shop", kShop));
  notifier.SetActionHandler(nullptr);
  ASSERT_FALSE(notifier.NotifyBuild("构建失败", "app", kApp));
  EXPECT_TRUE(desktop.notifications().at(1).actions.empty());
  ASSERT_TRUE(desktop.InvokeAction(1, "default"));
  ASSERT_TRUE(desktop.InvokeAction(1, "open-build"));
  // The service's signals are handled in order: once it is forgotten, both actions were seen.
  ASSERT_TRUE(desktop.CloseNotification(1));
  ASSERT_TRUE(WaitUntil([&] { return ActionNotifierPeer::remembered(notifier) == 0; }));
  EXPECT_TRUE(actions.got().empty());
}

}  // namespace
}  // namespace vantrel::notify
