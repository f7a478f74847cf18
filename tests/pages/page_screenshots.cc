// The screenshots of the three windows in docs/: the real program (the page harness: the tray
// application on the GTK shell with the embedded pages, the application service and the engine)
// over the fake Gitee holding a small but lifelike organisation. Not a test: it writes
// panel.png, panel-cards.png (the panel further down), settings.png and about.png into
// $VANTREL_SCREENSHOT_DIR, one window per run (the harness takes one program per process).
// bench/page_screenshots.sh runs it on a private display:
//
//   vantrel-page-screenshots --gtest_filter=PageScreenshots.Panel
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/timepoint.h"
#include "page_test_support.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::FakeBuild;
using testing::FakeGitee;
using testing::FakePipelineFile;
using testing::Namespace;
using testing::PageHarness;

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A finished build that started `minutes_ago` and took `seconds`.
FakeBuild Finished(std::int64_t id, const std::string& status, std::int64_t minutes_ago,
                   std::int64_t seconds, const std::string& message) {
  const std::int64_t start = NowMillis() - minutes_ago * 60'000;
  return FakeBuild(id)
      .Status(status)
      .StartMillis(start)
      .EndMillis(start + seconds * 1000)
      .Message(message);
}

// The organisation acme: explicit repositories with builds in every state, one the pipeline
// service does not know, and services and web front ends that the patterns match.
void FillGitee(PageHarness& h) {
  FakeGitee& g = h.gitee();
  h.SignIn("tok", "alice");

  g.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master", "release/2.4", "dev"}}});
  g.SetLastBuild("acme", "shop", "ci.yml", "master",
                 Finished(1842, "SUCCESS", 12, 245, "修复购物车数量为 0 时的结算按钮")
                     .TriggeredBy("han-meimei"));
  g.SetLastBuild("acme", "shop", "ci.yml", "release/2.4",
                 Finished(1840, "FAILED", 38, 187, "订单导出改为异步任务")
                     .TriggeredBy("li-lei")
                     .FailedAt("测试", "接口测试"));
  g.SetBuildHistory(
      "acme", "shop", "ci.yml", "release/2.4",
      {Finished(1840, "FAILED", 38, 187, "订单导出改为异步任务").TriggeredBy("li-lei"),
       Finished(1836, "SUCCESS", 60 * 3, 176, "修复发票抬头校验"),
       Finished(1833, "FAILED", 60 * 5, 142, "补充订单导出的单元测试"),
       Finished(1829, "CANCELLED", 60 * 26, 40, "调整导出字段顺序"),
       Finished(1821, "SUCCESS", 60 * 24 * 3, 251, "发布 2.4.0-rc1")});
  g.SetLastBuild("acme", "shop", "ci.yml", "dev",
                 Finished(1837, "CANCELLED", 70, 52, "")
                     .TriggeredBy("han-meimei")
                     .PullRequest(57, "新的优惠券规则"));

  // A build in its second of three stages.
  FakeBuild running = FakeBuild(977).Running().StartMillis(NowMillis() - 3 * 60'000);
  running.Message("网关限流改为按租户计算");
  running.Set("stages", json::array({
                            {{"id", 9771}, {"name", "编译"}, {"status", "SUCCESS"}},
                            {{"id", 9772}, {"name", "测试"}, {"status", "RUNNING"}},
                            {{"id", 9773}, {"name", "部署"}, {"status", "WAITTING"}},
                        }));
  g.SetPipelineFiles("acme", "payments", {{"build.yml", {"main"}}});
  g.SetLastBuild("acme", "payments", "build.yml", "main", running);

  g.SetPipelineFiles("acme", "mobile-app", {{"android.yml", {"main"}}, {"ios.yml", {"main"}}});
  g.SetLastBuild("acme", "mobile-app", "android.yml", "main",
                 Finished(512, "SKIPPED", 60 * 7, 0, "只改了文档"));
  g.SetNoBuild("acme", "mobile-app", "ios.yml", "main");
  // A pipeline whose last build the token may not read.
  g.SetPipelineFiles("acme", "data-pipeline", {{"etl.yml", {"main"}}});
  g.FailNext(FakeGitee::GatewayPath("acme", "data-pipeline", "/rest/v5/pipelines/builds/last"),
             std::vector<int>(100, 403));

  // Matched by the patterns.
  for (const char* repo : {"svc-orders", "svc-users", "svc-archive", "web-console"}) {
    g.AddRepo(Namespace::kOrg, "acme", repo);
  }
  g.SetPipelineFiles("acme", "svc-orders", {{"ci.yml", {"main"}}});
  g.SetLastBuild("acme", "svc-orders", "ci.yml", "main",
                 Finished(305, "SUCCESS", 60 * 2, 96, "订单状态机补充退款分支"));
  g.SetPipelineFiles("acme", "svc-users", {{"ci.yml", {"main"}}});
  g.SetLastBuild("acme", "svc-users", "ci.yml", "main",
                 Finished(288, "FAILED", 60 * 9, 74, "登录限频阈值改为可配置")
                     .TriggerType("WEBHOOK")
                     .FailedAt("构建", "单元测试"));
  g.SetPipelineFiles("acme", "web-console", {{"deploy.yml", {"release/1.8", "release/1.9"}}});
  g.SetLastBuild("acme", "web-console", "deploy.yml", "release/1.9",
                 Finished(61, "SUCCESS", 60 * 24 * 2, 412, "控制台新增流水线视图"));
  g.SetLastBuild("acme", "web-console", "deploy.yml", "release/1.8",
                 Finished(58, "SUCCESS", 60 * 24 * 12, 398, "修复时区显示"));

  config::Config& cfg = h.config();
  cfg.repos = {{"acme", "shop", ""},
               {"acme", "payments", "main"},
               {"acme", "mobile-app", ""},
               {"acme", "data-pipeline", ""},
               {"acme", "legacy-api", ""}};
  cfg.patterns = {{"acme", "^svc-.*", ""}, {"acme", "^web-.*", "^release/.*"}};
  cfg.muted = {{"acme/mobile-app|android.yml|main", Time()}};
}

void Save(PageHarness& h, const std::string& window, const std::string& file) {
  const char* dir = std::getenv("VANTREL_SCREENSHOT_DIR");
  ASSERT_NE(dir, nullptr) << "set VANTREL_SCREENSHOT_DIR to the folder for the pictures";
  // The pointer away from the windows: no hover shade in the picture.
  ASSERT_EQ(std::system("xdotool mousemove 1279 799"), 0);
  auto shot = h.Capture(window);
  ASSERT_TRUE(shot.ok()) << shot.error().message();
  const std::string path = (std::filesystem::path(dir) / file).string();
  const Err err = PageHarness::SavePng(*shot, path);
  ASSERT_FALSE(err) << err->message();
  std::printf("wrote %s (%d × %d)\n", path.c_str(), shot->width, shot->height);
}

// The sealing key of this machine replaced: the stored token can no longer be read, which the
// next refresh reports in last_error_ while the items stay as they were.
void ReplaceSealingKey() {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  int replaced = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file() || entry.file_size() != 32) continue;
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
        << std::string(32, static_cast<char>(0x5a));
    ++replaced;
  }
  ASSERT_EQ(replaced, 1) << "the sealing key under " << data;
}

TEST(PageScreenshots, Panel) {
  PageHarness h;
  FillGitee(h);
  h.Run([&] {
    h.Show("panel");
    ASSERT_TRUE(h.WaitLoaded("panel"));
    // Every item in, the first refresh over.
    ASSERT_TRUE(h.WaitFor("panel",
                          "document.querySelectorAll('#cards .card').length === 11 && "
                          "document.querySelectorAll('#warnings .warning').length === 1 && "
                          "!document.querySelector('#refresh').classList.contains('spin')",
                          std::chrono::seconds(60)));
    ReplaceSealingKey();
    h.service().Refresh();
    ASSERT_TRUE(h.WaitFor("panel", "document.querySelectorAll('#warnings .warning').length === 2",
                          std::chrono::seconds(60)));
    // The history of shop@release/2.4 folded out.
    ASSERT_TRUE(h.Eval("panel", R"((() => {
      const card = [...document.querySelectorAll('#cards .card')]
          .find((c) => c.querySelector('.name').textContent === 'shop/release/2.4');
      card.querySelector('[data-act=history]').click();
      return true;
    })())")
                    .ok());
    ASSERT_TRUE(h.WaitFor("panel", "document.querySelectorAll('.history .build').length === 5"));
    // The notification menu of the first card open (its first entry takes the focus, which
    // scrolls no further than that card).
    ASSERT_TRUE(h.Eval("panel", R"((() => {
      document.querySelector('#cards .card .mute-button').click();
      return true;
    })())")
                    .ok());
    ASSERT_TRUE(
        h.WaitFor("panel", "[...document.querySelectorAll('.mute-menu')].some((m) => !m.hidden)"));
    Save(h, "panel", "panel.png");

    // Further down, the menu closed again: the pull request's card (shop/dev, "PR !57" with its
    // title) at the top, the muted pipeline's card below it.
    ASSERT_TRUE(h.Eval("panel", R"((() => {
      document.querySelector('#cards .card .mute-button').click();
      const card = [...document.querySelectorAll('#cards .card')]
          .find((c) => c.querySelector('.name').textContent === 'shop/dev');
      card.scrollIntoView({ block: 'start' });
      return true;
    })())")
                    .ok());
    ASSERT_TRUE(
        h.WaitFor("panel", "[...document.querySelectorAll('.mute-menu')].every((m) => m.hidden)"));
    Save(h, "panel", "panel-cards.png");
  });
}

TEST(PageScreenshots, Settings) {
  PageHarness h;
  FillGitee(h);
  // Fewer rows than the panel watches: the window has room for the preview below them.
  h.config().repos.resize(3);
  h.Run([&] {
    h.Show("settings");
    ASSERT_TRUE(h.WaitLoaded("settings"));
    ASSERT_TRUE(h.WaitFor("settings", "document.querySelectorAll('#patterns input').length > 0"));
    ASSERT_FALSE(h.Click("settings", "#preview"));
    ASSERT_TRUE(h.WaitFor("settings",
                          "!document.getElementById('preview-box').hidden && "
                          "document.getElementById('preview-box').children.length >= 4",
                          std::chrono::seconds(60)));
    ASSERT_TRUE(h.Eval("settings",
                       "document.getElementById('preview-box').scrollIntoView({block: 'nearest'})")
                    .ok());
    Save(h, "settings", "settings.png");
  });
}

TEST(PageScreenshots, About) {
  PageHarness h;
  h.Run([&] {
    h.Show("about");
    ASSERT_TRUE(h.WaitFor("about", "document.getElementById('version').textContent !== '…'"));
    ASSERT_TRUE(
        h.Eval("about", "document.querySelector('img.icon').decode().then(() => true)").ok());
    Save(h, "about", "about.png");
  });
}

}  // namespace
}  // namespace vantrel
