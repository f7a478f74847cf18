// The about page, the root page and the pages' shared look in the program itself (WebKitGTK on a
// private display, the real application service over the fake Gitee).
#include <gtest/gtest.h>

#include <string>

#include "app/page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::PageHarness;
using testing::PageHarnessOptions;

// The host of the product website, as the about page's link shows it.
std::string WebsiteHost() {
  std::string origin = AppServiceOptions{}.website_origin;
  const auto scheme = origin.find("://");
  if (scheme != std::string::npos) origin.erase(0, scheme + 3);
  // The scheme must be gone by now, or its own colon would be the first match. With no port or
  // path left, find_first_of gives npos and substr keeps the whole string.
  return origin.substr(0, origin.find_first_of("/:"));
}

// Reads the whole line, so comparisons include the label in front of the version.
constexpr char kVersionLine[] = "document.querySelector('.version').textContent";

TEST(AboutPageTest, ShowsEllipsisUntilTheVersionArrivesThenTheVersion) {
  PageHarness h;
  // Held before the page is shown; otherwise the answer could arrive before the ellipsis is seen.
  h.Hold("GetVersion");
  // A failing ASSERT inside this lambda returns from the lambda only, so its remaining steps are
  // skipped but the code after Run still runs.
  h.Run([&] {
    h.Show("about");
    // Once the call has been made and its answer is held back, the ellipsis is known to be the
    // waiting state and not just markup the script has yet to reach.
    ASSERT_TRUE(h.WaitForCalls("GetVersion", 1));
    ASSERT_TRUE(h.WaitForValue("about", kVersionLine, "版本 …"));
    h.Release("GetVersion");
    // The version of the build ("v1.2.0" unless the build names another).
    EXPECT_TRUE(h.WaitForValue("about", kVersionLine, std::string("版本 ") + VANTREL_VERSION));
    EXPECT_EQ(h.CallCount("GetVersion"), 1);
  });
}

TEST(AboutPageTest, LayoutTitleIconNameAndWebsiteLink) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    // Measures the page with its final text, after the placeholder has been replaced.
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version').textContent !== '…'"));
    // Everything is read in one evaluation, after icon.decode() resolves: until the image has
    // loaded, its natural width and height are 0. A broken image rejects the promise instead.
    auto page = h.Eval("about", R"((async () => {
      const icon = document.querySelector('img.icon');
      await icon.decode();
      const box = (e) => { const r = e.getBoundingClientRect(); return [r.width, r.height]; };
      const link = document.getElementById('website');
      const close = document.getElementById('close');
      return {
        title: document.title,
        bar: document.querySelector('.titlebar .title').textContent,
        barWeight: getComputedStyle(document.querySelector('.titlebar .title')).fontWeight,
        close: [close.textContent, close.title, close.getAttribute('aria-label')],
        icon: [icon.getAttribute('src'), icon.alt, icon.naturalWidth, icon.naturalHeight,
               ...box(icon), getComputedStyle(icon).borderRadius],
        name: [document.querySelector('.name').textContent,
               getComputedStyle(document.querySelector('.name')).fontSize],
        versionColour: getComputedStyle(document.querySelector('.version')).color,
        link: [link.textContent, getComputedStyle(link).color],
        background: getComputedStyle(document.body).backgroundColor,
        scrolls: document.scrollingElement.scrollHeight > document.scrollingElement.clientHeight,
      };
    })())");
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ((*page)["title"], "关于 Vantrel");
    EXPECT_EQ((*page)["bar"], "关于");
    EXPECT_EQ((*page)["barWeight"], "600");
    EXPECT_EQ((*page)["close"], json::array({"✕", "关闭", "关闭"}));
    // The order is source, alternative text, natural size, laid-out size, corner radius: a 256 by
    // 256 image drawn at 80 by 80.
    EXPECT_EQ((*page)["icon"], json::array({"appicon.png", "Vantrel", 256, 256, 80, 80, "18px"}));
    EXPECT_EQ((*page)["name"], json::array({"Vantrel", "16px"}));
    EXPECT_EQ((*page)["versionColour"], "rgb(154, 160, 168)");                      // dim text
    // Computed colours are reported in rgb() form, whatever notation the stylesheet uses.
    EXPECT_EQ((*page)["link"], json::array({WebsiteHost(), "rgb(76, 141, 255)"}));  // accent
    EXPECT_EQ((*page)["background"], "rgb(28, 30, 34)");
    EXPECT_EQ((*page)["scrolls"], false);
  });
}

TEST(AboutPageTest, WebsiteLinkOpensTheWebsiteInTheBrowser) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('website')"));
    ASSERT_TRUE(h.Eval("about", "document.getElementById('website').click()").ok());
    ASSERT_TRUE(h.WaitForCalls("OpenWebsite", 1));
    // The window itself must stay on the about page; the link goes out through the OpenWebsite
    // call and is not followed in place.
    ASSERT_TRUE(h.WaitForValue("about", "location.pathname", "/about.html"));
    // Comparing the whole list also fails if one click opens the link twice.
    EXPECT_EQ(h.opened_links(), std::vector<std::string>{AppServiceOptions{}.website_origin});
  });
}

// "✕" hides the window, which keeps its page: shown again, the same document is there.
TEST(AboutPageTest, CloseHidesTheWindowAndShowingItAgainKeepsThePage) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    const std::string version = "版本 " + h.service().GetVersion();
    ASSERT_TRUE(h.WaitForValue("about", kVersionLine, version));
    // A property set on window is lost when the document is reloaded or replaced, so finding it
    // later proves that the document is the same one.
    ASSERT_TRUE(h.Eval("about", "window.__sameDocument = 'yes'").ok());
    ASSERT_TRUE(h.Eval("about", "document.getElementById('close').click()").ok());
    // The click is handled asynchronously, so the window's visibility is polled.
    ASSERT_TRUE(testing::WaitUntil([&] { return !h.window("about")->IsVisible(); }));

    h.Show("about");
    EXPECT_TRUE(h.window("about")->IsVisible());
    EXPECT_TRUE(h.WaitForValue("about", "window.__sameDocument", "yes"));
    EXPECT_TRUE(h.WaitForValue("about", kVersionLine, version));
    // Still one call after the second showing: the page did not load again and ask anew.
    EXPECT_EQ(h.CallCount("GetVersion"), 1);
  });
}

// The root page, by its folder's name and by its file's, goes on to the panel.
TEST(RootPageTest, LandsOnThePanel) {
  PageHarness h;
  h.Run([&] {
    for (const char* root : {"/", "/index.html"}) {
      // Gives each round its own window name, "root/" and then "root/index.html".
      const std::string name = std::string("root") + root;
      shell::WindowOptions options;
      options.name = name;
      options.title = "Vantrel";
      options.width = 400;
      options.height = 560;
      options.page = root;
      ASSERT_NE(h.app().NewWindow(options), nullptr);
      h.Show(name);
      EXPECT_TRUE(h.WaitForValue(name, "location.href", "vantrel://app/panel.html")) << root;
      EXPECT_TRUE(h.WaitForValue(name, "document.title", "Vantrel")) << root;
    }
  });
}

// The harness's own promises: the manual clock is the pages' clock from the first script on, and
// the engine's pushes reach the pages by the program's path.
TEST(PageHarnessTest, ManualClockDrivesThePagesTimers) {
  PageHarnessOptions options;
  // Set before the harness is built, since it takes its options in the constructor.
  options.manual_clock_ms = 1767225600000;  // 2026-01-01 00:00 UTC
  PageHarness h(options);
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version')"));
    ASSERT_TRUE(h.Eval("about", R"(import('./assets/clock.js').then(({clock}) => {
      window.__fired = [];
      clock.setTimeout(() => __fired.push(clock.now()), 4000);
      return clock.now();
    }))")
                    .ok());
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array());
    // One millisecond short of the 4000 ms timer, so nothing may fire yet; the next single
    // millisecond makes it due.
    ASSERT_FALSE(h.AdvanceClock("about", 3999));
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array());
    ASSERT_FALSE(h.AdvanceClock("about", 1));
    // The callback records the clock's own time: 1767225600000 + 4000 = 1767225604000. One entry
    // also means the timer fired once.
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array({1767225604000}));
  });
}

TEST(PageHarnessTest, EnginePushesReachThePages) {
  PageHarness h;
  h.SignIn("tok", "alice");
  h.config().Repos = {{"acme", "shop", ""}};
  // One file with one branch, which is why a single item is expected in the state below.
  h.gitee().SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master",
                         testing::FakeBuild(7).Status("FAILED"));
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version')"));
    ASSERT_TRUE(h.Eval("about", R"(import('./assets/bridge.js').then(({on}) => {
      window.__states = [];
      on('monitor:state', (s) => __states.push(s));
    }))")
                    .ok());
    // Refreshed only after the page has subscribed, so that the resulting states are recorded.
    h.engine().Refresh();
    // Skips states pushed while a refresh is still running and takes the latest of the rest. Until
    // there is one, at(-1) is undefined and the "s &&" guard yields that instead of throwing, so
    // the wait can go on.
    EXPECT_TRUE(
        h.WaitForValue("about",
                       "(s => s && [s.account, s.items.length, s.iconState])(__states.filter(s => "
                       "!s.refreshing).at(-1))",
                       json::array({"alice", 1, "failed"})));
  });
}

}  // namespace
}  // namespace vantrel
