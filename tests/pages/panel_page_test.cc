// The panel page in the program itself (WebKitGTK on a private display, the real application
// service and engine over the fake Gitee), with a manual clock in the page.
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

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The page's manual clock standing at `now`.
PageHarnessOptions WithClockAt(std::int64_t now, bool standalone_panel = false) {
  PageHarnessOptions options;
  options.manual_clock_ms = now;
  options.standalone_panel = standalone_panel;
  return options;
}

// Helpers defined in the page once it shows the panel (each Eval is one expression).
constexpr char kHelpers[] = R"JS(
  (() => {
    const $ = (selector) => document.querySelector(selector);
    const shown = (node) => node !== null && node.closest('[hidden]') === null;
    const texts = (root, selector) =>
      [...root.querySelectorAll(selector)].filter(shown).map((n) => n.textContent);
    window.t = {
      $,
      shown,
      texts,
      card: (key) => [...document.querySelectorAll('#cards .card')].find((c) => c.dataset.key === key),
      visibleKeys: () => [...document.querySelectorAll('#cards .card')].filter(shown)
        .map((c) => c.dataset.key),
      filter: (text) => {
        const box = $('#filter');
        box.value = text;
        box.dispatchEvent(new Event('input', { bubbles: true }));
        return window.t.visibleKeys();
      },
      view: (key) => {
        const c = window.t.card(key);
        return [c.querySelector('.badge').textContent, texts(c, '.meta span'),
          texts(c, '.detail span')];
      },
      spinning: () => $('#refresh').classList.contains('spin'),
    };
    return true;
  })()
)JS";

constexpr char kShop[] = "acme/shop|ci.yml|master";
constexpr char kDemoApp[] = "acme/demo-app|deploy.yml|main";

// Two watched pipelines on the fake Gitee: acme/shop's failed build (with markup in its commit
// message) and acme/demo-app's running one.
void AddSampleRepos(PageHarness& h, std::int64_t now) {
  auto& g = h.gitee();
  g.AddAccount("tok", "alice");
  g.AddRepo(Namespace::kOrg, "acme", "shop");
  g.AddRepo(Namespace::kOrg, "acme", "demo-app");
  g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  g.SetPipelineFiles("acme", "demo-app", {{"deploy.yml", {"main"}}});
  g.SetLastBuild("acme", "shop", "ci.yml", "master",
                 FakeBuild(501)
                     .Number(42)
                     .Status("FAILED")
                     .StartMillis(now - 200000)
                     .EndMillis(now - 75000)
                     .Message("<img src=x onerror=alert(1)>"));
  g.SetLastBuild("acme", "demo-app", "deploy.yml", "main",
                 FakeBuild(601).Number(7).Running().StartMillis(now - 30000).Message("Add login"));
  h.config().repos = {{"acme", "shop", "master"}, {"acme", "demo-app", "main"}};
}

// Shows the panel and waits until it shows both cards.
::testing::AssertionResult ShowPanelWithItems(PageHarness& h) {
  h.Show("panel");
  auto ready = h.WaitFor("panel", "document.querySelectorAll('#cards .card').length === 2");
  if (!ready) return ready;
  auto helpers = h.Eval("panel", kHelpers);
  if (!helpers.ok()) return ::testing::AssertionFailure() << helpers.error().message();
  return ::testing::AssertionSuccess();
}

TEST(PanelInProgramTest, LoadingThenNotSignedInThenSignedInWithItems) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddSampleRepos(h, now);
  h.Hold("GetSnapshot");
  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitForCalls("GetSnapshot", 1));
    EXPECT_TRUE(h.WaitForValue(
        "panel", "[...document.querySelectorAll('#loading')].map((n) => [n.hidden, n.textContent])",
        json::array({{false, "加载中…"}})));
    h.Release("GetSnapshot");
    EXPECT_TRUE(h.WaitForValue(
        "panel",
        "document.getElementById('signin').hidden ? null : "
        "[...document.querySelectorAll('#signin p, #signin button')].map((n) => n.textContent)",
        json::array({"尚未登录 Gitee", "需要创建个人访问令牌（PAT）并粘贴到设置中", "去登录"})));
    EXPECT_EQ(*h.Eval("panel", "document.title"), "Vantrel");

    // Signing in (as the settings page does) brings the account and the items.
    auto account = h.service().SaveToken("tok");
    ASSERT_TRUE(account.ok()) << account.error().message();
    ASSERT_TRUE(ShowPanelWithItems(h));
    EXPECT_TRUE(h.WaitForValue("panel", "document.getElementById('account').textContent", "alice"));
    // The items come first, their builds once polled.
    EXPECT_TRUE(h.WaitForValue("panel", std::string("t.view('") + kShop + "')",
                               json::array({"失败",
                                            {"ci.yml", "#42", "alice", "3f2a9c1", "2m5s"},
                                            {"<img src=x onerror=alert(1)>", "3 分钟前"}})));
    EXPECT_TRUE(h.WaitForValue("panel", std::string("t.view('") + kDemoApp + "')[0]", "运行中"));
    EXPECT_EQ(*h.Eval("panel", "t.visibleKeys()"),
              json::array({kDemoApp, kShop}));  // running first
    EXPECT_EQ(*h.Eval("panel", "document.querySelectorAll('#cards img').length"), 0);

    // Filter words, and the owner only with a "/".
    EXPECT_EQ(*h.Eval("panel", "t.filter('acme')"), json::array());
    EXPECT_EQ(*h.Eval("panel", "t.shown(t.$('#nomatch'))"), true);
    EXPECT_EQ(*h.Eval("panel", "t.filter('acme/demo')"), json::array({kDemoApp}));
    EXPECT_EQ(*h.Eval("panel", "t.filter('SHOP master')"), json::array({kShop}));
    EXPECT_EQ(*h.Eval("panel", "t.filter('shop main')"), json::array());
  });
}

// Escape in a filled filter box empties it, in both panels. The next Escape hides the panel
// attached to the tray; the standalone panel (an ordinary window) stays.
TEST(PanelInProgramTest, EscapeEmptiesTheFilterBoxThenHidesOnlyTheAttachedPanel) {
  for (const bool standalone : {true, false}) {
    SCOPED_TRACE(standalone ? "standalone" : "attached");
    const std::int64_t now = NowMillis();
    PageHarness h(WithClockAt(now, standalone));
    AddSampleRepos(h, now);
    h.SignIn("tok", "alice");
    h.Run([&] {
      ASSERT_TRUE(ShowPanelWithItems(h));
      EXPECT_EQ(*h.Eval("panel", "(t.filter('shop'), t.$('#filter').focus(), t.visibleKeys())"),
                json::array({kShop}));
      ASSERT_FALSE(h.PressKey("panel", "Escape"));
      EXPECT_TRUE(h.WaitForValue("panel", "[t.$('#filter').value, t.visibleKeys().length]",
                                 json::array({"", 2}), std::chrono::seconds(5)));
      EXPECT_TRUE(h.window("panel")->IsVisible());
      ASSERT_FALSE(h.PressKey("panel", "Escape"));
      if (standalone) {
        // Keys reach the page in order: once a letter typed after it shows in the filter, the
        // Escape has been handled, and the window stayed.
        ASSERT_FALSE(h.PressKey("panel", "x"));
        EXPECT_TRUE(h.WaitForValue("panel", "t.$('#filter').value", "x"));
        EXPECT_TRUE(h.window("panel")->IsVisible());
      } else {
        EXPECT_TRUE(testing::WaitUntil([&] { return !h.window("panel")->IsVisible(); }));
      }
    });
  }
}

TEST(PanelInProgramTest, KeyboardReachesTheButtonsAndCardsWithAnAccentFocusRing) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now, /*standalone_panel=*/true));
  AddSampleRepos(h, now);
  h.SignIn("tok", "alice");
  h.Hold("OpenSettings");  // the settings window stays away and leaves the focus here
  h.Run([&] {
    ASSERT_TRUE(ShowPanelWithItems(h));
    const std::string focused =
        "[document.activeElement.id || document.activeElement.dataset.key || "
        "document.activeElement.className, getComputedStyle(document.activeElement).outlineColor]";
    const std::string accent = "rgb(76, 141, 255)";
    ASSERT_FALSE(h.PressKey("panel", "Tab"));
    EXPECT_TRUE(h.WaitForValue("panel", focused, json::array({"refresh", accent})));
    ASSERT_FALSE(h.PressKey("panel", "space"));
    EXPECT_TRUE(h.WaitForCalls("Refresh", 1));
    ASSERT_FALSE(h.PressKey("panel", "Tab"));
    EXPECT_TRUE(h.WaitForValue("panel", focused, json::array({"settings", accent})));
    ASSERT_FALSE(h.PressKey("panel", "Return"));
    EXPECT_TRUE(h.WaitForCalls("OpenSettings", 1));
    ASSERT_FALSE(h.PressKey("panel", "Tab"));
    EXPECT_TRUE(h.WaitForValue("panel", "document.activeElement.id", "filter"));
    // The first card (the running one), then its history toggle.
    ASSERT_FALSE(h.PressKey("panel", "Tab"));
    EXPECT_TRUE(h.WaitForValue("panel", focused, json::array({kDemoApp, accent})));
    ASSERT_FALSE(h.PressKey("panel", "Return"));
    EXPECT_TRUE(h.WaitForCalls("OpenBuildPage", 1));
    ASSERT_FALSE(h.PressKey("panel", "Tab"));
    EXPECT_TRUE(h.WaitForValue("panel", "document.activeElement.className", "toggle"));
    ASSERT_FALSE(h.PressKey("panel", "space"));
    EXPECT_TRUE(h.WaitForCalls("GetHistory", 1));
    EXPECT_EQ(h.CallCount("OpenBuildPage"), 1);  // the toggle does not open the card
  });
}

TEST(PanelInProgramTest, HistoryIsFetchedOnceAndShownAgainFromTheCache) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddSampleRepos(h, now);
  h.SignIn("tok", "alice");
  h.gitee().SetBuildHistory(
      "acme", "shop", "ci.yml", "master",
      {FakeBuild(501).Number(42).Status("FAILED").StartMillis(now - 200000).EndMillis(now - 75000),
       FakeBuild(500)
           .Number(41)
           .Status("SUCCESS")
           .StartMillis(now - 3 * 86400000LL)
           .EndMillis(now - 3 * 86400000LL + 45000)});
  h.Run([&] {
    ASSERT_TRUE(ShowPanelWithItems(h));
    const std::string card = std::string("t.card('") + kShop + "')";
    const std::string rows = "[...t.card('" + std::string(kShop) +
                             "').querySelectorAll('.history .build')].filter(t.shown).map((row) => "
                             "t.texts(row, 'span:not(.dot)'))";
    const json expected = json::array({{"#42", "失败", "alice", "3f2a9c1", "3 分钟前", "2m5s"},
                                       {"#41", "成功", "alice", "3f2a9c1", "3 天前", "45s"}});
    ASSERT_TRUE(h.Eval("panel", card + ".querySelector('.toggle').click()").ok());
    EXPECT_TRUE(h.WaitForValue("panel", rows, expected));
    EXPECT_EQ(*h.Eval("panel", card + ".querySelector('.toggle').textContent"), "收起历史 ▴");
    EXPECT_EQ(h.CallCount("GetHistory"), 1);

    // Closed and opened again: the same rows, from the cache.
    ASSERT_TRUE(h.Eval("panel", card + ".querySelector('.toggle').click()").ok());
    EXPECT_EQ(*h.Eval("panel", card + ".querySelector('.toggle').textContent"), "最近构建 ▾");
    EXPECT_EQ(*h.Eval("panel", rows), json::array());
    ASSERT_TRUE(h.Eval("panel", card + ".querySelector('.toggle').click()").ok());
    EXPECT_EQ(*h.Eval("panel", rows), expected);
    // A call made after it arrives after it: GetHistory was not called again.
    ASSERT_TRUE(h.Eval("panel", "t.$('#settings').click()").ok());
    ASSERT_TRUE(h.WaitForCalls("OpenSettings", 1));
    EXPECT_EQ(h.CallCount("GetHistory"), 1);
    // Neither the toggle nor the history opened the build page.
    EXPECT_TRUE(h.opened_links().empty());
  });
}

// A card says who started its build (the user, else the kind of trigger), the commit, a pull
// request's number and title in place of the commit message, and where a failed build failed,
// as the engine read it from the build's status record; texts from the service stay text.
TEST(PanelInProgramTest, CardsShowWhoWhatAndWhereABuildFailed) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  auto& g = h.gitee();
  g.AddAccount("tok", "alice");
  g.AddRepo(Namespace::kOrg, "acme", "shop");
  g.SetPipelineFiles(
      "acme", "shop",
      {{"ci.yml", {"master"}}, {"review.yml", {"feature/x"}}, {"nightly.yml", {"main"}}});
  g.SetLastBuild("acme", "shop", "ci.yml", "master",
                 FakeBuild(501)
                     .Number(42)
                     .StartMillis(now - 200000)
                     .EndMillis(now - 75000)
                     .TriggeredBy("li-lei")
                     .Revision("8c1e0f2a9b7d")
                     .FailedAt("<b>测试</b>", "接口测试"));
  g.SetLastBuild("acme", "shop", "review.yml", "feature/x",
                 FakeBuild(502)
                     .Number(8)
                     .StartMillis(now - 200000)
                     .EndMillis(now - 75000)
                     .TriggeredBy("han-meimei")
                     .PullRequest("12", "<i>登录页</i>支持扫码登录"));
  g.SetLastBuild("acme", "shop", "nightly.yml", "main",
                 FakeBuild(503)
                     .Number(3)
                     .StartMillis(now - 200000)
                     .EndMillis(now - 75000)
                     .TriggeredBy("")
                     .TriggerType("WEBHOOK")
                     .FailedAt("部署", "发布", "TIMEOUT"));
  h.config().repos = {{"acme", "shop", ""}};
  h.SignIn("tok", "alice");
  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitFor("panel", "document.querySelectorAll('#cards .card').length === 3"));
    ASSERT_TRUE(h.Eval("panel", kHelpers).ok());
    const auto card = [](const std::string& key) {
      return "[t.view('" + key + "'), t.texts(t.card('" + key + "'), '.where')]";
    };
    EXPECT_TRUE(
        h.WaitForValue("panel", card("acme/shop|ci.yml|master"),
                       json::array({json::array({"失败",
                                                 {"ci.yml", "#42", "li-lei", "8c1e0f2", "2m5s"},
                                                 {"update README", "3 分钟前"}}),
                                    {"失败于 <b>测试</b> › 接口测试"}})));
    EXPECT_TRUE(h.WaitForValue(
        "panel", card("acme/shop|review.yml|feature/x"),
        json::array({json::array({"成功",
                                  {"review.yml", "#8", "han-meimei", "3f2a9c1", "2m5s"},
                                  {"PR !12", "<i>登录页</i>支持扫码登录", "3 分钟前"}}),
                     json::array()})));
    EXPECT_TRUE(h.WaitForValue(
        "panel", card("acme/shop|nightly.yml|main"),
        json::array({json::array({"超时",
                                  {"nightly.yml", "#3", "WEBHOOK", "3f2a9c1", "2m5s"},
                                  {"update README", "3 分钟前"}}),
                     {"失败于 部署 › 发布"}})));
    // The full commit on hover; nothing from the service became markup.
    EXPECT_EQ(*h.Eval("panel", "t.card('acme/shop|ci.yml|master').querySelector('.sha').title"),
              "8c1e0f2a9b7d");
    EXPECT_EQ(*h.Eval("panel", "document.querySelectorAll('#cards b, #cards i').length"), 0);
    // The failed-where line in the failure colour.
    EXPECT_EQ(*h.Eval("panel",
                      "getComputedStyle(t.card('acme/shop|ci.yml|master').querySelector('.where'))"
                      ".color"),
              "rgb(255, 90, 82)");
  });
}

TEST(PanelInProgramTest, RefreshSpinsAndStopsAfterThirtySecondsWithoutAnEnd) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddSampleRepos(h, now);
  h.SignIn("tok", "alice");
  h.Hold("Refresh");  // the refresh never starts, so no push ends it
  h.Run([&] {
    ASSERT_TRUE(ShowPanelWithItems(h));
    ASSERT_TRUE(h.WaitForValue("panel", "t.spinning()", false));
    EXPECT_EQ(
        *h.Eval("panel", "[t.$('#refresh').title, t.$('#refresh').getAttribute('aria-label')]"),
        json::array({"立即刷新", "立即刷新"}));
    ASSERT_TRUE(h.Eval("panel", "t.$('#refresh').click()").ok());
    EXPECT_EQ(*h.Eval("panel", "t.spinning()"), true);
    ASSERT_TRUE(h.WaitForCalls("Refresh", 1));
    ASSERT_TRUE(h.Eval("panel", "t.$('#refresh').click()").ok());  // spinning: ignored
    ASSERT_TRUE(h.Eval("panel", "t.$('#settings').click()").ok());
    ASSERT_TRUE(h.WaitForCalls("OpenSettings", 1));
    EXPECT_EQ(h.CallCount("Refresh"), 1);
    EXPECT_EQ(*h.Eval("panel", "getComputedStyle(t.$('#refresh')).color"), "rgb(76, 141, 255)");

    ASSERT_FALSE(h.AdvanceClock("panel", 29000));
    EXPECT_EQ(*h.Eval("panel", "t.spinning()"), true);
    ASSERT_FALSE(h.AdvanceClock("panel", 1000));
    EXPECT_EQ(*h.Eval("panel", "t.spinning()"), false);
    ASSERT_TRUE(h.Eval("panel", "t.$('#refresh').click()").ok());
    EXPECT_TRUE(h.WaitForCalls("Refresh", 2));
  });
}

TEST(PanelInProgramTest, FooterCountsDownWhileABuildRunsThenShowsIdle) {
  const std::int64_t now = NowMillis();
  PageHarness h(WithClockAt(now));
  AddSampleRepos(h, now);
  h.SignIn("tok", "alice");
  h.Run([&] {
    ASSERT_TRUE(ShowPanelWithItems(h));
    // A running build: the next refresh is due within the running interval (10 s) of the
    // engine's last poll; the page's clock stands at `now`, so it shows a few seconds more.
    ASSERT_TRUE(h.WaitFor("panel", "/^下次刷新 \\d+s$/.test(t.$('#next-refresh').textContent)"));
    // The engine stops in its next poll, so that no push moves the next refresh meanwhile.
    h.gitee().Hold();
    ASSERT_TRUE(h.gitee().WaitForInFlight(1, std::chrono::seconds(60)));
    const int seconds = std::stoi(
        h.Eval("panel", "t.$('#next-refresh').textContent.match(/\\d+/)[0]")->get<std::string>());
    EXPECT_GT(seconds, 0);
    EXPECT_LE(seconds, 120);
    EXPECT_TRUE(
        h.Eval("panel", "/^上次刷新 \\S*\\d+:\\d\\d:\\d\\d/.test(t.$('#last-refresh').textContent)")
            ->get<bool>())
        << *h.Eval("panel", "t.$('#last-refresh').textContent");
    ASSERT_FALSE(h.AdvanceClock("panel", 1000));
    EXPECT_EQ(*h.Eval("panel", "t.$('#next-refresh').textContent"),
              "下次刷新 " + std::to_string(seconds - 1) + "s");
    // Long past the next refresh (the page's clock ahead of the engine's): idle.
    ASSERT_FALSE(h.AdvanceClock("panel", 600000));
    EXPECT_EQ(*h.Eval("panel", "t.$('#next-refresh').textContent"), "空闲 · 无自动刷新");
    h.gitee().Release();
  });
}

}  // namespace
}  // namespace vantrel
