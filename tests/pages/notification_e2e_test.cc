// A failure notification acted on, end to end inside the program: the tray application as the
// program runs it (the engine over the fake Gitee, the desktop notifier, the GTK shell with the
// real pages) on a desktop of the test's own, whose notification service advertises actions.
// The build fails, the program raises "构建失败" with "查看构建"; that action opens the build's
// page (through the shell's link opener, as the card's own click does) and leaves the panel hidden;
// a click on the notification's body shows the panel at that pipeline's card, which sits below the
// fold of a panel scrolled to the top.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bus_names.h"
#include "page_test_support.h"
#include "test_desktop.h"

namespace vantrel {
namespace {

using testing::FakeBuild;
using testing::Namespace;
using testing::Notification;
using testing::PageHarness;
using testing::PageHarnessOptions;
using testing::WaitUntil;

// A pipeline on a tag: its page is the tag's (codeType=tag), which only the program's tag check
// tells from a branch.
constexpr char kDeploy[] = "acme/shop|deploy.yml|v2.1.0";
constexpr char kDeployPage[] = "/acme/shop/gitee_go/pipelines?codeRef=v2.1.0&codeType=tag";
constexpr int kServices = 10;

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The card of kDeploy: scrolled into the panel's view, focused and marked as the one asked for;
// or what it is instead.
constexpr char kDeployCardShown[] = R"((() => {
  const card = [...document.querySelectorAll('#cards .card')]
      .find((c) => c.dataset.key === 'acme/shop|deploy.yml|v2.1.0');
  if (!card) return 'no card';
  const box = card.getBoundingClientRect();
  const inView = box.top >= 0 && box.bottom <= window.innerHeight;
  return [document.activeElement === card, card.classList.contains('revealed'), inView];
})())";

class NotificationActionsTest : public ::testing::Test {
 protected:
  NotificationActionsTest() : h_(Options()) {}

  static PageHarnessOptions Options() {
    PageHarnessOptions options;
    options.desktop_notifications = true;
    // The pages' timers stand still: the cards' times say the same throughout.
    options.manual_clock_ms = NowMillis();
    return options;
  }

  // The notifications shown with this summary, oldest first.
  std::vector<Notification> Shown(const std::string& summary) const {
    std::vector<Notification> shown;
    for (const Notification& note : desktop_.notifications()) {
      if (note.summary == summary) shown.push_back(note);
    }
    return shown;
  }

  bool PanelVisible() {
    bool visible = false;
    h_.app().InvokeSync([&] { visible = h_.window("panel")->IsVisible(); });
    return visible;
  }

  // Started before any thread of the test (the harness's fake Gitee has some).
  testing::PrivateBus bus_;
  testing::TestDesktop desktop_{bus_.address(), /*tray_host=*/true, {"body", "actions"}};
  PageHarness h_;
};

TEST_F(NotificationActionsTest, OpenBuildOpensItsPageAndTheBodyShowsThePanelAtItsCard) {
  const std::int64_t now = NowMillis();
  auto& g = h_.gitee();
  h_.SignIn("tok", "alice");
  // Ten services built in the last minutes, newer than acme/shop's deploy: its card comes last.
  for (int i = 1; i <= kServices; ++i) {
    const std::string repo = "svc-" + std::to_string(100 + i).substr(1);
    g.SetPipelineFiles("acme", repo, {{"ci.yml", {"main"}}});
    g.SetLastBuild("acme", repo, "ci.yml", "main",
                   FakeBuild(i)
                       .Status("SUCCESS")
                       .StartMillis(now - i * 60'000)
                       .EndMillis(now - i * 60'000 + 30'000));
    h_.config().repos.push_back({"acme", repo, ""});
  }
  g.AddRepo(Namespace::kOrg, "acme", "shop");
  g.AddTag("acme", "shop", "v2.1.0");
  g.SetPipelineFiles("acme", "shop", {{"deploy.yml", {"v2.1.0"}}});
  const std::int64_t started = now - 3 * 3'600'000;
  g.SetLastBuild(
      "acme", "shop", "deploy.yml", "v2.1.0",
      FakeBuild(500).Number(1).Status("SUCCESS").StartMillis(started).EndMillis(started + 90'000));
  h_.config().repos.push_back({"acme", "shop", ""});
  // A failure stays in its place among the cards.
  h_.config().pin_failed_days = 0;

  h_.Run([&] {
    // Every card in, the first refresh over; the panel at its top does not show the last card.
    h_.Show("panel");
    ASSERT_TRUE(h_.WaitFor("panel",
                           "document.querySelectorAll('#cards .card .badge').length === " +
                               std::to_string(kServices + 1) +
                               " && !document.querySelector('#refresh').classList.contains('spin')",
                           std::chrono::seconds(60)));
    ASSERT_EQ(*h_.Eval("panel", kDeployCardShown), nlohmann::json::array({false, false, false}));
    h_.window("panel")->Hide();
    ASSERT_TRUE(WaitUntil([&] { return !PanelVisible(); }));

    // The deploy fails in its stage 部署 and is seen by the next refresh.
    g.SetLastBuild("acme", "shop", "deploy.yml", "v2.1.0",
                   FakeBuild(501)
                       .Number(2)
                       .Status("FAILED")
                       .StartMillis(started + 3'600'000)
                       .EndMillis(started + 3'600'000 + 60'000)
                       .FailedAt("部署", "发布"));
    h_.service().Refresh();
    ASSERT_TRUE(WaitUntil([&] { return !Shown("构建失败").empty(); }));
    const Notification failed = Shown("构建失败").front();
    EXPECT_EQ(failed.body, "acme/shop · deploy.yml@v2.1.0 #2\n失败于 部署 › 发布");
    EXPECT_EQ(failed.actions, (std::vector<std::string>{"default", "", "open-build", "查看构建"}));

    // "查看构建": the tag's page of the pipeline, in the browser; the panel stays hidden.
    ASSERT_TRUE(desktop_.InvokeAction(failed.id, "open-build"));
    ASSERT_TRUE(WaitUntil([&] { return !h_.opened_links().empty(); }));
    const std::string opened = h_.opened_links().front();
    EXPECT_EQ(opened, g.url() + kDeployPage);
    EXPECT_FALSE(PanelVisible());
    // The very page the card's own click opens.
    EXPECT_FALSE(h_.service().OpenBuildPage(kDeploy));
    EXPECT_EQ(h_.opened_links(), (std::vector<std::string>{opened, opened}));

    // A click on the body: the panel, at the failed card.
    ASSERT_TRUE(desktop_.InvokeAction(failed.id, "default"));
    EXPECT_TRUE(WaitUntil([&] { return PanelVisible(); }));
    EXPECT_TRUE(
        h_.WaitForValue("panel", kDeployCardShown, nlohmann::json::array({true, true, true})));
    EXPECT_EQ(h_.opened_links().size(), 2u);
  });
}

}  // namespace
}  // namespace vantrel
