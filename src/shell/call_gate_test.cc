/*
 * Checks which page calls a window accepts, by running CheckPageCall over a table of windows,
 * callers and methods. An allowed call must give no error, and a refused one must give the exact
 * text, which names the method, the window and the reason. No real window is made: plain option
 * values and caller descriptions are enough.
 */
#include "shell/call_gate.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

// Fills just the three fields that CheckPageCall reads; the others keep their defaults.
WindowOptions Window(std::string name, std::string page, std::vector<std::string> methods) {
  WindowOptions options;
  options.name = std::move(name);
  options.page = std::move(page);
  options.methods = std::move(methods);
  return options;
}

TEST(CallGateTest, OnlyTheWindowsPageInItsMainFrameCallsOnlyItsMethods) {
  const WindowOptions panel = Window("panel", "/panel.html", {"GetSnapshot", "Refresh"});
  const WindowOptions tests = Window("tests", "/calls.html?w=tests", {"Report"});
  const std::string refused_snapshot = "refused: GetSnapshot called in the panel window ";
  // The gate tests the method first, then the frame, then the document, and the first failure
  // picks the reason: about:blank in a subframe is refused as a frame, not as another document.
  // Query and fragment are cut from both sides, so "?w=other" matches a page given with
  // "?w=tests". What remains must be equal in full, so a trailing slash or the host "appx" is
  // refused.
  struct Case {
    // A reference, so the windows must outlive the table.
    const WindowOptions& window;
    CallSource from;
    const char* method;
    std::string want;  // empty: allowed
  } cases[] = {
      {panel, {"vantrel://app/panel.html", true}, "GetSnapshot", ""},
      {panel, {"vantrel://app/panel.html", true}, "Refresh", ""},
      {panel, {"vantrel://app/panel.html#list", true}, "Refresh", ""},
      {panel, {"vantrel://app/panel.html?x=1", true}, "Refresh", ""},
      {tests, {"vantrel://app/calls.html?w=other", true}, "Report", ""},
      // A method that is not the window's.
      {panel,
       {"vantrel://app/panel.html", true},
       "SaveToken",
       "refused: SaveToken called in the panel window (not one of its page's methods)"},
      {panel,
       {"vantrel://app/panel.html", true},
       "",
       "refused: \"\" called in the panel window (not one of its page's methods)"},
      {panel,
       {"vantrel://app/panel.html", true},
       "X\nvantrel: forged line",
       "refused: \"X\\nvantrel: forged line\" called in the panel window (not one of its page's "
       "methods)"},
      // Another document than the window's page.
      {panel,
       {"vantrel://app/settings.html", true},
       "GetSnapshot",
       refused_snapshot + "by a document that is not its page"},
      {panel,
       {"vantrel://app/panel.html/", true},
       "GetSnapshot",
       refused_snapshot + "by a document that is not its page"},
      {panel,
       {"vantrel://appx/panel.html", true},
       "GetSnapshot",
       refused_snapshot + "by a document that is not its page"},
      {panel,
       {"https://evil.example/panel.html", true},
       "GetSnapshot",
       refused_snapshot + "by a document that is not its page"},
      {panel,
       {"about:blank", true},
       "GetSnapshot",
       refused_snapshot + "by a document that is not its page"},
      {panel, {"", true}, "GetSnapshot", refused_snapshot + "by a document that is not its page"},
      // A frame inside the page, whatever it shows.
      {panel,
       {"about:blank", false},
       "GetSnapshot",
       refused_snapshot + "by a frame inside its page"},
      {panel,
       {"vantrel://app/panel.html", false},
       "GetSnapshot",
       refused_snapshot + "by a frame inside its page"},
  };
  for (const Case& c : cases) {
    const Err e = CheckPageCall(c.window, c.from, c.method);
    // All cases share the same check lines, so the trace tells which one failed.
    SCOPED_TRACE(c.window.name + " " + c.from.document + " " + c.method);
    if (c.want.empty()) {
      EXPECT_FALSE(e) << e->message();
    } else {
      // ASSERT, because the next line dereferences the error; a missing refusal therefore ends the
      // test and leaves the later cases unchecked.
      ASSERT_TRUE(e);
      EXPECT_EQ(e->message(), c.want);
    }
  }
}

TEST(CallGateTest, AWindowWithoutMethodsCallsNothing) {
  const WindowOptions bare = Window("bare", "/index.html", {});
  // Page and frame both match here, so the empty method list alone causes the refusal. It covers
  // HideWindow too, though the shell answers that call itself.
  EXPECT_TRUE(CheckPageCall(bare, {"vantrel://app/index.html", true}, "HideWindow"));
}

}  // namespace
}  // namespace vantrel::shell
