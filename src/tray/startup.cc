#include "tray/startup.h"

#include <cstdint>
#include <thread>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "cli/entry.h"
#include "monitor/cache_read_ahead.h"
#include "monitor/snapshot.h"
#include "shell/task_group.h"
#include "shell/tooltip.h"
#include "tray/tray_anim.h"
#include "tray/tray_menu.h"

namespace vantrel {

namespace {

constexpr char kStateEvent[] = "monitor:state";
// Tells the panel that a card is to be shown: it takes the card's key with TakeShownCard.
constexpr char kShowCardEvent[] = "panel:show-card";
constexpr char kNoTrayTitle[] = "桌面未显示托盘图标";
constexpr char kNoTrayBody[] =
    "Vantrel 的面板以普通窗口显示，关闭该窗口即退出程序。"
    "GNOME 桌面可安装 AppIndicator 扩展来显示托盘图标。";

// The pages' background (style.css): the windows show it until their page has
// loaded.
constexpr std::uint32_t kPageBackground = 0x1c1e22;

// What a menu shows, line by line: the label, with a mark for a line that cannot be chosen.
std::vector<std::string> MenuLines(const shell::Menu& menu) {
  std::vector<std::string> lines;
  lines.reserve(menu.size());
  for (const shell::MenuItem& item : menu) {
    lines.push_back((item.separator ? "-" : item.enabled ? "+" : " ") + item.label);
  }
  return lines;
}

// The update handler: every push sets the icon (when its state changed), the tooltip as the tray
// can show it and the menu (when one of its lines changed), then emits the event for the pages
// (not waited for). A push older than the one applied last is dropped. The event's data, the
// snapshot's JSON form (costly with thousands of items), is made only when some window has a
// page; a page made later asks for the state itself once it has loaded. Pushes come from the
// engine's thread and from page calls, never with the engine's lock held; they are applied one
// at a time, and none once the handler is closed.
class TrayUpdater {
 public:
  TrayUpdater(TrayAnimator& icon, shell::Tray& tray, shell::Application& app,
              TrayMenuTargets targets)
      : icon_(icon), tray_(tray), app_(app), targets_(std::move(targets)) {}

  void Push(const monitor::Snapshot& snapshot) {
    MutexLock lock(mu_);
    if (closed_) return;
    // Two pushes may overtake each other (the engine's thread and a page call's): the older is
    // dropped, so the tray never goes back to an earlier state.
    if (snapshot.seq < shown_seq_) return;
    shown_seq_ = snapshot.seq;
    // The same state again keeps the icon as it is, a blinking one at its phase.
    if (snapshot.icon_state != shown_icon_) {
      icon_.ApplyTrayIcon(snapshot.icon_state);
      shown_icon_ = snapshot.icon_state;
    }
    tray_.SetTooltip(shell::CutUtf16(snapshot.tooltip, shell::kTooltipUnits));
    // The menu's lines come from the pushed snapshot: asking the engine for a new one would copy
    // and sort every item once more on each push. It is replaced (and the tray host told) only
    // when a line changed.
    shell::Menu menu = TrayMenuFor(snapshot, TrayActionsFor(targets_));
    std::vector<std::string> lines = MenuLines(menu);
    if (lines != shown_lines_) {
      tray_.SetMenu(std::move(menu));
      shown_lines_ = std::move(lines);
    }
    app_.EmitIfPages(kStateEvent, [&snapshot] { return monitor::SnapshotJSON(snapshot); });
  }

  // Waits for a push under way; later pushes do nothing. Then stops the blinking.
  void Close() {
    {
      MutexLock lock(mu_);
      closed_ = true;
    }
    icon_.StopTrayAnim();
  }

 private:
  TrayAnimator& icon_;
  shell::Tray& tray_;
  shell::Application& app_;
  const TrayMenuTargets targets_;
  Mutex mu_;  // held for a whole push; the blink lock is taken inside it
  bool closed_ GUARDED_BY(mu_) = false;
  std::int64_t shown_seq_ GUARDED_BY(mu_) = 0;  // number of the snapshot shown last
  // The icon state and the menu's lines shown last. Start-up has set the idle icon and a menu of
  // its own before the first push.
  std::string shown_icon_ GUARDED_BY(mu_) = std::string(monitor::kIconIdle);
  std::vector<std::string> shown_lines_ GUARDED_BY(mu_);
};

}  // namespace

shell::WindowOptions PanelWindowOptions() {
  return {.name = "panel",
          .title = "Vantrel",
          .width = 400,
          .height = 560,
          .page = "/panel.html",
          .always_on_top = true,
          .resizable = false,
          .frameless = true,
          .hide_on_focus_lost = true,
          .hide_on_escape = true,
          .background = kPageBackground,
          .methods = {"GetSnapshot", "Refresh", "RefreshItem", "GetHistory", "OpenBuildPage",
                      "OpenSettings", "SetMute", "TakeShownCard", "BeginWindowDrag"}};
}
shell::WindowOptions SettingsWindowOptions() {
  return {.name = "settings",
          .title = "Vantrel · 设置",
          .width = 680,
          .height = 680,
          .page = "/settings.html",
          .always_on_top = true,
          .resizable = false,
          .frameless = true,
          .background = kPageBackground,
          .methods = {"GetSettings", "SaveSettings", "PreviewPatterns", "SaveToken", "Logout",
                      "OpenPATPage", "SetMute", "GetMuted", "HideWindow", "BeginWindowDrag"}};
}
shell::WindowOptions AboutWindowOptions() {
  return {.name = "about",
          .title = "关于 Vantrel",
          .width = 320,
          .height = 420,
          .page = "/about.html",
          .always_on_top = true,
          .resizable = false,
          .frameless = true,
          .background = kPageBackground,
          .methods = {"GetVersion", "OpenWebsite", "HideWindow", "BeginWindowDrag"}};
}

namespace {

using ReadyHook = std::function<void(monitor::Monitor&, AppService&, shell::Application&)>;

int RunTrayAppWith(const config::Store& store_in, const config::Config& cfg_in, std::ostream& err,
                   TrayAppOptions options, const ReadyHook& on_ready) {
  // 1. The single-instance lock, held until the tray application ends (the process ends then).
  auto lock = InstanceLock::Take(options.lock_path.empty() ? InstanceLockPath(store_in.dir())
                                                           : options.lock_path);
  if (!lock.ok()) {
    err << kAlreadyRunning << '\n';
    err.flush();
    return kExitRunning;
  }

  // 2. The engine, with no update handler yet. Its cached state is read and decoded from now on,
  // on a thread of its own, while the shell starts; the engine takes it when it starts, before
  // its first push and before any request. The reader is joined when this function returns.
  const auto store = std::make_shared<const config::Store>(store_in);
  const monitor::CacheReadAhead cache_ahead(store);
  options.monitor.load_matched = cache_ahead.Loader();
  const auto cfg = std::make_shared<const config::Config>(cfg_in);
  const auto mon =
      std::make_shared<monitor::Monitor>(store, cfg, options.notifier, std::move(options.monitor));

  // 3. The application service.
  const auto service = std::make_shared<AppService>(store, cfg, mon, std::move(options.service));

  // 4. The shell's application, the service bound to its pages.
  auto made = options.new_application();
  if (!made.ok()) {
    WriteFatal(err, options.now(), made.error().message());
    return kExitFatal;
  }
  const std::unique_ptr<shell::Application> app = std::move(*made);
  BindAppService(service, *app);
  service->SetApplication(app.get());

  // 5. The windows, hidden until something shows them.
  app->NewWindow(PanelWindowOptions());
  app->NewWindow(SettingsWindowOptions());
  app->NewWindow(AboutWindowOptions());

  // 6. The tray with the idle icon.
  shell::Tray* tray = app->NewTray();
  TrayAnimator icon(*tray, options.tickers);
  icon.ApplyTrayIcon(monitor::kIconIdle);

  // 7.–10. The windows found by name, the panel attached, the menu, the right click.
  shell::Window* panel = app->GetWindow("panel");
  const auto checker = std::make_shared<UpdateChecker>(*app, options.update);
  TrayMenuTargets targets;
  targets.app = app.get();
  targets.mon = mon.get();
  targets.tray = tray;
  targets.settings = app->GetWindow("settings");
  targets.about = app->GetWindow("about");
  targets.gitee_origin = options.gitee_origin;
  // A menu action may still run while the program ends: it finds the checker gone.
  targets.check_update = [weak = std::weak_ptr<UpdateChecker>(checker)] {
    if (const auto live = weak.lock()) live->CheckForUpdate();
  };
  if (panel != nullptr) tray->AttachWindow(panel, kPanelOffset);
  tray->SetMenu(BuildTrayMenu(targets));
  tray->OnRightClick([panel] {
    if (panel != nullptr) panel->Hide();
  });
  // Without a tray host the panel stands alone; the user is told why and what would show the icon.
  tray->OnNoHost([notifier = options.notifier] {
    if (notifier != nullptr) (void)notifier->Notify(kNoTrayTitle, kNoTrayBody);
  });

  // The actions of a notification about a build: "查看构建" opens the build's page (the tag
  // check may ask Gitee), a click on its body shows the panel at the pipeline's card; each on a
  // task of its own, away from the notifier's thread. The handler is removed, and its tasks
  // joined, before the tray, the windows and the service they reach are taken down.
  shell::TaskGroup action_tasks;
  if (options.notifier != nullptr) {
    options.notifier->SetActionHandler(
        [&action_tasks, service, tray, app = app.get()](const std::string& key,
                                                        monitor::NotificationAction action) {
          action_tasks.Spawn([service, tray, app, key, action] {
            if (action == monitor::NotificationAction::kOpenBuild) {
              (void)service->OpenBuildPage(key);
              return;
            }
            service->ShowCard(key);
            tray->ShowAttached();
            app->Emit(kShowCardEvent, nlohmann::ordered_json::object());
          });
        });
  }

  // 11. The update handler.
  // Shared with the handler: a push still under way on a page call's task when this function
  // returns finds it closed rather than gone.
  const auto updater = std::make_shared<TrayUpdater>(icon, *tray, *app, targets);
  mon->SetUpdateHandler([updater](monitor::Snapshot snapshot) { updater->Push(snapshot); });

  if (on_ready) on_ready(*mon, *service, *app);

  // 12. The engine on a thread of its own.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread engine([mon, ctx = ctx] { mon->Run(ctx); });

  // 13. The event loop, until the user quits.
  const Err failed = app->Run();

  // 14. The page calls under way are cancelled (a preview may wait five minutes for its answer:
  // the shell joins its tasks when it is taken down), and so is the engine. It is waited for (its
  // requests end with the cancellation), and pushes stop (also those of page calls still under
  // way), before the tray, the windows and the service they reach are taken down.
  service->CancelCalls();
  if (options.notifier != nullptr) options.notifier->SetActionHandler(nullptr);
  action_tasks.JoinAll();
  cancel();
  engine.join();
  updater->Close();
  if (failed) {
    WriteFatal(err, options.now(), failed->message());
    return kExitFatal;
  }
  return kExitOK;
}

}  // namespace

int RunTrayApp(const config::Store& store, const config::Config& cfg, std::ostream& err,
               TrayAppOptions options) {
  return RunTrayAppWith(store, cfg, err, std::move(options), nullptr);
}

// The seam tests start the application through (declared in tray/testing/tray_app_ready.h).
namespace testing {
int RunTrayAppWhenReady(const config::Store& store, const config::Config& cfg, std::ostream& err,
                        TrayAppOptions options, ReadyHook on_ready) {
  return RunTrayAppWith(store, cfg, err, std::move(options), on_ready);
}
}  // namespace testing

}  // namespace vantrel
