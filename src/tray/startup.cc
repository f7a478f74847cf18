#include "tray/startup.h"

#include <cstdint>
#include <optional>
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
#include "tray/tray_state_record.h"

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

}  // namespace

// The update handler: every push sets the icon (when its state changed), the tooltip as the tray
// can show it and the menu (when one of its lines changed), keeps what the tray shows in the
// state record for the next start (a small file, written only when it changed), then emits the
// event for the pages (not waited for). A push older than the one applied last is dropped. The
// event's data, the snapshot's JSON form (costly with thousands of items), is made only when some
// window has a page; a page made later asks for the state itself once it has loaded. Pushes come
// from the engine's thread and from page calls, never with the engine's lock held; they are applied
// one at a time, and none once the handler is closed.
class TrayApplication::Updater {
 public:
  // shown: the recorded state start-up has put on the tray, if any.
  Updater(TrayAnimator& icon, shell::Tray& tray, shell::Application& app, TrayMenuTargets targets,
          std::shared_ptr<const config::Store> store, const std::optional<config::TrayState>& shown)
      : icon_(icon), tray_(tray), app_(app), targets_(std::move(targets)), record_(store, shown) {
    if (!shown) return;
    MutexLock lock(mu_);
    shown_icon_ = shown->icon_state;
    shown_lines_ = MenuLines(TrayMenuWith(shown->menu_lines, TrayMenuActions{}));
  }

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
    std::vector<std::string> info_lines = MenuInfoLines(snapshot);
    shell::Menu menu = TrayMenuWith(info_lines, TrayActionsFor(targets_));
    std::vector<std::string> lines = MenuLines(menu);
    if (lines != shown_lines_) {
      tray_.SetMenu(std::move(menu));
      shown_lines_ = std::move(lines);
    }
    // What the tray shows now, for the next start (written only when it or its sources changed).
    record_.Record(snapshot.icon_state, snapshot.tooltip, std::move(info_lines));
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
  TrayStateRecorder record_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  std::int64_t shown_seq_ GUARDED_BY(mu_) = 0;  // number of the snapshot shown last
  // The icon state and the menu's lines shown last. Start-up has set the recorded state, or the
  // idle icon and a menu of its own, before the first push.
  std::string shown_icon_ GUARDED_BY(mu_) = std::string(monitor::kIconIdle);
  std::vector<std::string> shown_lines_ GUARDED_BY(mu_);
};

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
                      "OpenPATPage", "SetMute", "GetMuted", "HideWindow", "BeginWindowDrag",
                      "SetUnsavedEdits"}};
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

TrayApplication::TrayApplication(const config::Store& store_in, const config::Config& cfg_in,
                                 std::ostream& err, TrayAppOptions options)
    : err_(err), options_(std::move(options)) {
  // 1. The single-instance lock, held until the tray application ends (the process ends then).
  auto lock = InstanceLock::Take(options_.lock_path.empty() ? InstanceLockPath(store_in.dir())
                                                            : options_.lock_path);
  if (!lock.ok()) {
    err_ << kAlreadyRunning << '\n';
    err_.flush();
    start_status_ = kExitRunning;
    return;
  }
  lock_ = std::move(*lock);

  // What the tray showed when the program last ran, if it still follows from the files the
  // engine is about to read: shown from step 6 on, so the tray item has it when it registers.
  const std::optional<config::TrayState> last_shown = ReadLastTrayState(store_in);

  // 2. The engine, with no update handler yet. Its cached state is read and decoded from now on,
  // on a thread of its own, while the shell starts; the engine takes it when it starts, before
  // its first push and before any request. The reader is joined when the application goes.
  store_ = std::make_shared<const config::Store>(store_in);
  cache_ahead_ = std::make_unique<monitor::CacheReadAhead>(store_);
  options_.monitor.load_matched = cache_ahead_->Loader();
  cfg_ = std::make_shared<const config::Config>(cfg_in);
  mon_ = std::make_shared<monitor::Monitor>(store_, cfg_, options_.notifier,
                                            std::move(options_.monitor));

  // 3. The application service.
  service_ = std::make_shared<AppService>(store_, cfg_, mon_, std::move(options_.service));

  // 4. The shell's application, the service bound to its pages.
  auto made = options_.new_application();
  if (!made.ok()) {
    WriteFatal(err_, options_.now(), made.error().message());
    start_status_ = kExitFatal;
    return;
  }
  app_ = std::move(*made);
  BindAppService(service_, *app_);
  service_->SetApplication(app_.get());

  // 5. The windows, hidden until something shows them.
  app_->NewWindow(PanelWindowOptions());
  app_->NewWindow(SettingsWindowOptions());
  app_->NewWindow(AboutWindowOptions());

  // 6. The tray with the idle icon, or with the state it showed last.
  shell::Tray* tray = app_->NewTray();
  icon_ = std::make_unique<TrayAnimator>(*tray, options_.tickers);
  icon_->ApplyTrayIcon(last_shown ? last_shown->icon_state : std::string(monitor::kIconIdle));
  if (last_shown) tray->SetTooltip(shell::CutUtf16(last_shown->tooltip, shell::kTooltipUnits));

  // 7.–10. The windows found by name, the panel attached, the menu, the right click.
  shell::Window* panel = app_->GetWindow("panel");
  checker_ = std::make_shared<UpdateChecker>(*app_, options_.update);
  TrayMenuTargets targets;
  targets.app = app_.get();
  targets.mon = mon_.get();
  targets.tray = tray;
  targets.settings = app_->GetWindow("settings");
  targets.about = app_->GetWindow("about");
  targets.gitee_origin = options_.gitee_origin;
  // A menu action may still run while the program ends: it finds the checker gone.
  targets.check_update = [weak = std::weak_ptr<UpdateChecker>(checker_)] {
    if (const auto live = weak.lock()) live->CheckForUpdate();
  };
  if (panel != nullptr) tray->AttachWindow(panel, kPanelOffset);
  tray->SetMenu(last_shown ? TrayMenuWith(last_shown->menu_lines, TrayActionsFor(targets))
                           : BuildTrayMenu(targets));
  tray->OnRightClick([panel] {
    if (panel != nullptr) panel->Hide();
  });
  // Without a tray host the panel stands alone; the user is told why and what would show the icon.
  tray->OnNoHost([notifier = options_.notifier] {
    if (notifier != nullptr) (void)notifier->Notify(kNoTrayTitle, kNoTrayBody);
  });

  // The actions of a notification about a build: "查看构建" opens the build's page (the tag
  // check may ask Gitee), a click on its body shows the panel at the pipeline's card; each on a
  // task of its own, away from the notifier's thread. The handler is removed, and its tasks
  // joined, before the tray, the windows and the service they reach are taken down.
  if (options_.notifier != nullptr) {
    options_.notifier->SetActionHandler(
        [tasks = action_tasks_.get(), service = service_, tray, app = app_.get()](
            const std::string& key, monitor::NotificationAction action) {
          tasks->Spawn([service, tray, app, key, action] {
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
  // Shared with the handler: a push still under way on a page call's task when the application
  // goes finds it closed rather than gone.
  updater_ =
      std::make_shared<Updater>(*icon_, *tray, *app_, std::move(targets), store_, last_shown);
  mon_->SetUpdateHandler(
      [updater = updater_](monitor::Snapshot snapshot) { updater->Push(snapshot); });
}

TrayApplication::~TrayApplication() { StopNotificationActions(); }

void TrayApplication::StopNotificationActions() {
  if (options_.notifier != nullptr) options_.notifier->SetActionHandler(nullptr);
  action_tasks_->JoinAll();
}

int TrayApplication::Run() {
  // 12. The engine on a thread of its own.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread engine([mon = mon_, ctx = ctx] { mon->Run(ctx); });

  // 13. The event loop, until the user quits.
  const Err failed = app_->Run();

  // 14. The page calls under way are cancelled (a preview may wait five minutes for its answer:
  // the shell joins its tasks when it is taken down), and so is the engine. It is waited for (its
  // requests end with the cancellation), and pushes stop (also those of page calls still under
  // way), before the tray, the windows and the service they reach are taken down.
  service_->CancelCalls();
  StopNotificationActions();
  cancel();
  engine.join();
  updater_->Close();
  if (failed) {
    WriteFatal(err_, options_.now(), failed->message());
    return kExitFatal;
  }
  return kExitOK;
}

int RunTrayApp(const config::Store& store, const config::Config& cfg, std::ostream& err,
               TrayAppOptions options) {
  TrayApplication app(store, cfg, err, std::move(options));
  if (const std::optional<int> status = app.start_status()) return *status;
  return app.Run();
}

}  // namespace vantrel
