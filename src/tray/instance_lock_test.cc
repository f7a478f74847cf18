/*
 * Exercises the lock with real files in temporary folders, without starting a second instance: a
 * second Take in the same process already conflicts with the first. Further tests start a child
 * process while the lock is held, try paths that cannot be opened, and set XDG_RUNTIME_DIR to
 * check where the lock file goes.
 */
#include "tray/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config/testing/test_env.h"

// POSIX leaves this declaration to the program; it passes the test's environment to the child.
extern char** environ;

namespace vantrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// flock ties the lock to the open file, not to the process, so two opens of one path exclude each
// other even here.
TEST(InstanceLockTest, ASecondLockOnTheFileFailsUntilTheFirstIsReleased) {
  TempDir dir;
  const std::string path = dir / "vantrel.lock";
  auto first = InstanceLock::Take(path);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(testing::Mode(path), 0600);
  const auto second = InstanceLock::Take(path);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "lock " + path + ": Resource temporarily unavailable");
  first->reset();  // released: the file can be locked again
  auto again = InstanceLock::Take(path);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(InstanceLockTest, LocksOfOtherFilesDoNotMeet) {
  TempDir dir;
  auto one = InstanceLock::Take(dir / "one.lock");
  auto two = InstanceLock::Take(dir / "two.lock");
  EXPECT_TRUE(one.ok());
  EXPECT_TRUE(two.ok());
}

// A descriptor inherited by the child would share the open file and keep the lock after the parent
// closes its own; close-on-exec prevents that.
TEST(InstanceLockTest, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  TempDir dir;
  const std::string path = dir / "vantrel.lock";
  auto lock = InstanceLock::Take(path);
  ASSERT_TRUE(lock.ok());
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "300";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
  lock->reset();
  // The child still runs, and the lock is free.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);
  EXPECT_TRUE(InstanceLock::Take(path).ok());
  // Ends the five-minute sleep early, and the wait after it reaps the child.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(InstanceLockTest, AFileThatCannotBeOpenedOrALinkIsAnError) {
  TempDir dir;
  const auto missing = InstanceLock::Take(dir / "no/such/folder/vantrel.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "open " + (dir / "no/such/folder/vantrel.lock") + ": No such file or directory");
  // The link's target exists, so the failure below comes from refusing the link, not from a
  // missing file.
  testing::WriteText(dir / "elsewhere", "");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link.lock");
  EXPECT_FALSE(InstanceLock::Take(dir / "link.lock").ok());
}

// An empty or relative value counts like an unset one, because only an absolute path is accepted.
TEST(InstanceLockPathTest, TheRuntimeFolderElseTheConfigurationFolder) {
  struct Case {
    std::optional<std::string> runtime;
    std::string want;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/vantrel.lock"},
      {std::nullopt, "/home/u/.config/vantrel/vantrel.lock"},
      {"", "/home/u/.config/vantrel/vantrel.lock"},
      {"relative/run", "/home/u/.config/vantrel/vantrel.lock"},
  };
  for (const Case& c : cases) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(InstanceLockPath("/home/u/.config/vantrel"), c.want) << c.runtime.value_or("unset");
  }
}

}  // namespace
}  // namespace vantrel
