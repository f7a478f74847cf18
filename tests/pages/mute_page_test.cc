// Mute and snooze in the pages, in the program itself: the card's notification menu by mouse and
// by keyboard, the muted mark, the settings page's list of muted pipelines, and the panel shown
// at a card (as a click on a notification's body asks).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::FakeBuild;
using testing::Namespace;
using testing::PageHarness;
using testing::PageHarnessOptions;

// The repository, the pipeline's file and its ref, joined by '|'. The cards carry this key in
// data-key, and SetMute and ShowCard take the same string, so both keys must match what AddRepos
// sets up.
constexpr char kShop[] = "acme/shop|ci.yml|master";
constexpr char kApp[] = "acme/app|ci.yml|main";

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Pins the pages' clock to the present, since the stored end of a snooze is compared with the real
// clock further down. Each test reads the time once and hands the same value to AddRepos, so that
// the builds' ages fit the pages' clock.
PageHarnessOptions WithClockAt(std::int64_t now) {
  PageHarnessOptions options;
  options.manual_clock_ms = now;
  return options;
}

// acme/shop failed a while ago, acme/app succeeded.
void AddRepos(PageHarness& h, std::int64_t now) {
  auto& g = h.gitee();
  g.AddRepo(Namespace::kOrg, "acme", "shop");
  g.AddRepo(Namespace::kOrg, "acme", "app");
  g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  g.SetPipelineFiles("acme", "app", {{"ci.yml", {"main"}}});
  // Ran for 125 s (200000 - 75000 ms) and ended 75 s before `now`.
  g.SetLastBuild(
      "acme", "shop", "ci.yml", "master",
      FakeBuild(501).Number(42).Status("FAILED").StartMillis(now - 200000).EndMillis(now - 75000));
  g.SetLastBuild(
      "acme", "app", "ci.yml", "main",
      FakeBuild(601).Number(7).Status("SUCCESS").StartMillis(now - 900000).EndMillis(now - 800000));
  // Two repositories with one ref each give the two cards that ShowPanel waits for.
  h.config().repos = {{"acme", "shop", "master"}, {"acme", "app", "main"}};
  h.SignIn("tok", "alice");
}

// Helpers in the panel page once it shows both cards (each Eval is one expression).
constexpr char kHelpers[] = R"JS(
  (() => {
    const shown = (node) => node !== null && node.closest('[hidden]') === null;
    const card = (key) => [...document.querySelectorAll('#cards .card')]
      .find((c) => c.dataset.key === key);
    window.m = {
      card,
      button: (key) => card(key).querySelector('.mute-button'),
      menu: (key) => card(key).querySelector('[role="menu"]'),
      // [expanded, menu shown, its entries' labels]
      state: (key) => {
        const b = card(key).querySelector('.mute-button');
        const menu = card(key).querySelector('[role="menu"]');
        return [b.getAttribute('aria-expanded'), shown(menu),
          [...menu.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent)];
      },
      entry: (key, label) => [...card(key).querySelectorAll('[role="menuitem"]')]
        .find((e) => e.textContent === label),
      mark: (key) => {
        const mark = card(key).querySelector('.muted-mark');
        return shown(mark) ? mark.textContent : null;
      },
      focused: () => document.activeElement.getAttribute('role') === 'menuitem'
        ? document.activeElement.textContent
        : document.activeElement.className,
    };
    return true;
  })()
)JS";

::testing::AssertionResult ShowPanel(PageHarness& h) {
  h.Show("panel");
  // The helpers look a card up without checking that it exists, so both cards must be drawn first.
  auto ready =
      h.WaitFor("panel", "document.querySelectorAll('#cards .card .mute-button').length === 2");
  if (!ready) return ready;
  auto helpers = h.Eval("panel", kHelpers);
  if (!helpers.ok()) return ::testing::AssertionFailure() << helpers.error().message();
  return ::testing::AssertionSuccess();
}

// Builds a call of a helper: On("entry", kShop, ", '静音'") gives m.entry('acme/shop|ci.yml|master',
// '静音'). The text is pasted in unescaped, so a key or label with a single quote would break the
// expression.
std::string On(const char* fn, const char* key, const std::string& more = "") {
  return std::string("m.") + fn + "('" + key + "'" + more + ")";
}

// The menu's entries in their order, for a pipeline that is not muted and for one that is: the
// muted one has 取消静音 added at the end.
const json kThree = json::array({"静音", "暂停通知 1 小时", "暂停通知到明天"});
const json kFour = json::array({"静音", "暂停通知 1 小时", "暂停通知到明天", "取消静音"});

TEST(MuteInProgramTest, TheCardMenuByMouse) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddRepos(h, now);
  h.Run([&] {
    ASSERT_TRUE(ShowPanel(h));
    // The menu has no entries before it is first opened, hence the empty array.
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"false", false, json::array()}));
    EXPECT_EQ(*h.Eval("panel", On("button", kShop) + ".getAttribute('aria-label')"), "通知设置");
    EXPECT_EQ(*h.Eval("panel", On("button", kShop) + ".getAttribute('aria-haspopup')"), "menu");
    // The helper gives null both when the mark is missing and when it, or something around it, is
    // hidden.
    EXPECT_EQ(*h.Eval("panel", On("mark", kShop)), json(nullptr));

    ASSERT_TRUE(h.Eval("panel", On("button", kShop) + ".click()").ok());
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"true", true, kThree}));
    EXPECT_EQ(*h.Eval("panel", On("button", kShop) + ".getAttribute('aria-controls') === " +
                                   On("menu", kShop) + ".id"),
              true);
    // A click elsewhere closes it.
    ASSERT_TRUE(h.Eval("panel",
                       "document.getElementById('filter').dispatchEvent(new PointerEvent("
                       "'pointerdown', {bubbles: true}))")
                    .ok());
    // Closing hides the menu but leaves its entries in the page, so the labels are still three
    // here, not none as at the start.
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"false", false, kThree}));

    // 静音: saved, the card marked, the button says so; the build page was not opened.
    ASSERT_TRUE(h.Eval("panel", On("button", kShop) + ".click()").ok());
    ASSERT_TRUE(h.Eval("panel", On("entry", kShop, ", '静音'") + ".click()").ok());
    // The choice travels from the page to the service, so wait for the call before looking at what
    // it did.
    ASSERT_TRUE(h.WaitForCalls("SetMute", 1));
    EXPECT_TRUE(h.WaitForValue("panel", On("mark", kShop), "已静音"));
    EXPECT_EQ(*h.Eval("panel", On("button", kShop) + ".getAttribute('aria-label')"),
              "通知设置（已静音）");
    // Still the three old labels although the pipeline is now muted: the closed menu keeps them,
    // and 取消静音 turns up at the next opening.
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"false", false, kThree}));
    EXPECT_EQ(*h.Eval("panel", On("mark", kApp)), json(nullptr));
    auto stored = h.store().Load();
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->muted.size(), 1u);
    EXPECT_EQ(stored->muted[0].key, kShop);
    // A zero time means muted with no end; a snooze stores the moment it ends.
    EXPECT_TRUE(stored->muted[0].until.IsZero());
    // The menu sits inside the card, whose own click opens the build's page, so a click on an
    // entry must not count as one on the card.
    EXPECT_EQ(h.CallCount("OpenBuildPage"), 0);

    // Muted, the menu offers 取消静音, which takes the mark away.
    ASSERT_TRUE(h.Eval("panel", On("button", kShop) + ".click()").ok());
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"true", true, kFour}));
    ASSERT_TRUE(h.Eval("panel", On("entry", kShop, ", '取消静音'") + ".click()").ok());
    EXPECT_TRUE(h.WaitForValue("panel", On("mark", kShop), nullptr));
    // Unmuting removes the pipeline's entry from the stored list altogether.
    EXPECT_TRUE(h.store().Load()->muted.empty());
  });
}

TEST(MuteInProgramTest, TheCardMenuByKeyboard) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddRepos(h, now);
  h.Run([&] {
    ASSERT_TRUE(ShowPanel(h));
    // Real key presses need the panel's window to be active. ActivateWindow, PressKey and Click
    // return an error, so false means that they worked.
    ASSERT_FALSE(h.ActivateWindow("panel"));
    ASSERT_TRUE(h.Eval("panel", On("button", kShop) + ".focus()").ok());
    ASSERT_FALSE(h.PressKey("panel", "Return"));
    // A key press takes effect in the page some time later, so the test waits for the focus to
    // arrive before it sends the next key. m.focused() gives the label of a focused menu entry, or
    // else the class name of the focused element.
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "静音"));
    EXPECT_EQ(*h.Eval("panel", On("state", kShop)), json::array({"true", true, kThree}));
    ASSERT_FALSE(h.PressKey("panel", "Down"));
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "暂停通知 1 小时"));
    ASSERT_FALSE(h.PressKey("panel", "End"));
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "暂停通知到明天"));
    ASSERT_FALSE(h.PressKey("panel", "Down"));  // round to the first
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "静音"));
    ASSERT_FALSE(h.PressKey("panel", "Up"));  // round to the last
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "暂停通知到明天"));
    ASSERT_FALSE(h.PressKey("panel", "Home"));
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "静音"));
    // Escape closes the menu, gives the focus back to its button and leaves the panel open.
    ASSERT_FALSE(h.PressKey("panel", "Escape"));
    EXPECT_TRUE(h.WaitForValue("panel", On("state", kShop), json::array({"false", false, kThree})));
    EXPECT_EQ(*h.Eval("panel", "document.activeElement === " + On("button", kShop)), true);
    EXPECT_TRUE(h.window("panel")->IsVisible());

    // ArrowDown opens it too; Down, Return chooses 暂停通知 1 小时.
    ASSERT_FALSE(h.PressKey("panel", "Down"));
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "静音"));
    ASSERT_FALSE(h.PressKey("panel", "Down"));
    EXPECT_TRUE(h.WaitForValue("panel", "m.focused()", "暂停通知 1 小时"));
    ASSERT_FALSE(h.PressKey("panel", "Return"));
    ASSERT_TRUE(h.WaitForCalls("SetMute", 1));
    // The mark is null until the page has redrawn it; `?.` turns that into a falsy value, so the
    // wait goes on instead of failing on null.
    EXPECT_TRUE(h.WaitFor("panel", On("mark", kShop) + "?.startsWith('暂停至 ')"));
    EXPECT_EQ(*h.Eval("panel", "document.activeElement === " + On("button", kShop)), true);
    auto stored = h.store().Load();
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->muted.size(), 1u);
    // The end was set to an hour after the key press and time has passed since, so at most an hour
    // is left. The lower bound allows a slow run ten minutes.
    const auto left = stored->muted[0].until.Sub(Time::Now());
    EXPECT_GT(left, std::chrono::minutes(50));
    EXPECT_LE(left, std::chrono::hours(1));
  });
}

TEST(MuteInProgramTest, TheSettingsPageListsTheMutedPipelinesAndClearsEach) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddRepos(h, now);
  h.Run([&] {
    ASSERT_TRUE(h.service().SetMute(kShop, "mute").ok());
    // A key that AddRepos does not set up, so this pipeline has no card and can be unmuted from
    // the settings page alone.
    ASSERT_TRUE(h.service().SetMute("gone/repo|ci.yml|dev", "hour").ok());
    h.Show("settings");
    // Reads a row as the texts of its children, taking the aria-label where there is one. The
    // clear button is thus seen by the name that says which pipeline it clears.
    const std::string rows =
        "[...document.querySelectorAll('#muted-list li')].map((li) => "
        "[...li.children].map((n) => n.getAttribute('aria-label') || n.textContent))";
    ASSERT_TRUE(h.WaitFor("settings", rows + ".length === 2"));
    const json listed = *h.Eval("settings", rows);
    EXPECT_EQ(listed[0], json::array({"acme/shop · ci.yml@master", "已静音",
                                      "清除 acme/shop · ci.yml@master 的静音"}));
    EXPECT_EQ(listed[1][0], "gone/repo · ci.yml@dev");  // no longer watched: listed still
    // Compares just the beginning, since the time that follows depends on when the test runs.
    EXPECT_EQ(listed[1][1].get<std::string>().rfind("暂停至 ", 0), 0u);
    EXPECT_EQ(*h.Eval("settings", "document.getElementById('muted-title').textContent"),
              "静音的流水线");

    // An edit not yet saved stays while a mute is cleared.
    ASSERT_TRUE(h.Eval("settings",
                       "(() => { const f = document.getElementById('pin-failed-days'); f.value = "
                       "'3'; f.dispatchEvent(new Event('input')); return true; })()")
                    .ok());
    // Takes the first match, the row of acme/shop; the next check confirms that the other row is
    // the one left.
    ASSERT_FALSE(h.Click("settings", "#muted-list li button"));
    ASSERT_TRUE(h.WaitFor("settings", rows + ".length === 1"));
    EXPECT_EQ((*h.Eval("settings", rows))[0][0], "gone/repo · ci.yml@dev");
    EXPECT_EQ(*h.Eval("settings", "document.getElementById('pin-failed-days').value"), "3");
    auto stored = h.store().Load();
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->muted.size(), 1u);
    EXPECT_EQ(stored->muted[0].key, "gone/repo|ci.yml|dev");
    // 10 is the value in the store, while the field in the page still shows the unsaved 3.
    EXPECT_EQ(stored->pin_failed_days, 10);  // not saved by the clear

    ASSERT_FALSE(h.Click("settings", "#muted-list li button"));
    // With no row left the list is hidden and the hint after it appears in its place.
    EXPECT_TRUE(h.WaitFor("settings",
                          "document.getElementById('muted-list').hidden && "
                          "!document.querySelector('#muted-list + .hint').hidden"));

    // A pipeline muted from its card while the page is open is listed when the window gets the
    // focus again; the edits stay, the settings are not read again.
    ASSERT_TRUE(h.service().SetMute(kApp, "mute").ok());
    ASSERT_TRUE(h.Eval("settings", "window.dispatchEvent(new Event('focus'))").ok());
    EXPECT_TRUE(h.WaitForValue("settings", rows,
                               json::array({json::array({"acme/app · ci.yml@main", "已静音",
                                                         "清除 acme/app · ci.yml@main 的静音"})})));
    EXPECT_EQ(*h.Eval("settings", "document.getElementById('pin-failed-days').value"), "3");
    // The one call is from the page's own loading.
    EXPECT_EQ(h.CallCount("GetSettings"), 1);
  });
}

// A click on a notification's body: the service keeps the card's key and the panel takes it,
// when it loads and when it is told; a card hidden by the filter is shown.
TEST(MuteInProgramTest, ThePanelShowsTheCardAskedFor) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddRepos(h, now);
  h.Run([&] {
    // The service has to hold the key until the page has loaded and asks for it.
    h.service().ShowCard(kApp);  // before the panel has its page
    ASSERT_TRUE(ShowPanel(h));
    // While something without a data-key has the focus this is undefined, so the wait goes on
    // until a card has it.
    const std::string focused = "document.activeElement.dataset.key";
    EXPECT_TRUE(h.WaitForValue("panel", focused, kApp));
    EXPECT_EQ(
        *h.Eval("panel", "m.card('" + std::string(kApp) + "').classList.contains('revealed')"),
        true);
    // Taking the key also clears it, so a second take gives an empty string.
    EXPECT_EQ(h.service().TakeShownCard(), "");  // taken

    // 'app' matches acme/app but not acme/shop, so the card asked for next is hidden. Focusing the
    // field moves the focus off the cards, and the page must bring it back.
    ASSERT_TRUE(h.Eval("panel",
                       "(() => { const f = document.getElementById('filter'); f.value = 'app'; "
                       "f.dispatchEvent(new Event('input')); f.focus(); return true; })()")
                    .ok());
    // The key is stored before the event goes out: the event carries an empty object, and the page
    // fetches the key from the service when it is told.
    h.service().ShowCard(kShop);
    h.app().Emit("panel:show-card", nlohmann::ordered_json::object());
    EXPECT_TRUE(h.WaitForValue("panel", focused, kShop));
    // The filter has been emptied, as acme/shop could not be shown under it.
    EXPECT_EQ(*h.Eval("panel", "document.getElementById('filter').value"), "");
  });
}

}  // namespace
}  // namespace vantrel
