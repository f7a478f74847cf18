// The settings page in the program itself (WebKitGTK on a private display, the real application
// service over the fake Gitee): signing in, the ref check, the preview, saving and its messages,
// and the edits the page keeps while its window is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "giteego/client.h"
#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::PageHarness;
using testing::PageHarnessOptions;

constexpr char kRed[] = "rgb(255, 90, 82)";
constexpr char kGreen[] = "rgb(52, 199, 89)";
constexpr char kOrange[] = "rgb(255, 149, 0)";

const std::string kMessage = "document.getElementById('message').textContent";
const std::string kMessageColour = "getComputedStyle(document.getElementById('message')).color";

// An expression giving the element the selector finds.
std::string Q(const std::string& selector) {
  return "document.querySelector(" + PageHarness::Js(selector) + ")";
}

// Waits for the settings to be drawn.
::testing::AssertionResult Loaded(PageHarness& h) {
  return h.WaitFor("settings", Q("#running-seconds"));
}

// Puts text into a field as typing would leave it, with the input event the page listens to.
void Fill(PageHarness& h, const std::string& selector, const std::string& text) {
  auto done = h.Eval("settings", "(e => { e.value = " + PageHarness::Js(text) +
                                     "; e.dispatchEvent(new Event('input', {bubbles: true})); "
                                     "return e.value; })(" +
                                     Q(selector) + ")");
  ASSERT_TRUE(done.ok()) << selector << ": " << done.error().message();
}

void Click(PageHarness& h, const std::string& selector) {
  auto done = h.Eval("settings", Q(selector) + ".click()");
  ASSERT_TRUE(done.ok()) << selector << ": " << done.error().message();
}

json Value(PageHarness& h, const std::string& expression) {
  auto value = h.Eval("settings", expression);
  EXPECT_TRUE(value.ok()) << expression << ": " << value.error().message();
  return value.ok() ? *value : json();
}

// [text, disabled] of a button.
std::string ButtonState(const std::string& selector) {
  return "(b => [b.textContent, b.disabled])(" + Q(selector) + ")";
}

// The texts of the preview box's lines, each with its colour.
const std::string kPreviewLines =
    "[...document.querySelectorAll('#preview-box .preview-line')]"
    ".map(l => [l.textContent, getComputedStyle(l).color])";

// Signing in by the button and by Enter in the token field: "校验中…" while the check runs, a
// second press meanwhile does nothing, then the field is emptied and the account is greeted.
TEST(SettingsPageTest, SignInByButtonAndByEnter) {
  for (const bool by_enter : {false, true}) {
    SCOPED_TRACE(by_enter ? "Enter" : "button");
    PageHarness h;
    h.gitee().AddAccount("tok", "alice");
    h.Run([&] {
      h.Show("settings");
      ASSERT_TRUE(Loaded(h));
      EXPECT_EQ(Value(h, ButtonState("#sign-in")), json::array({"校验并保存", false}));
      Fill(h, "#token", "  tok  ");
      h.Hold("SaveToken");
      if (by_enter) {
        // The window gets the keyboard first (no key: one the page handled late would move the
        // focus on), then the field takes it with the caret at the end.
        ASSERT_FALSE(h.ActivateWindow("settings"));
        ASSERT_TRUE(h.WaitFor("settings", "document.hasFocus()"));
        ASSERT_TRUE(h.Eval("settings",
                           "(t => { t.focus(); t.setSelectionRange(t.value.length, "
                           "t.value.length); })(" +
                               Q("#token") + ")")
                        .ok());
        ASSERT_TRUE(h.WaitFor("settings", "document.activeElement === " + Q("#token")));
      }
      const auto press = [&] {
        if (by_enter) {
          ASSERT_FALSE(h.PressKey("settings", "Return"));
        } else {
          Click(h, "#sign-in");
        }
      };
      press();
      ASSERT_TRUE(h.WaitForCalls("SaveToken", 1));
      EXPECT_TRUE(
          h.WaitForValue("settings", ButtonState("#sign-in"), json::array({"校验中…", true})));
      press();  // ignored while the first is under way
      if (by_enter) {
        // The key reaches the page a little later: it has been handled once the field shows a
        // typed character sent after it.
        ASSERT_FALSE(h.PressKey("settings", "x"));
        ASSERT_TRUE(h.WaitForValue("settings", Q("#token") + ".value", "  tok  x"));
      }
      // The settings read that follows the sign-in waits, so the emptied field can be seen.
      h.Hold("GetSettings");
      h.Release("SaveToken");
      EXPECT_TRUE(h.WaitForValue("settings", kMessage, "已登录：alice"));
      EXPECT_EQ(Value(h, kMessageColour), kGreen);
      EXPECT_EQ(Value(h, Q("#token") + ".value"), "");
      EXPECT_EQ(Value(h, ButtonState("#sign-in")), json::array({"校验并保存", false}));
      ASSERT_TRUE(h.WaitForCalls("GetSettings", 2));
      h.Release("GetSettings");
      EXPECT_TRUE(h.WaitFor("settings", Q(".signed-in") + " && !" + Q("#token")));
      EXPECT_EQ(Value(h, Q(".signed-in .ok") + ".textContent"), "✓ 已登录：");
      EXPECT_EQ(h.CallCount("SaveToken"), 1);
      auto token = h.store().LoadToken();
      ASSERT_TRUE(token.ok());
      EXPECT_EQ(*token, "tok");
    });
  }
}

TEST(SettingsPageTest, FailedSignInKeepsTheTokenField) {
  PageHarness h;
  h.gitee().AddAccount("tok", "alice");
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    Fill(h, "#token", "wrong");
    Click(h, "#sign-in");
    ASSERT_TRUE(h.WaitFor("settings", kMessage + ".startsWith('RuntimeError: 校验失败: ')"));
    EXPECT_EQ(Value(h, kMessageColour), kRed);
    EXPECT_EQ(Value(h, Q("#token") + ".value"), "wrong");
    EXPECT_EQ(Value(h, ButtonState("#sign-in")), json::array({"校验并保存", false}));
    EXPECT_EQ(h.CallCount("GetSettings"), 1);
  });
}

TEST(SettingsPageTest, SignOutShowsTheTokenFieldAgain) {
  PageHarness h;
  h.SignIn("tok", "alice");
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(h.WaitFor("settings", Q("#logout")));
    Click(h, "#logout");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage, "已退出登录"));
    EXPECT_TRUE(h.WaitFor("settings", Q("#token")));
    auto token = h.store().LoadToken();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, "");
  });
}

// A ref starting with a metacharacter that does not compile is marked while typed and stops the
// save before any call; a ref whose first character is plain is left to the service.
TEST(SettingsPageTest, RefCheckMarksTheFieldAndBlocksTheSave) {
  PageHarness h;
  h.config().repos = {{"acme", "shop", ""}};
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    const std::string ref = "#repos .ref";
    const std::string look =
        "(e => [e.classList.contains('invalid'), getComputedStyle(e).borderTopColor, "
        "e.getAttribute('title')])(" +
        Q(ref) + ")";
    Fill(h, ref, "^release/(");
    EXPECT_EQ(Value(h, look), json::array({true, kRed, "无效的正则表达式"}));
    Click(h, "#save");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage, "无效的正则表达式"));
    EXPECT_EQ(Value(h, kMessageColour), kRed);
    EXPECT_EQ(h.CallCount("SaveSettings"), 0);

    // Corrected as it is typed.
    Fill(h, ref, "^release/.*");
    EXPECT_EQ(Value(h, look)[0], false);

    // Not marked by the page; the service refuses it and its text is shown.
    Fill(h, ref, "release/(");
    EXPECT_EQ(Value(h, look)[0], false);
    Click(h, "#save");
    ASSERT_TRUE(h.WaitForCalls("SaveSettings", 1));
    EXPECT_TRUE(h.WaitFor("settings",
                          kMessage + ".startsWith('RuntimeError: ref 正则 \"release/(\" 无效: ')"));
    EXPECT_EQ(Value(h, Q(ref) + ".value"), "release/(");
    EXPECT_EQ(h.service().GetSettings().repos, (std::vector<config::Repo>{{"acme", "shop", ""}}));
  });
}

TEST(SettingsPageTest, PreviewShowsOneLinePerRow) {
  PageHarness h;
  h.SignIn("tok", "alice");
  using testing::Namespace;
  h.gitee().AddRepo(Namespace::kOrg, "acme", "app-web");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "app-docs");
  h.gitee().AddRepo(Namespace::kOrg, "acme", "shop");
  h.gitee().SetPipelineFiles(
      "acme", "app-web", {{"ci.yml", {"main", "release/1.0"}}, {"deploy.yml", {"release/2.0"}}});
  h.config().patterns = {{"acme", "^app-.*", "release/.*"}, {"ghost", "^x", ""}};
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    EXPECT_EQ(Value(h, Q("#preview-box") + ".hidden"), true);
    h.Hold("PreviewPatterns");
    Click(h, "#preview");
    ASSERT_TRUE(h.WaitForCalls("PreviewPatterns", 1));
    EXPECT_TRUE(
        h.WaitForValue("settings", ButtonState("#preview"), json::array({"预览中…", true})));
    Click(h, "#preview");  // disabled meanwhile
    h.Release("PreviewPatterns");
    ASSERT_TRUE(h.WaitFor("settings", "!" + Q("#preview-box") + ".hidden"));
    const json lines = Value(h, kPreviewLines);
    ASSERT_EQ(lines.size(), 3u) << lines.dump();
    // The namespace that does not exist first, then the matches in the service's order.
    EXPECT_EQ(lines[0][0].get<std::string>().rfind("⚠ ghost/^x：", 0), 0u) << lines.dump();
    EXPECT_EQ(lines[0][1], kOrange);
    // The two matches, in the order the service lists them.
    std::vector<json> matches = {lines[1], lines[2]};
    std::sort(matches.begin(), matches.end());
    EXPECT_EQ(matches, (std::vector<json>{
                           json::array({" ✓ acme/app-web（2 个流水线文件，分支或标签 release/.*，"
                                        "命中 release/1.0、release/2.0） ",
                                        "rgb(232, 234, 237)"}),
                           json::array({"⚠ acme/app-docs：仓库内没有流水线文件", kOrange}),
                       }));
    EXPECT_EQ(Value(h, ButtonState("#preview")), json::array({"预览匹配结果", false}));
    EXPECT_EQ(h.CallCount("PreviewPatterns"), 1);

    // A pattern that matches nothing.
    Fill(h, "#patterns .pattern-row:nth-child(1) .repo", "^nothing$");
    Click(h, "#patterns .pattern-row:nth-child(2) .delete");
    Click(h, "#preview");
    EXPECT_TRUE(
        h.WaitForValue("settings",
                       "[...document.querySelectorAll('#preview-box .preview-line')].map(l => "
                       "l.textContent)",
                       json::array({"没有匹配到任何仓库"})));
  });
}

TEST(SettingsPageTest, PreviewIsDisabledWithoutPatternRows) {
  PageHarness h;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    const std::string disabled = Q("#preview") + ".disabled";
    EXPECT_EQ(Value(h, disabled), true);  // the list is null
    Click(h, "#add-pattern");
    EXPECT_EQ(Value(h, disabled), false);
    EXPECT_EQ(Value(h, "document.activeElement === " + Q("#patterns .owner")), true);
    Click(h, "#patterns .delete");
    EXPECT_EQ(Value(h, disabled), true);  // the list is empty
    EXPECT_EQ(h.CallCount("PreviewPatterns"), 0);
  });
}

// A failed save is shown in red for 4 seconds of the page's clock, then the footer is empty.
TEST(SettingsPageTest, SaveErrorShownForFourSeconds) {
  PageHarnessOptions options;
  options.manual_clock_ms = 1767225600000;
  PageHarness h(options);
  h.config().patterns = {{"acme", "^app-", ""}};
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    Fill(h, "#patterns .repo", "app-(");  // plain first character: the service refuses it
    h.Hold("SaveSettings");
    Click(h, "#save");
    ASSERT_TRUE(h.WaitForCalls("SaveSettings", 1));
    EXPECT_TRUE(h.WaitForValue("settings", ButtonState("#save"), json::array({"保存中…", true})));
    Click(h, "#save");  // ignored while saving
    h.Release("SaveSettings");
    ASSERT_TRUE(
        h.WaitFor("settings", kMessage + ".startsWith('RuntimeError: 正则 \"app-(\" 无效')"));
    EXPECT_EQ(Value(h, kMessageColour), kRed);
    EXPECT_EQ(Value(h, ButtonState("#save")), json::array({"保存并生效", false}));
    ASSERT_FALSE(h.AdvanceClock("settings", 3999));
    EXPECT_NE(Value(h, kMessage), "");
    ASSERT_FALSE(h.AdvanceClock("settings", 1));
    EXPECT_EQ(Value(h, kMessage), "");
    EXPECT_EQ(Value(h, Q("#patterns .repo") + ".value"), "app-(");  // the edit stays
    EXPECT_EQ(h.CallCount("SaveSettings"), 1);
  });
}

// An emptied number field goes out as empty text; the program's argument error is the message
// and nothing is saved.
TEST(SettingsPageTest, EmptiedNumberFieldGivesTheArgumentError) {
  PageHarness h;
  h.config().intervals.running_seconds = 17;
  h.config().pin_failed_days = 5;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    EXPECT_EQ(Value(h, Q("#running-seconds") + ".value"), "17");
    Fill(h, "#pin-failed-days", "9");
    Fill(h, "#running-seconds", "");
    Click(h, "#save");
    EXPECT_TRUE(
        h.WaitFor("settings", kMessage + ".startsWith('RuntimeError: argument 1: intervals')"));
    EXPECT_EQ(Value(h, kMessageColour), kRed);
    EXPECT_EQ(Value(h, Q("#running-seconds") + ".value"), "");
    const SettingsDTO in_force = h.service().GetSettings();
    EXPECT_EQ(in_force.intervals.running_seconds, 17);
    EXPECT_EQ(in_force.pin_failed_days, 5);
  });
}

// The idle check's line under "刷新": the value in force, its range, a hint that says what it
// costs; a minute count outside 0 and 2–120 is refused by the program with its message, a valid
// one saved.
TEST(SettingsPageTest, IdleCheckFieldWithItsRangeAndHint) {
  PageHarness h;
  h.config().intervals.idle_minutes = 7;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    EXPECT_EQ(Value(h, Q("#idle-minutes") + ".value"), "7");
    EXPECT_EQ(Value(h, "(e => [e.min, e.max])(" + Q("#idle-minutes") + ")"),
              json::array({"0", "120"}));
    const std::string hint = Value(h, Q("#idle-hint") + ".textContent");
    EXPECT_NE(hint.find("0 表示关闭（默认）"), std::string::npos) << hint;
    EXPECT_NE(hint.find("每条监控的流水线每个间隔请求一次"), std::string::npos) << hint;

    Fill(h, "#idle-minutes", "1");
    Click(h, "#save");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage,
                               "RuntimeError: 空闲检查间隔须为 0（关闭）或 2–120 分钟"));
    EXPECT_EQ(Value(h, kMessageColour), kRed);
    EXPECT_EQ(h.service().GetSettings().intervals.idle_minutes, 7);

    Fill(h, "#idle-minutes", "5");
    Click(h, "#save");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage, "已保存并生效"));
    EXPECT_EQ(h.service().GetSettings().intervals.idle_minutes, 5);
    auto saved = h.store().Load();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->intervals.idle_minutes, 5);
  });
}

// Quitting while a preview waits for Gitee (its limit is five minutes): the program's page calls
// are cancelled, so the program ends at once rather than when the preview gives up. The time
// from the quit to the end is printed (bench/README.md); the test asserts only that it ended
// before the preview's deadline.
TEST(SettingsPageTest, QuittingDoesNotWaitForAPreviewUnderWay) {
  PageHarness h;
  h.SignIn("tok", "alice");
  h.gitee().AddRepo(testing::Namespace::kOrg, "acme", "app-web");
  h.gitee().Hold(testing::FakeGitee::V5Path("/orgs/acme/repos"));  // never answered
  h.config().patterns = {{"acme", "^app-.*", ""}};
  std::chrono::steady_clock::time_point quit;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    Click(h, "#preview");
    ASSERT_TRUE(h.gitee().WaitForInFlight(1, std::chrono::seconds(30)));
    quit = std::chrono::steady_clock::now();
  });
  const auto took = std::chrono::steady_clock::now() - quit;
  std::printf(
      "quit with a preview under way: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, kPreviewTimeout);
}

// Rows without owner or repository are dropped by the program; the page shows what it kept.
TEST(SettingsPageTest, ThreeEmptyRepositoryRowsAreGoneAfterSaving) {
  PageHarness h;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    for (int i = 0; i < 3; ++i) Click(h, "#add-repo");
    const std::string rows = "document.querySelectorAll('#repos .repo-row').length";
    EXPECT_EQ(Value(h, rows), 3);
    Click(h, "#save");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage, "已保存并生效"));
    EXPECT_EQ(Value(h, kMessageColour), kGreen);
    ASSERT_TRUE(h.WaitForCalls("GetSettings", 2));
    EXPECT_TRUE(h.WaitForValue("settings", rows, 0));
    auto saved = h.store().Load();
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->repos.empty());
  });
}

// "✕" hides the window; shown again, the unsaved edits are there and nothing was read again.
TEST(SettingsPageTest, ClosingAndReopeningKeepsTheEdits) {
  PageHarness h;
  h.config().repos = {{"acme", "shop", ""}};
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    Fill(h, "#repos .owner", "edited");
    Click(h, "#add-pattern");
    Click(h, "#close");
    ASSERT_TRUE(testing::WaitUntil([&] { return !h.window("settings")->IsVisible(); }));
    h.Show("settings");
    EXPECT_EQ(Value(h, Q("#repos .owner") + ".value"), "edited");
    EXPECT_EQ(Value(h, "document.querySelectorAll('#patterns .pattern-row').length"), 1);
    EXPECT_EQ(h.CallCount("GetSettings"), 1);
  });
}

// The sections, their texts and placeholders, the address placeholders of this build, and the
// advanced section folded when the page opens.
TEST(SettingsPageTest, LayoutTextsAndPlaceholders) {
  PageHarness h;
  h.config().repos = {{"acme", "shop", ""}};
  h.config().patterns = {{"acme", "^app-", ""}};
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    const json page = Value(h, R"((() => {
      const text = (s) => document.querySelector(s).textContent;
      const ph = (s) => document.querySelector(s).placeholder;
      const del = document.querySelector('#repos .delete');
      return {
        title: document.title,
        bar: text('.titlebar .title'),
        close: [text('#close'), document.getElementById('close').getAttribute('aria-label')],
        sections: [...document.querySelectorAll('.section-title')].map(e => e.textContent),
        token: [document.getElementById('token').type, ph('#token')],
        accountHint: document.querySelector('#token').closest('.section').querySelector('.hint')
            .textContent,
        repo: [ph('#repos .owner'), ph('#repos .repo'), ph('#repos .ref')],
        repoWidths: ['.owner', '.repo', '.ref'].map(s =>
            document.querySelector('#repos ' + s).getBoundingClientRect().width),
        pattern: [ph('#patterns .owner'), ph('#patterns .repo'), ph('#patterns .ref')],
        del: [del.textContent, del.title, del.getAttribute('aria-label')],
        add: [text('#add-repo'), text('#add-pattern'), text('#preview')],
        advancedHidden: document.getElementById('advanced').hidden,
        addresses: [ph('#go-api-host'), ph('#v5-base')],
        save: text('#save'),
        headingSize: getComputedStyle(document.querySelector('.section-title')).fontSize,
        hint: (s => [s.fontSize, s.color, s.lineHeight])(
            getComputedStyle(document.querySelector('.hint'))),
      };
    })())");
    EXPECT_EQ(page["title"], "Vantrel · 设置");
    EXPECT_EQ(page["bar"], "设置");
    EXPECT_EQ(page["close"], json::array({"✕", "关闭"}));
    EXPECT_EQ(page["sections"], json::array({"账号", "监控仓库", "监控仓库（正则匹配）", "刷新",
                                             "通知", "其他", "高级 ▾"}));
    EXPECT_EQ(page["token"], json::array({"password", "粘贴个人访问令牌（PAT）"}));
    EXPECT_EQ(
        page["accountHint"],
        " 需要具备 user_info 与 projects 权限。 打开 PAT 创建页 （token 仅保存在本机配置目录） ");
    EXPECT_EQ(page["repo"], json::array({"owner", "repo", "分支或标签（支持正则）"}));
    EXPECT_EQ(page["repoWidths"], json::array({160, 200, 150}));
    EXPECT_EQ(page["pattern"],
              json::array({"owner（空间名）", "仓库名正则，如 ^app-.*", "分支或标签（支持正则）"}));
    EXPECT_EQ(page["del"], json::array({"🗑", "删除", "删除"}));
    EXPECT_EQ(page["add"], json::array({"＋ 添加仓库", "＋ 添加模式", "预览匹配结果"}));
    EXPECT_EQ(page["advancedHidden"], true);
    EXPECT_EQ(page["addresses"], json::array({std::string(giteego::DefaultGoAPIHost()),
                                              std::string(giteego::DefaultV5Base())}));
    EXPECT_EQ(page["save"], "保存并生效");
    EXPECT_EQ(page["headingSize"], "13px");
    EXPECT_EQ(page["hint"], json::array({"12px", "rgb(107, 112, 120)", "18px"}));

    Click(h, "#advanced-toggle");
    EXPECT_EQ(Value(h,
                    "[document.getElementById('advanced').hidden, "
                    "document.getElementById('advanced-toggle').textContent]"),
              json::array({false, "高级 ▴"}));
    EXPECT_TRUE(h.WaitFor("settings", Q("#advanced .hint") +
                                          ".textContent === '留空使用默认值。配置目录：' + " +
                                          PageHarness::Js(h.service().GetSettings().config_dir)));
  });
}

// Service texts are shown as text: an account name holding markup stays those characters.
TEST(SettingsPageTest, ServiceTextsStayText) {
  const std::string markup = "<img src=x onerror=window.__hit=1>";
  PageHarness h;
  h.gitee().AddAccount("tok", markup);
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    Fill(h, "#token", "tok");
    Click(h, "#sign-in");
    EXPECT_TRUE(h.WaitForValue("settings", kMessage, "已登录：" + markup));
    EXPECT_EQ(Value(h, "document.querySelectorAll('img').length"), 0);
    EXPECT_EQ(Value(h, "window.__hit === undefined"), true);
  });
}

// Every control is reached with Tab and shows the accent focus (a ring, or the border of a text
// field); buttons, the link and the folding heading work with Enter or Space.
TEST(SettingsPageTest, ControlsWorkFromTheKeyboard) {
  PageHarness h;
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(Loaded(h));
    // The focused control: its id, else its class; and whether its focus shows in the accent.
    const std::string focused = R"((e => {
      const s = getComputedStyle(e);
      const accent = 'rgb(76, 141, 255)';
      const ring = s.outlineStyle === 'solid' && s.outlineColor === accent;
      const field = ['text', 'number', 'password'].includes(e.type) && s.borderTopColor === accent;
      return [e.id || e.className, ring || field];
    })(document.activeElement))";
    const auto tab = [&](const std::string& want) {
      ASSERT_FALSE(h.PressKey("settings", "Tab"));
      EXPECT_TRUE(h.WaitForValue("settings", focused, json::array({want, true})));
    };
    const auto press = [&](const char* key, const std::string& effect) {
      ASSERT_FALSE(h.PressKey("settings", key));
      EXPECT_TRUE(h.WaitFor("settings", effect)) << key;
    };
    // The window gets the keyboard without a key (a Tab the page handled after the focus below
    // would move it on); from the first control on, Tab goes through the page in order.
    ASSERT_FALSE(h.ActivateWindow("settings"));
    ASSERT_TRUE(h.WaitFor("settings", "document.hasFocus()"));
    ASSERT_TRUE(h.Eval("settings", "document.getElementById('close').focus()").ok());
    EXPECT_TRUE(h.WaitForValue("settings", focused, json::array({"close", true})));
    tab("token");
    tab("sign-in");
    tab("pat-link");
    ASSERT_FALSE(h.PressKey("settings", "space"));
    ASSERT_TRUE(h.WaitForCalls("OpenPATPage", 1));
    EXPECT_TRUE(testing::WaitUntil([&] { return !h.opened_links().empty(); }));
    EXPECT_EQ(h.opened_links(), std::vector<std::string>{AppServiceOptions{}.web_origin +
                                                         "/profile/personal_access_tokens"});
    tab("add-repo");
    // Enter adds a row and puts the keyboard in its first field.
    press("Return", "document.querySelectorAll('#repos .repo-row').length === 1");
    EXPECT_TRUE(h.WaitForValue("settings", focused, json::array({"owner", true})));
    tab("repo");
    tab("ref");
    tab("btn ghost delete");
    // Space deletes it; the keyboard goes back to the add button.
    press("space", "document.querySelectorAll('#repos .repo-row').length === 0");
    EXPECT_TRUE(h.WaitForValue("settings", focused, json::array({"add-repo", true})));
    tab("add-pattern");
    // "预览匹配结果" is disabled without patterns, so Tab passes it.
    tab("running-seconds");
    tab("idle-minutes");
    tab("notify-failure");
    tab("notify-recovery");
    tab("pin-failed-days");
    tab("autostart");
    tab("advanced-toggle");
    press("space", "!document.getElementById('advanced').hidden");
    tab("go-api-host");
    tab("v5-base");
    tab("save");
  });
}

}  // namespace
}  // namespace vantrel
