/*
 * Runs RunMain in process and checks its exit status, the text on both streams and the mode it
 * hands over to. The fixture points the configuration folder at a path inside a temporary folder
 * that does not exist yet, so the disk shows whether the store was opened. Recording functions
 * take the place of the check mode and the tray, and a fixed clock lets stamped lines be compared
 * as whole strings. Streams and recorder last for one test, so a test that runs the program
 * repeatedly clears the stream it expects text on.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/testing/test_env.h"

namespace vantrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteText;

// Spelled out instead of taken from Usage(), so that a change in the layout fails here.
constexpr char kUsage[] =
    "Usage of vantrel:\n"
    "  -check\n"
    "    \t校验 token 与仓库连通性后退出（无 GUI）\n"
    "  -version\n"
    "    \t打印版本号后退出\n";

// Records which mode ran and with what.
struct ModeRecorder {
  std::vector<std::string> calls;
  std::string store_dir;
  config::Config config;

  // The functions capture this, so the recorder must outlive the options made from it. The tray
  // returns 7, which is none of the program's own exit statuses: seeing 7 proves that RunMain
  // passed the mode's status on.
  EntryOptions Options() {
    EntryOptions options;
    options.modes.check = [this](const config::Store& store, const config::Config& cfg,
                                 std::ostream& out, std::ostream&) {
      calls.push_back("check");
      store_dir = store.dir();
      config = cfg;
      out << "report\n";
      return 0;
    };
    options.modes.tray = [this](const config::Store& store, const config::Config& cfg,
                                std::ostream&) {
      calls.push_back("tray");
      store_dir = store.dir();
      config = cfg;
      return 7;
    };
    options.now = [] { return *Time::FromLocalCivil(2024, 5, 1, 13, 45, 10, 0); };
    return options;
  }
};

// tmp_ and config_dir_ are declared before the environment guards because the guards are
// initialized from them. GITEE_TOKEN is unset so that a token in the developer's shell cannot
// change a result.
class EntryTest : public ::testing::Test {
 protected:
  EntryTest()
      : config_dir_(tmp_ / "config"),
        env_dir_("VANTREL_CONFIG_DIR", config_dir_),
        env_data_("XDG_DATA_HOME", tmp_ / "data"),
        env_token_("GITEE_TOKEN", std::nullopt) {}

  int Run(const std::vector<std::string>& args) {
    return RunMain(args, out_, err_, recorder_.Options());
  }

  TempDir tmp_;
  std::string config_dir_;
  ScopedEnv env_dir_, env_data_, env_token_;
  std::ostringstream out_, err_;
  ModeRecorder recorder_;
};

TEST_F(EntryTest, VersionPrintsTheVersionAndTouchesNothing) {
  // -version wins over -check in either order, and an argument after it changes nothing.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-version"},
                                               {"--version"},
                                               {"-version", "-check"},
                                               {"-check", "-version=true"},
                                               {"-version", "extra"}}) {
    out_.str("");
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(out_.str(), "vantrel v1.2.0\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(recorder_.calls.empty());
    // Opening the store creates this folder, so its absence shows that RunMain returned before
    // that step.
    EXPECT_FALSE(std::filesystem::exists(config_dir_));
  }
  EXPECT_EQ(Version(), "v1.2.0");
}

TEST_F(EntryTest, HelpAndBadFlagsEndBeforeTheStore) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"-verbose"}, 2, std::string("flag provided but not defined: -verbose\n") + kUsage},
      {{"-check=maybe"},
       2,
       std::string("invalid boolean value \"maybe\" for -check: parse error\n") + kUsage},
      {{"-version="},
       2,
       std::string("invalid boolean value \"\" for -version: parse error\n") + kUsage},
  };
  for (const Case& c : cases) {
    err_.str("");
    EXPECT_EQ(Run(c.args), c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err_.str(), c.err);
    // out_ is not cleared between the cases: it must stay empty through all of them.
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(config_dir_));
  }
}

TEST_F(EntryTest, StartsTheTrayWithTheLoadedConfiguration) {
  std::filesystem::create_directories(config_dir_);
  WriteText(config_dir_ + "/config.yml",
            "pin_failed_days: -4\nrepos:\n  - {owner: acme, repo: shop}\n");
  EXPECT_EQ(Run({}), 7);
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"tray"});
  EXPECT_EQ(recorder_.store_dir, config_dir_);
  EXPECT_EQ(recorder_.config.pin_failed_days, 10);  // normalized by Load
  EXPECT_EQ(recorder_.config.repos, (std::vector<config::Repo>{{"acme", "shop", ""}}));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(EntryTest, CheckRunsTheCheckModeAndCreatesTheFolder) {
  // "ignored" ends the flags, so the unknown -verbose behind it is not an error.
  EXPECT_EQ(Run({"--check", "ignored", "-verbose"}), 0);
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"check"});
  EXPECT_EQ(recorder_.config, config::DefaultConfig());
  EXPECT_EQ(out_.str(), "report\n");
  EXPECT_EQ(testing::Mode(config_dir_), 0700);
}

TEST_F(EntryTest, AFlagAfterAnArgumentIsNotRead) {
  // Parsing stops at "extra", check stays false, and the tray's 7 comes back.
  EXPECT_EQ(Run({"extra", "-check"}), 7);
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"tray"});
}

TEST_F(EntryTest, BadConfigurationIsFatal) {
  std::filesystem::create_directories(config_dir_);
  // The list is never closed, so the store opens but Load fails, and neither mode may run.
  WriteText(config_dir_ + "/config.yml", "intervals: [\n");
  EXPECT_EQ(Run({"-check"}), 1);
  EXPECT_EQ(err_.str(),
            "2024/05/01 13:45:10 读取配置失败: 解析 config.yml: yaml: line 2: did not find "
            "expected node content\n");
  EXPECT_TRUE(recorder_.calls.empty());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(EntryTest, AnAPIAddressTheTokenMustNotGoToIsReplacedAndTheFileKept) {
  std::filesystem::create_directories(config_dir_);
  const std::string text =
      "go_api_host: http://go.example\nv5_base: http://127.0.0.1:9000/api/v5\n";
  WriteText(config_dir_ + "/config.yml", text);
  // Both modes run over the same folder. The second run must write the same line again, since the
  // file still holds the refused address.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-check"}}) {
    err_.str("");
    Run(args);
    EXPECT_EQ(recorder_.config.go_api_host, "");
    EXPECT_EQ(recorder_.config.v5_base, "http://127.0.0.1:9000/api/v5");
    EXPECT_EQ(err_.str(),
              "2024/05/01 13:45:10 config.yml 的 go_api_host 已改用默认地址: "
              "\"http://go.example\" 不可用：只接受 https:// 地址，或本机（127.0.0.0/8、::1、"
              "localhost）的 http:// 地址\n");
    EXPECT_EQ(testing::ReadText(config_dir_ + "/config.yml"), text);
  }
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"tray", "check"}));
}

TEST_F(EntryTest, FolderThatCannotBeMadeIsFatal) {
  WriteText(tmp_ / "file", "x");
  // The parent of this folder is a regular file, so creating the folder fails, and the message
  // names that parent.
  const ScopedEnv dir("VANTREL_CONFIG_DIR", tmp_ / "file/vantrel");
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(err_.str(), "2024/05/01 13:45:10 初始化配置目录失败: mkdir " + (tmp_ / "file") +
                            ": not a directory\n");
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(EntryTest, ProgramCheckModeRuns) {
  std::ostringstream out, err;
  // The tray is left unset, which is fine only because -check never calls it. The 2 expected below
  // comes from the check mode; a command-line error would also give 2, but would write the usage
  // to err.
  EntryOptions options;
  options.modes.check = ProgramCheckMode();
  EXPECT_EQ(RunMain({"-check"}, out, err, options), 2);  // no token here
  EXPECT_EQ(out.str(), "✗ 未配置 token（先启动应用在设置中登录，或设置 GITEE_TOKEN 环境变量）\n");
  EXPECT_EQ(err.str(), "");
}

// The expected hour needs a process running eight hours ahead of UTC. The other stamped tests
// build their clock from local fields and do not depend on the zone.
TEST(WriteFatalTest, StampsTheLineWithLocalTime) {
  std::ostringstream err;
  // TZ=Asia/Shanghai: 05:45:10 UTC is 13:45:10 local.
  WriteFatal(err, Time::FromUnixLocal(1714542310), "读取配置失败: x");
  EXPECT_EQ(err.str(), "2024/05/01 13:45:10 读取配置失败: x\n");
}

}  // namespace
}  // namespace vantrel
