// The three pages audited by axe-core in the program itself (WebKitGTK on a private display, the
// real application service over the fake Gitee): every rule of WCAG 2 levels A and AA (axe's tags
// wcag2a and wcag2aa), and axe's rules on a page's level-one heading and its landmarks. Each page
// is audited in the states that show its texts and controls, in its own look and in the
// high-contrast look it takes when the desktop asks for more contrast: GTK's HighContrast theme
// (the desktop's XSETTINGS set gtk-theme-name), which WebKit hands the page as the media feature
// prefers-contrast: more.
//
// axe-core is the npm package of frontend/package.json, installed by ./dev test into
// frontend/node_modules; where it is not installed the audit is skipped.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/timepoint.h"
#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::FakeBuild;
using testing::Namespace;
using testing::PageHarness;
using testing::PageHarnessOptions;

enum class Look { kDefault, kHighContrast };

void PrintTo(Look look, std::ostream* out) {
  *out << (look == Look::kDefault ? "the default look" : "high contrast");
}

// axe's script, or "" when axe-core is not installed.
std::string AxeScript() {
  std::ifstream in(VANTREL_AXE_JS, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rules the audit runs: those of WCAG 2 A and AA, and the best practices on the heading of a
// page and on its landmarks (axe tags these "best-practice", not "wcag2a"). Each element that
// fails a rule is one finding: {rule, at, fg, bg, why}, with the two colours where the rule
// compares colours.
constexpr char kAudit[] = R"JS((async () => {
  const extra = ['page-has-heading-one', 'empty-heading', 'heading-order', 'landmark-one-main',
    'region', 'landmark-unique', 'landmark-no-duplicate-banner', 'landmark-no-duplicate-main',
    'landmark-no-duplicate-contentinfo', 'landmark-banner-is-top-level',
    'landmark-main-is-top-level', 'landmark-contentinfo-is-top-level'];
  const rules = axe.getRules(['wcag2a', 'wcag2aa']).map((rule) => rule.ruleId).concat(extra);
  const result = await axe.run(document, {
    runOnly: { type: 'rule', values: rules },
    resultTypes: ['violations'],
    preload: false,
  });
  return result.violations.flatMap((violation) => violation.nodes.map((node) => {
    const data = [...node.any, ...node.all, ...node.none].map((check) => check.data)
      .find((d) => d && d.contrastRatio !== undefined);
    const finding = { rule: violation.id, at: node.target.join(' '), fg: '', bg: '' };
    if (data) {
      finding.fg = data.fgColor || data.nodeColor || '';
      finding.bg = data.bgColor || data.parentColor || '';
      finding.why = `${data.contrastRatio}:1 (${finding.fg} on ${finding.bg}), needs ` +
        (data.expectedContrastRatio || data.requiredContrastRatio);
    } else {
      finding.why = node.failureSummary.replace(/\s+/g, ' ');
    }
    return finding;
  }));
})())JS";

// The pages' own palette, kept as specified, falls short of WCAG AA in these pairs of colours
// (the high-contrast look mends them all): faint text on any background, white on the accent
// (the primary buttons), and a link in faint text, told apart from it by colour alone. In the
// default look these are accepted, and nothing else.
struct PaletteShortfall {
  std::string_view rule;
  std::string_view fg;
  std::string_view bg;  // "": on any background
};
constexpr PaletteShortfall kOwnPaletteShortfalls[] = {
    {"color-contrast", "#6b7078", ""},
    {"color-contrast", "#ffffff", "#4c8dff"},
    {"link-in-text-block", "#4c8dff", "#6b7078"},
};

bool IsOwnPaletteShortfall(const json& finding) {
  return std::any_of(std::begin(kOwnPaletteShortfalls), std::end(kOwnPaletteShortfalls),
                     [&](const PaletteShortfall& known) {
                       return finding.value("rule", "") == known.rule &&
                              finding.value("fg", "") == known.fg &&
                              (known.bg.empty() || finding.value("bg", "") == known.bg);
                     });
}

class AccessibilityAuditTest : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    axe_ = AxeScript();
    if (axe_.empty()) {
      GTEST_SKIP() << "axe-core is not installed (" << VANTREL_AXE_JS
                   << "): ./dev test installs it from npm (frontend/package.json)";
    }
  }

  // Before a window is shown: the desktop switches GTK's theme to HighContrast, as its
  // XSETTINGS do when the user asks for high contrast. GTK starts with the first window, so the
  // test starts it here to reach its settings (the program's start finds it started).
  void TakeLook(PageHarness& h) {
    if (GetParam() != Look::kHighContrast) return;
    bool started = false;
    h.app().InvokeSync([&] {
      started = gtk_init_check(nullptr, nullptr);
      if (started) {
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "HighContrast", nullptr);
      }
    });
    ASSERT_TRUE(started) << "GTK did not start on the test's display";
  }

  // The violations axe finds in the window's page as it is now, one line each.
  ::testing::AssertionResult Audited(PageHarness& h, const std::string& window,
                                     const std::string& state) {
    const bool high = GetParam() == Look::kHighContrast;
    auto asked = h.Eval(window, "matchMedia('(prefers-contrast: more)').matches");
    if (!asked.ok() || *asked != high) {
      return ::testing::AssertionFailure()
             << window << " (" << state << "): prefers-contrast: more is "
             << (asked.ok() ? asked->dump() : asked.error().message()) << ", not " << high;
    }
    auto loaded = h.Eval(window, "(() => {\n" + axe_ + "\n;return typeof axe.run;\n})()");
    if (!loaded.ok() || *loaded != "function") {
      return ::testing::AssertionFailure()
             << "axe did not load in " << window << ": "
             << (loaded.ok() ? loaded->dump() : loaded.error().message());
    }
    auto findings = h.Eval(window, kAudit, std::chrono::seconds(120));
    if (!findings.ok()) {
      return ::testing::AssertionFailure()
             << "axe did not run in " << window << ": " << findings.error().message();
    }
    std::vector<std::string> violations;
    for (const json& finding : *findings) {
      if (!high && IsOwnPaletteShortfall(finding)) continue;
      violations.push_back(finding.value("rule", "") + " at " + finding.value("at", "") + ": " +
                           finding.value("why", ""));
    }
    if (violations.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << violations.size() << " violation(s) in " << window << " (" << state << ", "
            << (high ? "high contrast" : "default look") << "):";
    for (const std::string& line : violations) failure << "\n  " << line;
    return failure;
  }

 private:
  std::string axe_;
};

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The panel first signed out (the sign-in prompt and its primary button), then with a card of
// each kind (failed, running, succeeded, no build), a repository error, and one card's history
// folded out; last with a muted card (its mark) and that card's notification menu open, the
// focus on its first entry.
TEST_P(AccessibilityAuditTest, Panel) {
  const std::int64_t now = NowMillis();
  PageHarnessOptions options;
  options.manual_clock_ms = now;
  PageHarness h(options);
  auto& g = h.gitee();
  g.AddAccount("tok", "alice");
  for (const char* repo : {"shop", "demo-app", "docs", "infra"}) {
    g.AddRepo(Namespace::kOrg, "acme", repo);
  }
  g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
  g.SetPipelineFiles("acme", "demo-app", {{"deploy.yml", {"main"}}});
  g.SetPipelineFiles("acme", "docs", {{"pages.yml", {"main"}}});
  g.SetPipelineFiles("acme", "infra", {{"plan.yml", {"main"}}});
  const FakeBuild failed = FakeBuild(501)
                               .Number(42)
                               .Status("FAILED")
                               .StartMillis(now - 200000)
                               .EndMillis(now - 75000)
                               .Message("Fix the cart total");
  g.SetLastBuild("acme", "shop", "ci.yml", "master", failed);
  g.SetBuildHistory("acme", "shop", "ci.yml", "master",
                    {failed, FakeBuild(500)
                                 .Number(41)
                                 .Status("SUCCESS")
                                 .StartMillis(now - 86400000)
                                 .EndMillis(now - 86400000 + 45000)});
  g.SetLastBuild("acme", "demo-app", "deploy.yml", "main",
                 FakeBuild(601).Number(7).Running().StartMillis(now - 30000).Message("Add login"));
  g.SetLastBuild("acme", "docs", "pages.yml", "main",
                 FakeBuild(701)
                     .Number(3)
                     .Status("SUCCESS")
                     .StartMillis(now - 7200000)
                     .EndMillis(now - 7100000)
                     .Message("Publish"));
  g.SetNoBuild("acme", "infra", "plan.yml", "main");
  h.config().repos = {{"acme", "shop", "master"},
                      {"acme", "demo-app", "main"},
                      {"acme", "docs", "main"},
                      {"acme", "infra", "main"},
                      {"acme", "gone", ""}};
  h.config().muted = {{"acme/docs|pages.yml|main", Time()}};
  h.Run([&] {
    TakeLook(h);
    h.Show("panel");
    ASSERT_TRUE(h.WaitFor("panel", "!document.getElementById('signin').hidden"));
    EXPECT_TRUE(Audited(h, "panel", "signed out"));

    auto account = h.service().SaveToken("tok");
    ASSERT_TRUE(account.ok()) << account.error().message();
    ASSERT_TRUE(h.WaitFor("panel",
                          "document.querySelectorAll('#cards .card .badge').length === 4 && "
                          "document.querySelectorAll('#warnings .warning').length > 0 && "
                          "!document.getElementById('account').hidden"));
    ASSERT_TRUE(h.Eval("panel",
                       "[...document.querySelectorAll('#cards .card')]"
                       ".find((c) => c.dataset.key.startsWith('acme/shop|'))"
                       ".querySelector('.toggle').click()")
                    .ok());
    ASSERT_TRUE(h.WaitFor("panel", "document.querySelectorAll('.history .build').length === 2"));
    EXPECT_TRUE(Audited(h, "panel", "cards, a repository error and a history"));

    const std::string docs =
        "[...document.querySelectorAll('#cards .card')]"
        ".find((c) => c.dataset.key === 'acme/docs|pages.yml|main')";
    ASSERT_TRUE(h.WaitFor("panel", docs + ".querySelector('.muted-mark').hidden === false"));
    ASSERT_TRUE(h.Eval("panel", docs + ".querySelector('.mute-button').click()").ok());
    ASSERT_TRUE(h.WaitFor("panel",
                          "document.activeElement.classList.contains('mute-entry') && "
                          "document.activeElement.closest('.card').dataset.key === "
                          "'acme/docs|pages.yml|main'"));
    EXPECT_TRUE(Audited(h, "panel", "a muted card, its menu open"));
  });
}

// Settings signed out (the token field, its primary button) with an invalid ref, the advanced
// section open and the error message; then signed in with the "ok" message and the preview's
// lines.
TEST_P(AccessibilityAuditTest, Settings) {
  PageHarness h;
  h.gitee().AddAccount("tok", "alice");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "app-web");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "app-docs");
  h.gitee().SetPipelineFiles("acme", "app-web", {{"ci.yml", {"main"}}});
  h.config().repos = {{"acme", "shop", ""}};
  h.config().patterns = {{"acme", "^app-.*", ""}, {"ghost", "^x", ""}};
  const std::string open_advanced =
      "(b => { if (document.getElementById('advanced').hidden) b.click(); })"
      "(document.getElementById('advanced-toggle'))";
  h.Run([&] {
    TakeLook(h);
    h.Show("settings");
    ASSERT_TRUE(h.WaitFor("settings", "document.getElementById('token')"));
    ASSERT_TRUE(h.Eval("settings", R"((() => {
      const ref = document.querySelector('#repos .ref');
      ref.value = '^release/(';
      ref.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('save').click();
    })())")
                    .ok());
    ASSERT_TRUE(h.Eval("settings", open_advanced).ok());
    ASSERT_TRUE(h.WaitFor("settings", "document.getElementById('message').textContent !== ''"));
    EXPECT_TRUE(Audited(h, "settings", "signed out, an invalid ref, an error"));

    ASSERT_TRUE(h.Eval("settings", R"((() => {
      const token = document.getElementById('token');
      token.value = 'tok';
      token.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('sign-in').click();
    })())")
                    .ok());
    ASSERT_TRUE(h.WaitFor("settings", "document.querySelector('.signed-in .account')"));
    ASSERT_TRUE(h.Eval("settings", open_advanced).ok());
    ASSERT_TRUE(h.Eval("settings", "document.getElementById('preview').click()").ok());
    ASSERT_TRUE(h.WaitFor("settings",
                          "document.querySelectorAll('#preview-box .preview-line').length === 3 "
                          "&& document.getElementById('message').textContent !== ''"));
    EXPECT_TRUE(Audited(h, "settings", "signed in, the preview"));
  });
}

TEST_P(AccessibilityAuditTest, About) {
  PageHarness h;
  h.Run([&] {
    TakeLook(h);
    h.Show("about");
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version').textContent !== '…'"));
    EXPECT_TRUE(Audited(h, "about", "the version shown"));
  });
}

INSTANTIATE_TEST_SUITE_P(Looks, AccessibilityAuditTest,
                         ::testing::Values(Look::kDefault, Look::kHighContrast),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return info.param == Look::kDefault ? "Default" : "HighContrast";
                         });

// A page shown follows the desktop's theme as it changes: the high-contrast look with either of
// GTK's high-contrast themes, its own look with any other.
TEST(HighContrastLookTest, APageShownFollowsTheDesktopsTheme) {
  const json own = json::array({"rgb(28, 30, 34)", "rgb(107, 112, 120)", "none"});
  const json high = json::array({"rgb(16, 17, 20)", "rgb(188, 193, 200)", "underline"});
  const struct {
    const char* theme;
    const json& look;
  } cases[] = {
      {"HighContrast", high},
      {"Adwaita", own},
      {"HighContrastInverse", high},
      {"Adwaita-dark", own},
  };
  // The background, the faint text and the website link's underline.
  const std::string look =
      "[getComputedStyle(document.body).backgroundColor, "
      "getComputedStyle(document.querySelector('.faint')).color, "
      "getComputedStyle(document.getElementById('website')).textDecorationLine]";
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitLoaded("about"));
    EXPECT_EQ(*h.Eval("about", look), own);
    for (const auto& each : cases) {
      h.app().InvokeSync(
          [&] { g_object_set(gtk_settings_get_default(), "gtk-theme-name", each.theme, nullptr); });
      EXPECT_TRUE(h.WaitForValue("about", look, each.look)) << each.theme;
    }
  });
}

}  // namespace
}  // namespace vantrel
