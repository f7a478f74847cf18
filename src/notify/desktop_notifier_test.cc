#include "notify/desktop_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrel::notify {
namespace {

constexpr char kDaemonXml[] = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

struct Shown {
  std::string app_name;
  std::string icon;
  std::string summary;
  std::string body;
  bool suppress_sound = false;
  int expire_timeout = 0;
};

// A notification service on the private bus, served by a thread of its own. It records what it is
// asked to show, or refuses with `refusal` when that is set.
class FakeDaemon {
 public:
  FakeDaemon(const std::string& address, std::string refusal) : refusal_(std::move(refusal)) {
    thread_ = std::thread([this, address] { Serve(address); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeDaemon() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<Shown> shown() const {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }

 private:
  void Serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kDaemonXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeDaemon*>(data);
          const std::string name = method;
          if (name == "GetCapabilities") {
            const char* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "fake", "vantrel", "1", "1.2"));
          } else if (name == "Notify") {
            if (!self->refusal_.empty()) {
              g_dbus_method_invocation_return_dbus_error(
                  invocation, "org.freedesktop.DBus.Error.Failed", self->refusal_.c_str());
              return;
            }
            Shown shown;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariant* hints = nullptr;
            g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, nullptr, &hints, &shown.expire_timeout);
            shown.app_name = app;
            shown.icon = icon;
            shown.summary = summary;
            shown.body = body;
            gboolean quiet = FALSE;
            shown.suppress_sound = g_variant_lookup(hints, "suppress-sound", "b", &quiet) && quiet;
            g_variant_unref(hints);
            {
              std::lock_guard<std::mutex> lock(self->mu_);
              self->shown_.push_back(shown);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    const guint object =
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &kVTable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const std::string refusal_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;        // REQUIRES: mu_ held
  std::vector<Shown> shown_;  // REQUIRES: mu_ held
};

class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);  // no service files: nothing is started on demand
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    notify_uninit();  // libnotify lets go of the bus, which the bus's end waits for
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }
  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

  GTestDBus* bus_ = nullptr;
};

TEST_F(DesktopNotifierTest, ReachesTheNotificationService) {
  FakeDaemon daemon(address(), "");
  DesktopNotifier notifier;
  const Err err = notifier.Notify("构建失败", "owner/repo · main · .workflow/ci.yml\n#42 失败");
  ASSERT_FALSE(err) << err->message();
  ASSERT_FALSE(notifier.Notify("构建恢复成功", "owner/repo · main"));
  const auto shown = daemon.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app_name, "Vantrel");
  EXPECT_EQ(shown[0].icon, "");
  EXPECT_EQ(shown[0].summary, "构建失败");
  EXPECT_EQ(shown[0].body, "owner/repo · main · .workflow/ci.yml\n#42 失败");
  EXPECT_TRUE(shown[0].suppress_sound);
  EXPECT_EQ(shown[0].expire_timeout, 5000);
  EXPECT_EQ(shown[1].summary, "构建恢复成功");
}

TEST_F(DesktopNotifierTest, ReturnsTheServicesRefusal) {
  FakeDaemon daemon(address(), "notifications are paused");
  const Err err = DesktopNotifier().Notify("构建失败", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "GDBus.Error:org.freedesktop.DBus.Error.Failed: notifications are paused");
}

TEST_F(DesktopNotifierTest, NoServiceIsAnError) {
  const Err err = DesktopNotifier().Notify("构建失败", "x");
  ASSERT_TRUE(err);
  EXPECT_NE(err->message().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << err->message();
}

TEST(DesktopNotifierNoBusTest, NoSessionBusIsAnError) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  const Err err = DesktopNotifier().Notify("构建失败", "x");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->message().empty());
}

}  // namespace
}  // namespace vantrel::notify
