/*
 * Drives the autostart entry through real files: a fixture makes a new folder under /tmp and hands
 * XdgAutostart that folder and a made-up executable path in place of the defaults. Tests lay out
 * entries by hand or through Enable, call Status, Enable and Disable, then read the folder back by
 * file names and contents. The tests after the fixture's own cover the free functions: the
 * identifier, Exec quoting with its reverse, the default folder and the running program's path.
 */
#include "shell/xdg_autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Sorted because directory_iterator gives no fixed order, and the tests compare the result with
// whole vectors. It throws when the folder is missing.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the chosen name over the X's in place.
    char pattern[] = "/tmp/vantrel-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Neither level exists yet, so a test starts without a folder unless it makes one, and Enable
    // has to create both.
    folder_ = root_ / "config" / "autostart";
  }
  void TearDown() override { fs::remove_all(root_); }

  XdgAutostart Make(std::string exe) {
    XdgAutostart::Options options;
    options.app_name = "Vantrel";
    options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
    // Captures the fixture, so the returned object must not outlive the test; exe is copied
    // instead, because the parameter ends with this call.
    options.folder = [this]() -> Result<fs::path> { return folder_; };
    options.executable = [exe]() -> Result<std::string> { return exe; };
    return XdgAutostart(options);
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(XdgAutostartTest, NoFolderMeansNotEnabledAndDisableSucceeds) {
  XdgAutostart autostart = Make("/opt/vantrel/vantrel");
  const auto status = autostart.Status();
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_FALSE(*status);
  // An Err is true when it holds an error, so EXPECT_FALSE here means success.
  EXPECT_FALSE(autostart.Disable());
  // Asking for the status or disabling must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(XdgAutostartTest, EnableTwiceLeavesOneEntry) {
  XdgAutostart autostart = Make("/opt/vantrel/vantrel");
  ASSERT_FALSE(autostart.Enable());
  ASSERT_FALSE(autostart.Enable());
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"vantrel.desktop"});
  // The whole text is compared, so a changed key, order or line ending fails here.
  EXPECT_EQ(ReadFile(folder_ / "vantrel.desktop"),
            "[Desktop Entry]\nType=Application\nName=Vantrel\n"
            "Comment=在系统托盘显示 Gitee Go 流水线打包状态\nExec=/opt/vantrel/vantrel\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(fs::status(folder_ / "vantrel.desktop").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(*autostart.Status());
}

// The file name is the one Enable uses but the program differs: Status says no, and Enable
// replaces the contents instead of adding a second file.
TEST_F(XdgAutostartTest, EntryOfAnOlderExecutableDoesNotCountAndIsOverwritten) {
  fs::create_directories(folder_);
  WriteFile(folder_ / "vantrel.desktop", "[Desktop Entry]\nType=Application\nExec=/old/vantrel\n");
  XdgAutostart autostart = Make("/new/place/vantrel");
  EXPECT_FALSE(*autostart.Status());
  ASSERT_FALSE(autostart.Enable());
  EXPECT_TRUE(*autostart.Status());
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"vantrel.desktop"});
  // The line breaks on both sides make this match a whole line, not a longer path that starts the
  // same way.
  EXPECT_NE(ReadFile(folder_ / "vantrel.desktop").find("\nExec=/new/place/vantrel\n"),
            std::string::npos);
}

// The hand-written entry has another file name, blanks around "=", quotes and an extra argument,
// yet it matches because only the program is compared. Enable leaves its own file in place of it.
TEST_F(XdgAutostartTest, MatchingEntryOfAnotherNameIsReplacedAndDisabled) {
  fs::create_directories(folder_);
  WriteFile(folder_ / "Old Name.desktop",
            "# written by hand\n[Desktop Entry]\nName=x\nExec = \"/opt/my apps/vantrel\" --flag\n");
  WriteFile(folder_ / "other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
  // Names the program but is no .desktop file, so it must survive both Enable and Disable and not
  // count afterwards.
  WriteFile(folder_ / "notes.txt", "Exec=/opt/my apps/vantrel\n");
  XdgAutostart autostart = Make("/opt/my apps/vantrel");
  EXPECT_TRUE(*autostart.Status());

  ASSERT_FALSE(autostart.Enable());
  EXPECT_EQ(Names(folder_),
            (std::vector<std::string>{"notes.txt", "other.desktop", "vantrel.desktop"}));
  EXPECT_NE(ReadFile(folder_ / "vantrel.desktop").find("\nExec=\"/opt/my apps/vantrel\"\n"),
            std::string::npos);

  ASSERT_FALSE(autostart.Disable());
  EXPECT_FALSE(*autostart.Status());
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"notes.txt", "other.desktop"}));
}

// The path equals the running program's, but it stands in an action's group, and only the [Desktop
// Entry] group decides.
TEST_F(XdgAutostartTest, ExecOutsideTheDesktopEntryGroupDoesNotCount) {
  fs::create_directories(folder_);
  WriteFile(folder_ / "a.desktop",
            "[Desktop Entry]\nName=a\n[Desktop Action x]\nExec=/opt/vantrel/vantrel\n");
  EXPECT_FALSE(*Make("/opt/vantrel/vantrel").Status());
}

TEST_F(XdgAutostartTest, FailuresCarryTheOperation) {
  XdgAutostart::Options options;
  options.app_name = "Vantrel";
  options.folder = [this]() -> Result<fs::path> { return folder_; };
  options.executable = []() -> Result<std::string> { return Error("no /proc"); };
  XdgAutostart no_exe(options);
  EXPECT_EQ(no_exe.Status().error().message(), "autostart: get executable path: no /proc");
  EXPECT_EQ(no_exe.Enable()->message(), "autostart: get executable path: no /proc");
  EXPECT_EQ(no_exe.Disable()->message(), "autostart: get executable path: no /proc");

  fs::create_directories(root_ / "config");
  // A plain file where the folder belongs fails at different steps: Enable stops while making the
  // folder, Status while listing it.
  WriteFile(root_ / "config" / "autostart", "a file, not a folder");
  XdgAutostart blocked = Make("/opt/vantrel/vantrel");
  const Err err = blocked.Enable();
  ASSERT_TRUE(err);
  // rfind with position 0 tests for a prefix; the rest of the message is the system's and is left
  // open.
  EXPECT_EQ(err->message().rfind("autostart: open autostart folder: ", 0), 0u) << err->message();
  EXPECT_EQ(blocked.Status().error().message().rfind("autostart: list autostart entries: ", 0), 0u);
}

TEST_F(XdgAutostartTest, AFailedWriteNamesTheFileAndKeepsTheEntry) {
  XdgAutostart autostart = Make("/opt/vantrel/vantrel");
  ASSERT_FALSE(autostart.Enable());
  const std::string before = ReadFile(folder_ / "vantrel.desktop");
  fs::create_directories(folder_ / "vantrel.desktop.tmp");  // the temporary file cannot be made
  const Err err = autostart.Enable();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "autostart: write autostart entry: open " +
                                (folder_ / "vantrel.desktop.tmp").string() + ": is a directory");
  // New text goes to the .tmp file first, so a failure there leaves the old entry as it was.
  EXPECT_EQ(ReadFile(folder_ / "vantrel.desktop"), before);
}

// " My App\t2 " first becomes "-my-app-2-" and is then trimmed to "my-app-2". Letters outside
// ASCII are dropped, not replaced, so a name made only of them gives an empty identifier.
TEST(AutostartIdTest, MakesAnIdentifierOfTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Vantrel", "vantrel"},
      {" My App\t2 ", "my-app-2"},
      {"._Ünï-Côde_.", "n-cde"},
      {"a.b_c-D", "a.b_c-d"},
      {"监控", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(AutostartId(name), want) << name;
}

// Two layers of escaping add up: quoting turns one backslash into two, and the key-file escape
// doubles these to four. A percent sign is doubled without needing quotes.
TEST(DesktopExecTest, QuotesAndReadsBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vantrel", "/usr/bin/vantrel"},
      {"/opt/my apps/vantrel", "\"/opt/my apps/vantrel\""},
      {"/opt/a\"b/v", "\"/opt/a\\\\\"b/v\""},
      {"/opt/a\\b/v", "\"/opt/a\\\\\\\\b/v\""},
      {"/opt/$HOME/v", "\"/opt/\\\\$HOME/v\""},
      {"/opt/100%/v", "/opt/100%%/v"},
      {"/opt/tab\there/v", "\"/opt/tab\\there/v\""},
  };
  for (const auto& [program, want] : cases) {
    EXPECT_EQ(DesktopExecValue(program), want) << program;
    // Reading back must undo the writing exactly, or Status would not recognise an entry Enable
    // wrote for such a path.
    EXPECT_EQ(DesktopExecProgram(want), program) << want;
  }
  EXPECT_EQ(DesktopExecProgram("/usr/bin/vantrel %U --x"), "/usr/bin/vantrel");
  EXPECT_EQ(DesktopExecProgram("\"/broken"), "");
}

TEST(DefaultAutostartDirTest, UsesXdgConfigHomeThenHome) {
  // Copied into strings, since the setenv calls below may invalidate what getenv returned.
  const std::string saved_config = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*DefaultAutostartDir(), fs::path("/x/cfg/autostart"));
  // A relative value is ignored, as if the variable were unset.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(*DefaultAutostartDir(), fs::path("/home/u/.config/autostart"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*DefaultAutostartDir(), fs::path("/home/u/.config/autostart"));
  saved_config.empty() ? unsetenv("XDG_CONFIG_HOME")
                       : setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(RunningExecutablePathTest, IsTheResolvedPathOfThisProgram) {
  const auto path = RunningExecutablePath();
  ASSERT_TRUE(path.ok());
  // The name of the test binary; renaming that target means changing it here.
  EXPECT_EQ(fs::path(*path).filename(), "shell_api_test");
  // Resolving the path again changes nothing, so no symbolic link is left in it.
  EXPECT_EQ(fs::canonical(*path), fs::path(*path));
}

}  // namespace
}  // namespace vantrel::shell
