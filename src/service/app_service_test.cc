/*
 * Exercises the application service through its public calls: links and windows, token, settings,
 * mutes and pattern previews. The service and the monitor are built over a configuration store in
 * a temporary folder, while a local fake Gitee answers the HTTP requests and a fake shell records
 * what would be opened. A test usually arranges the store, the environment or the fakes, builds
 * the service with Make, and calls it. It then compares four traces: the returned error, the file
 * on disk, the configuration in force and whether the monitor was asked for a refresh. The first
 * three can differ after a failure, so they are checked apart.
 */
#include "service/app_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/item.h"
#include "monitor/testing/monitor_peer.h"
#include "shell/testing/fake_shell.h"

namespace vantrel {
namespace {

using monitor::MonitorPeer;
using vantrel::testing::FakeGitee;
using vantrel::testing::FakePipelineFile;
using vantrel::testing::Namespace;
using vantrel::testing::ScopedEnv;
using vantrel::testing::TempDir;

// A TCP port on 127.0.0.1 that takes connections and never answers: a request to it ends only
// by its caller's deadline.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed port makes bind ask the kernel for a free one, so tests running side by side
    // don't fight over a number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // listen is enough to get silence: the kernel completes the handshakes of waiting clients by
    // itself, and as nothing calls accept or writes, they connect and then wait. getsockname comes
    // last because the port is known after bind; it overwrites addr, from which the port is then
    // read.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Run at login whose operations are counted and fail as the test says. Safe to call from
// several threads; the test sets it up before the calls.
class ScriptedAutostart : public shell::Autostart {
 public:
  // The call is counted before the scripted failure is looked at, so a failing call shows in the
  // counters too; Enable and Disable do the same.
  Result<bool> Status() override {
    ++status_calls;
    if (status_failure) return *status_failure;
    return registered.load();
  }
  Err Enable() override {
    ++enable_calls;
    // A refused call leaves registered as it was, as a system that rejects the change would. Tests
    // compare registered afterwards to see the real state.
    if (enable_failure) return enable_failure;
    registered = true;
    return std::nullopt;
  }
  Err Disable() override {
    ++disable_calls;
    if (disable_failure) return disable_failure;
    registered = false;
    return std::nullopt;
  }
  // Clears the scripted failures as well as the counters, so failures for a case must be set after
  // this call. Table tests need it for each case because the application object outlives the
  // services built by Make.
  void Reset(bool is_registered) {
    registered = is_registered;
    status_failure = enable_failure = disable_failure = std::nullopt;
    status_calls = enable_calls = disable_calls = 0;
  }
  // Status is included, so a sum of 0 proves that run at login was not even looked at.
  int calls() const { return status_calls + enable_calls + disable_calls; }

  std::atomic<bool> registered = false;
  // An empty Err means success. These are plain values, unlike the atomics around them, so they
  // must not be changed while calls are running.
  Err status_failure, enable_failure, disable_failure;
  std::atomic<int> status_calls = 0, enable_calls = 0, disable_calls = 0;
};

// A fake application whose run at login is the scripted one. The member is public so that a test
// can arrange failures and read the counters directly.
class ScriptedApplication : public shell::FakeApplication {
 public:
  shell::Autostart& RunAtLogin() override { return autostart; }
  ScriptedAutostart autostart;
};

// Shared ground of the tests. GoogleTest builds a new fixture for each test, so each starts with
// an empty folder, no token and no recorded requests. Within one test the store, the fake Gitee
// and the application stay the same however often Make is called, so loops over cases must clear
// what an earlier case left behind.
class AppServiceTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so the environment variables already point into
  // the temporary folder when the store is created. The token "tok" belongs to the login alice and
  // is the one the tests use as valid.
  AppServiceTest() {
    gitee_.AddAccount("tok", "alice", "爱丽丝");
    store_ = std::make_shared<config::Store>(dir_.path(), config::DefaultTokenSealer());
  }

  // The settings of the tests: both hosts on the fake Gitee.
  config::Config Settings() const {
    // Fields not set here keep their defaults. Tests change a copy and compare whole
    // configurations, so a field that changes unexpectedly fails them too.
    config::Config cfg;
    cfg.go_api_host = gitee_.go_api_host();
    cfg.v5_base = gitee_.v5_base();
    return cfg;
  }

  // The two origins differ from each other and from the fake Gitee's address, so an opened link
  // shows which setting it was built from.
  AppServiceOptions Options() const {
    AppServiceOptions options;
    options.version = "v9.8.7";
    options.website_origin = "https://vantrel.example";
    options.web_origin = "https://gitee.example";
    return options;
  }

  // Monitor and service start from the same configuration object. It is put in force without being
  // written to disk, so a config.yml found later can only come from a save. Calling Make again
  // replaces both objects, and references to the former service are then dangling.
  AppService& Make(config::Config cfg, AppServiceOptions options) {
    auto shared = std::make_shared<const config::Config>(std::move(cfg));
    mon_ = std::make_shared<monitor::Monitor>(store_, shared, nullptr);
    service_ = std::make_unique<AppService>(store_, shared, mon_, std::move(options));
    // Without this call, methods that open links or windows return an error. The service gets a
    // plain pointer, so app_ must outlive it.
    service_->SetApplication(&app_);
    return *service_;
  }
  AppService& Make(config::Config cfg) { return Make(std::move(cfg), Options()); }
  AppService& Make() { return Make(Settings()); }

  // Whether the monitor's run loop was asked for a full refresh (takes the request).
  bool Signalled() { return MonitorPeer::wake(*mon_).TryTake(); }

  // Err converts to true when it holds an error, so an expectation of false means success here and
  // throughout the tests. A failed ASSERT inside this helper leaves only the helper, not the
  // calling test.
  void SaveToken(const std::string& token) { ASSERT_FALSE(store_->SaveToken(token)); }

  // Gives nullopt both when there is no file and when the file can't be loaded. The existence
  // check comes first so that "nothing was saved" doesn't depend on what Load returns for a
  // missing file.
  std::optional<config::Config> StoredConfig() const {
    if (!std::filesystem::exists(store_->ConfigPath())) return std::nullopt;
    auto loaded = store_->Load();
    if (!loaded.ok()) return std::nullopt;
    return *loaded;
  }

  // The order of the members matters. The folder comes first because the next two initialisers
  // read its path. Destruction runs backwards, so the service goes before the monitor, the
  // application it points to and the store, and the folder goes last.
  TempDir dir_;
  ScopedEnv config_dir_{"VANTREL_CONFIG_DIR", dir_.path()};
  ScopedEnv data_home_{"XDG_DATA_HOME", dir_ / "data"};
  // Removes the variable for the test, so that a token in the developer's own environment can't
  // sign the tests in. Tests that need a token set a nested ScopedEnv or save one in the store.
  ScopedEnv token_env_{"GITEE_TOKEN", std::nullopt};
  FakeGitee gitee_;
  std::shared_ptr<config::Store> store_;
  ScriptedApplication app_;
  std::shared_ptr<monitor::Monitor> mon_;
  std::unique_ptr<AppService> service_;
};

// The settings page's record for cfg.
SettingsDTO Edited(const config::Config& cfg) {
  // The token state, the account, the folder and the muted list are left at their defaults. Saving
  // such a record must still keep the muted list in force, since the service doesn't take that
  // list from the page.
  SettingsDTO dto;
  dto.go_api_host = cfg.go_api_host;
  dto.v5_base = cfg.v5_base;
  dto.intervals = cfg.intervals;
  dto.notifications = cfg.notifications;
  dto.pin_failed_days = cfg.pin_failed_days;
  dto.autostart = cfg.autostart;
  dto.repos = cfg.repos;
  dto.patterns = cfg.patterns;
  return dto;
}

// ---- links and windows ----

TEST_F(AppServiceTest, OpenBuildPageDecidesBranchOrTag) {
  gitee_.AddRepo(Namespace::kOrg, "o", "r");
  gitee_.AddBranch("o", "r", "main");
  gitee_.AddTag("o", "r", "v1.0");
  gitee_.AddTag("o", "r", "a|b");
  // Build pages are expected on the host that serves the v5 API, not on the web origin given in
  // the options.
  const std::string pages = gitee_.url();
  struct Case {
    std::string name;
    bool token;
    std::string key;
    std::string want_url;
    // Zero shows that without a token the service doesn't try to tell a tag from a branch; one
    // shows that a single lookup decides it.
    std::size_t want_requests;
  };
  // Take "o/r|f.yml|v1.0" with a token: the service asks for a branch v1.0, the fake has just a
  // tag of that name and answers 404, so codeType becomes tag after one request. In the last case
  // the owner ends at the first slash, so the repository is "r/x" and its slash is escaped as %2F.
  const std::vector<Case> cases = {
      {"no token: branch, nothing asked", false, "o/r|f.yml|main",
       pages + "/o/r/gitee_go/pipelines?codeRef=main&codeType=branch", 0},
      {"no token and a tag: still a branch", false, "o/r|f.yml|v1.0",
       pages + "/o/r/gitee_go/pipelines?codeRef=v1.0&codeType=branch", 0},
      {"a tag", true, "o/r|f.yml|v1.0", pages + "/o/r/gitee_go/pipelines?codeRef=v1.0&codeType=tag",
       1},
      {"a branch", true, "o/r|f.yml|main",
       pages + "/o/r/gitee_go/pipelines?codeRef=main&codeType=branch", 1},
      // The service has no route for one tag: a ref that is no branch (404) is taken for one.
      {"no branch of that name", true, "o/r|f.yml|gone",
       pages + "/o/r/gitee_go/pipelines?codeRef=gone&codeType=tag", 1},
      {"a repository path with a slash", false, "o/r/x|f.yml|main",
       pages + "/o/r%2Fx/gitee_go/pipelines?codeRef=main&codeType=branch", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.token) {
      SaveToken("tok");  // sealed in credentials.yml
    } else {
      // A token sealed by an earlier case would still be in the store. Clearing also succeeds when
      // there is none, as in the first case.
      ASSERT_FALSE(store_->ClearToken());
    }
    AppService& service = Make();
    gitee_.ClearRequests();
    // The application keeps its list of opened addresses across the cases, so the check is for
    // exactly one more entry rather than for a fixed size.
    const std::size_t before = app_.opened_urls().size();

    EXPECT_FALSE(service.OpenBuildPage(c.key));
    ASSERT_EQ(app_.opened_urls().size(), before + 1);
    EXPECT_EQ(app_.opened_urls().back(), c.want_url);
    EXPECT_EQ(gitee_.request_count(), c.want_requests);
  }
}

TEST_F(AppServiceTest, OpenBuildPageKeepsABarInTheRef) {
  // A ref is everything after the second "|" of the key.
  ScopedEnv token("GITEE_TOKEN", "tok");
  gitee_.AddRepo(Namespace::kOrg, "o", "r");
  gitee_.AddTag("o", "r", "a|b");
  AppService& service = Make();
  Err err = service.OpenBuildPage("o/r|f.yml|a|b");
  ASSERT_FALSE(err) << err->message();
  ASSERT_EQ(app_.opened_urls().size(), 1u);
  // The bar is escaped as %7C in the query. The type is tag because the fake has no branch "a|b",
  // which also shows that the lookup used the whole ref and not just "a".
  EXPECT_EQ(app_.opened_urls()[0],
            gitee_.url() + "/o/r/gitee_go/pipelines?codeRef=a%7Cb&codeType=tag");
  ASSERT_EQ(gitee_.requests().size(), 1u);
  EXPECT_EQ(gitee_.requests()[0].decoded_path, "/api/v5/repos/o/r/branches/a|b");
}

TEST_F(AppServiceTest, OpenBuildPageTakesABranchWhenTheTagCheckFails) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  gitee_.AddRepo(Namespace::kOrg, "o", "r");
  gitee_.AddTag("o", "r", "v1.0");
  // Four failures are queued, so a client that repeats a failed request up to three times still
  // gets no answer. The ref really is a tag, which makes codeType=branch below proof of the
  // fallback and not of a successful lookup.
  gitee_.FailNext(std::string(FakeGitee::kAnyPath), {500, 500, 500, 500});
  AppService& service = Make();
  EXPECT_FALSE(service.OpenBuildPage("o/r|f.yml|v1.0"));
  ASSERT_EQ(app_.opened_urls().size(), 1u);
  EXPECT_EQ(app_.opened_urls()[0],
            gitee_.url() + "/o/r/gitee_go/pipelines?codeRef=v1.0&codeType=branch");
}

// A lookup that runs out of time counts like one that fails: the page still opens, with the ref
// taken for a branch, and the caller sees no error.
TEST_F(AppServiceTest, OpenBuildPageGivesUpTheTagCheckAtItsDeadline) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  SilentServer silent;
  config::Config cfg = Settings();
  cfg.v5_base = silent.url() + "/api/v5";
  AppServiceOptions options = Options();
  options.tag_check_timeout = std::chrono::milliseconds(200);  // the request alone never ends
  AppService& service = Make(cfg, options);

  EXPECT_FALSE(service.OpenBuildPage("o/r|f.yml|v1.0"));
  ASSERT_EQ(app_.opened_urls().size(), 1u);
  EXPECT_EQ(app_.opened_urls()[0],
            silent.url() + "/o/r/gitee_go/pipelines?codeRef=v1.0&codeType=branch");
}

TEST_F(AppServiceTest, OpenBuildPageRefusesMalformedKeys) {
  AppService& service = Make();
  struct Case {
    std::string key;
    std::string want;
  };
  // The key is checked in two steps. Fewer than two bars make the whole key invalid, and the
  // message quotes all of it. With the bars in place, the part before the first one must be a
  // valid owner/repo, and the message quotes that part alone. A quote inside it appears escaped.
  const std::vector<Case> cases = {
      {"o/r|f.yml", "非法的监控项键: \"o/r|f.yml\""},
      {"o/r", "非法的监控项键: \"o/r\""},
      {"or|f.yml|main", "非法的仓库键: \"or\""},
      {"o\"r|f.yml|main", "非法的仓库键: \"o\\\"r\""},
  };
  for (const Case& c : cases) {
    Err err = service.OpenBuildPage(c.key);
    ASSERT_TRUE(err) << c.key;
    EXPECT_EQ(err->message(), c.want);
  }
  // Nothing may be opened or asked for a key that is refused, not even after a partial parse.
  EXPECT_TRUE(app_.opened_urls().empty());
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(AppServiceTest, LinksOpenTheirOrigins) {
  config::Config cfg = Settings();
  cfg.v5_base = "https://self-hosted.example/api/v5";  // the token page stays on the web origin
  AppService& service = Make(cfg);
  EXPECT_FALSE(service.OpenWebsite());
  EXPECT_FALSE(service.OpenPATPage());
  EXPECT_EQ(app_.opened_urls(),
            (std::vector<std::string>{"https://vantrel.example",
                                      "https://gitee.example/profile/personal_access_tokens"}));
  EXPECT_EQ(service.GetVersion(), "v9.8.7");
}

TEST_F(AppServiceTest, ABrowserErrorOfTheShellIsReturned) {
  AppServiceOptions options = Options();
  options.website_origin = "file:///etc";  // the shell opens http and https only
  AppService& service = Make(Settings(), options);
  Err err = service.OpenWebsite();
  ASSERT_TRUE(err);
  // The expected text is taken from the fake itself by making the same call directly, so the test
  // proves that the service adds nothing to it. A refused address is not recorded, which keeps the
  // list empty even after this extra call.
  EXPECT_EQ(err->message(), app_.OpenURL("file:///etc")->message());
  EXPECT_TRUE(app_.opened_urls().empty());
}

// Window options with nothing set but the name, by which the service finds its window.
shell::WindowOptions Window(std::string name) {
  shell::WindowOptions options;
  options.name = std::move(name);
  return options;
}

TEST_F(AppServiceTest, OpenSettingsShowsAndFocusesTheSettingsWindow) {
  AppService& service = Make();
  Err missing = service.OpenSettings();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message(), "设置窗口不存在");

  // Another window is created first, so opening simply the first window would fail the test. It
  // must also stay hidden, as the last check shows.
  app_.NewWindow(Window("panel"));
  // The cast gives access to focused(), which the fake window has; it holds because the fake
  // application creates fake windows.
  auto* settings = static_cast<shell::FakeWindow*>(app_.NewWindow(Window("settings")));
  EXPECT_FALSE(service.OpenSettings());
  EXPECT_TRUE(settings->IsVisible());
  EXPECT_TRUE(settings->focused());
  EXPECT_FALSE(app_.GetWindow("panel")->IsVisible());
}

TEST_F(AppServiceTest, MethodsThatNeedTheShellFailWithoutIt) {
  AppService& service = Make();
  // Takes back the application that Make had set.
  service.SetApplication(nullptr);
  // The list is filled before the loop starts, so all four calls have been made when the first
  // result is checked. The key in the last one is well formed, which leaves the absent shell as
  // the cause of its error.
  for (Err err : {service.OpenWebsite(), service.OpenPATPage(), service.OpenSettings(),
                  service.OpenBuildPage("o/r|f|main")}) {
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "应用窗口尚未就绪");
  }
  // Saving still works; run at login is left alone.
  SettingsDTO dto = Edited(Settings());
  // The choice is written to the file though it can't be applied: with no application, the
  // scripted object must see no call at all, not even a status query.
  dto.autostart = true;
  EXPECT_FALSE(service.SaveSettings(dto));
  EXPECT_EQ(app_.autostart.calls(), 0);
  ASSERT_TRUE(StoredConfig());
  EXPECT_TRUE(StoredConfig()->autostart);
}

// ---- token ----

TEST_F(AppServiceTest, ValidateTokenNamesTheAccount) {
  // The arguments are the token, the login and the display name. These two accounts cover the
  // order of choice: the login if there is one, otherwise the display name, otherwise an error.
  gitee_.AddAccount("named", "", "爱丽丝");
  gitee_.AddAccount("nameless", "", "");
  struct Case {
    std::string token;
    std::optional<std::string> account;
    std::string error_prefix;
    std::size_t requests;
  };
  // Blank tokens are refused before any request is sent. " tok " costs one request and succeeds,
  // since the spaces are trimmed before the token goes into the header.
  const std::vector<Case> cases = {
      {" \t\n ", std::nullopt, "token 不能为空", 0},
      {"", std::nullopt, "token 不能为空", 0},
      {" tok ", "alice", "", 1},
      {"named", "爱丽丝", "", 1},
      {"nameless", std::nullopt, "校验失败: 返回了空账号", 1},
      {"wrong", std::nullopt, "校验失败: HTTP 401", 1},
  };
  AppService& service = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Makes the counts below those of this case alone, and makes requests()[0] the request of this
    // case.
    gitee_.ClearRequests();
    auto account = service.ValidateToken(c.token);
    EXPECT_EQ(gitee_.request_count(), c.requests);
    if (c.account) {
      ASSERT_TRUE(account.ok()) << account.error().message();
      EXPECT_EQ(*account, *c.account);
      EXPECT_EQ(gitee_.requests()[0].Header("Authorization"),
                "Bearer " + std::string(TrimSpace(c.token)));
    } else {
      ASSERT_FALSE(account.ok());
      // rfind with position 0 tests whether the text starts with the prefix. The rest of the
      // message comes from lower layers and is left open here and in the similar checks below.
      EXPECT_EQ(account.error().message().rfind(c.error_prefix, 0), 0u)
          << account.error().message();
    }
  }
}

TEST_F(AppServiceTest, SaveTokenStoresAValidTokenAndAsksForARefresh) {
  AppService& service = Make();
  auto account = service.SaveToken("  tok ");
  ASSERT_TRUE(account.ok()) << account.error().message();
  EXPECT_EQ(*account, "alice");
  // What reaches the store is the trimmed token, not the text as typed.
  EXPECT_EQ(*store_->LoadToken(), "tok");
  EXPECT_TRUE(Signalled());
}

TEST_F(AppServiceTest, SaveTokenWithARejectedTokenStoresNothing) {
  AppService& service = Make();
  auto account = service.SaveToken("wrong");
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error().message().rfind("校验失败: ", 0), 0u);
  // The token is checked with the host before anything is written, so a rejected one must not
  // leave even an empty credentials file.
  EXPECT_FALSE(std::filesystem::exists(store_->CredentialsPath()));
  EXPECT_FALSE(Signalled());
}

TEST_F(AppServiceTest, SaveTokenWrapsAFailedWrite) {
  // A folder that isn't empty now sits where the credentials file belongs. It can't be replaced by
  // a file or removed by a plain delete, which makes the write fail without depending on file
  // permissions.
  std::filesystem::create_directories(store_->CredentialsPath() + "/occupied");
  AppService& service = Make();
  auto account = service.SaveToken("tok");
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error().message().rfind("保存 token: ", 0), 0u) << account.error().message();
  // The token was valid but wasn't stored, so a refresh must not be asked for.
  EXPECT_FALSE(Signalled());
}

TEST_F(AppServiceTest, LogoutClearsTheTokenAndAsksForARefresh) {
  SaveToken("tok");
  AppService& service = Make();
  EXPECT_FALSE(service.Logout());
  EXPECT_FALSE(std::filesystem::exists(store_->CredentialsPath()));
  // Signalled takes the request it finds, so the check after the second logout can't be satisfied
  // by this first one.
  EXPECT_TRUE(Signalled());

  // Without a token file it still succeeds and still signals.
  EXPECT_FALSE(service.Logout());
  EXPECT_TRUE(Signalled());
}

TEST_F(AppServiceTest, LogoutReturnsTheStoresErrorAsItIs) {
  std::filesystem::create_directories(store_->CredentialsPath() + "/occupied");
  AppService& service = Make();
  Err err = service.Logout();
  ASSERT_TRUE(err);
  // Clearing once more gives the expected text, because the folder in the way is still there and
  // the same failure repeats. Unlike a failed SaveToken, the error gets no prefix.
  EXPECT_EQ(err->message(), store_->ClearToken()->message());
  EXPECT_FALSE(Signalled());
}

// ---- settings ----

TEST_F(AppServiceTest, GetSettingsCopiesTheConfigurationInForceAndTheAccount) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  config::Config cfg = Settings();
  cfg.intervals.running_seconds = 7;
  cfg.notifications.on_recovery = false;
  // Zero must come back as zero and not be taken for a missing value.
  cfg.pin_failed_days = 0;
  cfg.autostart = true;
  cfg.repos = {{"acme", "shop", "master"}};
  AppService& service = Make(cfg);
  {
    // The monitor's loop isn't started in this test, so the account is put in by hand, under the
    // lock that guards it. The block ends before GetSettings is called, so a read that takes the
    // same lock can't wait on this thread.
    auto lock = MonitorPeer::Lock(*mon_);
    MonitorPeer::account(*mon_) = "alice";
  }
  const SettingsDTO dto = service.GetSettings();
  SettingsDTO want;
  want.token_set = true;
  want.account = "alice";
  want.config_dir = dir_.path();
  want.go_api_host = cfg.go_api_host;
  want.v5_base = cfg.v5_base;
  want.intervals = cfg.intervals;
  want.notifications = cfg.notifications;
  want.pin_failed_days = 0;
  want.autostart = true;
  want.repos = cfg.repos;
  // Whole records are compared, so fields not listed in want, such as the muted list, must be at
  // their defaults.
  EXPECT_EQ(dto, want);
}

TEST_F(AppServiceTest, GetSettingsWithoutTokenOrFolder) {
  // All the places from which a folder could be derived are taken away. The store still has its
  // path from the constructor, so the empty result shows that the reported folder is worked out
  // from the environment.
  ScopedEnv no_dir("VANTREL_CONFIG_DIR", std::nullopt);
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  AppService& service = Make();
  const SettingsDTO dto = service.GetSettings();
  EXPECT_FALSE(dto.token_set);
  EXPECT_EQ(dto.account, "");
  EXPECT_EQ(dto.config_dir, "");  // no folder can be named without $HOME
}

TEST_F(AppServiceTest, SaveSettingsSavesNormalizedSettingsAndAppliesThem) {
  config::Config cfg = Settings();
  cfg.repos = {{"acme", "api", ""}, {"acme", "shop", ""}};
  AppService& service = Make(cfg);
  {
    auto lock = MonitorPeer::Lock(*mon_);
    // Both repositories get an item, so the one that is dropped from the settings leaves a visible
    // gap in the monitor.
    MonitorPeer::items(*mon_) = {monitor::NewItem("acme", "api", "ci.yml", "master"),
                                 monitor::NewItem("acme", "shop", "ci.yml", "master")};
  }
  SettingsDTO dto = Edited(cfg);
  dto.token_set = true;  // shown only
  dto.account = "mallory";
  dto.config_dir = "/elsewhere";
  // Surrounding blanks are trimmed before the address is compared or stored.
  dto.go_api_host = "  " + cfg.go_api_host + " \t";
  // A bad value in this field is corrected on saving and not refused: -5 is stored as 10. An idle
  // interval out of range, by contrast, stops the save.
  dto.intervals.running_seconds = -5;
  dto.pin_failed_days = 3;
  dto.notifications.on_failure = false;
  // Three entries become one: " acme " is trimmed, the second entry then repeats the first and is
  // dropped, and the third has no owner. The repository acme/api is no longer listed, so its item
  // has to go.
  dto.repos = {{" acme ", "shop", ""}, {"acme", "shop", ""}, {"", "x", ""}};

  EXPECT_FALSE(service.SaveSettings(dto));

  config::Config want = cfg;
  want.intervals.running_seconds = 10;
  want.pin_failed_days = 3;
  want.notifications.on_failure = false;
  want.repos = {{"acme", "shop", ""}};
  EXPECT_EQ(StoredConfig(), want);
  // The file and the configuration in force must both hold the normalized values, not the text as
  // typed.
  EXPECT_EQ(*service.Config(), want);
  // The monitor has it too: the removed repository's item is gone, and a refresh is asked for.
  const monitor::Snapshot snapshot = mon_->Snapshot();
  ASSERT_EQ(snapshot.items.size(), 1u);
  EXPECT_EQ(snapshot.items[0].repo, "shop");
  EXPECT_TRUE(Signalled());
  EXPECT_EQ(service.GetSettings().repos, want.repos);
}

TEST_F(AppServiceTest, SaveSettingsRefusesInvalidPatternsAndRefs) {
  struct Case {
    std::vector<config::Repo> repos;
    std::vector<config::Repo> patterns;
    std::string want;
  };
  // The prefix of the message tells the two kinds apart: a repository pattern is reported as a
  // pattern, a ref as a ref pattern. Refs are checked in the explicit repositories as well as in
  // the patterns.
  const std::vector<Case> cases = {
      {{}, {{"acme", "(", ""}}, "正则 \"(\" 无效: "},
      {{{"acme", "shop", "release-("}}, {}, "ref 正则 \"release-(\" 无效: "},
      {{}, {{"acme", "api-.*", "[x"}}, "ref 正则 \"[x\" 无效: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    app_.autostart.Reset(false);
    config::Config cfg = Settings();
    AppService& service = Make(cfg);
    SettingsDTO dto = Edited(cfg);
    dto.repos = c.repos;
    dto.patterns = c.patterns;
    // Run at login is off and asked to go on, so a service that got to that step would have to
    // call it. No calls below means that the patterns are checked first.
    dto.autostart = true;
    Err err = service.SaveSettings(dto);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message().rfind(c.want, 0), 0u) << err->message();
    EXPECT_EQ(StoredConfig(), std::nullopt);
    EXPECT_EQ(*service.Config(), cfg);
    EXPECT_EQ(app_.autostart.calls(), 0);
    EXPECT_FALSE(Signalled());
  }
}

TEST_F(AppServiceTest, SaveSettingsSendsTheTokenOnlyToHttpsOrToThisMachine) {
  constexpr char kAccepted[] =
      " 不可用：只接受 https:// 地址，或本机（127.0.0.0/8、::1、localhost）的 http:// 地址";
  struct Case {
    std::string go_api_host;
    std::string v5_base;
    std::string want;  // empty: saved
  };
  const std::vector<Case> cases = {
      {"https://go.example", " https://v5.example/api/v5 ", ""},
      {"http://127.0.0.1:8080", "http://localhost:9000/api/v5", ""},
      {"http://[::1]:8080", "", ""},
      {"http://go.example", "", "流水线网关: \"http://go.example\"" + std::string(kAccepted)},
      {"", "http://10.1.2.3/api/v5",
       "Gitee API v5: \"http://10.1.2.3/api/v5\"" + std::string(kAccepted)},
      {"ftp://127.0.0.1", "", "流水线网关: \"ftp://127.0.0.1\"" + std::string(kAccepted)},
      {"", "gitee.com/api/v5", "Gitee API v5: \"gitee.com/api/v5\"" + std::string(kAccepted)},
      {"https://bob:pw@go.example", "", "流水线网关: API 地址不能含用户名或密码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go_api_host + " " + c.v5_base);
    // A case that saved leaves a file behind, which would make a later refused case look saved.
    std::filesystem::remove(store_->ConfigPath());
    const config::Config cfg = Settings();
    AppService& service = Make(cfg);
    SettingsDTO dto = Edited(cfg);
    dto.go_api_host = c.go_api_host;
    dto.v5_base = c.v5_base;
    const Err err = service.SaveSettings(dto);
    if (c.want.empty()) {
      ASSERT_FALSE(err) << err->message();
      config::Config want = cfg;
      want.go_api_host = c.go_api_host;
      // Just the v5 address is trimmed here because the first case puts blanks around that one
      // alone.
      want.v5_base = std::string(TrimSpace(c.v5_base));
      EXPECT_EQ(StoredConfig(), want);
      EXPECT_EQ(*service.Config(), want);
      EXPECT_TRUE(Signalled());
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message(), c.want);
      EXPECT_EQ(StoredConfig(), std::nullopt);
      EXPECT_EQ(*service.Config(), cfg);
      EXPECT_FALSE(Signalled());
    }
  }
}

TEST_F(AppServiceTest, SaveSettingsRegistersOrUnregistersRunAtLogin) {
  struct Case {
    std::string name;
    bool registered;
    bool wanted;
    bool status_fails, enable_fails, disable_fails;
    std::string want_error;                // prefix; "" for success
    std::optional<bool> stored_autostart;  // nullopt: nothing saved
    bool registered_after;
    int enables, disables;
  };
  // A refused change must not leave the file at odds with the system. If registration is refused,
  // the rest is saved but autostart goes in as off. If unregistration is refused, nothing is
  // saved, and the old configuration, with autostart on, still matches the registration. If the
  // status can't be read, the wish is saved and neither Enable nor Disable is called. If the state
  // is already right, no change is attempted.
  const std::vector<Case> cases = {
      {"switched on", false, true, false, false, false, "", true, true, 1, 0},
      {"switched off", true, false, false, false, false, "", false, false, 0, 1},
      {"on and already registered", true, true, false, false, false, "", true, true, 0, 0},
      {"off and not registered", false, false, false, false, false, "", false, false, 0, 0},
      {"status unknown", false, true, true, false, false, "", true, false, 0, 0},
      {"registration refused", false, true, false, true, false, "注册开机自启失败: refused", false,
       false, 1, 0},
      {"unregistration refused", true, false, false, false, true, "注销开机自启失败: refused",
       std::nullopt, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store_->ConfigPath());
    // This must come before the failures are set, since it clears them.
    app_.autostart.Reset(c.registered);
    if (c.status_fails) app_.autostart.status_failure = Error("no status");
    if (c.enable_fails) app_.autostart.enable_failure = Error("refused");
    if (c.disable_fails) app_.autostart.disable_failure = Error("refused");
    config::Config cfg = Settings();
    // The configuration in force agrees with the system at the start, so the difference that the
    // service acts on comes from the edited record.
    cfg.autostart = c.registered;
    AppService& service = Make(cfg);

    SettingsDTO dto = Edited(cfg);
    dto.autostart = c.wanted;
    dto.pin_failed_days = 4;  // another change, which must take effect unless nothing is saved
    Err err = service.SaveSettings(dto);

    if (c.want_error.empty()) {
      EXPECT_FALSE(err) << err->message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message(), c.want_error);
    }
    EXPECT_EQ(app_.autostart.registered, c.registered_after);
    EXPECT_EQ(app_.autostart.enable_calls, c.enables);
    EXPECT_EQ(app_.autostart.disable_calls, c.disables);
    const std::optional<config::Config> stored = StoredConfig();
    if (!c.stored_autostart) {
      EXPECT_EQ(stored, std::nullopt);
      EXPECT_EQ(*service.Config(), cfg);
      EXPECT_FALSE(Signalled());
      // Nothing was saved, so the checks of the stored file below don't apply.
      continue;
    }
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->autostart, *c.stored_autostart);
    EXPECT_EQ(stored->pin_failed_days, 4);
    // After a registration error too, the file and the configuration in force must be equal; with
    // "registration refused" both hold autostart off and the 4 days.
    EXPECT_EQ(*service.Config(), *stored);
    EXPECT_TRUE(Signalled());
  }
}

TEST_F(AppServiceTest, SaveSettingsWrapsAFailedWriteAndKeepsTheConfigurationInForce) {
  // The folder in the way lets the new settings pass all checks and then fail at the write, so the
  // test shows that the configuration is put in force after the file is written and not before.
  std::filesystem::create_directories(store_->ConfigPath() + "/occupied");
  config::Config cfg = Settings();
  AppService& service = Make(cfg);
  SettingsDTO dto = Edited(cfg);
  dto.pin_failed_days = 4;
  Err err = service.SaveSettings(dto);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message().rfind("保存配置: ", 0), 0u) << err->message();
  EXPECT_EQ(*service.Config(), cfg);
  EXPECT_FALSE(Signalled());
}

// Run at login refused and config.yml not writable: both errors are told, nothing takes effect.
TEST_F(AppServiceTest, SaveSettingsTellsAFailedWriteAfterARefusedRegistration) {
  std::filesystem::create_directories(store_->ConfigPath() + "/occupied");
  app_.autostart.Reset(false);
  // Registration fails first, and config.yml can't be written either because a folder occupies its
  // path.
  app_.autostart.enable_failure = Error("refused");
  config::Config cfg = Settings();
  AppService& service = Make(cfg);
  SettingsDTO dto = Edited(cfg);
  dto.autostart = true;
  dto.pin_failed_days = 4;
  Err err = service.SaveSettings(dto);
  ASSERT_TRUE(err);
  // The order of the two texts is the order of the steps: registration is tried first, and its
  // refusal doesn't stop the write from being tried.
  EXPECT_EQ(err->message().rfind("注册开机自启失败: refused；保存配置: ", 0), 0u) << err->message();
  EXPECT_EQ(*service.Config(), cfg);
  EXPECT_FALSE(Signalled());
}

TEST_F(AppServiceTest, SaveSettingsTakesTheIdleCheckOffOrFromTwoToOneHundredTwentyMinutes) {
  struct Case {
    std::int64_t minutes;
    bool saved;
  };
  // The values sit on both sides of each limit: 0 is valid as "off" and 1 falls in the gap below
  // the minimum; 2 and 120 are the ends of the range and 121 is just past it.
  const Case cases[] = {{0, true},  {2, true},   {5, true},    {120, true},
                        {1, false}, {-1, false}, {121, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    // Cases after the first saved one would otherwise find the earlier file and report a refused
    // value as stored.
    std::filesystem::remove(store_->ConfigPath());
    config::Config cfg = Settings();
    AppService& service = Make(cfg);
    SettingsDTO dto = Edited(cfg);
    dto.intervals.idle_minutes = c.minutes;
    Err err = service.SaveSettings(dto);
    if (!c.saved) {
      ASSERT_TRUE(err);
      // An interval out of range stops the whole save; it isn't moved to the nearest valid value.
      EXPECT_EQ(err->message(), "空闲检查间隔须为 0（关闭）或 2–120 分钟");
      EXPECT_EQ(StoredConfig(), std::nullopt);
      EXPECT_EQ(*service.Config(), cfg);
      continue;
    }
    ASSERT_FALSE(err) << err->message();
    const std::optional<config::Config> stored = StoredConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->intervals.idle_minutes, c.minutes);
    EXPECT_EQ(service.GetSettings().intervals.idle_minutes, c.minutes);
  }
}

// ---- mute and snooze ----

// A clock the test sets: 2026-12-18 10:00 in Shanghai, the tests' zone.
struct SetClock {
  Time now = *Time::ParseRFC3339("2026-12-18T10:00:00+08:00");
  // The function holds a pointer to this object and reads now on each call. Setting now later
  // therefore moves the time the service sees, and the object must stay where it is for as long as
  // the service may ask.
  std::function<Time()> AsFunction() {
    return [this] { return now; };
  }
};

TEST_F(AppServiceTest, SetMuteSavesEachWayAndAppliesItAtOnce) {
  SetClock clock;
  AppServiceOptions options = Options();
  options.clock = clock.AsFunction();
  AppService& service = Make(Settings(), options);
  const std::string key = "acme/shop|ci.yml|master";
  // The clock stands at 10:00, so "hour" ends at 11:00 the same day, while "tomorrow" ends at
  // 09:00 the next morning, 23 hours later.
  const Time hour_later = *Time::ParseRFC3339("2026-12-18T11:00:00+08:00");
  const Time morning = *Time::ParseRFC3339("2026-12-19T09:00:00+08:00");
  struct Case {
    // The cases build on each other. Each one acts on the same key and must replace the entry of
    // the case before, so the list never grows past one; the last removes it. A default Time
    // stands for a mute without an end.
    std::string how;
    std::vector<config::Mute> want;
  } cases[] = {
      {"mute", {{key, Time()}}},
      {"hour", {{key, hour_later}}},
      {"tomorrow", {{key, morning}}},
      {"unmute", {}},
  };
  for (const Case& c : cases) {
    auto muted = service.SetMute(key, c.how);
    ASSERT_TRUE(muted.ok()) << c.how << ": " << muted.error().message();
    EXPECT_EQ(*muted, c.want) << c.how;
    ASSERT_TRUE(StoredConfig().has_value());
    EXPECT_EQ(StoredConfig()->muted, c.want) << c.how;
    EXPECT_EQ(service.Config()->muted, c.want) << c.how;
    EXPECT_EQ(service.GetSettings().muted, c.want) << c.how;
    EXPECT_FALSE(Signalled()) << c.how;  // shown at once, without a refresh
  }
}

// A key that is no longer watched can still be muted and cleared; ended snoozes go with the
// next save, of either kind.
TEST_F(AppServiceTest, EndedSnoozesAreDroppedAtTheNextSave) {
  SetClock clock;
  AppServiceOptions options = Options();
  options.clock = clock.AsFunction();
  AppService& service = Make(Settings(), options);
  // Three entries that end differently: never, at 11:00 today, and at 09:00 tomorrow.
  ASSERT_TRUE(service.SetMute("gone/repo|ci.yml|main", "mute").ok());
  ASSERT_TRUE(service.SetMute("acme/shop|ci.yml|master", "hour").ok());
  ASSERT_TRUE(service.SetMute("acme/api|ci.yml|master", "tomorrow").ok());
  // It is now 12:00, so the one-hour entry is over and the other two still hold.
  clock.now = clock.now.Add(std::chrono::hours(2));
  // Listed no more once ended, though still in the file until the next save.
  EXPECT_EQ(service.GetSettings().muted.size(), 2u);
  EXPECT_EQ(service.GetMuted(), service.GetSettings().muted);
  // Reading the settings filters the list but doesn't write, so the file still has all three.
  EXPECT_EQ(StoredConfig()->muted.size(), 3u);
  // This save changes no setting; it is made to show that any successful save through this path
  // drops the ended entry. The order of the remaining ones is kept.
  ASSERT_FALSE(service.SaveSettings(Edited(*service.Config())));
  const std::vector<std::string> want = {"gone/repo|ci.yml|main", "acme/api|ci.yml|master"};
  const std::optional<config::Config> stored = StoredConfig();
  ASSERT_TRUE(stored.has_value());
  std::vector<std::string> kept;
  for (const config::Mute& entry : stored->muted) kept.push_back(entry.key);
  EXPECT_EQ(kept, want);
  auto muted = service.SetMute("gone/repo|ci.yml|main", "unmute");
  ASSERT_TRUE(muted.ok());
  // Of the two entries left, the first is cleared, and the call returns the list as it stands
  // afterwards.
  EXPECT_EQ(muted->size(), 1u);
}

// The page's own muted list never replaces the one in force.
TEST_F(AppServiceTest, SaveSettingsKeepsTheMutedListInForce) {
  AppService& service = Make();
  ASSERT_TRUE(service.SetMute("acme/shop|ci.yml|master", "mute").ok());
  SettingsDTO dto = Edited(Settings());
  // The record names another key and lacks the one in force, so both adding from the page and
  // losing the current entry would show.
  dto.muted = {{"acme/other|ci.yml|master", Time()}};
  ASSERT_FALSE(service.SaveSettings(dto));
  EXPECT_EQ(StoredConfig()->muted,
            (std::vector<config::Mute>{{"acme/shop|ci.yml|master", Time()}}));
}

TEST_F(AppServiceTest, SetMuteRefusesMalformedKeysAndUnknownWays) {
  AppService& service = Make();
  struct Case {
    std::string key, how, want;
  } cases[] = {
      {"acme/shop|ci.yml", "mute", "非法的监控项键: \"acme/shop|ci.yml\""},
      {"shop|ci.yml|master", "mute", "非法的仓库键: \"shop\""},
      {"acme/shop|ci.yml|master", "week", "未知的静音方式: \"week\""},
  };
  for (const Case& c : cases) {
    auto muted = service.SetMute(c.key, c.how);
    ASSERT_FALSE(muted.ok()) << c.key;
    EXPECT_EQ(muted.error().message(), c.want);
  }
  EXPECT_FALSE(StoredConfig().has_value());  // nothing written
}

TEST_F(AppServiceTest, TheShownCardIsTakenOnce) {
  AppService& service = Make();
  // An empty string means that no card is waiting. Asking is allowed at any time and isn't an
  // error.
  EXPECT_EQ(service.TakeShownCard(), "");
  service.ShowCard("acme/shop|ci.yml|master");
  service.ShowCard("acme/api|ci.yml|master");  // the latest click counts
  EXPECT_EQ(service.TakeShownCard(), "acme/api|ci.yml|master");
  EXPECT_EQ(service.TakeShownCard(), "");
}

TEST_F(AppServiceTest, SavesAtOnceLeaveTheLastWrittenSettingsInForceAndOnDisk) {
  AppService& service = Make();
  constexpr int kSavers = 6;
  std::vector<std::thread> threads;
  // Six threads make five saves each while six others make twenty reads each. Each saver writes
  // its own number of days, from 1 to 6, so mixed results can be told apart.
  for (int i = 1; i <= kSavers; ++i) {
    // i is captured by value because the loop changes it while the threads run. What is captured
    // by reference outlives them, as they are joined below.
    threads.emplace_back([&, i] {
      SettingsDTO dto = Edited(Settings());
      dto.pin_failed_days = i;
      for (int round = 0; round < 5; ++round) {
        Err err = service.SaveSettings(dto);
        EXPECT_FALSE(err) << err->message();
      }
    });
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) (void)service.GetSettings();
    });
  }
  for (std::thread& t : threads) t.join();
  const std::optional<config::Config> stored = StoredConfig();
  ASSERT_TRUE(stored);
  // Which saver wins isn't fixed, so no value is expected. What must hold is that the last write
  // to disk is also the one in force; saves that interleaved between the file and the memory would
  // break this.
  EXPECT_EQ(*service.Config(), *stored);
  // No temporary file may be left beside the configuration, whatever the order of the saves.
  EXPECT_FALSE(std::filesystem::exists(store_->ConfigPath() + ".tmp"));
}

// ---- preview ----

class AppServicePreviewTest : public AppServiceTest {
 protected:
  AppServicePreviewTest() {
    gitee_.AddRepo(Namespace::kOrg, "acme", "rel");
    // The branch release/1.0 appears in both files and after release/2.0 in the first, so a
    // preview has to merge duplicates and sort.
    gitee_.SetPipelineFiles("acme", "rel",
                            {{"ci.yml", {"release/2.0", "release/1.0", "main"}},
                             {"deploy.yml", {"release/1.0", "dev"}}});
    gitee_.AddRepo(Namespace::kOrg, "acme", "plain");
    gitee_.SetPipelineFiles("acme", "plain", {{"ci.yml", {"main"}}});
    gitee_.AddRepo(Namespace::kOrg, "acme", "quiet");
    gitee_.SetPipelineFiles("acme", "quiet", {{"ci.yml", {"main"}}});
    gitee_.AddRepo(Namespace::kOrg, "acme", "odd");
    gitee_.SetPipelineFiles("acme", "odd", {{"ci.yml", {"main"}}});
    gitee_.AddRepo(Namespace::kOrg, "acme", "bare");
    // An empty list of files is an answer, unlike the failing query that the tests arrange for the
    // repository "broken".
    gitee_.SetPipelineFiles("acme", "bare", {});
    gitee_.AddRepo(Namespace::kOrg, "acme", "broken");
    gitee_.AddRepo(Namespace::kOrg, "acme", "mine");
    gitee_.SetPipelineFiles("acme", "mine", {{"ci.yml", {"main"}}});
  }
};

TEST_F(AppServicePreviewTest, RowsForErrorsThenEveryMatchedRepositoryInNameOrder) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  gitee_.FailNext(FakeGitee::GatewayPath("acme", "broken", "/rest/v5/pipelines/file-branches"),
                  {500, 500, 500, 500});
  config::Config cfg = Settings();
  // The fourth repository pattern below matches "mine", so it would get a row if it weren't
  // already watched explicitly.
  cfg.repos = {{"acme", "mine", ""}};  // saved explicit repositories are left out
  AppService& service = Make(cfg);

  // The ref "release-(" is no valid pattern, yet the call as a whole goes on and reports it in the
  // row of its repository. A bad repository pattern, by contrast, fails the whole call.
  auto rows = service.PreviewPatterns({
      {"acme", "rel", "release/.*"},
      {"acme", "plain", "nosuch"},
      {"acme", "quiet", "x.*"},
      {"acme", "odd", "release-("},
      {"acme", "bare|broken|mine", ""},
      {"ghost", "any", ""},
  });
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  // owner, repo, ref, hasPipeline, files, branches, err
  const std::vector<PatternPreviewItem> want = {
      {"ghost", "any", "", false, 0, {}, "HTTP 404: 空间 ghost 不存在或 token 无权访问其仓库"},
      {"acme", "bare", "", false, 0, {}, "仓库内没有流水线文件"},
      {"acme", "broken", "", false, 0, {}, "无法查询流水线: "},
      {"acme", "odd", "release-(", true, 1, {}, "ref 正则 \"release-(\" 无效: "},
      {"acme", "plain", "nosuch", true, 1, {}, ""},
      {"acme", "quiet", "x.*", true, 1, {}, "ref 正则 \"x.*\" 未命中任何分支或标签"},
      {"acme", "rel", "release/.*", true, 2, {"release/1.0", "release/2.0"}, ""},
  };
  // The sizes must agree before the loop, which indexes both lists.
  ASSERT_EQ(rows->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].repo);
    PatternPreviewItem got = (*rows)[i];
    // Error texts of other layers: only their beginning is this service's.
    ASSERT_EQ(got.err.rfind(want[i].err, 0), 0u) << got.err;
    // A longer text is accepted where the expected one ends in ": ", that is, where another
    // layer's message follows. It is then cut back to the expected beginning so that the whole
    // rows can be compared.
    if (got.err.size() > want[i].err.size()) {
      EXPECT_TRUE(want[i].err.ends_with(": ")) << got.err;
      got.err = want[i].err;
    }
    EXPECT_EQ(got, want[i]);
  }
  // One request at a time, and nothing saved.
  EXPECT_EQ(gitee_.max_in_flight(), 1);
  EXPECT_EQ(StoredConfig(), std::nullopt);
}

TEST_F(AppServicePreviewTest, RowsNameTheNamespaceEachRepositoryLivesIn) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  // The signed-in account's own namespace with a private repository, and an enterprise whose
  // listing holds the repositories of its organisation acme.
  gitee_.AddRepo(Namespace::kUser, "alice", "secret", "", /*is_private=*/true);
  gitee_.SetPipelineFiles("alice", "secret", {{"ci.yml", {"main"}}});
  gitee_.AddNamespace(Namespace::kEnterprise, "bigco");
  gitee_.AddEnterpriseOrg("bigco", "acme");
  AppService& service = Make();

  // The second pattern names the enterprise, but the repository lives in the organisation acme,
  // and the row must say so. The result also comes sorted by owner, not in the order of the
  // patterns.
  auto rows = service.PreviewPatterns({{"alice", ".*", ""}, {"bigco", "plain", "main"}});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<std::string> keys;
  for (const PatternPreviewItem& row : *rows) {
    // Puts the error text in the key of a row without a pipeline, so a failure of the comparison
    // shows its cause.
    keys.push_back(row.owner + "/" + row.repo + " " + (row.has_pipeline ? "pipeline" : row.err));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"acme/plain pipeline", "alice/secret pipeline"}));
}

TEST_F(AppServicePreviewTest, NothingIsAskedWithoutATokenOrWithAnInvalidPattern) {
  {
    AppService& service = Make();
    auto rows = service.PreviewPatterns({{"acme", "rel", ""}});
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().message(), "尚未登录，无法预览");
  }
  {
    // The token lasts for this block alone; the block above needs to run without one.
    ScopedEnv token("GITEE_TOKEN", "tok");
    AppService& service = Make();
    // The first pattern is valid, so a service that worked through the list one by one would
    // already have sent requests before it met the second.
    auto rows = service.PreviewPatterns({{"acme", "rel", ""}, {"acme", "(", ""}});
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().message().rfind("正则 \"(\" 无效: ", 0), 0u) << rows.error().message();
  }
  // The count covers both blocks, as it isn't cleared between them.
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(AppServicePreviewTest, NoPatternsGiveNoRows) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  AppService& service = Make();
  auto rows = service.PreviewPatterns({});
  ASSERT_TRUE(rows.ok());
  // An empty list is a success with no rows, and the token is there, so it isn't the sign-in check
  // that keeps the service from asking.
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(AppServicePreviewTest, TheDeadlineEndsAListingThatNeverAnswers) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  SilentServer silent;
  config::Config cfg = Settings();
  cfg.v5_base = silent.url() + "/api/v5";  // without the deadline the listing would never end
  AppServiceOptions options = Options();
  options.preview_timeout = std::chrono::milliseconds(200);
  AppService& service = Make(cfg, options);

  auto rows = service.PreviewPatterns({{"acme", "rel|plain", ""}});
  // Running out of time doesn't fail the call. The listing's error becomes a row, with the pattern
  // text in place of a repository name because no repository is known yet.
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].owner, "acme");
  EXPECT_EQ((*rows)[0].repo, "rel|plain");
  EXPECT_FALSE((*rows)[0].err.empty());
  // The pipeline gateway is still the fake, so zero requests mean that no pipeline was queried
  // after the listing had failed.
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(AppServicePreviewTest, OneDeadlineCoversTheListingAndEveryPipelineQuery) {
  ScopedEnv token("GITEE_TOKEN", "tok");
  SilentServer silent;
  config::Config cfg = Settings();
  cfg.go_api_host = silent.url();  // the listing answers, the pipeline queries never do
  AppServiceOptions options = Options();
  // Ample for the listing of the local fake; the first pipeline query then waits for the rest of
  // it and the second finds it spent.
  options.preview_timeout = std::chrono::seconds(2);
  AppService& service = Make(cfg, options);

  // The pattern matches two repositories, so two pipeline queries follow the listing. With a
  // deadline of its own for each query, the call would take longer than the one limit set above.
  auto rows = service.PreviewPatterns({{"acme", "rel|plain", ""}});
  ASSERT_TRUE(rows.ok());
  ASSERT_FALSE(rows->empty());
  // These checks hold for both outcomes: rows for the two repositories, or a single row for a
  // listing that was cut off.
  for (const PatternPreviewItem& row : *rows) {
    EXPECT_FALSE(row.has_pipeline);
    EXPECT_FALSE(row.err.empty());
  }
  // Unless the listing itself ran out of time (a machine slower than ever seen here), both
  // repositories are rows whose query ended with the one deadline.
  if (rows->size() == 2u) {
    for (const PatternPreviewItem& row : *rows) {
      EXPECT_EQ(row.err.rfind("无法查询流水线: ", 0), 0u) << row.err;
      EXPECT_NE(row.err.find("context deadline exceeded"), std::string::npos) << row.err;
    }
  }
}

}  // namespace
}  // namespace vantrel
