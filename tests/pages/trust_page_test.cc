// The pages' walls in the program itself (WebKitGTK on a private display, the real application
// service over the fake Gitee): the content policy of every page, and the page calls each window
// accepts.
#include <gtest/gtest.h>

#include <string>

#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::PageHarness;

// Counts how often text occurs in haystack.
int Occurrences(const std::string& haystack, const std::string& text) {
  int n = 0;
  for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) {
    ++n;
  }
  return n;
}

// An inline script added to the document, eval, the Function constructor and a fetch to another
// origin, each tried in the page; what came of them. The inline script is awaited through the
// violation report the policy makes when it refuses it.
std::string TryWhatThePolicyForbids(const std::string& outside_url) {
  return R"((async () => {
    const refused = new Promise((resolve) => document.addEventListener(
        'securitypolicyviolation',
        (e) => { if (e.violatedDirective.startsWith('script-src')) resolve(e.violatedDirective); }));
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.append(script);
    const directive = await refused;
    const attempt = (fn) => { try { fn(); return 'ran'; } catch (e) { return e.name; } };
    let fetched;
    try {
      await fetch()" +
         PageHarness::Js(outside_url) +
         R"();
      fetched = 'answered';
    } catch (e) {
      fetched = e.name;
    }
    return {
      inline: window.__inlineRan === true,
      directive,
      eval: attempt(() => eval('1')),
      function: attempt(() => new Function('return 1')()),
      fetch: fetched,
    };
  })())";
}

TEST(ContentPolicyTest, InlineScriptEvalAndOutsideFetchAreRefusedOnEveryPage) {
  PageHarness h;
  h.Run([&] {
    const std::string outside = h.gitee().v5_base() + "/user";
    for (const char* window : {"panel", "settings", "about"}) {
      SCOPED_TRACE(window);
      h.Show(window);
      ASSERT_TRUE(h.WaitLoaded(window));
      h.gitee().ClearRequests();
      auto outcome = h.Eval(window, TryWhatThePolicyForbids(outside));
      ASSERT_TRUE(outcome.ok()) << outcome.error().message();
      EXPECT_EQ((*outcome)["inline"], false);
      EXPECT_EQ((*outcome)["directive"].get<std::string>().rfind("script-src", 0), 0u);
      EXPECT_EQ((*outcome)["eval"], "EvalError");
      EXPECT_EQ((*outcome)["function"], "EvalError");
      EXPECT_EQ((*outcome)["fetch"], "TypeError");
      EXPECT_TRUE(h.gitee().requests("/api/v5/user").empty());
    }
  });
}

// Under the policy each page still runs its scripts, takes its styles and shows its image.
TEST(ContentPolicyTest, EveryPageStillWorksUnderIt) {
  PageHarness h;
  h.SignIn("tok", "alice");
  h.Run([&] {
    for (const char* window : {"panel", "settings", "about"}) {
      h.Show(window);
      ASSERT_TRUE(h.WaitLoaded(window));
      EXPECT_EQ(*h.Eval(window,
                        "document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')"
                        " !== null"),
                true)
          << window;
      // style.css paints the page's background.
      EXPECT_TRUE(h.WaitForValue(window, "getComputedStyle(document.body).backgroundColor",
                                 "rgb(28, 30, 34)"))
          << window;
    }
    // Each page's script has asked for and shown what it shows.
    EXPECT_TRUE(h.WaitFor("panel", "document.getElementById('loading').hidden"));
    EXPECT_TRUE(h.WaitFor("settings", "document.body.textContent.includes('alice')"));
    EXPECT_TRUE(
        h.WaitForValue("about", "document.getElementById('version').textContent", VANTREL_VERSION));
    EXPECT_TRUE(h.WaitFor("about",
                          "document.querySelector('img.icon').decode().then(() => "
                          "document.querySelector('img.icon').naturalWidth > 0)"));
  });
}

// The text a call from the window's document ends with (its value as JSON, or the error).
std::string CallFromPage(const std::string& method) {
  return "import('./assets/bridge.js').then((bridge) => bridge.call(" + PageHarness::Js(method) +
         ")).then((value) => JSON.stringify(value), (e) => String(e))";
}

TEST(PageCallGateTest, AWindowRefusesAnotherWindowsMethodAndLogsItOnce) {
  PageHarness h;
  h.SignIn("tok", "alice");
  ::testing::internal::CaptureStderr();
  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitLoaded("panel"));
    const std::string refused =
        "RuntimeError: refused: GetSettings called in the panel window (not one of its page's "
        "methods)";
    EXPECT_EQ(*h.Eval("panel", CallFromPage("GetSettings")), refused);
    EXPECT_EQ(*h.Eval("panel", CallFromPage("GetSettings")), refused);
    EXPECT_EQ(h.CallCount("GetSettings"), 0);
    // The window's own methods go through.
    EXPECT_NE(h.Eval("panel", CallFromPage("GetSnapshot"))->get<std::string>().rfind("{", 0),
              std::string::npos);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "vantrel: refused: GetSettings called in the panel window"), 1) << err;
}

TEST(PageCallGateTest, AnotherDocumentInTheWindowCallsNothing) {
  PageHarness h;
  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitLoaded("panel"));
    ASSERT_TRUE(h.Eval("panel", "(location.href = 'about.html', true)").ok());
    ASSERT_TRUE(h.WaitForValue("panel", "location.pathname", "/about.html"));
    ASSERT_TRUE(h.WaitLoaded("panel"));
    const int before = h.CallCount("GetSnapshot");  // the panel page's own, before it went
    EXPECT_EQ(*h.Eval("panel", CallFromPage("GetSnapshot")),
              "RuntimeError: refused: GetSnapshot called in the panel window by a document that "
              "is not its page");
    EXPECT_EQ(h.CallCount("GetSnapshot"), before);
  });
}

TEST(PageCallGateTest, AFrameInsideThePageCallsNothing) {
  PageHarness h;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(h.WaitLoaded("settings"));
    ASSERT_TRUE(h.WaitForCalls("GetSettings", 1));  // the page's own, at its start
    const int before = h.CallCount("GetSettings");
    auto outcome = h.Eval("settings", R"((async () => {
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const w = frame.contentWindow;
      const reply = new Promise((resolve) => w.addEventListener(
          'vantrel:reply', (e) => resolve(JSON.parse(e.detail))));
      const request = new w.CustomEvent('vantrel:call', {
        detail: JSON.stringify({ id: 1, method: 'GetSettings', args: [] }),
        cancelable: true,
      });
      if (w.dispatchEvent(request)) return { frame: w.location.href, taken: false };
      return { frame: w.location.href, taken: true, reply: await reply };
    })())");
    ASSERT_TRUE(outcome.ok()) << outcome.error().message();
    // The frame's relay took the call, and the shell refused it.
    const json refused = {
        {"id", 1},
        {"ok", false},
        {"text", "refused: GetSettings called in the settings window by a frame inside its page"}};
    EXPECT_EQ(*outcome, json({{"frame", "about:blank"}, {"taken", true}, {"reply", refused}}));
    EXPECT_EQ(h.CallCount("GetSettings"), before);
  });
}

}  // namespace
}  // namespace vantrel
