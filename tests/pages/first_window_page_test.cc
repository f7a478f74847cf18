// The program before its first window: the tray, the engine and its refreshes run without GTK,
// which the first window shown loads and starts (in the program itself, over the fake Gitee);
// without the GTK module the program runs on, its windows unshown.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>

#include "page_test_support.h"
#include "wait_until.h"

namespace vantrel {
namespace {

using testing::FakeBuild;
using testing::Namespace;
using testing::PageHarness;
using testing::PageHarnessOptions;
using testing::WaitUntil;

// Whether GTK has opened the display, asked on the UI thread.
bool GtkStarted(PageHarness& h) {
  bool started = false;
  h.app().InvokeSync([&] { started = gdk_display_get_default() != nullptr; });
  return started;
}

TEST(FirstWindowInProgramTest, TrayEngineAndRefreshRunWithoutGtkUntilTheFirstWindowShows) {
  PageHarness h;
  h.SignIn("tok", "alice");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "shop");
  h.gitee().SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(7).Status("FAILED"));
  h.config().repos = {{"acme", "shop", ""}};
  h.Run([&] {
    // The engine has found the pipeline and polled its build, the tray shows it: no GTK yet.
    const auto polled = [&] {
      const monitor::Snapshot snapshot = h.service().GetSnapshot();
      return snapshot.items.size() == 1 && snapshot.items[0].last_build != nullptr &&
             snapshot.icon_state == monitor::kIconFailed;
    };
    ASSERT_TRUE(WaitUntil(polled));
    EXPECT_FALSE(GtkStarted(h));
    // A refresh asked for brings the build that has since succeeded.
    h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(8).Status("SUCCESS"));
    h.engine().Refresh();
    EXPECT_TRUE(
        WaitUntil([&] { return h.service().GetSnapshot().icon_state == monitor::kIconSuccess; }));
    EXPECT_FALSE(GtkStarted(h));

    // The first window starts it, and shows the page as always.
    h.Show("panel");
    EXPECT_TRUE(GtkStarted(h));
    EXPECT_TRUE(h.WaitFor("panel", "document.querySelectorAll('#cards .card').length === 1"));
  });
}

TEST(FirstWindowInProgramTest, WithoutTheGtkModuleTheTrayEngineAndRefreshRunOnAndNoWindowShows) {
  PageHarnessOptions options;
  options.gui_module = "/nonexistent/lib/vantrel/vantrel-gtk.so";
  PageHarness h(std::move(options));
  h.SignIn("tok", "alice");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "shop");
  h.gitee().SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(7).Status("FAILED"));
  h.config().repos = {{"acme", "shop", ""}};
  h.Run([&] {
    ASSERT_TRUE(
        WaitUntil([&] { return h.service().GetSnapshot().icon_state == monitor::kIconFailed; }));
    // The panel asked for cannot be shown (standard error says why); nothing else changes.
    shell::Window* panel = h.window("panel");
    ASSERT_NE(panel, nullptr);
    panel->Show();
    panel->Focus();
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_FALSE(GtkStarted(h));
    // The tray's menu entry that opens the panel asks again, and fails again, alike.
    h.app().NewTray()->ShowAttached();
    EXPECT_FALSE(panel->IsVisible());
    // The engine and a refresh asked for run on.
    h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(8).Status("SUCCESS"));
    h.engine().Refresh();
    EXPECT_TRUE(
        WaitUntil([&] { return h.service().GetSnapshot().icon_state == monitor::kIconSuccess; }));
    EXPECT_FALSE(panel->IsVisible());
  });
}

}  // namespace
}  // namespace vantrel
