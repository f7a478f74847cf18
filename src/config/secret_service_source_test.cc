#include "config/secret_service_source.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus_names.h"
#include "config/store.h"
#include "wait_until.h"

// When no Secret Service is on the bus, GIO's asynchronous D-Bus proxy set-up (inside libsecret)
// leaks a few 8-byte blocks; full stacks let LeakSanitizer see that they are GIO's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsecret-1.so\nleak:libgio-2.0.so\n";
}
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

// The key source byte of a sealed token.
int TagOf(const std::string& sealed) {
  std::vector<unsigned char> bytes(sealed.size());
  std::size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr, &size,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      size < 5) {
    return -1;
  }
  return bytes[4];
}

// A private session bus and folders; the keyring daemon is started by the tests that want it.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-secret-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    bus_.emplace(testing::BusEnd::kLeaveConnections);  // libsecret keeps the bus
  }
  void TearDown() override {
    if (keyring_ > 0) {
      kill(keyring_, SIGTERM);
      waitpid(keyring_, nullptr, 0);
    }
    bus_.reset();
    fs::remove_all(root_);
  }

  // gnome-keyring-daemon with an unlocked login keyring as the default collection.
  void StartKeyring() {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    keyring_ = fork();
    ASSERT_GE(keyring_, 0);
    if (keyring_ == 0) {
      dup2(input[0], 0);
      close(input[1]);
      execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets",
             "--unlock", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    ASSERT_EQ(write(input[1], "test", 4), 4);
    close(input[1]);
    ASSERT_TRUE(testing::WaitForName(bus_->address(), "org.freedesktop.secrets"))
        << "the keyring did not start";
  }

  std::shared_ptr<const KeyFileSource> KeyFile() const {
    return std::make_shared<const KeyFileSource>(
        KeyFileOptions{(root_ / "data" / "vantrel" / "seal.key").string(), "/nonexistent"});
  }

  fs::path root_;
  std::optional<testing::PrivateBus> bus_;
  pid_t keyring_ = 0;
};

TEST_F(SecretServiceTest, KeepsTheKeyInTheKeyring) {
  StartKeyring();
  const SecretServiceSource first;
  const auto missing = first.Key(false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "secret service: no sealing key is stored");

  const auto made = first.Key(true);
  ASSERT_TRUE(made.ok()) << made.error().message();
  const auto found = SecretServiceSource().Key(false);  // a new source reads it from the keyring
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(std::memcmp(made->data(), found->data(), SealKey::kSize), 0);

  const TokenSealer sealer({std::make_shared<const SecretServiceSource>(), KeyFile()});
  const auto sealed = sealer.Seal("gitee-token-123");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_EQ(TagOf(*sealed), SecretServiceSource::kTag);
  const auto unsealed = sealer.Unseal(*sealed);
  ASSERT_TRUE(unsealed.ok()) << unsealed.error().message();
  EXPECT_EQ(*unsealed, "gitee-token-123");
  EXPECT_FALSE(fs::exists(root_ / "data" / "vantrel" / "seal.key"));
}

TEST_F(SecretServiceTest, WithoutAServiceSealingFallsBackToTheKeyFile) {
  const auto key = SecretServiceSource().Key(true);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message().rfind("secret service: ", 0), 0u) << key.error().message();

  const TokenSealer sealer({std::make_shared<const SecretServiceSource>(), KeyFile()});
  const auto sealed = sealer.Seal("gitee-token-123");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_EQ(TagOf(*sealed), KeyFileSource::kTag);
  const auto unsealed = sealer.Unseal(*sealed);
  ASSERT_TRUE(unsealed.ok()) << unsealed.error().message();
  EXPECT_EQ(*unsealed, "gitee-token-123");
}

// A sealed token naming the Secret Service as its key source (its sealed bytes do not matter: the
// key is looked up first).
constexpr char kKeyringSealed[] =
    "VlRTMQIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

TEST_F(SecretServiceTest, ATokenSealedWithTheKeyringNeedsIt) {
  // credentials.yml with a token sealed under the Secret Service's tag, read by the desktop sealer
  // on a session bus without a Secret Service.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "credentials.yml") << "token: " << kKeyringSealed << "\n";
  unsetenv("GITEE_TOKEN");
  const Store store((root_ / "config").string(), DesktopTokenSealer());
  const auto token = store.LoadToken();
  ASSERT_FALSE(token.ok()) << *token;
  EXPECT_EQ(
      token.error().message(),
      "解密 credentials.yml: 取不到密钥: secret service: The name org.freedesktop.secrets was "
      "not provided by any .service files");

  // Saved anew, the token is sealed with the key file and reads back on the same bus.
  ASSERT_FALSE(store.SaveToken("gitee-token-123"));
  EXPECT_TRUE(fs::exists(root_ / "data" / "vantrel" / "seal.key"));
  const auto saved = store.LoadToken();
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(*saved, "gitee-token-123");
}

constexpr char kSilentXml[] = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
  </interface>
</node>)xml";

// A Secret Service on the test bus that takes every call and never answers (a prompt nobody
// sees), counting the calls it took.
class SilentSecretService {
 public:
  explicit SilentSecretService(std::string address)
      : address_(std::move(address)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentSecretService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Waits until the service owns its name; false after the bound.
  bool WaitUntilUp() const { return testing::WaitForName(address_, "org.freedesktop.secrets"); }
  int calls() const { return calls_.load(); }
  // Waits until the service has taken more than `seen` calls (a call sent before the caller gave
  // up may reach it a little later); the count then.
  int WaitForCallsAbove(int seen) const {
    testing::WaitUntil([&] { return calls() > seen; });
    return calls();
  }

 private:
  void Serve() {
    g_main_context_push_thread_default(context_);
    GDBusConnection* connection = testing::ConnectToBus(address_);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSilentXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<SilentSecretService*>(data);
          self->unanswered_.push_back(invocation);  // service thread only
          self->calls_++;
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/secrets", node->interfaces[0],
                                      &kVTable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "closing");
    }
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context_);
  }

  const std::string address_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::vector<GDBusMethodInvocation*> unanswered_;  // service thread only
  std::atomic<int> calls_{0};
};

TEST_F(SecretServiceTest, ASilentServiceIsCutOffAtTheBound) {
  SilentSecretService service(bus_->address());
  ASSERT_TRUE(service.WaitUntilUp());

  const auto key = SecretServiceSource(std::chrono::milliseconds(300)).Key(true);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message(), "secret service: the Secret Service did not answer in time");

  // A token sealed under the Secret Service's tag does not unseal while it is silent.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "credentials.yml") << "token: " << kKeyringSealed << "\n";
  unsetenv("GITEE_TOKEN");
  const Store store(
      (root_ / "config").string(),
      std::make_shared<const TokenSealer>(std::vector<std::shared_ptr<const SealKeySource>>{
          std::make_shared<const SecretServiceSource>(std::chrono::milliseconds(300)), KeyFile()}));
  const auto token = store.LoadToken();
  ASSERT_FALSE(token.ok()) << *token;
  EXPECT_EQ(token.error().message(),
            "解密 credentials.yml: 取不到密钥: secret service: the Secret Service did not answer "
            "in time");
}

// The token is read often (every time the tray's state is shown): a service that did not answer is
// not asked again until a pause has passed — each unanswered call is a second's wait, and behind
// it may be a prompt popping up again — and then it is asked again.
TEST_F(SecretServiceTest, AServiceThatDidNotAnswerIsAskedAgainOnlyAfterAPause) {
  SilentSecretService service(bus_->address());
  ASSERT_TRUE(service.WaitUntilUp());
  auto now = std::chrono::steady_clock::now();
  const SecretServiceSource source(std::chrono::milliseconds(300), std::chrono::seconds(30),
                                   [&now] { return now; });

  const auto first = source.Key(false);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "secret service: the Secret Service did not answer in time");
  const int asked = service.WaitForCallsAbove(0);
  ASSERT_GT(asked, 0);

  now += std::chrono::seconds(29);
  const auto again = source.Key(false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), first.error().message());
  EXPECT_EQ(service.calls(), asked);  // not asked

  now += std::chrono::seconds(2);
  EXPECT_FALSE(source.Key(false).ok());
  EXPECT_GT(service.WaitForCallsAbove(asked), asked);  // asked again after the pause
}

}  // namespace
}  // namespace vantrel::config
