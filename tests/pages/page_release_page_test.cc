// The panel in the program itself gives its memory back: 5 minutes (on the shell's clock, moved
// by hand) after it hid, its page and WebKit's processes are gone; the next showing makes the
// page again, which reads the state afresh and shows the cards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "page_test_support.h"
#include "shell/gtk/page_release.h"
#include "shell/gtk/testing/manual_ui_clock.h"

namespace vantrel {
namespace {

using testing::FakeBuild;
using testing::Namespace;
using testing::PageHarness;
using testing::PageHarnessOptions;
using testing::WaitUntil;

// The names of this process's WebKit processes still running (web, network), as
// /proc/PID/comm has them; a process ended but not yet reaped is not counted.
std::vector<std::string> WebKitProcessesRunning() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos || line.substr(close + 2, 1) == "Z") continue;
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("WebKit")) names.push_back(name);
    }
  }
  return names;
}

TEST(PageReleaseInProgramTest, ThePanelShowsItsCardsAgainAfterItsPageAndWebKitsProcessesWent) {
  const auto clock = std::make_shared<testing::ManualUiClock>();
  PageHarnessOptions options;
  options.ui_clock = clock;
  PageHarness h(options);
  auto& g = h.gitee();
  g.AddAccount("tok", "alice");
  g.AddRepo(Namespace::kOrg, "acme", "shop");
  g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(501).Number(42).Status("SUCCESS"));
  h.config().repos = {{"acme", "shop", "master"}};
  h.SignIn("tok", "alice");
  const auto advance = [&](std::chrono::milliseconds d) {
    h.app().InvokeSync([&] { clock->Advance(d); });
  };
  const char* const card_count = "document.querySelectorAll('#cards .card').length";

  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitFor("panel", std::string(card_count) + " === 1"));
    // A mark in the document, which a page made again does not have.
    ASSERT_TRUE(h.Eval("panel", "(window.before = true)").ok());
    ASSERT_TRUE(WaitUntil([&] { return WebKitProcessesRunning().size() == 2; }))
        << ::testing::PrintToString(WebKitProcessesRunning());
    const int snapshot_reads = h.CallCount("GetSnapshot");
    h.window("panel")->Hide();

    advance(shell::gtk::kPageReleaseDelay);
    EXPECT_TRUE(WaitUntil([] { return WebKitProcessesRunning().empty(); }))
        << ::testing::PrintToString(WebKitProcessesRunning());

    h.Show("panel");
    EXPECT_TRUE(h.WaitFor("panel", std::string(card_count) + " === 1"));
    EXPECT_EQ(*h.Eval("panel", "window.before === undefined"), true);
    EXPECT_GT(h.CallCount("GetSnapshot"), snapshot_reads);  // the state read afresh
    EXPECT_EQ(WebKitProcessesRunning().size(), 2u);
  });
}

// The settings page with an edit not yet saved is kept, edit and all, with WebKit's processes; once
// saved, it goes with them 5 minutes after its window hid.
TEST(PageReleaseInProgramTest, TheSettingsPageWithAnUnsavedEditIsKeptUntilItIsSaved) {
  const auto clock = std::make_shared<testing::ManualUiClock>();
  PageHarnessOptions options;
  options.ui_clock = clock;
  PageHarness h(options);
  const auto advance = [&](std::chrono::milliseconds d) {
    h.app().InvokeSync([&] { clock->Advance(d); });
  };
  const std::string field = "document.getElementById('running-seconds')";

  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(h.WaitFor("settings", field));
    // Typed as the user would: the page tells the program it holds an unsaved edit.
    ASSERT_TRUE(h.Eval("settings",
                       "(e => { e.value = '30'; e.dispatchEvent(new Event('input', "
                       "{bubbles: true})); window.before = true; return true; })(" +
                           field + ")")
                    .ok());
    h.window("settings")->Hide();
    advance(shell::gtk::kPageReleaseDelay);
    EXPECT_EQ(WebKitProcessesRunning().size(), 2u);

    h.Show("settings");
    EXPECT_EQ(*h.Eval("settings", field + ".value"), "30");
    EXPECT_EQ(*h.Eval("settings", "window.before === true"), true);  // the same document

    ASSERT_TRUE(h.Eval("settings", "document.getElementById('save').click()").ok());
    ASSERT_TRUE(
        h.WaitFor("settings", "document.getElementById('message').textContent === '已保存并生效'"));
    h.window("settings")->Hide();
    // The page tells the program it holds no edits once it has read the saved settings again,
    // which may come after the hide: the release is due 5 minutes after the later of the two.
    EXPECT_TRUE(WaitUntil([&] {
      advance(shell::gtk::kPageReleaseDelay);
      return WebKitProcessesRunning().empty();
    })) << ::testing::PrintToString(WebKitProcessesRunning());
  });
}

}  // namespace
}  // namespace vantrel
