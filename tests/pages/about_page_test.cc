// The about page, the root page and the pages' shared look in the program itself (WebKitGTK on a
// private display, the real application service over the fake Gitee).
#include <gtest/gtest.h>

#include <string>

#include "config/testing/test_env.h"
#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::PageHarness;
using testing::PageHarnessOptions;

// The host of the product website, as the about page's link shows it.
std::string WebsiteHost() {
  // The scheme goes first, because its colon would otherwise be the first match of the cut below.
  // What is left, such as "host:8443/path", ends at the first slash or colon and gives "host";
  // with neither, find_first_of returns npos and substr keeps the whole rest.
  std::string origin = AppServiceOptions{}.website_origin;
  const auto scheme = origin.find("://");
  if (scheme != std::string::npos) origin.erase(0, scheme + 3);
  return origin.substr(0, origin.find_first_of("/:"));
}

// Takes in the label as well as the number, so expected values start with "版本 ".
constexpr char kVersionLine[] = "document.querySelector('.version').textContent";

TEST(AboutPageTest, ShowsEllipsisUntilTheVersionArrivesThenTheVersion) {
  PageHarness h;
  // Held before the window is shown, so the page's call cannot be answered before the ellipsis has
  // been seen. Waiting for that call first proves that the ellipsis is what the page shows while
  // it waits, not just its text before the scripts ran.
  h.Hold("GetVersion");
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitForCalls("GetVersion", 1));
    ASSERT_TRUE(h.WaitForValue("about", kVersionLine, "版本 …"));
    h.Release("GetVersion");
    // The version of the build ("v1.2.0" unless the build names another).
    EXPECT_TRUE(h.WaitForValue("about", kVersionLine, std::string("版本 ") + VANTREL_VERSION));
    // Still the one call from before the release: the version came as the answer to it, and the
    // page did not ask again.
    EXPECT_EQ(h.CallCount("GetVersion"), 1);
  });
}

// Pages write dates and times in the user's language: the web context takes the locale's.
TEST(AboutPageTest, PagesSpeakTheLanguageOfTheLocale) {
  // Set before the harness is built, since the web context takes its language from the environment
  // it starts in. The locale's "zh_CN" becomes the web's form, "zh-CN".
  const testing::ScopedEnv language("LANGUAGE", "zh_CN");
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    EXPECT_EQ(*h.Eval("about", "navigator.language"), "zh-CN");
  });
}

TEST(AboutPageTest, LayoutTitleIconNameAndWebsiteLink) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    // The layout is measured once the version has replaced the ellipsis, so the sizes belong to
    // the finished page.
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version').textContent !== '…'"));
    // Collects everything in one evaluation, so the checks below describe a single state of the
    // page. The icon is decoded first because an image has no natural size until it has loaded.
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
    // The first pair of sizes is the picture's own, 256 by 256 pixels; the second is the box it is
    // laid out in, 80 by 80.
    EXPECT_EQ((*page)["icon"], json::array({"appicon.png", "Vantrel", 256, 256, 80, 80, "18px"}));
    EXPECT_EQ((*page)["name"], json::array({"Vantrel", "16px"}));
    EXPECT_EQ((*page)["versionColour"], "rgb(154, 160, 168)");                      // dim text
    EXPECT_EQ((*page)["link"], json::array({WebsiteHost(), "rgb(76, 141, 255)"}));  // accent
    EXPECT_EQ((*page)["background"], "rgb(28, 30, 34)");
    // False when the content fits the height of the window, so nothing is cut off or needs
    // scrolling.
    EXPECT_EQ((*page)["scrolls"], false);
  });
}

// What the window shows: the page's background, and the application icon where the page puts it.
TEST(AboutPageTest, DrawsTheBackgroundAndTheIcon) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Waits for the decoded icon before the window is captured, so the picture cannot miss it. The
    // corner is rounded to whole pixels because it serves as a position in the capture.
    auto icon = h.Eval("about", R"((async () => {
      const icon = document.querySelector('img.icon');
      await icon.decode();
      const r = icon.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top)];
    })())");
    ASSERT_TRUE(icon.ok()) << icon.error().message();
    const int left = (*icon)[0], top = (*icon)[1];
    auto shot = h.Capture("about");
    ASSERT_TRUE(shot.ok()) << shot.error().message();
    // The exact size matters for more than the window: the positions below are page coordinates
    // used directly as pixel positions, which holds when one page pixel is one captured pixel.
    ASSERT_EQ(shot->width, 320);
    ASSERT_EQ(shot->height, 420);
    const auto rgb = [&](int x, int y) {
      // Rows follow one another from the top, four bytes to a pixel, of which the first three are
      // printed. At a width of 320, the point (4, 410) starts at byte (410 * 320 + 4) * 4 =
      // 524816.
      const std::size_t i = (static_cast<std::size_t>(y) * shot->width + x) * 4;
      char text[8];
      std::snprintf(text, sizeof text, "%02x%02x%02x", shot->pixels[i], shot->pixels[i + 1],
                    shot->pixels[i + 2]);
      return std::string(text);
    };
    EXPECT_EQ(rgb(4, 410), "1c1e22");              // the background
    EXPECT_EQ(rgb(left + 40, top + 6), "4c8dff");  // the icon's square, below its top edge
    // With a corner radius of 18, the arc's centre lies at (18, 18). The point (1, 1) is about 24
    // pixels from it, outside the arc, so the background must show through.
    EXPECT_EQ(rgb(left + 1, top + 1), "1c1e22");   // its rounded corner shows the background
  });
}

TEST(AboutPageTest, WebsiteLinkOpensTheWebsiteInTheBrowser) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Click returns an error that tests as true on failure, so a false result means the element
    // was clicked.
    ASSERT_FALSE(h.Click("about", "#website"));
    ASSERT_TRUE(testing::WaitUntil([&] { return !h.opened_links().empty(); }));
    // The page must still be the about page after the link has been opened: following the link in
    // the window itself would have changed the path.
    ASSERT_TRUE(h.WaitForValue("about", "location.pathname", "/about.html"));
    EXPECT_EQ(h.opened_links(), std::vector<std::string>{AppServiceOptions{}.website_origin});
    EXPECT_EQ(h.CallCount("OpenWebsite"), 1);  // through the service, not as a followed link
  });
}

// "✕" hides the window, which keeps its page: shown again, the same document is there.
TEST(AboutPageTest, CloseHidesTheWindowAndShowingItAgainKeepsThePage) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    const std::string version = "版本 " + h.service().GetVersion();
    ASSERT_TRUE(h.WaitForValue("about", kVersionLine, version));
    // A property set on the window object lives as long as its document. A reload would lose it,
    // so finding it later proves that the page was kept.
    ASSERT_TRUE(h.Eval("about", "window.__sameDocument = 'yes'").ok());
    EXPECT_TRUE(h.Click("about", "#nothing-here"));  // an error: nothing was clicked
    ASSERT_FALSE(h.Click("about", "#close"));
    ASSERT_TRUE(testing::WaitUntil([&] { return !h.window("about")->IsVisible(); }));

    // Visibility is checked without a wait, so Show must have taken effect by the time it returns;
    // the page's contents are still polled for.
    h.Show("about");
    EXPECT_TRUE(h.window("about")->IsVisible());
    EXPECT_TRUE(h.WaitForValue("about", "window.__sameDocument", "yes"));
    EXPECT_TRUE(h.WaitForValue("about", kVersionLine, version));
    // A page loaded afresh would have asked for the version a second time.
    EXPECT_EQ(h.CallCount("GetVersion"), 1);
  });
}

// The root page, by its folder's name and by its file's, goes on to the panel.
TEST(RootPageTest, LandsOnThePanel) {
  PageHarness h;
  h.Run([&] {
    for (const char* root : {"/", "/index.html"}) {
      // Both windows exist in the same application, so each gets a name of its own, "root/" and
      // "root/index.html", by which the harness finds it.
      const std::string name = std::string("root") + root;
      shell::WindowOptions options;
      options.name = name;
      options.title = "Vantrel";
      options.width = 400;
      options.height = 560;
      options.page = root;
      ASSERT_NE(h.app().NewWindow(options), nullptr);
      h.Show(name);
      // Polled rather than read once, because the window first loads the root page and reaches the
      // panel by a second navigation.
      EXPECT_TRUE(h.WaitForValue(name, "location.href", "vantrel://app/panel.html")) << root;
      EXPECT_TRUE(h.WaitForValue(name, "document.title", "Vantrel")) << root;
    }
  });
}

// Each control of the about page is reached with Tab, shows the accent focus ring, and works
// with Enter or Space.
TEST(AboutPageTest, ControlsWorkFromTheKeyboard) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Gives the id of the focused element, which is how the steps below tell the controls apart.
    const std::string focused = "document.activeElement && document.activeElement.id";
    const std::string ring =
        "(s => [s.outlineStyle, s.outlineColor])(getComputedStyle(document.activeElement))";
    std::vector<std::string> order;
    for (int i = 0; i < 2; ++i) {
      ASSERT_FALSE(h.PressKey("about", "Tab"));
      // The focus has to land on an element with an id other than the last one recorded. On the
      // first turn that means any non-empty id, on the second any but "close". Reading straight
      // after the key press could still find the old element and record it twice.
      ASSERT_TRUE(h.WaitFor("about", focused + " && " + focused + " !== " +
                                         PageHarness::Js(order.empty() ? "" : order.back())));
      auto id = h.Eval("about", focused);
      ASSERT_TRUE(id.ok()) << id.error().message();
      order.push_back(id->get<std::string>());
      EXPECT_TRUE(h.WaitForValue("about", ring, json::array({"solid", "rgb(76, 141, 255)"})))
          << order.back();
    }
    // Besides checking the order, this fixes where the focus now rests: on the link, which the
    // Space below relies on.
    EXPECT_EQ(order, (std::vector<std::string>{"close", "website"}));

    // Space on the focused link opens the website.
    ASSERT_FALSE(h.PressKey("about", "space"));
    ASSERT_TRUE(testing::WaitUntil([&] { return !h.opened_links().empty(); }));
    EXPECT_EQ(h.opened_links(), std::vector<std::string>{AppServiceOptions{}.website_origin});
    EXPECT_EQ(h.CallCount("OpenWebsite"), 1);  // through the service, not as a followed link

    // Enter on "✕" hides the window.
    ASSERT_FALSE(h.PressKey("about", "shift+Tab"));
    // Enter acts on whatever has the focus, so the move back to "✕" must have happened first;
    // otherwise the key could reach the link instead.
    ASSERT_TRUE(h.WaitForValue("about", focused, "close"));
    ASSERT_FALSE(h.PressKey("about", "Return"));
    EXPECT_TRUE(testing::WaitUntil([&] { return !h.window("about")->IsVisible(); }));
  });
}

// The shared look (style.css) as WebKit applies it, probed with elements of each shared class
// in a page that loads it.
TEST(SharedLookTest, ClassesTakeTheirColoursAndSizes) {
  // One probe: an element's tag and class, the CSS property to read from it and the computed value
  // expected. The class "focused" is a marker for the script, which focuses the input instead of
  // giving it a class.
  struct Case {
    const char* tag;
    const char* cls;
    const char* property;
    const char* value;
  };
  constexpr char kDim[] = "rgb(154, 160, 168)";
  constexpr char kBorder[] = "rgb(52, 56, 63)";
  constexpr char kSoft[] = "rgb(36, 39, 44)";
  constexpr char kAccent[] = "rgb(76, 141, 255)";
  // Borders, corners and paddings are probed through one side or corner. Colours are written as
  // computed styles report them, in rgb() or rgba() form, whatever notation the style sheet uses.
  const Case cases[] = {
      {"body", "", "background-color", "rgb(28, 30, 34)"},
      {"body", "", "color", "rgb(232, 234, 237)"},
      {"body", "", "font-size", "13px"},
      {"body", "", "overflow-y", "hidden"},
      {"body", "", "-webkit-user-select", "none"},
      {"span", "dot", "width", "9px"},
      {"span", "dot", "height", "9px"},
      {"span", "dot", "border-top-left-radius", "50%"},
      {"span", "dot small", "width", "7px"},
      {"span", "dot success", "background-color", "rgb(52, 199, 89)"},
      {"span", "dot failed", "background-color", "rgb(255, 90, 82)"},
      {"span", "dot running", "background-color", "rgb(255, 204, 0)"},
      {"span", "dot error", "background-color", "rgb(255, 149, 0)"},
      {"span", "dot none", "background-color", "rgb(142, 142, 147)"},
      {"span", "badge", "color", kDim},
      {"span", "badge", "border-top-color", kBorder},
      {"span", "badge", "border-top-left-radius", "9px"},
      {"span", "badge", "font-size", "11px"},
      {"span", "badge", "padding-top", "1px"},
      {"span", "badge", "padding-left", "7px"},
      {"span", "badge none", "color", kDim},
      {"span", "badge none", "border-top-color", kBorder},
      {"span", "badge success", "color", "rgb(52, 199, 89)"},
      {"span", "badge success", "border-top-color", "rgba(52, 199, 89, 0.4)"},
      {"span", "badge failed", "color", "rgb(255, 90, 82)"},
      {"span", "badge failed", "border-top-color", "rgba(255, 90, 82, 0.4)"},
      {"span", "badge running", "color", "rgb(255, 204, 0)"},
      {"span", "badge running", "border-top-color", "rgba(255, 204, 0, 0.4)"},
      {"span", "badge error", "color", "rgb(255, 149, 0)"},
      {"span", "badge error", "border-top-color", "rgba(255, 149, 0, 0.4)"},
      {"button", "btn", "background-color", kSoft},
      {"button", "btn", "border-top-width", "1px"},
      {"button", "btn", "border-top-color", kBorder},
      {"button", "btn", "border-top-left-radius", "6px"},
      {"button", "btn", "padding-top", "4px"},
      {"button", "btn", "padding-left", "10px"},
      {"button", "btn primary", "background-color", kAccent},
      {"button", "btn primary", "border-top-color", kAccent},
      {"button", "btn primary", "color", "rgb(255, 255, 255)"},
      {"button", "btn ghost", "background-color", "rgba(0, 0, 0, 0)"},
      {"button", "btn ghost", "border-top-style", "none"},
      {"button", "btn ghost", "color", kDim},
      {"button", "btn ghost spin", "color", kAccent},
      {"button", "btn ghost spin", "animation-duration", "0.8s"},
      {"button", "btn ghost spin", "animation-iteration-count", "infinite"},
      {"input", "", "background-color", kSoft},
      {"input", "", "border-top-color", kBorder},
      {"input", "", "border-top-left-radius", "6px"},
      {"input", "", "padding-top", "5px"},
      {"input", "", "padding-left", "8px"},
      {"input", "focused", "border-top-color", kAccent},
      {"input", "focused", "outline-style", "none"},
      {"header", "titlebar", "display", "flex"},
      {"a", "", "color", kAccent},
  };
  json probes = json::array();
  // The script gets the tag, class and property but not the expected value. It answers in the same
  // order, so entry i of the result belongs to cases[i].
  for (const Case& c : cases) probes.push_back({c.tag, c.cls, c.property});
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Each probe except the body is a new element, appended because computed styles need an
    // element that is in the document, and removed again before the next one is made. A link gets
    // an href, without which it would not count as a link, and the focused input is read while it
    // holds the focus.
    auto values =
        h.Eval("about", "(" + PageHarness::Js(probes) + R"().map(([tag, cls, property]) => {
      let e = document.body;
      if (tag !== 'body') {
        e = document.createElement(tag);
        if (tag === 'a') e.href = '#';
        if (cls === 'focused') e.type = 'text'; else e.className = cls;
        document.body.append(e);
        if (cls === 'focused') e.focus();
      }
      const value = getComputedStyle(e).getPropertyValue(property);
      if (e !== document.body) e.remove();
      return value;
    }))");
    ASSERT_TRUE(values.ok()) << values.error().message();
    // Stops the test on a differing count, since the loop below indexes the answers by the table's
    // positions.
    ASSERT_EQ(values->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ((*values)[i], cases[i].value)
          << "<" << cases[i].tag << " class=\"" << cases[i].cls << "\"> " << cases[i].property;
    }
  });
}

// The harness's own promises: the manual clock is the pages' clock from the first script on, and
// the engine's pushes reach the pages by the program's path.
TEST(PageHarnessTest, ManualClockDrivesThePagesTimers) {
  PageHarnessOptions options;
  options.manual_clock_ms = 1767225600000;  // 2026-01-01 00:00 UTC
  PageHarness h(options);
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Sets the timer on the clock module that the page loads from its assets, and has it record
    // the clock's time when it fires.
    ASSERT_TRUE(h.Eval("about", R"(import('./assets/clock.js').then(({clock}) => {
      window.__fired = [];
      clock.setTimeout(() => __fired.push(clock.now()), 4000);
      return clock.now();
    }))")
                    .ok());
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array());
    // One millisecond short of the timer's 4000, so nothing may have fired; the next step of 1
    // reaches it exactly.
    ASSERT_FALSE(h.AdvanceClock("about", 3999));
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array());
    ASSERT_FALSE(h.AdvanceClock("about", 1));
    // The callback saw the start time plus the full delay, 1767225600000 + 4000, and ran once.
    EXPECT_EQ(*h.Eval("about", "__fired"), json::array({1767225604000}));
  });
}

// Without a tray host the panel is an ordinary window, shown at start with its page.
TEST(PageHarnessTest, StandalonePanelIsShownAtStart) {
  PageHarnessOptions options;
  options.standalone_panel = true;
  PageHarness h(options);
  h.Run([&] {
    // Nothing here calls Show, so a visible panel can only come from the start itself.
    ASSERT_TRUE(testing::WaitUntil([&] { return h.window("panel")->IsVisible(); }));
    EXPECT_TRUE(h.WaitLoaded("panel"));
    EXPECT_TRUE(h.WaitForValue("panel", "location.pathname", "/panel.html"));
  });
}

TEST(PageHarnessTest, EnginePushesReachThePages) {
  PageHarness h;
  // The account, the repository and its one failed build are set up before the run, and each
  // returns in the state expected at the end: the name "alice", one item and the icon state
  // "failed".
  h.SignIn("tok", "alice");
  h.config().repos = {{"acme", "shop", ""}};
  h.gitee().SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  h.gitee().SetLastBuild("acme", "shop", "ci.yml", "master",
                         testing::FakeBuild(7).Status("FAILED"));
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    // Subscribes before the refresh is asked for, so the states it pushes are recorded. They are
    // kept in a list because one refresh may push several.
    ASSERT_TRUE(h.Eval("about", R"(import('./assets/bridge.js').then(({on}) => {
      window.__states = [];
      on('monitor:state', (s) => __states.push(s));
    }))")
                    .ok());
    h.engine().Refresh();
    // Takes the last state that is not marked as refreshing, so a push from the middle of the work
    // does not count. Until there is one, at(-1) gives undefined, which the guard passes on
    // instead of failing on its fields.
    EXPECT_TRUE(
        h.WaitForValue("about",
                       "(s => s && [s.account, s.items.length, s.iconState])(__states.filter(s => "
                       "!s.refreshing).at(-1))",
                       json::array({"alice", 1, "failed"})));
  });
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The pointer as the user works it (XTest): the arguments of an xdotool command.
::testing::AssertionResult Pointer(const std::string& action) {
  const std::string command = "xdotool " + action;
  // A non-zero status comes from xdotool itself or from the shell when it cannot run it; either
  // way the failure names the command.
  if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << command;
  return ::testing::AssertionSuccess();
}

// Dragged by its title bar, the about window follows the pointer.
TEST(AboutPageTest, DraggingTheTitleBarMovesTheWindow) {
  PageHarness h;
  h.Run([&] {
    // Placed before it is shown, so the drag starts from a known position and its end can be given
    // in fixed numbers.
    h.window("about")->SetPosition(100, 100);
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    const std::string where = "[window.screenX, window.screenY]";
    ASSERT_TRUE(h.WaitForValue("about", where, json::array({100, 100})));
    // The focus must be there first, because its loss is taken below as the sign that the move has
    // begun.
    ASSERT_TRUE(h.WaitFor("about", "document.hasFocus()"));
    // Finds a point on the title to grab, 10 pixels in from its left edge and halfway down. Adding
    // the window's position turns page coordinates into the screen coordinates that the pointer
    // commands use.
    auto title = h.Eval("about", R"((() => {
      const r = document.querySelector('.titlebar .title').getBoundingClientRect();
      return [Math.round(window.screenX + r.left + 10), Math.round(window.screenY + r.top + r.height / 2)];
    })())");
    ASSERT_TRUE(title.ok()) << title.error().message();
    const int x = (*title)[0], y = (*title)[1];
    ASSERT_TRUE(Pointer("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(Pointer("mousedown 1"));
    // The window manager has the move once it holds the keyboard: the page loses the focus.
    ASSERT_TRUE(h.WaitFor("about", "!document.hasFocus()"));
    // Moves the pointer by (120, 50) with the button still down. The window must follow by the
    // same amount, from (100, 100) to (220, 150).
    ASSERT_TRUE(Pointer("mousemove " + std::to_string(x + 120) + " " + std::to_string(y + 50)));
    ASSERT_TRUE(Pointer("mouseup 1"));
    EXPECT_TRUE(h.WaitForValue("about", where, json::array({220, 150})));
    EXPECT_TRUE(h.window("about")->IsVisible());
  });
}

}  // namespace
}  // namespace vantrel
