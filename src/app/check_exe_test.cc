// Runs the built executable with -check against the fake Gitee, configured through the
// configuration folder and the environment as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/testing/test_env.h"
#include "fake_gitee.h"

extern char** environ;

namespace vantrel {
namespace {

using testing::FakeBuild;
using testing::FakeGitee;
using testing::Namespace;
using testing::TempDir;

// Status stays -1 when the program could not be started or was ended by a signal, so a crash can't
// pass for one of the exit codes the tests expect.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs VANTREL_EXE with args and the given environment (plus the sanitizers' options, when set),
// with its standard streams sent to files.
Outcome RunExe(const std::vector<std::string>& args, std::vector<std::string> env,
               const TempDir& tmp) {
  // Nothing else of the test's own environment reaches the program, so a GITEE_TOKEN set in the
  // developer's shell can't leak in. Variables that are unset are left out rather than passed
  // empty.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> argv_strings = {VANTREL_EXE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These arrays only point into argv_strings and env, so neither may grow or change once the
  // pointers are taken. The closing nullptr is how posix_spawn finds the end of each list.
  std::vector<char*> argv, envp;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string out_path = tmp / "stdout", err_path = tmp / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With files instead of pipes, the parent can wait first and read later: the program never
  // blocks on a full pipe, however much it prints.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  Outcome outcome;
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, which is why the failure
  // message prints the result.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << VANTREL_EXE << ": " << spawned;
    return outcome;
  }
  int wait_status = 0;
  // The wait comes before the files are read, so that the output is complete.
  if (::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    outcome.status = WEXITSTATUS(wait_status);
  }
  outcome.out = testing::ReadText(out_path);
  outcome.err = testing::ReadText(err_path);
  return outcome;
}

class CheckExeTest : public ::testing::Test {
 protected:
  // Sets up one repository per outcome: acme/shop has a failed build, acme/gone is unknown to the
  // fake and gives a 404, and team/web-portal has a pipeline without a build. The pattern web-.*
  // picks web-portal from the team's two repositories and passes over docs.
  CheckExeTest() {
    std::filesystem::create_directories(tmp_ / "config");
    gitee_.AddAccount("tok-alice", "alice");
    gitee_.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
    gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                        FakeBuild(7).Number(101).Status("FAILED"));
    gitee_.AddRepo(Namespace::kOrg, "team", "web-portal");
    gitee_.AddRepo(Namespace::kOrg, "team", "docs");
    gitee_.SetPipelineFiles("team", "web-portal", {{"build.yml", {"main"}}});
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

  // HOME and the data folder also lie in the temporary folder, so a run neither reads nor changes
  // the files of the user running the tests.
  std::vector<std::string> Env(const std::string& token) const {
    return {"VANTREL_CONFIG_DIR=" + (tmp_ / "config"), "HOME=" + (tmp_ / "home"),
            "XDG_DATA_HOME=" + (tmp_ / "data"), "GITEE_TOKEN=" + token};
  }

  TempDir tmp_;
  FakeGitee gitee_;
};

TEST_F(CheckExeTest, PrintsTheReportAndEndsWithStatus0) {
  const Outcome got = RunExe({"-check"}, Env("tok-alice"), tmp_);
  EXPECT_EQ(got.status, 0);
  // Repositories listed in the configuration come before those found by pattern. The build line
  // shows the build's number, 101, not its id, 7. Neither the failed build nor the 404 changes the
  // exit status.
  EXPECT_EQ(got.out,
            "✓ token 有效，账号: alice\n"
            "✓ pattern 命中 team/web-portal\n"
            "✓ acme/shop: 1 个流水线文件\n"
            "  ✓ ci.yml@master #101 FAILED\n"
            "✗ acme/gone: HTTP 404: Not Found Project\n"
            "✓ team/web-portal: 1 个流水线文件\n"
            "  ✓ build.yml@main 暂无构建\n");
  EXPECT_EQ(got.err, "");
  // A check leaves no cache of matched repositories and no stored credentials in the configuration
  // folder.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "config/matched_repos.yml"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "config/credentials.yml"));
}

TEST_F(CheckExeTest, RejectedTokenEndsWithStatus2) {
  // The option is given with two dashes here and with one above; both start the check. No account
  // has this token, so the report ends at its first line, which goes to standard output.
  const Outcome got = RunExe({"--check"}, Env("wrong"), tmp_);
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "✗ token 校验失败: HTTP 401: 401 Unauthorized: Access token does not exist\n");
  EXPECT_EQ(got.err, "");
}

}  // namespace
}  // namespace vantrel
