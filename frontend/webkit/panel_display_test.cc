// The panel page in WebKit, in the shell's web module on a private display: its calls are held
// and answered by the test, pushes are sent as the program sends them, and its clock is a
// manual one that starts at 2026-01-15 12:00:00 UTC (20:00 in Asia/Shanghai, the tests' zone).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "frontend/webkit/page_driver.h"
#include "shell/gtk/testing/display_test_support.h"

namespace vantrel::frontend {
namespace {

using nlohmann::json;
using shell::gtk::Harness;
using shell::gtk::ModulePages;

constexpr char kZeroTime[] = "0001-01-01T00:00:00Z";

// Helpers for the scripts the tests run in the page.
constexpr char kPrelude[] = R"JS(
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const shown = (node) => node !== null && node.closest('[hidden]') === null;
const card = (key) => $$('#cards .card').find((c) => c.dataset.key === key);
const visibleKeys = () => $$('#cards .card').filter(shown).map((c) => c.dataset.key);
const texts = (root, selector) =>
  [...root.querySelectorAll(selector)].filter(shown).map((n) => n.textContent);
// The texts of the part of the body that shows.
const body = () => {
  const part = ['#loading', '#signin', '#empty'].map($).find(shown);
  if (!part) return shown($('#list')) ? 'list' : '';
  return part.matches('p') ? [part.textContent] : texts(part, 'p, button');
};
// Waits (polling) until fn() gives something true, and returns it.
const until = async (fn) => {
  for (let i = 0; i < 1000; i++) {
    const value = fn();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error('timed out waiting for ' + fn);
};
const typeFilter = (text) => {
  const box = $('#filter');
  box.value = text;
  box.dispatchEvent(new Event('input', { bubbles: true }));
};
const press = (node, key) =>
  node.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
const cardView = (key) => {
  const c = card(key);
  return {
    dot: c.querySelector('.dot').className,
    name: c.querySelector('.name').textContent,
    nameTitle: c.querySelector('.name').title,
    badge: c.querySelector('.badge').textContent,
    badgeClass: c.querySelector('.badge').className,
    meta: texts(c, '.meta span'),
    detail: texts(c, '.detail span'),
    messageTitle: c.querySelector('.message').title,
    toggle: c.querySelector('.toggle').textContent,
    refreshLabel: c.querySelector('[data-act=refresh]').getAttribute('aria-label'),
  };
};
const footer = () => [$('#last-refresh').textContent, $('#next-refresh').textContent];
)JS";

// 2026-01-15 12:00:00 UTC plus `seconds`, as the program writes times.
std::string At(long seconds) {
  const std::time_t t = 1768478400 + seconds;  // 2026-01-15T12:00:00Z
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

json Build(int number, const std::string& status, int started_ago, int duration,
           const std::string& message) {
  return {{"id", 1000 + number},
          {"buildNumber", number},
          {"status", status},
          {"startedAt", started_ago < 0 ? kZeroTime : At(-started_ago)},
          {"finishedAt", kZeroTime},
          {"durationSec", duration},
          {"commitMessage", message},
          {"commitSha", "3f2a9c1"},
          {"branch", ""},
          {"trigger", "alice"}};
}

json Item(const std::string& owner, const std::string& repo, const std::string& file,
          const std::string& ref, const std::string& state) {
  return {{"key", owner + "/" + repo + "|" + file + "|" + ref},
          {"owner", owner},
          {"repo", repo},
          {"fileName", file},
          {"ref", ref},
          {"state", state}};
}

json Snapshot(json items) {
  return {{"account", "alice"},         {"tokenSet", true},     {"items", std::move(items)},
          {"iconState", "success"},     {"tooltip", "Vantrel"}, {"lastRefreshAt", kZeroTime},
          {"nextRefreshAt", kZeroTime}, {"refreshing", false}};
}

// Four items as the engine orders them: running first, then a failure, a query error, the rest.
json SampleItems() {
  json running = Item("acme", "shop", "ci.yml", "master", "running");
  running["lastBuild"] = Build(42, "SUCCESS", 90, 125, "Fix the cart total");
  running["stagesSummary"] = "构建 2/3";
  json failed = Item("acme", "demo-app", "deploy.yml", "release/2.0", "idle");
  failed["lastBuild"] = Build(7, "FAILED", 2 * 3600, 3900, "");
  json broken = Item("zeta", "tools", "nightly.yml", "dev", "error");
  broken["err"] = "HTTP 502: Bad Gateway";
  json quiet = Item("widgets", "demo", "build.yml", "main", "idle");
  quiet["lastBuild"] = Build(3, "WAITTING", -1, 0, "<img src=x onerror=alert(1)>");
  return json::array({running, failed, broken, quiet});
}

const char kShop[] = "acme/shop|ci.yml|master";
const char kDemoApp[] = "acme/demo-app|deploy.yml|release/2.0";
const char kTools[] = "zeta/tools|nightly.yml|dev";
const char kDemo[] = "widgets/demo|build.yml|main";

// Runs `body` with the panel page open and its first GetSnapshot call taken (not answered); the
// page's question for a card to show (a notification's) is answered with none.
template <class Body>
void WithPanel(Body body) {
  Harness harness;
  harness.Run([&] {
    ModulePages pages(harness.app());
    pages.Open("panel", "/panel.html");
    PageDriver page(pages, "panel");
    page.set_prelude(kPrelude);
    const auto first = page.Expect("GetSnapshot");
    ASSERT_TRUE(first);
    const auto card = page.Expect("TakeShownCard");
    ASSERT_TRUE(card);
    ASSERT_TRUE(pages.Answer(card->id, "\"\""));
    body(page, *first);
  });
}

json Js(PageDriver& page, const std::string& code) {
  auto result = page.Run(code);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().message();
    return nullptr;
  }
  return *result;
}

// Answers the page's GetSnapshot call and waits until the page has left "加载中…".
void AnswerSnapshot(PageDriver& page, const ModulePages::HeldCall& call, const json& snapshot) {
  ASSERT_TRUE(page.pages().Answer(call.id, snapshot.dump()));
  Js(page, "await until(() => !shown($('#loading')));");
}

// Answers a GetHistory call and waits until the card of `key` no longer shows "加载中…".
void AnswerHistory(PageDriver& page, const ModulePages::HeldCall& call, const std::string& key,
                   const std::string& json_text) {
  ASSERT_TRUE(page.pages().Answer(call.id, json_text));
  Js(page, "await until(() => !texts(card(" + json(key).dump() +
               "), '.history p').includes('加载中…'));");
}

TEST(PanelPageTest, LoadingThenNotSignedInThenEmptyThenItems) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    EXPECT_EQ(Js(page, "return document.title;"), "Vantrel");
    EXPECT_EQ(Js(page, "return body();"), json({"加载中…"}));
    EXPECT_EQ(Js(page, "return footer();"), json({"上次刷新 —", "空闲 · 无自动刷新"}));

    json signed_out = Snapshot(json::array());
    signed_out["tokenSet"] = false;
    signed_out["account"] = "";
    AnswerSnapshot(page, first, signed_out);
    EXPECT_EQ(Js(page, "return body();"),
              json({"尚未登录 Gitee", "需要创建个人访问令牌（PAT）并粘贴到设置中", "去登录"}));
    EXPECT_EQ(Js(page, "return shown($('#account'));"), false);
    Js(page, "$('#signin-button').click();");
    ASSERT_TRUE(page.Expect("OpenSettings"));

    page.Emit("monitor:state", Snapshot(json::array()));
    EXPECT_EQ(Js(page, "return body();"), json({"尚未配置监控仓库", "去设置"}));
    EXPECT_EQ(Js(page, "return $('#account').textContent;"), "alice");
    Js(page, "$('#setup-button').click();");
    ASSERT_TRUE(page.Expect("OpenSettings"));

    // A list whose first element is the snapshot is a push too.
    json full = Snapshot(SampleItems());
    full["lastError"] = "获取账号失败: 401";
    full["repoErrors"] = json::array({{{"owner", "acme"}, {"repo", "ci-.*"}, {"err", "无权限"}}});
    page.Emit("monitor:state", json::array({full}));
    EXPECT_EQ(Js(page, "return texts(document, '.warning');"),
              json({"⚠ 获取账号失败: 401", "⚠ acme/ci-.*：无权限"}));
    EXPECT_EQ(Js(page, "return $('#filter').placeholder;"), "输入工程名过滤…");
    EXPECT_EQ(Js(page, "return visibleKeys();"), json({kShop, kDemoApp, kTools, kDemo}));

    // Running item: yellow "运行中" although its last build succeeded; stage summary shown.
    EXPECT_EQ(Js(page, std::string("return cardView('") + kShop + "');"),
              json({{"dot", "dot running"},
                    {"name", "shop/master"},
                    {"nameTitle", "acme/shop/master"},
                    {"badge", "运行中"},
                    {"badgeClass", "badge running"},
                    {"meta", {"ci.yml", "#42", "alice", "3f2a9c1", "2m5s", "构建 2/3"}},
                    {"detail", {"Fix the cart total", "1 分钟前"}},
                    {"messageTitle", "Fix the cart total"},
                    {"toggle", "最近构建 ▾"},
                    {"refreshLabel", "刷新 ci.yml@master"}}));
    // A failed build with an empty message.
    EXPECT_EQ(Js(page, std::string("const v = cardView('") + kDemoApp +
                           "'); return [v.badge, v.badgeClass, v.meta, v.detail];"),
              json({"失败",
                    "badge failed",
                    {"deploy.yml", "#7", "alice", "3f2a9c1", "1h5m"},
                    {"—", "2 小时前"}}));
    // A query error without a build: the error text in row 3.
    EXPECT_EQ(Js(page, std::string("const v = cardView('") + kTools +
                           "'); return [v.dot, v.badge, v.meta, v.detail];"),
              json({"dot error", "查询失败", {"nightly.yml"}, {"HTTP 502: Bad Gateway"}}));
    // A queued build without a start time; markup in its message stays text.
    EXPECT_EQ(
        Js(page,
           std::string("const v = cardView('") + kDemo + "'); return [v.badge, v.meta, v.detail];"),
        json(
            {"运行中", {"build.yml", "#3", "alice", "3f2a9c1"}, {"<img src=x onerror=alert(1)>"}}));
    EXPECT_EQ(Js(page, "return document.querySelectorAll('#cards img').length;"), 0);

    // Signing out again shows the sign-in part.
    signed_out["items"] = SampleItems();
    page.Emit("monitor:state", signed_out);
    EXPECT_EQ(Js(page, "return body();"),
              json({"尚未登录 Gitee", "需要创建个人访问令牌（PAT）并粘贴到设置中", "去登录"}));
  });
}

TEST(PanelPageTest, AnItemWithoutBuildAndWithAnErrorShowsNoBuildAndTheError) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    json item = Item("acme", "shop", "ci.yml", "master", "idle");
    item["err"] = "<b>not found</b>";
    AnswerSnapshot(page, first, Snapshot(json::array({item})));
    EXPECT_EQ(Js(page, std::string("const v = cardView('") + kShop +
                           "'); return [v.dot, v.badge, v.detail];"),
              json({"dot none", "无构建", {"<b>not found</b>"}}));
    EXPECT_EQ(Js(page, "return document.querySelectorAll('#cards b').length;"), 0);
  });
}

TEST(PanelPageTest, FilterWordsAndOwnerSearch) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    AnswerSnapshot(page, first, Snapshot(SampleItems()));
    struct Case {
      std::string text;
      json keys;
    };
    const std::vector<Case> cases = {
        {"demo", {kDemoApp, kDemo}},  {"DEMO main", {kDemo}},
        {"release", {kDemoApp}},      {"NIGHTLY", {kTools}},
        {"acme", json::array()},      {"acme/demo", {kDemoApp}},
        {"acme/", {kShop, kDemoApp}}, {"  ", {kShop, kDemoApp, kTools, kDemo}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(Js(page, "typeFilter(" + json(c.text).dump() + "); return visibleKeys();"), c.keys);
      EXPECT_EQ(Js(page, "return shown($('#nomatch'));"), c.keys.empty());
    }
    EXPECT_EQ(Js(page, "return $('#nomatch').textContent;"), "无匹配工程");

    // The filter holds across pushes: a new item that does not match stays hidden.
    Js(page, "typeFilter('shop');");
    json items = SampleItems();
    items.push_back(Item("acme", "shop-admin", "ci.yml", "main", "idle"));
    page.Emit("monitor:state", Snapshot(items));
    EXPECT_EQ(Js(page, "return visibleKeys();"), json({kShop, "acme/shop-admin|ci.yml|main"}));
    EXPECT_EQ(Js(page, "return $$('#cards .card').length;"), 5);

    // Escape empties the box.
    EXPECT_EQ(Js(page,
                 "press($('#filter'), 'Escape'); return [$('#filter').value, "
                 "visibleKeys().length];"),
              json({"", 5}));
  });
}

TEST(PanelPageTest, HistoryIsFetchedOnceAndShownAgainFromTheCache) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    AnswerSnapshot(page, first, Snapshot(SampleItems()));
    const std::string toggle = std::string("card('") + kShop + "').querySelector('.toggle')";
    Js(page, toggle + ".click();");
    const auto history = page.Expect("GetHistory");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->args, json({kShop, 5}));
    EXPECT_EQ(Js(page, "return [" + toggle + ".textContent, texts(card('" + kShop +
                           "'), '.history p')];"),
              json({"收起历史 ▴", {"加载中…"}}));

    const json builds =
        json::array({Build(42, "RUNNING", 30, 0, "a"), Build(41, "SUCCESS", 3 * 86400, 45, "b"),
                     Build(40, "CANCELLED", 40 * 86400, 180, "c")});
    AnswerHistory(page, *history, kShop, builds.dump());
    const std::string rows =
        "return $$('.history .build').filter(shown).map((row) => [row.querySelector('.dot')."
        "className, ...[...row.querySelectorAll('span:not(.dot)')].map((s) => s.textContent)]);";
    // 40 days before 2026-01-15 20:00 in Shanghai is 2025-12-06: shown as a date.
    const json expected_rows =
        json::array({{"dot small running", "#42", "运行中", "alice", "3f2a9c1", "刚刚", ""},
                     {"dot small success", "#41", "成功", "alice", "3f2a9c1", "3 天前", "45s"},
                     {"dot small none", "#40", "已取消", "alice", "3f2a9c1",
                      Js(page, "return new Date(2025, 11, 6).toLocaleDateString();"), "3m"}});
    EXPECT_EQ(Js(page, rows), expected_rows);

    // Closing and opening again shows the cache without asking again.
    Js(page, toggle + ".click();");
    EXPECT_EQ(Js(page, "return [" + toggle + ".textContent, shown(card('" + kShop +
                           "').querySelector('.history'))];"),
              json({"最近构建 ▾", false}));
    Js(page, toggle + ".click();");
    EXPECT_EQ(Js(page, rows), expected_rows);
    // Neither the toggle nor the history opened the build page; the next call is the gate.
    Js(page, "card('" + std::string(kShop) + "').querySelector('.history .build').click();");
    Js(page, "$('#settings').click();");
    ASSERT_TRUE(page.Expect("OpenSettings"));

    // A failed history request shows "暂无历史".
    const std::string other = std::string("card('") + kDemoApp + "')";
    Js(page, other + ".querySelector('.toggle').click();");
    const auto failing = page.Expect("GetHistory");
    ASSERT_TRUE(failing);
    AnswerHistory(page, *failing, kDemoApp, "null");
    EXPECT_EQ(Js(page, "return texts(" + other + ", '.history p');"), json({"暂无历史"}));
  });
}

TEST(PanelPageTest, CardClickOpensTheBuildPageAndItsRefreshButtonRefreshesTheItem) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    AnswerSnapshot(page, first, Snapshot(SampleItems()));
    Js(page, std::string("card('") + kDemoApp + "').querySelector('.message').click();");
    auto open = page.Expect("OpenBuildPage");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->args, json({kDemoApp}));
    // Enter and Space on a focused card open it too.
    Js(page,
       std::string("press(card('") + kTools + "'), 'Enter'); press(card('" + kTools + "'), ' ');");
    for (int i = 0; i < 2; ++i) {
      open = page.Expect("OpenBuildPage");
      ASSERT_TRUE(open);
      EXPECT_EQ(open->args, json({kTools}));
    }

    const std::string button =
        std::string("card('") + kTools + "').querySelector('[data-act=refresh]')";
    Js(page, button + ".click();");
    const auto refresh = page.Expect("RefreshItem");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->args, json({kTools}));
    EXPECT_EQ(Js(page, "return " + button + ".classList.contains('spin');"), true);
    Js(page, button + ".click();");  // spinning: ignored
    Js(page, "$('#settings').click();");
    ASSERT_TRUE(page.Expect("OpenSettings"));  // neither RefreshItem nor OpenBuildPage came first
    // Without a push, the mark goes after 30 seconds.
    Js(page, "vantrelClock.advance(29999);");
    EXPECT_EQ(Js(page, "return " + button + ".classList.contains('spin');"), true);
    Js(page, "vantrelClock.advance(1);");
    EXPECT_EQ(Js(page, "return " + button + ".classList.contains('spin');"), false);
    // An answered call keeps the mark until a push says the item is not refreshing.
    Js(page, button + ".click();");
    const auto again = page.Expect("RefreshItem");
    ASSERT_TRUE(again);
    EXPECT_TRUE(page.pages().Answer(again->id, "null"));
    EXPECT_EQ(Js(page, "return " + button + ".classList.contains('spin');"), true);
    page.Emit("monitor:state", Snapshot(SampleItems()));
    EXPECT_EQ(Js(page, "return " + button + ".classList.contains('spin');"), false);
  });
}

TEST(PanelPageTest, RefreshSpinsUntilTheRefreshEndsOrThirtySecondsPass) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    AnswerSnapshot(page, first, Snapshot(SampleItems()));
    const std::string spinning = "return $('#refresh').classList.contains('spin');";
    EXPECT_EQ(Js(page,
                 "return [$('#refresh').getAttribute('aria-label'), $('#refresh').title, "
                 "$('#settings').getAttribute('aria-label')];"),
              json({"立即刷新", "立即刷新", "设置"}));
    EXPECT_EQ(Js(page, spinning), false);

    Js(page, "$('#refresh').click();");
    const auto refresh = page.Expect("Refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(Js(page, spinning), true);
    ASSERT_TRUE(page.pages().Answer(refresh->id, "null"));
    Js(page, "$('#refresh').click();");  // still spinning: ignored
    Js(page, "$('#settings').click();");
    ASSERT_TRUE(page.Expect("OpenSettings"));
    Js(page, "vantrelClock.advance(29000);");
    EXPECT_EQ(Js(page, spinning), true);
    Js(page, "vantrelClock.advance(1000);");
    EXPECT_EQ(Js(page, spinning), false);

    // A push with the monitor refreshing keeps it spinning; one that has finished stops it.
    Js(page, "$('#refresh').click();");
    ASSERT_TRUE(page.Expect("Refresh"));
    json busy = Snapshot(SampleItems());
    busy["refreshing"] = true;
    page.Emit("monitor:state", busy);
    EXPECT_EQ(Js(page, spinning), true);
    page.Emit("monitor:state", Snapshot(SampleItems()));
    EXPECT_EQ(Js(page, spinning), false);
    // The monitor's own refresh spins it without a click.
    page.Emit("monitor:state", busy);
    EXPECT_EQ(Js(page, spinning), true);
  });
}

TEST(PanelPageTest, FooterCountsDownToTheNextRefreshThenShowsIdle) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    json snapshot = Snapshot(SampleItems());
    snapshot["lastRefreshAt"] = "2026-01-15T19:59:30+08:00";
    snapshot["nextRefreshAt"] = At(10);
    AnswerSnapshot(page, first, snapshot);
    const json last = Js(page, "return $('#last-refresh').textContent;");
    EXPECT_EQ(last, Js(page,
                       "return '上次刷新 ' + new Date(Date.UTC(2026, 0, 15, 11, 59, "
                       "30)).toLocaleTimeString();"));
    // Local time (19:59:30, in the form of the page's locale), not 11:59:30 UTC.
    EXPECT_NE(last.get<std::string>().find("7:59:30"), std::string::npos) << last;
    EXPECT_EQ(Js(page, "return footer()[1];"), "下次刷新 10s");
    Js(page, "vantrelClock.advance(3000);");
    EXPECT_EQ(Js(page, "return footer()[1];"), "下次刷新 7s");
    Js(page, "vantrelClock.advance(7000);");
    EXPECT_EQ(Js(page, "return footer()[1];"), "空闲 · 无自动刷新");

    // A next refresh in the past, or none, is idle.
    snapshot["nextRefreshAt"] = At(-60);
    page.Emit("monitor:state", snapshot);
    EXPECT_EQ(Js(page, "return footer()[1];"), "空闲 · 无自动刷新");
    snapshot["nextRefreshAt"] = At(15);
    page.Emit("monitor:state", snapshot);
    EXPECT_EQ(Js(page, "return footer()[1];"), "下次刷新 5s");
  });
}

TEST(PanelPageTest, APushRefillsOnlyTheChangedCardAndMovesCardsForANewOrder) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    AnswerSnapshot(page, first, Snapshot(SampleItems()));
    // Tag every card's nodes; a card that is rebuilt or refilled loses or changes them.
    Js(page,
       "for (const c of $$('#cards .card')) { c.tag = c.dataset.key; "
       "c.querySelector('.badge').firstChild.tag = c.dataset.key; }");

    json items = SampleItems();
    items[1]["lastBuild"] = Build(8, "SUCCESS", 10, 45, "Retry");
    std::swap(items[2], items[3]);
    page.Emit("monitor:state", Snapshot(items));
    EXPECT_EQ(Js(page, "return visibleKeys();"), json({kShop, kDemoApp, kDemo, kTools}));
    // The same card elements, in the new order; only the changed card's texts were replaced.
    EXPECT_EQ(Js(page, "return $$('#cards .card').map((c) => c.tag === c.dataset.key);"),
              json({true, true, true, true}));
    EXPECT_EQ(Js(page,
                 "return $$('#cards .card').map((c) => "
                 "c.querySelector('.badge').firstChild.tag === c.dataset.key);"),
              json({true, false, true, true}));
    EXPECT_EQ(Js(page, std::string("return cardView('") + kDemoApp + "').detail;"),
              json({"Retry", "刚刚"}));

    // A removed item's card goes.
    items.erase(items.begin());
    page.Emit("monitor:state", Snapshot(items));
    EXPECT_EQ(Js(page, "return $$('#cards .card').map((c) => c.dataset.key);"),
              json({kDemoApp, kDemo, kTools}));
  });
}

TEST(PanelPageTest, CardsOutOfSightAreFilledWhenScrolledToOrRevealedByTheFilter) {
  WithPanel([](PageDriver& page, const ModulePages::HeldCall& first) {
    json items = json::array();
    for (int i = 0; i < 60; ++i) {
      json item = Item("acme", "repo" + std::to_string(i), "ci.yml", "main", "idle");
      item["lastBuild"] = Build(i + 1, "SUCCESS", 600, 45, "change " + std::to_string(i));
      items.push_back(item);
    }
    AnswerSnapshot(page, first, Snapshot(items));
    const std::string filled =
        "return $$('#cards .card').map((c) => !c.classList.contains('empty'));";
    const json before = Js(page, filled);
    ASSERT_EQ(before.size(), 60u);
    EXPECT_TRUE(before[0]);
    EXPECT_FALSE(before[59]);  // far below the window: not built yet

    // Revealed by the filter: filled at once.
    EXPECT_EQ(Js(page, "typeFilter('repo59'); return cardView('acme/repo59|ci.yml|main').detail;"),
              json({"change 59", "10 分钟前"}));
    // Scrolled to: filled as it comes into sight.
    Js(page, "typeFilter(''); $('#body').scrollTop = $('#body').scrollHeight;");
    EXPECT_EQ(Js(page,
                 "const c = card('acme/repo58|ci.yml|main'); "
                 "await until(() => !c.classList.contains('empty')); "
                 "return cardView('acme/repo58|ci.yml|main').name;"),
              "repo58/main");
    // A push changes a card not yet built, which then shows the new data.
    items[57]["lastBuild"] = Build(99, "FAILED", 30, 45, "broken");
    page.Emit("monitor:state", Snapshot(items));
    EXPECT_EQ(Js(page,
                 "const c = card('acme/repo57|ci.yml|main'); "
                 "await until(() => !c.classList.contains('empty')); "
                 "const v = cardView('acme/repo57|ci.yml|main'); return [v.badge, v.meta];"),
              json({"失败", {"ci.yml", "#99", "alice", "3f2a9c1", "45s"}}));
  });
}

}  // namespace
}  // namespace vantrel::frontend
