// Loading the web module: the module of the build, a fake one, and the ways loading fails.
#include "shell/gtk/web_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace vantrel::shell::gtk {
namespace {

namespace fs = std::filesystem;

const std::string kFakeModule = VANTREL_FAKE_WEB_MODULE;
const std::string kNoEntryModule = VANTREL_NO_ENTRY_MODULE;
const std::string kUnresolvedModule = VANTREL_UNRESOLVED_MODULE;

// Callbacks that record the links the fake host reports.
WebCallbacks Recording(std::vector<std::string>* links) {
  WebCallbacks callbacks;
  callbacks.on_external_link = [links](const std::string& url) { links->push_back(url); };
  return callbacks;
}

// A folder of the test's own, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-web-module.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(WebModuleTest, DefaultPathIsTheAbsolutePathOfTheBuiltModule) {
  const fs::path path = DefaultWebModulePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "vantrel-web.so");
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

// Installed, the program finds the module in <prefix>/lib/vantrel beside <prefix>/bin; from the
// build folder (nothing there), the module built with it.
TEST(WebModuleTest, PathIsTheInstalledModuleBesideTheProgramElseTheBuiltOne) {
  TempDir dir;
  const fs::path prefix = dir.path() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "vantrel");
  const std::string installed = (prefix / "lib" / "vantrel" / "vantrel-web.so").string();
  fs::copy_file(kFakeModule, installed);
  fs::create_directories(dir.path() / "odd" / "bin");
  fs::create_directories(dir.path() / "odd" / "lib" / "vantrel" / "vantrel-web.so");  // a folder
  const std::string built = "/build/src/shell/gtk/vantrel-web.so";
  struct Case {
    std::string executable;
    std::string want;
  };
  const Case cases[] = {
      {(prefix / "bin" / "vantrel").string(), installed},
      {(dir.path() / "build" / "src" / "app" / "vantrel").string(), built},  // nothing beside it
      {(dir.path() / "odd" / "bin" / "vantrel").string(), built},
      {"", built},                 // the program's own file could not be read
      {"usr/bin/vantrel", built},  // never relative to the current folder
  };
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(WebModulePathFor(c.executable, built), c.want);
  }
  fs::current_path(before);

  // The installed module is the one that loads.
  std::vector<std::string> links;
  auto host = LoadWebHost(WebModulePathFor((prefix / "bin" / "vantrel").string(), built),
                          "/vantrel/test", Recording(&links));
  ASSERT_TRUE(host.ok()) << host.error().message();
  (*host)->NewPage("panel", "/panel.html", std::nullopt);
  EXPECT_EQ(links, std::vector<std::string>{"panel /vantrel/test/panel.html"});
}

TEST(WebModuleTest, LoadsTheModuleAndMakesItsHost) {
  std::vector<std::string> links;
  auto host = LoadWebHost(kFakeModule, "/vantrel/test", Recording(&links));
  ASSERT_TRUE(host.ok()) << host.error().message();
  EXPECT_EQ((*host)->NewPage("panel", "/panel.html", std::nullopt), nullptr);
  EXPECT_EQ(links, std::vector<std::string>{"panel /vantrel/test/panel.html"});
}

TEST(WebModuleTest, LoadFailuresAreErrors) {
  TempDir dir;
  const std::string text_file = (dir.path() / "vantrel-web.so").string();
  std::ofstream(text_file) << std::string(4096, 'x');  // long enough to have an ELF header
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/vantrel-web.so",
       "cannot load the web module: /nonexistent/vantrel-web.so: cannot open shared object "
       "file: No such file or directory"},
      {text_file, "cannot load the web module: " + text_file + ": invalid ELF header"},
      {kNoEntryModule,
       "cannot load the web module: " + kNoEntryModule + " has no vantrel_new_web_host_v7"},
      {kUnresolvedModule, "cannot load the web module: " + kUnresolvedModule +
                              ": undefined symbol: vantrel_function_nobody_defines"},
      {"", "cannot load the web module: not an absolute path: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> links;
    auto host = LoadWebHost(c.path, "/vantrel/test", Recording(&links));
    ASSERT_FALSE(host.ok());
    EXPECT_EQ(host.error().message(), c.message);
  }
}

// A bare file name is never looked up in the current folder, even when the module is there.
TEST(WebModuleTest, RelativePathIsRefusedEvenWhenTheFileIsInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(fs::path(kFakeModule).parent_path());
  const std::string name = fs::path(kFakeModule).filename().string();
  ASSERT_TRUE(fs::exists(name));
  std::vector<std::string> links;
  auto host = LoadWebHost(name, "/vantrel/test", Recording(&links));
  fs::current_path(before);
  ASSERT_FALSE(host.ok());
  EXPECT_EQ(host.error().message(), "cannot load the web module: not an absolute path: " + name);
}

TEST(WebModuleTest, LazyHostLoadsOnceAndKeepsItsHost) {
  std::vector<std::string> links;
  LazyWebHost lazy(kFakeModule, "/vantrel/dist", Recording(&links));
  auto first = lazy.Get();
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = lazy.Get();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  (*second)->NewPage("about", "/about.html", std::nullopt);
  EXPECT_EQ(links, std::vector<std::string>{"about /vantrel/dist/about.html"});
}

// A module that failed to load is not tried again: the windows keep showing the same error.
TEST(WebModuleTest, LazyHostKeepsTheFailure) {
  TempDir dir;
  const std::string path = (dir.path() / "vantrel-web.so").string();
  std::vector<std::string> links;
  LazyWebHost lazy(path, "/vantrel/dist", Recording(&links));
  auto first = lazy.Get();
  ASSERT_FALSE(first.ok());
  const std::string want = "cannot load the web module: " + path +
                           ": cannot open shared object file: No such file or directory";
  EXPECT_EQ(first.error().message(), want);
  fs::copy_file(kFakeModule, path);  // the module appears meanwhile
  auto second = lazy.Get();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), want);
}

}  // namespace
}  // namespace vantrel::shell::gtk
