/*
 * Drives UpdateChecker against a local HTTP server and a fake application that records dialogs and
 * opened URLs. Tests of a single outcome go through RunCheck, which starts a check, joins its
 * worker through the peer and only then reads the dialogs. Held answers and a blocked dialog
 * script keep a check in a chosen phase, to show that further calls do nothing and that
 * destruction gives up the request.
 */
#include "update/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "shell/testing/fake_shell.h"
#include "update/testing/update_checker_peer.h"
#include "update/testing/update_test_servers.h"

namespace vantrel {
namespace {

using shell::DialogKind;
using shell::FakeApplication;
using shell::MessageDialog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel::testing::ReleaseServer;

// Limit for waits on another thread's progress. A wait ends as soon as its condition holds, so the
// full time passes only in a failing run.
constexpr auto kBound = std::chrono::seconds(10);

// The timeout keeps the struct's default of 15 seconds; a test that needs it to run out sets a
// shorter one.
UpdateCheckOptions Options(const std::string& origin, const std::string& version = "v1.2.0") {
  UpdateCheckOptions options;
  options.website_origin = origin;
  options.version = version;
  return options;
}

// The tag goes in unescaped, so it must hold no quote or backslash.
std::string Body(const std::string& tag) { return R"({"release":{"tagName":")" + tag + R"("}})"; }

// Reduces a dialog button to values that can be compared and printed; of the action only its
// presence is kept.
struct Button {
  std::string label;
  bool is_default, is_cancel, has_action;
  friend bool operator==(const Button&, const Button&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Button& b) {
    return os << b.label << (b.is_default ? " default" : "") << (b.is_cancel ? " cancel" : "")
              << (b.has_action ? " action" : "");
  }
};

std::vector<Button> Buttons(const MessageDialog& dialog) {
  std::vector<Button> buttons;
  for (const auto& b : dialog.buttons) {
    buttons.push_back({b.label, b.is_default, b.is_cancel, static_cast<bool>(b.action)});
  }
  return buttons;
}

const std::vector<Button> kOkOnly = {{"好", true, true, false}};
const std::vector<Button> kDownloadOrIgnore = {{"前往下载", true, false, true},
                                               {"忽略", false, true, false}};

// Runs one check to its end and returns the dialogs shown.
std::vector<MessageDialog> RunCheck(FakeApplication& app, const UpdateCheckOptions& options) {
  UpdateChecker checker(app, options);
  checker.CheckForUpdate();
  // Without this wait the destructor would run at once and could cancel the request, and a check
  // given up that way shows no dialog.
  UpdateCheckerPeer::Wait(checker);
  return app.dialogs();
}

TEST(CheckForUpdateTest, ComparesTheLatestTagWithThisVersion) {
  struct Case {
    std::string tag, version;
    bool newer;
  };
  // 1.10.0 against 1.9.9 needs a comparison by number, since as text "1.10.0" sorts first. Tags
  // that are not three plain numbers, such as v1.3 or v1.3.0-beta, count as not newer and lead to
  // the up-to-date dialog.
  const Case cases[] = {
      {"v1.3.0", "v1.2.0", true},       {"V1.2.1", "v1.2.0", true},    {"1.2.1", "v1.2.0", true},
      {"1.10.0", "1.9.9", true},        {"v1.2.0", "v1.2.0", false},   {"v1.3", "v1.2.0", false},
      {"v1.3.0-beta", "v1.2.0", false}, {"v1.3.0.1", "v1.2.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag + " vs " + c.version);
    ReleaseServer server;
    server.SetLatest(200, Body(c.tag));
    FakeApplication app;
    // Picks the ignore button, so that no URL is opened even for a newer tag; the fake's own
    // choice, the default button, would open the download section.
    app.set_dialog_script([](const MessageDialog&) { return std::string("忽略"); });
    const auto dialogs = RunCheck(app, Options(server.origin(), c.version));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, DialogKind::kInfo);
    if (c.newer) {
      EXPECT_EQ(dialogs[0].title, "发现新版本");
      EXPECT_EQ(dialogs[0].message,
                "Vantrel " + c.tag + " 已发布（当前 " + c.version + "），是否前往下载？");
      EXPECT_EQ(Buttons(dialogs[0]), kDownloadOrIgnore);
    } else {
      EXPECT_EQ(dialogs[0].title, "检查更新");
      EXPECT_EQ(dialogs[0].message, "当前已是最新版本 " + c.version + "。");
      EXPECT_EQ(Buttons(dialogs[0]), kOkOnly);
    }
    EXPECT_THAT(app.opened_urls(), IsEmpty());
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(CheckForUpdateTest, DownloadOpensTheDownloadSection) {
  ReleaseServer server;
  server.SetLatest(200, Body("v1.3.0"));
  FakeApplication app;  // answers with the default button, "前往下载"
  const auto dialogs = RunCheck(app, Options(server.origin()));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, "Vantrel v1.3.0 已发布（当前 v1.2.0），是否前往下载？");
  EXPECT_THAT(app.opened_urls(), ElementsAre(server.origin() + "/#download"));
}

TEST(CheckForUpdateTest, UpToDateMessageExactly) {
  ReleaseServer server;
  server.SetLatest(200, Body("v1.2.0"));
  FakeApplication app;
  const auto dialogs = RunCheck(app, Options(server.origin()));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, "当前已是最新版本 v1.2.0。");
}

TEST(CheckForUpdateTest, FailuresShowTheErrorDialog) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // One failure lies in the body of a 200 answer, the other in the status; both get the same
  // prefix and the same single button.
  const Case cases[] = {
      {200, R"({"release": null})", "检查失败：暂无已发布的版本信息"},
      {503, "", "检查失败：服务返回 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ReleaseServer server;
    server.SetLatest(c.status, c.body);
    FakeApplication app;
    const auto dialogs = RunCheck(app, Options(server.origin()));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, DialogKind::kError);
    EXPECT_EQ(dialogs[0].title, "检查更新");
    EXPECT_EQ(dialogs[0].message, c.message);
    EXPECT_EQ(Buttons(dialogs[0]), kOkOnly);
  }
}

TEST(CheckForUpdateTest, NoAnswerWithinTheLimitShowsTheDeadlineError) {
  ReleaseServer server;
  server.SetLatest(200, Body("v1.3.0"), /*hold=*/true);
  FakeApplication app;
  auto options = Options(server.origin());
  // The answer is held until the server is destroyed, so this limit is what ends the check.
  options.timeout = std::chrono::milliseconds(200);
  const auto dialogs = RunCheck(app, options);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, DialogKind::kError);
  EXPECT_EQ(dialogs[0].message, "检查失败：Get \"" + server.origin() +
                                    "/api/latest-release\": context deadline exceeded");
}

TEST(CheckForUpdateTest, DevelopmentBuildSkipsTheCheck) {
  ReleaseServer server;
  // Newer than a usual release, so a check that ran by mistake would show up as another dialog and
  // a recorded request.
  server.SetLatest(200, Body("v9.0.0"));
  FakeApplication app;
  UpdateChecker checker(app, Options(server.origin(), "dev"));
  checker.CheckForUpdate();  // the dialog is shown before this returns
  const auto dialogs = app.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, DialogKind::kInfo);
  EXPECT_EQ(dialogs[0].title, "检查更新");
  EXPECT_EQ(dialogs[0].message, "当前为开发版，跳过更新检查。");
  EXPECT_EQ(Buttons(dialogs[0]), kOkOnly);
  // Joins a worker if one was started after all, so that the empty request list below is final and
  // not just early.
  UpdateCheckerPeer::Wait(checker);
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(CheckForUpdateTest, TwoQuickRequestsGiveOneRequestAndOneDialog) {
  ReleaseServer server;
  // Holding the answer keeps the first check running during the later calls. With a quick answer
  // it could end in between, and the next call would rightly start a second check.
  server.SetLatest(200, Body("v1.2.0"), /*hold=*/true);
  FakeApplication app;
  // Declared after app and therefore destroyed first: the worker uses app by reference until the
  // destructor has joined it.
  UpdateChecker checker(app, Options(server.origin()));
  checker.CheckForUpdate();
  checker.CheckForUpdate();
  ASSERT_TRUE(server.WaitForRequests(1, kBound));
  checker.CheckForUpdate();  // while the request waits for its answer
  server.Release();
  UpdateCheckerPeer::Wait(checker);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(app.dialogs().size(), 1u);
}

TEST(CheckForUpdateTest, StaysBusyUntilTheResultDialogIsClosed) {
  ReleaseServer server;
  server.SetLatest(200, Body("v1.2.0"));
  FakeApplication app;
  std::promise<void> close_dialog;
  // Once the promise is set, the future stays ready, so the dialog of the second check further
  // down closes without another signal.
  std::shared_future<void> closed = close_dialog.get_future().share();
  app.set_dialog_script([closed](const MessageDialog&) {
    closed.wait();
    return std::string("好");
  });
  UpdateChecker checker(app, Options(server.origin()));
  checker.CheckForUpdate();
  // Comes back while the script still blocks in closed.wait(), so the next call meets an open
  // dialog.
  ASSERT_TRUE(app.WaitForDialogs(1, kBound));
  checker.CheckForUpdate();  // the first dialog is still open: nothing happens
  close_dialog.set_value();
  UpdateCheckerPeer::Wait(checker);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(app.dialogs().size(), 1u);

  checker.CheckForUpdate();  // closed: a new check runs
  UpdateCheckerPeer::Wait(checker);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(app.dialogs().size(), 2u);
}

TEST(CheckForUpdateTest, DestroyingTheCheckerAbandonsTheRequestWithoutDialog) {
  ReleaseServer server;
  server.SetLatest(200, Body("v1.3.0"), /*hold=*/true);
  FakeApplication app;
  {
    UpdateChecker checker(app, Options(server.origin()));
    checker.CheckForUpdate();
    // Makes sure that the destructor meets a request already under way, not one that has yet to be
    // sent.
    ASSERT_TRUE(server.WaitForRequests(1, kBound));
  }  // returns once the request was given up, without the server answering
  EXPECT_THAT(app.dialogs(), IsEmpty());
}

TEST(CheckForUpdateTest, DefaultsAreTheBuildTimeValues) {
  const UpdateCheckOptions options = DefaultUpdateCheckOptions();
  EXPECT_EQ(options.version, VANTREL_VERSION);
  EXPECT_EQ(options.website_origin, VANTREL_WEBSITE_ORIGIN);
  // Written as a number and not as kLatestReleaseTimeout, so that a change of the constant is
  // noticed here.
  EXPECT_EQ(options.timeout, std::chrono::seconds(15));
}

}  // namespace
}  // namespace vantrel
