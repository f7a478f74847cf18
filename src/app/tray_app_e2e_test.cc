// The built program as a user runs it: on a private X display (run_display_test.sh) and a private
// session bus with a tray host and a notification service of the test's own, against the fake
// Gitee, with a configuration folder that holds a cache of the last known state.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/close_window_test_support.h"
#include "config/seal.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "run_program.h"
#include "sni_host.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBuild;
using testing::FakeGitee;
using testing::TempDir;

constexpr char kDesktopXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

// Waits (polling) until pred holds; false after the bound.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds bound = 60s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Notification {
  std::string summary;
  std::string body;
};

// The desktop around the program: a tray host (StatusNotifierWatcher) that records the items
// registered with it, and a notification service that records what it is asked to show. Served
// by a thread of its own; the test calls the tray item from its own thread.
class TestDesktop {
 public:
  // `tray_host`: whether it shows tray icons (a StatusNotifierWatcher); notifications it always
  // shows.
  explicit TestDesktop(const std::string& address, bool tray_host = true) : tray_host_(tray_host) {
    thread_ = std::thread([this, address] { Serve(address); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~TestDesktop() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<std::string> registrations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return registrations_;
  }
  std::vector<Notification> notifications() const {
    std::lock_guard<std::mutex> lock(mu_);
    return notifications_;
  }

  // A call to the program, as a tray host makes it; null (and a failure) when it fails.
  GVariant* Call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    return testing::CallItem(connection_, service, path, interface, method, parameters, 20000);
  }

  // A property of the tray item; null when it cannot be read.
  GVariant* Property(const std::string& service, const char* name) {
    return testing::ItemProperty(connection_, service, name, 20000);
  }

  std::vector<testing::MenuEntry> Menu(const std::string& service) {
    return testing::ReadMenu(connection_, service, 20000);
  }

 private:
  void Serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kDesktopXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<TestDesktop*>(data);
          const std::string name = method;
          if (name == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard<std::mutex> lock(self->mu_);
            self->registrations_.push_back(service);
            g_dbus_method_invocation_return_value(invocation, nullptr);
          } else if (name == "GetCapabilities") {
            const char* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (name == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                          &body, nullptr, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(self->mu_);
            self->notifications_.push_back({summary, body});
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", guint32(self->notifications_.size())));
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    const guint watcher =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &kVTable, this, nullptr, nullptr);
    const guint notifications =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          node->interfaces[1], &kVTable, this, nullptr, nullptr);
    for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"}) {
      if (!tray_host_ && std::string(name) == "org.kde.StatusNotifierWatcher") continue;
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      EXPECT_NE(reply, nullptr) << name;
      if (reply != nullptr) g_variant_unref(reply);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection_, watcher);
    g_dbus_connection_unregister_object(connection_, notifications);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const bool tray_host_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;  // set before ready_
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;                       // REQUIRES: mu_ held
  std::vector<std::string> registrations_;   // REQUIRES: mu_ held
  std::vector<Notification> notifications_;  // REQUIRES: mu_ held
};

// The colour of the item's icon as "RRGGBB", read at a pixel the glyph covers fully (ARGB32,
// A R G B per pixel); "" when there is no such icon.
std::string IconColor(GVariant* pixmaps) {
  if (pixmaps == nullptr || g_variant_n_children(pixmaps) == 0) return "";
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
  std::string color;
  const gsize at = (3 * 18 + 8) * 4;
  if (width == 18 && height == 18 && size == 18 * 18 * 4 && argb[at] == 255) {
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", argb[at + 1], argb[at + 2], argb[at + 3]);
    color = hex;
  }
  g_variant_unref(bytes);
  return color;
}

using testing::MenuEntry;

// The menu as a host reads it: GetLayout of the root, one level.
std::vector<MenuEntry> ReadMenu(TestDesktop& host, const std::string& service) {
  return host.Menu(service);
}

std::vector<std::string> Labels(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> labels;
  for (const MenuEntry& entry : menu) {
    labels.push_back(entry.type == "separator" ? "---"
                                               : entry.label + (entry.enabled ? "" : " (x)"));
  }
  return labels;
}

std::string Tooltip(TestDesktop& host, const std::string& service) {
  GVariant* tip = host.Property(service, "ToolTip");
  if (tip == nullptr) return "";
  const gchar* title = nullptr;
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  const std::string text = title;
  g_variant_unref(tip);
  return text;
}

std::string Color(TestDesktop& host, const std::string& service) {
  GVariant* pixmaps = host.Property(service, "IconPixmap");
  const std::string color = IconColor(pixmaps);
  if (pixmaps != nullptr) g_variant_unref(pixmaps);
  return color;
}

// The program's single-instance lock. The test runs in a network namespace of its own
// (netns_run), so the port is free whatever runs on the machine.
constexpr std::uint16_t kLockPort = 42771;

sockaddr_in LockAddress() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kLockPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Whether a listening socket could be bound to the lock's address right now.
bool LockPortFree() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = LockAddress();
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return bound;
}

// The program running in the background, its output in files of the folder; killed if the test
// ends before it does.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& env,
             const std::string& dir)
      : dir_(dir) {
    std::vector<std::string> strings = env;
    std::string path = program;
    std::vector<char*> argv = {path.data(), nullptr}, envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  int pid() const { return pid_; }
  bool running() {
    if (status_) return false;
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, WNOHANG) == 0) return true;
    status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return false;
  }
  // The exit status once the program has ended within the bound; nullopt otherwise.
  std::optional<int> Wait(std::chrono::seconds bound) {
    WaitUntil([this] { return !running(); }, bound);
    return status_;
  }
  std::string err() const {
    std::ifstream in(dir_ + "/stderr", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  const std::string dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

config::BuildInfo Build(std::int64_t id, std::string status, std::int64_t started_unix) {
  config::BuildInfo build;
  build.ID = id;
  build.BuildNumber = id;
  build.Status = std::move(status);
  build.StartedAt = Time::FromUnixLocal(started_unix);
  return build;
}

class TrayAppE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private session bus (which also unsets DISPLAY: the display stays ours).
    const std::string display = g_getenv("DISPLAY") != nullptr ? g_getenv("DISPLAY") : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    g_setenv("DISPLAY", display.c_str(), TRUE);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // The program's environment: the display, the private bus and folders of the test, the fake
  // Gitee's token.
  std::vector<std::string> Env() const {
    std::vector<std::string> env = {
        "DBUS_SESSION_BUS_ADDRESS=" + std::string(g_test_dbus_get_bus_address(bus_)),
        "VANTREL_CONFIG_DIR=" + (dir_ / "config"),
        "GITEE_TOKEN=tok",
        "NO_AT_BRIDGE=1",
        "GSETTINGS_BACKEND=memory",
    };
    for (const char* name :
         {"DISPLAY", "HOME", "PATH", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
          "XDG_RUNTIME_DIR", "MESA_SHADER_CACHE_DISABLE", "LIBGL_ALWAYS_SOFTWARE"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    for (std::string& entry : testing::SanitizerEnvironment()) env.push_back(std::move(entry));
    return env;
  }

  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(dir_ / name);
    return dir_ / name;
  }

  GTestDBus* bus_ = nullptr;
  TempDir dir_;
};

TEST_F(TrayAppE2ETest, StartsFromTheCacheWatchesAndQuits) {
  // acme/shop's ci.yml: master succeeded most recently; dev was running when the cache was
  // written and has failed since.
  FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  gitee.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master", "dev"}}});
  gitee.SetLastBuild("acme", "shop", "ci.yml", "master",
                     FakeBuild(1).Status("SUCCESS").StartMillis(1714510000000));
  gitee.SetLastBuild("acme", "shop", "ci.yml", "dev",
                     FakeBuild(2).Status("FAILED").StartMillis(1714500000000));
  const std::string config_dir = Folder("config");
  testing::WriteText(config_dir + "/config.yml", "go_api_host: " + gitee.go_api_host() + "\n" +
                                                     "v5_base: " + gitee.v5_base() + "\n" +
                                                     "repos:\n"
                                                     "    - owner: acme\n"
                                                     "      repo: shop\n");
  const config::Store store(config_dir, config::DefaultTokenSealer());
  config::MatchedRepos cache;
  cache.Discoveries = {{"acme", "shop", {{"ci.yml", {"master", "dev"}}}}};
  cache.Items = {{"acme", "shop", "ci.yml", "master", "idle", Build(1, "SUCCESS", 1714510000)},
                 {"acme", "shop", "ci.yml", "dev", "running", Build(2, "RUNNING", 1714500000)}};
  ASSERT_FALSE(store.SaveMatched(&cache));

  TestDesktop desktop(g_test_dbus_get_bus_address(bus_));
  gitee.Hold();  // no request is answered until the cached state has been seen
  ASSERT_TRUE(LockPortFree()) << "the test must run in a network namespace of its own";
  const std::vector<std::string> env = Env();
  Background program(VANTREL_E2E_EXE, env, Folder("first"));

  // The tray item shows the cached state before any answer came.
  ASSERT_TRUE(WaitUntil([&] { return !desktop.registrations().empty() || !program.running(); }));
  ASSERT_TRUE(program.running()) << program.err();
  const std::string service = desktop.registrations().front();
  EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-1");
  const std::string cached = "Vantrel | 成功 1 · 失败 0 · 运行中 1";
  ASSERT_TRUE(WaitUntil([&] { return Tooltip(desktop, service) == cached; }))
      << Tooltip(desktop, service);
  EXPECT_EQ(Color(desktop, service), "34C759");
  EXPECT_EQ(Labels(ReadMenu(desktop, service)),
            (std::vector<std::string>{"未登录（点击设置…） (x)", cached + " (x)", "---", "打开面板",
                                      "立即刷新", "设置…", "检查更新", "关于我们", "打开 Gitee",
                                      "---", "退出"}));

  // Once the fake answers: the failure is told, the cache written, the tray updated.
  gitee.Release();
  ASSERT_TRUE(WaitUntil([&] { return !desktop.notifications().empty(); })) << program.err();
  EXPECT_EQ(desktop.notifications().front().summary, "构建失败");
  EXPECT_EQ(desktop.notifications().front().body, "acme/shop · ci.yml@dev #2");
  auto written = store.LoadMatched();
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written->Items.size(), 2u);
  for (const config::CachedItem& item : written->Items) {
    ASSERT_TRUE(item.Build.has_value());
    EXPECT_EQ(item.Build->Status, item.Ref == "dev" ? "FAILED" : "SUCCESS");
  }
  struct stat st {};
  ASSERT_EQ(stat((config_dir + "/matched_repos.yml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string updated = "Vantrel · alice | 成功 1 · 失败 1 · 运行中 0";
  ASSERT_TRUE(WaitUntil([&] { return Tooltip(desktop, service) == updated; }))
      << Tooltip(desktop, service);
  EXPECT_EQ(Labels(ReadMenu(desktop, service))[0], "账号：alice (x)");

  // A left click shows the panel; its page reads the snapshot through the bridge.
  GVariant* activated = desktop.Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                     "Activate", g_variant_new("(ii)", 1200, 790));
  if (activated != nullptr) g_variant_unref(activated);
  ASSERT_TRUE(WaitUntil([&] {
    return !gitee.requests("/e2e/snapshot").empty() || !gitee.requests("/e2e/error").empty();
  })) << program.err();
  ASSERT_EQ(gitee.requests("/e2e/error").size(), 0u) << gitee.requests("/e2e/error")[0].Param("v");
  EXPECT_EQ(gitee.requests("/e2e/snapshot")[0].Param("v"),
            "acme/shop|ci.yml|master,acme/shop|ci.yml|dev");

  // A second start says so and ends; a connection to the lock is accepted and closed; the check
  // mode runs beside the tray.
  const testing::ProgramOutcome second =
      testing::RunProgram(VANTREL_E2E_EXE, {}, env, Folder("2nd"));
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.err, "vantrel 已在运行（仅支持单实例）\n");
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = LockAddress();
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);  // closed by the program without a word
    close(fd);
  }
  const testing::ProgramOutcome check =
      testing::RunProgram(VANTREL_E2E_EXE, {"-check"}, env, Folder("check"));
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out,
            "✓ token 有效，账号: alice\n"
            "✓ acme/shop: 1 个流水线文件\n"
            "  ✓ ci.yml@master #1 SUCCESS\n");
  EXPECT_TRUE(program.running());

  // "退出" ends the program with status 0.
  int quit_id = -1;
  for (const MenuEntry& entry : ReadMenu(desktop, service)) {
    if (entry.label == "退出") quit_id = entry.id;
  }
  ASSERT_NE(quit_id, -1);
  GVariant* clicked =
      desktop.Call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", quit_id, "clicked", g_variant_new_int32(0), 0u));
  if (clicked != nullptr) g_variant_unref(clicked);
  EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
}

// Without a tray host the panel is an ordinary window, shown at once; a notification and a line
// on standard error say why; closing the window ends the program with status 0.
TEST_F(TrayAppE2ETest, WithoutATrayHostThePanelIsAWindowAndClosingItQuits) {
  FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  const std::string config_dir = Folder("config");
  testing::WriteText(config_dir + "/config.yml", "go_api_host: " + gitee.go_api_host() + "\n" +
                                                     "v5_base: " + gitee.v5_base() + "\n");
  TestDesktop desktop(g_test_dbus_get_bus_address(bus_), /*tray_host=*/false);
  const std::vector<std::string> env = Env();
  Background program(VANTREL_E2E_EXE, env, Folder("first"));

  const auto told = [&] {
    for (const Notification& note : desktop.notifications()) {
      if (note.summary == "桌面未显示托盘图标") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return told() || !program.running(); }));
  ASSERT_TRUE(program.running()) << program.err();
  EXPECT_NE(program.err().find("the desktop shows no tray icons"), std::string::npos)
      << program.err();
  EXPECT_TRUE(desktop.registrations().empty());

  // The panel is a window of its own, which the user closes.
  EXPECT_TRUE(WaitUntil([&] { return testing::CloseWindowTitled("Vantrel"); }));
  EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
}

// The session's SIGTERM and a terminal's Ctrl-C (SIGINT) or hang-up end the program as "退出"
// does: in order, with status 0.
TEST_F(TrayAppE2ETest, TermInterruptAndHangUpSignalsEndTheProgramWithStatus0) {
  FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  const std::string config_dir = Folder("config");
  testing::WriteText(config_dir + "/config.yml", "go_api_host: " + gitee.go_api_host() + "\n" +
                                                     "v5_base: " + gitee.v5_base() + "\n");
  TestDesktop desktop(g_test_dbus_get_bus_address(bus_));
  const std::vector<std::string> env = Env();
  for (const int signum : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signum);
    const std::size_t registered_before = desktop.registrations().size();
    Background program(VANTREL_E2E_EXE, env, Folder("run-" + std::to_string(signum)));
    ASSERT_TRUE(WaitUntil(
        [&] { return desktop.registrations().size() > registered_before || !program.running(); }));
    ASSERT_TRUE(program.running()) << program.err();
    ASSERT_EQ(::kill(program.pid(), signum), 0);
    EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
  }
}

}  // namespace
}  // namespace vantrel
