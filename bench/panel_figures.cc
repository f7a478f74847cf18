// panel_figures: the panel page in WebKit with 3,000 items, timed inside the page with
// performance.now() around the work and a forced layout: the first render of a pushed
// snapshot, a push that changes one item, and a keystroke in the filter box; each against its
// goal. Run it on a display (bench/panel_figures.sh). With PANEL_SCREENSHOT_DIR=DIR it saves
// the panel at its window size (400 × 560) with a few realistic items, and with 3,000.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "frontend/webkit/page_driver.h"
#include "shell/gtk/testing/display_test_support.h"

namespace {

using nlohmann::json;
using vantrel::frontend::PageDriver;
using vantrel::shell::gtk::Harness;
using vantrel::shell::gtk::ModulePages;

// Builds the samples in the page: sample(n) gives a snapshot of n items as the engine orders
// them (running first, then failures, query errors and the rest), with times around now.
constexpr char kSamples[] = R"JS(
const iso = (ms) => new Date(ms).toISOString().replace('.000Z', 'Z');
const ZERO = '0001-01-01T00:00:00Z';
const WORDS = ['修复', 'fix', 'cart', '登录', 'refactor', 'payment', '缓存', 'api', 'docs',
  'bump', '发布', 'tests', 'build', 'ci', 'cleanup', '依赖', 'ui', 'layout'];
const OWNERS = ['acme', 'zeta-labs', 'widgets', 'blue-sky', 'open-river', 'north'];
const REPOS = ['shop', 'demo-app', 'tools', 'gateway', 'mobile', 'search', 'billing', 'admin-web',
  'auth', 'docs-site', 'infra', 'data-pipeline'];
const FILES = ['ci.yml', 'deploy.yml', 'nightly.yml', 'release.yml'];
const REFS = ['master', 'main', 'dev', 'release/2.0', 'release/1.9', 'feature/login'];
function sample(n, now = Date.now(), variant = 0) {
  const items = [];
  for (let i = 0; i < n; i++) {
    const owner = OWNERS[i % OWNERS.length];
    const repo = REPOS[i % REPOS.length] + (i >= REPOS.length ? `-${Math.floor(i / REPOS.length)}` : '');
    const fileName = FILES[(i * 3) % FILES.length];
    const ref = REFS[(i * 5) % REFS.length];
    const kind = i < n * 0.02 ? 'running' : i < n * 0.08 ? 'failed' : i < n * 0.1 ? 'error' : 'ok';
    const item = { key: `${owner}/${repo}|${fileName}|${ref}`, owner, repo, fileName, ref,
      state: kind === 'running' ? 'running' : kind === 'error' ? 'error' : 'idle' };
    if (kind === 'error') {
      item.err = 'HTTP 502: 网关错误，请稍后重试';
    } else {
      const started = now - (i * 97 + 30) * 1000 * (kind === 'running' ? 1 : 37);
      const words = [0, 1, 2, 3].map((k) => WORDS[(i * 5 + k * 3) % WORDS.length]).join(' ');
      item.lastBuild = { id: 100000 + i, buildNumber: 100 + (i % 400) + (i === 0 ? variant : 0),
        status: kind === 'running' ? 'RUNNING' : kind === 'failed' ? 'FAILED' : 'SUCCESS',
        startedAt: iso(started), finishedAt: ZERO,
        durationSec: kind === 'running' ? 0 : 40 + (i * 13) % 900,
        commitMessage: `${words}: ${i % 3 ? 'update the ' + REPOS[i % 12] + ' module' : '合并分支'}`,
        commitSha: 'abc1234', branch: '', trigger: 'alice' };
      if (kind === 'running') item.stagesSummary = `构建 ${1 + i % 3}/3`;
    }
    items.push(item);
  }
  return { account: 'alice', tokenSet: true, items, iconState: 'running', tooltip: 'Vantrel',
    lastRefreshAt: iso(now - 12000), nextRefreshAt: iso(now + 48000), refreshing: false };
}
const layout = () => document.getElementById('cards').offsetHeight + document.body.offsetHeight;
// The time of fn and the forced layout after it; the layout's share is kept in lastLayout.
let lastLayout = 0;
const timed = (fn) => {
  const t = performance.now();
  fn();
  const u = performance.now();
  layout();
  const v = performance.now();
  lastLayout = v - u;
  return v - t;
};
const emit = (snapshot) => window.__vantrelEmit('monitor:state', snapshot);
const typeFilter = (text) => {
  const box = document.getElementById('filter');
  box.value = text;
  box.dispatchEvent(new Event('input', { bubbles: true }));
};
const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1],
    runs: sorted.length };
};
)JS";

// Used for the first render only; the push scripts write 3000 themselves, and so do the printed
// label and a file name, so change them together. With 3000, sample gives 60 running items, 180
// failed, 60 with errors and 2,700 successful.
constexpr int kItems = 3000;

// Runs code in the page and unwraps its result. A script error ends the whole process with status
// 1, so callers use the returned value without checking it.
json Js(PageDriver& page, const std::string& code) {
  auto result = page.Run(code);
  if (!result.ok()) {
    std::fprintf(stderr, "script failed: %s\n", result.error().message().c_str());
    std::exit(1);
  }
  return *result;
}

// Takes the object that stats returns in the page, so median, max and runs must all be present.
// Only the median is held against the goal; the max is shown so that outliers can be seen.
void Print(const char* what, const json& figures, double goal_ms) {
  const double median = figures["median"].get<double>();
  const double max = figures["max"].get<double>();
  std::printf("%-34s median %7.2f ms   max %7.2f ms   (%d runs)   goal <= %5.1f ms   %s\n", what,
              median, max, figures["runs"].get<int>(), goal_ms,
              median <= goal_ms ? "met" : "MISSED");
}

// A failing command is reported and the run goes on, so a missing tool costs a screenshot but not
// the figures.
void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Saves the window named "panel" at 400 × 560 as `file`.
void Screenshot(const std::string& file) {
  // The anchored name keeps out windows whose title merely contains "panel". The pause gives the
  // window time to resize and repaint before it is captured.
  Shell(
      "id=$(xdotool search --name '^panel$' | head -n1) && xdotool windowsize \"$id\" 400 560 "
      "&& sleep 1 && import -window \"$id\" '" +
      file + "'");
}

// Loads the page afresh and takes its GetSnapshot call, answering it with nothing so that the
// page waits for a push.
void Load(PageDriver& page, bool reload) {
  // The first load follows the opening of the page, which makes its calls without a reload. The
  // result is dropped because a reload can cut off the script that asked for it, and Js would end
  // the process on that.
  if (reload) (void)page.Run("location.reload();");
  const auto first = page.Expect("GetSnapshot");
  if (!first) std::exit(1);
  const auto card = page.Expect("TakeShownCard");  // no card to show
  if (!card) std::exit(1);
  // Answers are JSON text, hence the quoted quotes. The snapshot call is answered last, once the
  // page has its reply about the card.
  page.pages().Answer(card->id, "\"\"");
  page.pages().Answer(first->id, "{}");
}

// The time of a fixed piece of JavaScript in the page: how fast the machine is just now (a
// desktop of 2024 takes about 10 ms; a loaded machine takes longer for everything).
void Calibrate(PageDriver& page) {
  // Takes the median of five runs, the third smallest, so one or two slow runs do not move it.
  const json ms = Js(page, R"JS(
    const times = [];
    for (let run = 0; run < 5; run++) {
      const t = performance.now();
      let x = 0;
      for (let i = 0; i < 1e7; i++) x += i;
      times.push(performance.now() - t);
    }
    return stats(times).median;
  )JS");
  std::printf("calibration: 10^7 additions in the page take %.0f ms\n", ms.get<double>());
}

// Takes the timings first and the optional screenshots after them. The steps share one page, so
// each starts from the state that the one before it left.
void Figures(PageDriver& page, const char* screenshot_dir) {
  Load(page, false);
  Calibrate(page);
  std::vector<double> first_renders;
  json first;
  for (int run = 0; run < 7; ++run) {
    // Each run needs a fresh page, since a second push into the same page would update existing
    // cards instead of making the first ones.
    Load(page, true);
    // The sample is built before the clock starts, so only the push and its layout count. The
    // array is evaluated from left to right, so lastLayout already belongs to this run.
    first = Js(page, "const s = sample(" + std::to_string(kItems) +
                         "); return [timed(() => emit(s)), lastLayout];");
    first_renders.push_back(first[0].get<double>());
    std::printf("  first render %.1f ms, of which layout %.1f ms\n", first[0].get<double>(),
                first[1].get<double>());
  }
  // The times go back into the page so that the same stats function sums up every figure.
  json list = json::array();
  for (double ms : first_renders) list.push_back(ms);
  Print("first render, 3000 items", Js(page, "return stats(" + list.dump() + ");"), 100);

  // The two samples share one now and differ only in the build number of item 0, 100 against 101.
  // The very first push also moves the start times, as the page still shows a sample with an
  // earlier now; that can raise the max but hardly the median of 40.
  Print("push changing one item", Js(page, R"JS(
    const now = Date.now();
    const a = sample(3000, now, 0), b = sample(3000, now, 1);
    const times = [];
    for (let i = 0; i < 40; i++) times.push(timed(() => emit(i % 2 ? a : b)));
    return stats(times);
  )JS"),
        10);
  // The untimed emit(a) puts the state in place, so that even the first timed push brings nothing
  // new.
  Print("push of the same state (no change)", Js(page, R"JS(
    // Equal states in objects of their own, as every push brings.
    const now = Date.now();
    const a = sample(3000, now, 0), b = sample(3000, now, 0);
    emit(a);
    const times = [];
    for (let i = 0; i < 40; i++) times.push(timed(() => emit(i % 2 ? a : b)));
    return stats(times);
  )JS"),
        10);
  // Types and deletes one character at a time, so the list both narrows and widens. Input
  // listeners run inside dispatchEvent and are timed; work they put off to a later task would not
  // be. The last step empties the box, so the card count below is taken without a filter.
  Print("filter keystroke", Js(page, R"JS(
    const steps = ['d', 'de', 'dem', 'demo', 'demo ', 'demo m', 'demo ma', 'demo m', 'demo ',
      'demo', 'dem', 'de', 'd', '', 'a', 'ac', 'acm', 'acme', 'acme/', 'acme/s', 'acme/', 'acme',
      'acm', 'ac', 'a', ''];
    const times = steps.map((text) => timed(() => typeFilter(text)));
    return stats(times);
  )JS"),
        16);
  std::printf("cards in the page: %s\n",
              Js(page, "return document.querySelectorAll('#cards .card').length;").dump().c_str());
  // Measured again to compare with the first calibration: if the two differ much, the machine's
  // load changed during the timings.
  Calibrate(page);

  if (screenshot_dir == nullptr) return;
  const std::string dir = screenshot_dir;
  Screenshot(dir + "/panel-3000.png");
  // A few realistic items, one history folded out, warnings above.
  Load(page, true);
  // Of 60 items, 0 and 1 are running, 2 to 4 failed and 5 has an error, so this picks two running,
  // one failed and four successful ones. Clicking the second toggle makes the page ask for a
  // history.
  Js(page, R"JS(
    const s = sample(60);
    s.items = [s.items[0], s.items[1], s.items[3], s.items[55], s.items[20], s.items[30], s.items[40]];
    s.lastError = '获取账号失败: 401 Unauthorized';
    s.repoErrors = [{ owner: 'acme', repo: 'legacy-.*', err: '没有匹配的仓库' }];
    emit(s);
    document.querySelectorAll('#cards .toggle')[1].click();
  )JS");
  const auto history = page.Expect("GetHistory");
  if (history) {
    // Built in the page to use iso and ZERO, then dumped as the JSON answer. The ages run from 5
    // minutes over 2 hours, 25 hours and 3 days to 40 days, and the durations from 0 to 65
    // minutes, to show differing time texts.
    page.pages().Answer(history->id, Js(page, R"JS(
      const now = Date.now();
      return [['FAILED', 300, 95], ['SUCCESS', 7200, 125], ['SUCCESS', 90000, 3900],
              ['CANCELLED', 3 * 86400, 0], ['SUCCESS', 40 * 86400, 45]].map(([status, ago, d], i) => ({
        id: i, buildNumber: 236 - i, status, startedAt: iso(now - ago * 1000),
        finishedAt: ZERO, durationSec: d, commitMessage: '', commitSha: '', branch: '', trigger: '' }));
    )JS")
                                         .dump());
  }
  Screenshot(dir + "/panel-items.png");
  Js(page, "document.getElementById('refresh').click();");
  // The call is taken but not answered, so the next screenshot is made with the refresh still
  // pending.
  page.Expect("Refresh");
  Js(page, "typeFilter('demo'); document.getElementById('filter').focus();");
  Screenshot(dir + "/panel-filter.png");
  // Starts from a fresh page, without the filter text and the pending refresh.
  Load(page, true);
  Js(page, "const s = sample(0); s.tokenSet = false; s.account = ''; emit(s);");
  Screenshot(dir + "/panel-signin.png");
}

// A missed goal does not fail this test, as Print only writes it out; a failed script or a missing
// call during a load ends the process.
TEST(PanelFigures, Run) {
  const char* screenshot_dir = std::getenv("PANEL_SCREENSHOT_DIR");
  Harness harness;
  harness.Run([&] {
    ModulePages pages(harness.app());
    pages.Open("panel", "/panel.html");
    PageDriver page(pages, "panel");
    // Must come before Figures, whose scripts call sample, timed, emit and stats.
    page.set_prelude(kSamples);
    Figures(page, screenshot_dir);
  });
}

}  // namespace
