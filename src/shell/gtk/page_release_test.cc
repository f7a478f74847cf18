// The pages and WebKit's processes are released 5 minutes (on the application's clock, moved by
// hand) after the last window hid, except a page holding unsaved edits; a window shown again makes
// its page afresh.
#include "shell/gtk/page_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/testing/display_test_support.h"
#include "shell/gtk/testing/manual_ui_clock.h"
#include "shell/gtk/window.h"

namespace vantrel::shell::gtk {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The names of this process's WebKit processes still running (a web process, the network
// process), as /proc/PID/comm has them.
std::vector<std::string> WebKitProcessesRunning() {
  std::vector<std::string> names;
  for (const ChildProcess& child : ChildProcesses()) {
    if (child.name.starts_with("WebKit")) names.push_back(child.name);
  }
  return names;
}

// The application on a clock the test moves, with helpers for its windows' pages.
class ReleaseTest : public ::testing::Test {
 protected:
  ReleaseTest()
      : clock_(std::make_shared<testing::ManualUiClock>()), harness_(std::nullopt, clock_) {}

  Application& app() { return harness_.app(); }

  // Moves the application's clock, running the timers that come due (on the UI thread).
  void Advance(milliseconds d) {
    app().InvokeSync([&] { clock_->Advance(d); });
  }

  bool HasPage(Window* window) { return dynamic_cast<GtkShellWindow&>(*window).has_page(); }

  // Shows the window and waits for its page's document to say it is ready.
  void ShowAndWaitForPage(Window* window) {
    harness_.ClearReport(window->Name() + ":ready");
    window->Show();
    ASSERT_TRUE(harness_.Report(window->Name() + ":ready")) << window->Name();
  }

  // The page of `window` says whether it holds unsaved edits; the shell's answer (the JSON text).
  std::string SayEdits(Window* window, const json& value, int nth) {
    harness_.ClearReport(window->Name() + ":edits:" + std::to_string(nth));
    app().Emit("test:edits", json{{"target", window->Name()}, {"value", value}});
    return harness_.Report(window->Name() + ":edits:" + std::to_string(nth)).value_or("no answer");
  }

  std::shared_ptr<testing::ManualUiClock> clock_;
  Harness harness_;
};

TEST_F(ReleaseTest, FiveMinutesAfterTheLastWindowHidThePagesAndWebKitsProcessesGo) {
  Window* panel = app().NewWindow(PanelOptions("/calls.html?w=panel"));
  Window* about = app().NewWindow(AboutOptions("/calls.html?w=about"));
  harness_.Run([&] {
    ShowAndWaitForPage(about);
    ShowAndWaitForPage(panel);
    ASSERT_TRUE(WaitUntil([&] { return WebKitProcessesRunning().size() == 2; }))
        << ::testing::PrintToString(WebKitProcessesRunning());
    panel->Hide();
    Advance(kPageReleaseDelay);  // the about window is still shown
    EXPECT_TRUE(HasPage(panel));
    about->Hide();

    Advance(kPageReleaseDelay - milliseconds(1));
    EXPECT_TRUE(HasPage(panel));
    EXPECT_TRUE(HasPage(about));
    EXPECT_EQ(WebKitProcessesRunning().size(), 2u);

    Advance(milliseconds(1));
    EXPECT_FALSE(HasPage(panel));
    EXPECT_FALSE(HasPage(about));
    EXPECT_TRUE(WaitUntil([&] { return WebKitProcessesRunning().empty(); }))
        << ::testing::PrintToString(WebKitProcessesRunning());
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_FALSE(about->IsVisible());

    // The next showing makes the page again: a new document, in new processes, whose calls work.
    ShowAndWaitForPage(panel);
    EXPECT_TRUE(HasPage(panel));
    EXPECT_FALSE(HasPage(about));
    EXPECT_EQ(SayEdits(panel, false, 1), "null");
    EXPECT_EQ(WebProcesses().size(), 1u);
  });
}

// A window shown before the 5 minutes are up keeps the pages; the 5 minutes start again at the
// next hide.
TEST_F(ReleaseTest, AWindowShownBeforeThenKeepsThePages) {
  struct Case {
    const char* name;
    milliseconds shown_after;  // since the last hide
  };
  const Case cases[] = {{"at once", milliseconds(0)}, {"a minute before", std::chrono::minutes(4)}};
  Window* panel = app().NewWindow(PanelOptions("/calls.html?w=panel"));
  harness_.Run([&] {
    ShowAndWaitForPage(panel);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      panel->Hide();
      Advance(c.shown_after);
      panel->Show();
      ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
      Advance(kPageReleaseDelay);  // shown all along
      EXPECT_TRUE(HasPage(panel));
      panel->Hide();
      Advance(kPageReleaseDelay - milliseconds(1));
      EXPECT_TRUE(HasPage(panel));
      panel->Show();
    }
    // The same document all along: it never said ready again.
    harness_.ClearReport("panel:ready");
    EXPECT_FALSE(harness_.Report("panel:ready", milliseconds(0)));
    EXPECT_EQ(WebProcesses().size(), 1u);
  });
}

// A page that says it holds unsaved edits is kept (with WebKit's processes) while the others go,
// until it says it holds none or a reload drops them; the release follows 5 minutes later.
TEST_F(ReleaseTest, APageHoldingUnsavedEditsIsKeptUntilTheyAreSavedOrDropped) {
  struct Case {
    const char* name;
    std::function<void(Window*)> drop_edits;
  };
  const Case cases[] = {
      {"saved: the page says it holds none",
       [&](Window* settings) { EXPECT_EQ(SayEdits(settings, false, 3), "null"); }},
      {"a reload drops them",
       [&](Window*) {
         harness_.ClearReport("settings:ready");
         app().Emit("test:reload", nullptr);
         EXPECT_TRUE(harness_.Report("settings:ready"));  // the new document runs
       }},
  };
  Window* settings = app().NewWindow(SettingsOptions("/calls.html?w=settings"));
  Window* about = app().NewWindow(AboutOptions("/calls.html?w=about"));
  harness_.Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ShowAndWaitForPage(about);
      ShowAndWaitForPage(settings);  // a new document each time: its count of calls starts again
      // Only a boolean is taken.
      EXPECT_EQ(SayEdits(settings, "yes", 1),
                R"("RuntimeError: argument 1: expected a boolean, got string")");
      EXPECT_EQ(SayEdits(settings, true, 2), "null");
      settings->Hide();
      about->Hide();

      Advance(kPageReleaseDelay);
      EXPECT_TRUE(HasPage(settings));
      EXPECT_FALSE(HasPage(about));
      EXPECT_EQ(WebKitProcessesRunning().size(), 2u);

      c.drop_edits(settings);
      Advance(kPageReleaseDelay - milliseconds(1));
      EXPECT_TRUE(HasPage(settings));
      Advance(milliseconds(1));
      EXPECT_FALSE(HasPage(settings));
      EXPECT_TRUE(WaitUntil([&] { return WebKitProcessesRunning().empty(); }))
          << ::testing::PrintToString(WebKitProcessesRunning());
    }
  });
}

}  // namespace
}  // namespace vantrel::shell::gtk
