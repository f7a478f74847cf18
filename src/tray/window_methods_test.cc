// Which page methods each window takes: a table of every window and every method, and the pages'
// own calls, read from their scripts, each in its window's list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service/page_methods.h"
#include "shell/call_gate.h"
#include "tray/startup.h"

namespace vantrel {
namespace {

std::vector<shell::WindowOptions> Windows() {
  return {PanelWindowOptions(), SettingsWindowOptions(), AboutWindowOptions()};
}

// Every method a page can name: the service's and the shell's own.
std::vector<std::string> AllMethods() {
  std::vector<std::string> names = {"HideWindow", "BeginWindowDrag", "SetUnsavedEdits"};
  for (const auto& [name, method] : AppServicePageMethods(nullptr)) names.push_back(name);
  return names;
}

shell::CallSource PageOf(const shell::WindowOptions& window) {
  return {std::string(shell::kAppOrigin) + window.page, true};
}

TEST(WindowMethodsTest, EachWindowTakesOnlyWhatItsPageNeeds) {
  const std::map<std::string, std::set<std::string>> allowed = {
      {"panel",
       {"GetSnapshot", "Refresh", "RefreshItem", "GetHistory", "OpenBuildPage", "OpenSettings",
        "SetMute", "TakeShownCard", "BeginWindowDrag"}},
      {"settings",
       {"GetSettings", "SaveSettings", "PreviewPatterns", "SaveToken", "Logout", "OpenPATPage",
        "SetMute", "GetMuted", "HideWindow", "BeginWindowDrag", "SetUnsavedEdits"}},
      {"about", {"GetVersion", "OpenWebsite", "HideWindow", "BeginWindowDrag"}},
  };
  const std::vector<std::string> methods = AllMethods();
  ASSERT_EQ(methods.size(), 21u);  // 18 of the service, 3 of the shell
  for (const shell::WindowOptions& window : Windows()) {
    for (const std::string& method : methods) {
      const bool want = allowed.at(window.name).count(method) > 0;
      const Err e = shell::CheckPageCall(window, PageOf(window), method);
      EXPECT_EQ(!e.has_value(), want) << window.name << " × " << method;
    }
  }
  // ValidateToken is no page's.
  for (const shell::WindowOptions& window : Windows()) {
    EXPECT_TRUE(shell::CheckPageCall(window, PageOf(window), "ValidateToken")) << window.name;
  }
}

TEST(WindowMethodsTest, AnotherDocumentOrAFrameCallsNothing) {
  for (const shell::WindowOptions& window : Windows()) {
    for (const shell::WindowOptions& other : Windows()) {
      if (other.name == window.name) continue;
      // The other window's page, shown in this window, with one of this window's methods.
      EXPECT_TRUE(shell::CheckPageCall(window, PageOf(other), window.methods.front()))
          << other.page << " in " << window.name;
    }
    for (const shell::CallSource& from :
         {shell::CallSource{"about:blank", false}, shell::CallSource{"about:blank", true},
          shell::CallSource{PageOf(window).document, false},
          shell::CallSource{"vantrel://app/index.html", true}}) {
      EXPECT_TRUE(shell::CheckPageCall(window, from, window.methods.front()))
          << from.document << " in " << window.name;
    }
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The methods the scripts of a page call: its module scripts and every module they import, in
// frontend/dist; each call names its method as a string literal.
std::set<std::string> CalledBy(const std::string& page) {
  const std::filesystem::path dist = VANTREL_DIST_DIR;
  const std::regex script_tag(R"re(<script[^>]*\ssrc="([^"]+)")re");
  const std::regex import(R"re(import\s+(?:[^'";]*?\sfrom\s+)?'(\./[^']+)')re");
  const std::regex call(R"re(\bcall\(\s*['"]([A-Za-z]+)['"])re");
  std::vector<std::filesystem::path> queue;
  const std::string html = ReadFile(dist / page.substr(1));
  for (std::sregex_iterator it(html.begin(), html.end(), script_tag), end; it != end; ++it) {
    queue.push_back(dist / (*it)[1].str());
  }
  std::set<std::filesystem::path> seen;
  std::set<std::string> called;
  while (!queue.empty()) {
    const std::filesystem::path file = queue.back().lexically_normal();
    queue.pop_back();
    if (!seen.insert(file).second) continue;
    const std::string js = ReadFile(file);
    for (std::sregex_iterator it(js.begin(), js.end(), import), end; it != end; ++it) {
      queue.push_back(file.parent_path() / (*it)[1].str());
    }
    for (std::sregex_iterator it(js.begin(), js.end(), call), end; it != end; ++it) {
      called.insert((*it)[1].str());
    }
  }
  return called;
}

TEST(WindowMethodsTest, EveryCallOfAPageIsInItsWindowsList) {
  for (const shell::WindowOptions& window : Windows()) {
    const std::set<std::string> called = CalledBy(window.page);
    EXPECT_FALSE(called.empty()) << window.page;
    for (const std::string& method : called) {
      EXPECT_FALSE(shell::CheckPageCall(window, PageOf(window), method))
          << window.page << " calls " << method << ", which the " << window.name
          << " window refuses";
    }
    // And the list holds nothing the page does not call.
    for (const std::string& method : window.methods) {
      EXPECT_TRUE(called.count(method) > 0)
          << window.name << " allows " << method << ", which " << window.page << " never calls";
    }
  }
}

}  // namespace
}  // namespace vantrel
