// Runs the built executable with -check against the fake Gitee, configured through the
// configuration folder and the environment as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "run_program.h"

namespace vantrel {
namespace {

using testing::FakeBuild;
using testing::FakeGitee;
using testing::Namespace;
using testing::TempDir;

using Outcome = testing::ProgramOutcome;

// Runs VANTREL_EXE with args and the given environment (plus the sanitizers' options, when set).
Outcome RunExe(const std::vector<std::string>& args, std::vector<std::string> env,
               const TempDir& tmp) {
  // env is taken by value, so these entries are added without changing the caller's list.
  for (std::string& entry : testing::SanitizerEnvironment()) env.push_back(std::move(entry));
  return testing::RunProgram(VANTREL_EXE, args, env, tmp.path());
}

// Sets up a configuration folder and a fake Gitee before the program starts. The fake belongs to
// the test while the program runs as an executable of its own, so the two meet only through the
// addresses written to config.yml and the token in the environment.
class CheckExeTest : public ::testing::Test {
 protected:
  CheckExeTest() {
    std::filesystem::create_directories(tmp_ / "config");
    // This is the only token the fake knows; another one is answered with 401.
    gitee_.AddAccount("tok-alice", "alice");
    gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
    gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                        FakeBuild(7).Number(101).Status("FAILED"));
    // Of these two repositories the pattern web-.* takes web-portal and leaves docs out of the
    // report.
    gitee_.AddRepo(Namespace::kOrg, "team", "web-portal");
    gitee_.AddRepo(Namespace::kOrg, "team", "docs");
    gitee_.SetPipelineFiles("team", "web-portal", {{"build.yml", {"main"}}});
    // The addresses come from the running fake, so the file can only be written here. acme/gone is
    // configured but never given to the fake, which makes its listing fail with 404. The pattern's
    // ref passes to the repository it matches, hence build.yml@main in the report.
    testing::WriteText(tmp_ / "config/config.yml", "go_api_host: " + gitee_.go_api_host() + "\n" +
                                                       "v5_base: " + gitee_.v5_base() + "\n" +
                                                       "repos:\n"
                                                       "    - owner: acme\n"
                                                       "      repo: shop\n"
                                                       "    - owner: acme\n"
                                                       "      repo: gone\n"
                                                       "patterns:\n"
                                                       "    - owner: team\n"
                                                       "      repo: web-.*\n"
                                                       "      ref: main\n");
  }

  // HOME and the data folder also point below the temporary folder, which keeps the program away
  // from the user's own files.
  std::vector<std::string> Env(const std::string& token) const {
    return {"VANTREL_CONFIG_DIR=" + (tmp_ / "config"), "HOME=" + (tmp_ / "home"),
            "XDG_DATA_HOME=" + (tmp_ / "data"), "GITEE_TOKEN=" + token};
  }

  TempDir tmp_;
  FakeGitee gitee_;
};

TEST_F(CheckExeTest, PrintsTheReportAndEndsWithStatus0) {
  const Outcome got = RunExe({"-check"}, Env("tok-alice"), tmp_);
  // The status is 0 although acme/gone failed: it says that the pass ran to its end, not that each
  // finding was good.
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out,
            "✓ token 有效，账号: alice\n"
            "✓ pattern 命中 team/web-portal\n"
            "✓ acme/shop: 1 个流水线文件\n"
            "  ✓ ci.yml@master #101 FAILED\n"
            "✗ acme/gone: HTTP 404: Not Found Project\n"
            "✓ team/web-portal: 1 个流水线文件\n"
            "  ✓ build.yml@main 暂无构建\n");
  EXPECT_EQ(got.err, "");
  // The pattern match must not be cached and the token from the environment must not be saved, as
  // the check writes no file.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "config/matched_repos.yml"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "config/credentials.yml"));
}

TEST_F(CheckExeTest, RejectedTokenEndsWithStatus2) {
  // The flag is accepted with two dashes as well as with one.
  const Outcome got = RunExe({"--check"}, Env("wrong"), tmp_);
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "✗ token 校验失败: HTTP 401: 401 Unauthorized: Access token does not exist\n");
  // A rejected token is a finding of the report, so it goes to standard output and leaves the
  // error stream empty.
  EXPECT_EQ(got.err, "");
}

}  // namespace
}  // namespace vantrel
