/*
 * Runs the notifier against a fake notification service on a private bus, against that bus with no
 * service, and against session buses that are silent or absent. FakeDaemon serves D-Bus calls on
 * its own thread and records each Notify before answering it; a test reads the records through
 * shown(), which shares a mutex with that thread. The daemon has to own its name before a test
 * notifies, so its constructor waits for that. Calls to Notify go through NotifyWithin, which
 * turns a hang into a failure.
 */
#include "notify/desktop_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_names.h"
#include "config/testing/test_env.h"

namespace vantrel::notify {
namespace {

// GDBus checks incoming calls and the replies against these signatures. A Notify call with other
// argument types is rejected before the handler runs, so Record can unpack the parameters without
// checking them.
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

// One recorded Notify call. The defaults differ from what the notifier is expected to send
// (replaces_id 99 against 0, urgency -1 against 1, expire_timeout 0 against 5000), so a value that
// was not read shows up as a mismatch.
struct Shown {
  std::string app_name;
  guint32 replaces_id = 99;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<std::string> hint_names;  // sorted
  bool suppress_sound = false;
  int urgency = -1;  // -1: no urgency hint of type byte
  int expire_timeout = 0;
};

// How the fake notification service answers Notify.
enum class Answer { kShow, kRefuse, kNever };

// A notification service on the private bus, served by a thread of its own. It records what it is
// asked to show and answers as told: it shows (id 1), refuses with `refusal`, or keeps the call
// unanswered until it stops.
class FakeDaemon {
 public:
  FakeDaemon(const std::string& address, Answer answer, std::string refusal = "",
             std::vector<std::string> capabilities = {"body"})
      : answer_(answer), refusal_(std::move(refusal)), capabilities_(std::move(capabilities)) {
    // The thread is started in the body, not in the initializer list: thread_ is declared before
    // mu_, cv_ and ready_, which Serve uses, and they must be constructed first.
    thread_ = std::thread([this, address] { Serve(address); });
    std::unique_lock<std::mutex> lock(mu_);
    // Returning earlier would let a test call Notify before the name is requested and get
    // ServiceUnknown.
    cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeDaemon() {
    g_main_loop_quit(loop_);
    // Serve cleans up after its loop ends, so the join also waits for the connection to be closed,
    // and it keeps the members alive until the thread is done with them.
    thread_.join();
  }

  // Returns a copy, so a test can go on reading it while the service's thread adds more.
  std::vector<Shown> shown() const {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }

 private:
  static Shown Record(GVariant* parameters) {
    Shown shown;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The strings taken with "&s" point into the parameters and are copied below. The two
    // containers taken with "@" are new references, released at the end.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &shown.replaces_id, &icon, &summary,
                  &body, &actions, &hints, &shown.expire_timeout);
    shown.app_name = app;
    shown.icon = icon;
    shown.summary = summary;
    shown.body = body;
    // Only the array is allocated here; its strings still belong to the variant, hence g_free and
    // not g_strfreev.
    const gchar** action_names = g_variant_get_strv(actions, nullptr);
    for (const gchar** a = action_names; *a != nullptr; ++a) shown.actions.push_back(*a);
    g_free(action_names);
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const gchar* key = nullptr;
    // g_variant_iter_loop releases the previous value on each step and the last one at the end, so
    // it needs no unref here. Leaving the loop early would leak the current one.
    GVariant* value = nullptr;
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) shown.hint_names.push_back(key);
    // The order of dictionary entries has no meaning, so the names are sorted for a stable
    // comparison.
    std::sort(shown.hint_names.begin(), shown.hint_names.end());
    gboolean quiet = FALSE;
    shown.suppress_sound = g_variant_lookup(hints, "suppress-sound", "b", &quiet) && quiet;
    guchar urgency = 0;
    // The lookup matches on the type as well: an urgency sent as an int32 would not be found and
    // would leave -1.
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) shown.urgency = urgency;
    g_variant_unref(actions);
    g_variant_unref(hints);
    return shown;
  }

  void Serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus calls an object's handlers in the context that was the thread's default when the
    // object was registered. Pushing this one first makes them run on this thread, inside loop_.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = testing::ConnectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kDaemonXml, nullptr);
    // The handler has to convert to a C function pointer, so the lambda captures nothing; the
    // daemon reaches it as the user data given at registration.
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeDaemon*>(data);
          const std::string name = method;
          if (name == "GetCapabilities") {
            std::vector<const char*> caps;
            for (const std::string& capability : self->capabilities_) {
              caps.push_back(capability.c_str());
            }
            // The "^as" format reads up to a null pointer. It copies the strings, so the array may
            // go once the variant is built.
            caps.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps.data()));
          } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "fake", "vantrel", "1", "1.2"));
          } else if (name == "Notify") {
            {
              // Recorded before the answer is sent, so a caller that has its answer finds the
              // notification in shown(). The lock ends with the block and is not held while
              // answering.
              std::lock_guard<std::mutex> lock(self->mu_);
              self->shown_.push_back(Record(parameters));
            }
            switch (self->answer_) {
              case Answer::kShow:
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
                break;
              case Answer::kRefuse:
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.Failed", self->refusal_.c_str());
                break;
              case Answer::kNever:
                // An invocation stays alive until it is answered. Keeping it leaves the caller
                // waiting; Serve answers it after the loop.
                self->unanswered_.push_back(invocation);
                break;
            }
          } else {
            // This is CloseNotification, the one method left in the interface; it has no output,
            // so the reply carries no value.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    // Registered before the name is requested, so whoever can find the service by name also finds
    // its object.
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
      // Setting the flag under the mutex also publishes loop_, written earlier on this thread, to
      // the constructor's thread, whose destructor call later reads it without a lock.
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* invocation : unanswered_) {  // the invocations are freed so
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "closing");
    }
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    // Push and pop must pair up on the same thread, so the context is taken off here and not in
    // the destructor.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const Answer answer_;
  const std::string refusal_;
  const std::vector<std::string> capabilities_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::vector<GDBusMethodInvocation*> unanswered_;  // only the service's thread uses it
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;        // REQUIRES: mu_ held
  std::vector<Shown> shown_;  // REQUIRES: mu_ held
};

// Runs Notify on a thread of its own and waits for it with a generous bound, so that a hang fails
// the test instead of blocking it.
Err NotifyWithin(DesktopNotifier notifier, const std::string& title, const std::string& body) {
  // The thread works on copies, so it does not depend on the caller's arguments. The lambda is
  // mutable because Notify is not const; this is also what lets tests pass a const notifier.
  auto future = std::async(std::launch::async, [notifier, title, body]() mutable {
    return notifier.Notify(title, body);
  });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Returning from here would hang as well, since the destructor of a future from std::async
    // waits for its thread.
    ADD_FAILURE() << "Notify did not return";
    std::abort();  // the hung thread cannot be joined
  }
  return future.get();
}

// Each test gets a bus of its own. A FakeDaemon is a local of the test body, so it is gone, with
// its connection closed, before bus_ ends.
class DesktopNotifierTest : public ::testing::Test {
 protected:
  const std::string& address() const { return bus_.address(); }

  // Ends only once no connection to it is left in the process: the notifier lets go of the bus.
  testing::PrivateBus bus_;
};

TEST_F(DesktopNotifierTest, ReachesTheNotificationService) {
  FakeDaemon daemon(address(), Answer::kShow);
  DesktopNotifier notifier;
  const Err err =
      NotifyWithin(notifier, "构建失败", "owner/repo · main · .workflow/ci.yml\n#42 失败");
  ASSERT_FALSE(err) << err->message();
  // The same notifier is used a second time to show that closing the first connection does not
  // keep it from opening another.
  ASSERT_FALSE(NotifyWithin(notifier, "构建恢复成功", "owner/repo · main"));
  const auto shown = daemon.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app_name, "Vantrel");
  EXPECT_EQ(shown[0].replaces_id, 0u);
  EXPECT_EQ(shown[0].icon, "");
  EXPECT_EQ(shown[0].summary, "构建失败");
  EXPECT_EQ(shown[0].body, "owner/repo · main · .workflow/ci.yml\n#42 失败");
  EXPECT_EQ(shown[0].actions, std::vector<std::string>{});
  // Record sorts the names; NotifyParameters adds urgency first.
  EXPECT_EQ(shown[0].hint_names, (std::vector<std::string>{"suppress-sound", "urgency"}));
  EXPECT_TRUE(shown[0].suppress_sound);
  EXPECT_EQ(shown[0].urgency, 1);  // normal
  EXPECT_EQ(shown[0].expire_timeout, 5000);
  EXPECT_EQ(shown[1].summary, "构建恢复成功");
  EXPECT_EQ(shown[1].body, "owner/repo · main");
}

// The entity case shows that existing entities get no special treatment: its ampersand is escaped
// and the rest, "amp;", is kept. Quotes stay as they are, and empty text gives empty text.
TEST(EscapeMarkupTest, WritesTheThreeMarkupCharactersAsEntities) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"acme/shop · ci.yml@master #12", "acme/shop · ci.yml@master #12"},
      {"acme/shop · ci.yml@feat/<b>x</b> #3", "acme/shop · ci.yml@feat/&lt;b&gt;x&lt;/b&gt; #3"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},
      {"<img src=\"http://x/\">", "&lt;img src=\"http://x/\"&gt;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeMarkup(c.text), c.want) << c.text;
}

// A branch may be named a<b>&c: a service that reads markup gets the body escaped, one that does
// not gets it as it is; the title is never markup.
TEST_F(DesktopNotifierTest, TheBodyIsEscapedForAServiceThatReadsMarkup) {
  const std::string body = "acme/shop · ci.yml@a<b>&c #2";
  // An empty list is still an answer, so it counts as not reading markup and the body stays plain.
  // Only a failed question falls back to escaping.
  struct Case {
    std::vector<std::string> capabilities;
    std::string want;
  } cases[] = {
      {{"body", "body-markup", "body-hyperlinks"}, "acme/shop · ci.yml@a&lt;b&gt;&amp;c #2"},
      {{"body-markup"}, "acme/shop · ci.yml@a&lt;b&gt;&amp;c #2"},
      {{"body"}, body},
      {{}, body},
  };
  for (const Case& c : cases) {
    // A new daemon for each case: the capabilities are fixed at construction, and shown() then
    // holds just this case's notification. The previous daemon is destroyed at the end of its
    // iteration.
    FakeDaemon daemon(address(), Answer::kShow, "", c.capabilities);
    ASSERT_FALSE(NotifyWithin(DesktopNotifier(), "构建失败 <x>", body));
    const auto shown = daemon.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, c.want) << ::testing::PrintToString(c.capabilities);
    EXPECT_EQ(shown[0].summary, "构建失败 <x>");
  }
}

TEST_F(DesktopNotifierTest, SeveralThreadsNotifyAtOnce) {
  FakeDaemon daemon(address(), Answer::kShow);
  const DesktopNotifier notifier;
  std::vector<std::future<Err>> results;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    // NotifyWithin copies the notifier, so the threads share it only for that copy.
    results.push_back(std::async(std::launch::async, [&notifier, i] {
      return NotifyWithin(notifier, "构建失败", "#" + std::to_string(i));
    }));
  }
  // Getting each result first means that the calls have ended, so the daemon's list is complete
  // when it is read below.
  for (auto& result : results) {
    const Err err = result.get();
    EXPECT_FALSE(err) << err->message();
  }
  std::vector<std::string> bodies;
  for (const Shown& shown : daemon.shown()) bodies.push_back(shown.body);
  // The calls arrive in no fixed order, so the bodies are compared sorted.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"#0", "#1", "#2", "#3"}));
}

TEST_F(DesktopNotifierTest, ReturnsTheServicesRefusal) {
  FakeDaemon daemon(address(), Answer::kRefuse, "notifications are paused");
  const Err err = NotifyWithin(DesktopNotifier(), "构建失败", "x");
  ASSERT_TRUE(err);
  // The text is GIO's, error name and message included. Failure adds its own prefix only when the
  // bound ran out or there is no GIO error.
  EXPECT_EQ(err->message(),
            "GDBus.Error:org.freedesktop.DBus.Error.Failed: notifications are paused");
}

TEST_F(DesktopNotifierTest, AServiceThatNeverAnswersIsGivenUpAtTheBound) {
  // Only Notify stays unanswered. GetCapabilities still gets its reply, so the time runs out in
  // Show and the message names the notification service, not the bus.
  FakeDaemon daemon(address(), Answer::kNever);
  const DesktopNotifier notifier(DesktopNotifierOptions{std::chrono::milliseconds(300)});
  const Err err = NotifyWithin(notifier, "构建失败", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "desktop notification: the notification service did not answer in time");
  EXPECT_EQ(daemon.shown().size(), 1u);  // the call did reach it
}

TEST_F(DesktopNotifierTest, NoServiceIsAnError) {
  // The bus is there, so Connect succeeds. The question for capabilities fails too, but
  // AskCapabilities then returns its defaults without an error, so the error seen here is the one
  // from Show.
  const Err err = NotifyWithin(DesktopNotifier(), "构建失败", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
            "org.freedesktop.Notifications was not provided by any .service files");
}

// A socket that takes connections but never says a word, like a bus daemon that hangs.
class SilentSocket {
 public:
  // The socket listens but nothing calls accept. The kernel completes a client's connect from the
  // backlog, so the client gets through, starts to authenticate and waits for a reply that does
  // not come.
  SilentSocket() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path and still ends it with a null; the bind
    // would then use a different path than path() returns.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path().c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~SilentSocket() { ::close(fd_); }
  std::string path() const { return dir_ / "bus"; }

 private:
  testing::TempDir dir_;
  int fd_ = -1;
};

TEST(DesktopNotifierNoBusTest, ABusThatNeverAnswersIsGivenUpAtTheBound) {
  const SilentSocket bus;
  // GIO looks the session address up from the environment while Connect runs, so the variable must
  // stay set until Notify has returned.
  const testing::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.path());
  const DesktopNotifier notifier(DesktopNotifierOptions{std::chrono::milliseconds(300)});
  const Err err = NotifyWithin(notifier, "构建失败", "x");
  ASSERT_TRUE(err);
  // The time runs out in Connect, before any call to the service, so the message names the session
  // bus.
  EXPECT_EQ(err->message(), "desktop notification: the session bus did not answer in time");
}

TEST(DesktopNotifierNoBusTest, NoSessionBusIsAnErrorAtOnce) {
  const testing::TempDir runtime;  // an empty runtime folder: no bus socket there either
  const testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path());
  const testing::ScopedEnv display("DISPLAY", std::nullopt);  // nothing to autolaunch a bus with
  // Three ways to have no bus: an address GIO refuses to connect to, a socket path where nothing
  // exists, and no address at all, which makes GIO look for one elsewhere.
  struct Case {
    std::optional<std::string> address;
    std::string want_part;  // GIO's wording
  } cases[] = {
      {"disabled:", "disabled"},
      {"unix:path=" + runtime.path() + "/no-bus", "No such file or directory"},
      {std::nullopt, "DISPLAY"},
  };
  // A bound far beyond the outer wait: an answer within that wait did not come from the bound.
  const DesktopNotifier notifier(DesktopNotifierOptions{std::chrono::minutes(10)});
  for (const Case& c : cases) {
    const testing::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.address);
    const Err err = NotifyWithin(notifier, "构建失败", "x");
    ASSERT_TRUE(err) << c.want_part;
    // Only a part is compared, since the rest of the message is GIO's and can contain the
    // temporary path.
    EXPECT_NE(err->message().find(c.want_part), std::string::npos) << err->message();
  }
}

}  // namespace
}  // namespace vantrel::notify
