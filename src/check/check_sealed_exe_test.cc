// Runs the built executable with -check and a sealed token in credentials.yml, with no session
// bus, with a bus that has no Secret Service, and with a keyring on the bus: the program reads
// the token the way the tray saves it, and never takes a sealed text that does not unseal for the
// token.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_names.h"
#include "config/secret_service_source.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "run_program.h"

// Sealing in the keyring from this process goes through libsecret, whose GIO proxies leak a few
// blocks once set up; full stacks let LeakSanitizer see that they are GIO's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsecret-1.so\nleak:libgio-2.0.so\n";
}
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace vantrel {
namespace {

using testing::FakeGitee;
using testing::ScopedEnv;
using testing::TempDir;

constexpr char kNoToken[] =
    "✗ 未配置 token（先启动应用在设置中登录，或设置 GITEE_TOKEN 环境变量）\n";
constexpr char kAccepted[] =
    "✓ token 有效，账号: alice\n"
    "! 尚未配置监控仓库（在应用设置中添加）\n";
// A sealed token naming the Secret Service as its key source.
constexpr char kKeyringSealed[] =
    "VlRTMQIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

using Outcome = testing::ProgramOutcome;

// Runs VANTREL_EXE -check with exactly the environment env (plus the sanitizers' options, when
// set), waiting at most a generous minute for it.
Outcome RunCheck(std::vector<std::string> env, const TempDir& tmp) {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // The program's own libsecret calls leave GIO's blocks behind too.
  testing::WriteText(tmp / "lsan.supp", "leak:libsecret-1.so\nleak:libgio-2.0.so\n");
  env.push_back("LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" + (tmp / "lsan.supp"));
  return testing::RunProgram(VANTREL_EXE, {"-check"}, env, tmp.path());
}

// A user's folders, the private bus, and the fake Gitee that knows the token "tok-alice".
class CheckSealedTokenExeTest : public ::testing::Test {
 protected:
  CheckSealedTokenExeTest()
      : env_home_("HOME", tmp_ / "home"),
        env_data_("XDG_DATA_HOME", tmp_ / "data"),
        env_runtime_("XDG_RUNTIME_DIR", tmp_ / "runtime"),
        env_token_("GITEE_TOKEN", std::nullopt) {
    for (const char* dir : {"config", "home", "data", "runtime"}) {
      std::filesystem::create_directories(tmp_ / dir);
    }
    std::filesystem::permissions(tmp_ / "runtime", std::filesystem::perms::owner_all);
    gitee_.AddAccount("tok-alice", "alice");
    testing::WriteText(tmp_ / "config/config.yml", "go_api_host: " + gitee_.go_api_host() +
                                                       "\nv5_base: " + gitee_.v5_base() + "\n");
  }
  ~CheckSealedTokenExeTest() override {
    if (keyring_ > 0) {
      ::kill(keyring_, SIGTERM);
      ::waitpid(keyring_, nullptr, 0);
    }
  }

  // gnome-keyring-daemon on the private bus, with an unlocked login keyring as the default
  // collection, kept under this test's XDG_DATA_HOME.
  void StartKeyring(const std::string& address) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    keyring_ = ::fork();
    ASSERT_GE(keyring_, 0);
    if (keyring_ == 0) {
      ::dup2(input[0], 0);
      ::close(input[1]);
      ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground",
               "--components=secrets", "--unlock", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], "test", 4), 4);
    ::close(input[1]);
    ASSERT_TRUE(testing::WaitForName(address, "org.freedesktop.secrets"))
        << "the keyring did not start";
  }

  // The program's environment: the user's folders, no display (nothing to autolaunch a bus
  // with), no GITEE_TOKEN, and the private bus when wanted.
  std::vector<std::string> Env(const std::optional<std::string>& bus) const {
    std::vector<std::string> env = {"VANTREL_CONFIG_DIR=" + (tmp_ / "config"),
                                    "HOME=" + (tmp_ / "home"), "XDG_DATA_HOME=" + (tmp_ / "data"),
                                    "XDG_RUNTIME_DIR=" + (tmp_ / "runtime")};
    if (bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *bus);
    return env;
  }

  // Saves the token as the program does: the key file's key when no Secret Service answers.
  void SaveWithTheKeyFile(const std::string& token) const {
    const config::Store store(tmp_ / "config", config::DefaultTokenSealer());
    ASSERT_FALSE(store.SaveToken(token));
  }

  TempDir tmp_;
  ScopedEnv env_home_, env_data_, env_runtime_, env_token_;
  // Before the fake Gitee's threads; libsecret in the test keeps the bus to the end.
  testing::PrivateBus bus_{testing::BusEnd::kLeaveConnections};
  FakeGitee gitee_;
  pid_t keyring_ = 0;
};

TEST_F(CheckSealedTokenExeTest, AKeyFileTokenReadsWithoutABusAndWithoutASecretService) {
  SaveWithTheKeyFile("tok-alice");
  const Outcome without_bus = RunCheck(Env(std::nullopt), tmp_);
  EXPECT_EQ(without_bus.out, kAccepted);
  EXPECT_EQ(without_bus.err, "");
  EXPECT_EQ(without_bus.status, 0);

  const Outcome without_service = RunCheck(Env(bus_.address()), tmp_);
  EXPECT_EQ(without_service.out, kAccepted);
  EXPECT_EQ(without_service.err, "");
  EXPECT_EQ(without_service.status, 0);
}

TEST_F(CheckSealedTokenExeTest, AKeyringTokenWithoutTheKeyringIsNoTokenNotARejectedOne) {
  testing::WriteText(tmp_ / "config/credentials.yml", std::string("token: ") + kKeyringSealed);
  const Outcome without_bus = RunCheck(Env(std::nullopt), tmp_);
  EXPECT_EQ(without_bus.out, kNoToken);
  EXPECT_EQ(without_bus.status, 2);

  const Outcome without_service = RunCheck(Env(bus_.address()), tmp_);
  EXPECT_EQ(without_service.out, kNoToken);
  EXPECT_EQ(without_service.status, 2);
  EXPECT_EQ(gitee_.requests().size(), 0u) << "the sealed text was sent as a token";
  // Why the token cannot be read goes to standard error (the leak checker may add its own lines).
  for (const Outcome* run : {&without_bus, &without_service}) {
    EXPECT_TRUE(run->err.starts_with("读取 token 失败: 解密 credentials.yml: 取不到密钥: "))
        << run->err;
  }
}

TEST_F(CheckSealedTokenExeTest, ATokenSealedWithTheKeyringReadsInCheckMode) {
  const std::string bus = bus_.address();
  StartKeyring(bus);
  // Saved as the tray saves it: with the desktop sealer, whose first choice is the keyring.
  const config::Store store(tmp_ / "config", config::DesktopTokenSealer());
  ASSERT_FALSE(store.SaveToken("tok-alice"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data/vantrel/seal.key"));  // the keyring's key

  const Outcome got = RunCheck(Env(bus), tmp_);
  EXPECT_EQ(got.out, kAccepted);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace vantrel
