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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_names.h"
#include "close_window_test_support.h"
#include "config/seal.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "run_program.h"
#include "test_desktop.h"
#include "wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBuild;
using testing::FakeGitee;
using testing::TempDir;

using testing::WaitUntil;

// How long the program under test may take for a step: it starts as a whole, on a loaded machine.
constexpr auto kStepBound = 60s;

using testing::MenuLabels;
using testing::Notification;
using testing::TestDesktop;

// The TCP port an earlier version of the program locked, on 127.0.0.1. The test runs in a
// network namespace of its own (netns_run), so it can hold the port whatever runs on the machine.
constexpr std::uint16_t kOldLockPort = 42771;

// Listens on 127.0.0.1:kOldLockPort, as any local process may; -1 when the port is taken.
int HoldOldLockPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kOldLockPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The environment with the variable `name` set to value.
std::vector<std::string> WithVariable(std::vector<std::string> env, const std::string& name,
                                      const std::string& value) {
  std::erase_if(env, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
  env.push_back(name + "=" + value);
  return env;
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
  build.id = id;
  build.build_number = id;
  build.status = std::move(status);
  build.started_at = Time::FromUnixLocal(started_unix);
  return build;
}

class TrayAppE2ETest : public ::testing::Test {
 protected:
  // The program's environment: the display, the private bus and folders of the test, the fake
  // Gitee's token.
  std::vector<std::string> Env() const {
    std::vector<std::string> env = {
        "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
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

  testing::PrivateBus bus_;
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
  cache.discoveries = {{"acme", "shop", {{"ci.yml", {"master", "dev"}}}}};
  cache.items = {{"acme", "shop", "ci.yml", "master", "idle", Build(1, "SUCCESS", 1714510000)},
                 {"acme", "shop", "ci.yml", "dev", "running", Build(2, "RUNNING", 1714500000)}};
  ASSERT_FALSE(store.SaveMatched(&cache));

  TestDesktop desktop(bus_.address());
  gitee.Hold();  // no request is answered until the cached state has been seen
  // Whoever holds the port the lock once was on does not keep the program from starting.
  const int old_lock = HoldOldLockPort();
  ASSERT_GE(old_lock, 0) << "the test must run in a network namespace of its own";
  const std::vector<std::string> env = Env();
  Background program(VANTREL_E2E_EXE, env, Folder("first"));

  // The tray item shows the cached state before any answer came.
  ASSERT_TRUE(WaitUntil([&] { return !desktop.registrations().empty() || !program.running(); },
                        kStepBound));
  ASSERT_TRUE(program.running()) << program.err();
  const std::string service = desktop.registrations().front();
  EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-1");
  const std::string cached = "Vantrel | 成功 1 · 失败 0 · 运行中 1";
  ASSERT_TRUE(WaitUntil([&] { return desktop.Tooltip(service) == cached; }, kStepBound))
      << desktop.Tooltip(service);
  EXPECT_EQ(desktop.IconColor(service), "34C759");
  EXPECT_EQ(MenuLabels(desktop.Menu(service)),
            (std::vector<std::string>{"未登录（点击设置…） (x)", cached + " (x)", "---", "打开面板",
                                      "立即刷新", "设置…", "检查更新", "关于我们", "打开 Gitee",
                                      "---", "退出"}));

  // Once the fake answers: the failure is told, the cache written, the tray updated.
  gitee.Release();
  ASSERT_TRUE(WaitUntil([&] { return !desktop.notifications().empty(); }, kStepBound))
      << program.err();
  EXPECT_EQ(desktop.notifications().front().summary, "构建失败");
  // Its second line says where it failed (the build's one stage and job, from its status record).
  EXPECT_EQ(desktop.notifications().front().body, "acme/shop · ci.yml@dev #2\n失败于 构建 › 编译");
  auto written = store.LoadMatched();
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written->items.size(), 2u);
  for (const config::CachedItem& item : written->items) {
    ASSERT_TRUE(item.build.has_value());
    EXPECT_EQ(item.build->status, item.ref == "dev" ? "FAILED" : "SUCCESS");
  }
  struct stat st {};
  ASSERT_EQ(stat((config_dir + "/matched_repos.yml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string updated = "Vantrel · alice | 成功 1 · 失败 1 · 运行中 0";
  ASSERT_TRUE(WaitUntil([&] { return desktop.Tooltip(service) == updated; }, kStepBound))
      << desktop.Tooltip(service);
  EXPECT_EQ(MenuLabels(desktop.Menu(service))[0], "账号：alice (x)");

  // A left click shows the panel; its page reads the snapshot through the bridge.
  GVariant* activated = desktop.Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                     "Activate", g_variant_new("(ii)", 1200, 790));
  if (activated != nullptr) g_variant_unref(activated);
  const auto reports = [&gitee](const std::string& what) {
    std::vector<std::string> texts;
    for (const auto& request :
         gitee.requests("/e2e/report/gitee-go/ipipe/rest/v5/pipelines/builds/history")) {
      if (request.Param("fileName") == what) texts.push_back(request.Param("ref"));
    }
    return texts;
  };
  ASSERT_TRUE(WaitUntil([&] { return !reports("snapshot").empty() || !reports("error").empty(); },
                        kStepBound))
      << program.err();
  ASSERT_EQ(reports("error").size(), 0u) << reports("error")[0];
  EXPECT_EQ(reports("snapshot")[0], "acme/shop|ci.yml|master,acme/shop|ci.yml|dev");

  // A second start says so and ends; the same user with another runtime folder and
  // configuration folder (another session) runs an instance beside it; the check mode runs
  // beside the tray.
  const testing::ProgramOutcome second =
      testing::RunProgram(VANTREL_E2E_EXE, {}, env, Folder("2nd"));
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.err, "vantrel 已在运行（仅支持单实例）\n");
  {
    const std::string other_config = Folder("other-config");
    testing::WriteText(other_config + "/config.yml", testing::ReadText(config_dir + "/config.yml"));
    const std::vector<std::string> other_env =
        WithVariable(WithVariable(env, "VANTREL_CONFIG_DIR", other_config), "XDG_RUNTIME_DIR",
                     Folder("other-runtime"));
    Background other(VANTREL_E2E_EXE, other_env, Folder("other"));
    const std::string other_service =
        "org.kde.StatusNotifierItem-" + std::to_string(other.pid()) + "-1";
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto registered = desktop.registrations();
          return std::find(registered.begin(), registered.end(), other_service) !=
                     registered.end() ||
                 !other.running();
        },
        kStepBound));
    EXPECT_TRUE(other.running()) << other.err();
    ::kill(other.pid(), SIGTERM);
    EXPECT_EQ(other.Wait(60s), std::optional<int>(0)) << other.err();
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
  ASSERT_TRUE(desktop.ClickMenu(service, "退出"));
  EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
  close(old_lock);
}

// Without a tray host the panel is an ordinary window, shown at once; a notification and a line
// on standard error say why; closing the window ends the program with status 0.
TEST_F(TrayAppE2ETest, WithoutATrayHostThePanelIsAWindowAndClosingItQuits) {
  FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  const std::string config_dir = Folder("config");
  testing::WriteText(config_dir + "/config.yml", "go_api_host: " + gitee.go_api_host() + "\n" +
                                                     "v5_base: " + gitee.v5_base() + "\n");
  TestDesktop desktop(bus_.address(), /*tray_host=*/false);
  const std::vector<std::string> env = Env();
  Background program(VANTREL_E2E_EXE, env, Folder("first"));

  const auto told = [&] {
    for (const Notification& note : desktop.notifications()) {
      if (note.summary == "桌面未显示托盘图标") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return told() || !program.running(); }, kStepBound));
  ASSERT_TRUE(program.running()) << program.err();
  EXPECT_NE(program.err().find("the desktop shows no tray icons"), std::string::npos)
      << program.err();
  EXPECT_TRUE(desktop.registrations().empty());

  // The panel is a window of its own, which the user closes.
  EXPECT_TRUE(WaitUntil([&] { return testing::CloseWindowTitled("Vantrel"); }, kStepBound));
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
  TestDesktop desktop(bus_.address());
  const std::vector<std::string> env = Env();
  for (const int signum : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signum);
    const std::size_t registered_before = desktop.registrations().size();
    Background program(VANTREL_E2E_EXE, env, Folder("run-" + std::to_string(signum)));
    ASSERT_TRUE(WaitUntil(
        [&] { return desktop.registrations().size() > registered_before || !program.running(); },
        kStepBound));
    ASSERT_TRUE(program.running()) << program.err();
    ASSERT_EQ(::kill(program.pid(), signum), 0);
    EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
  }
}

}  // namespace
}  // namespace vantrel
