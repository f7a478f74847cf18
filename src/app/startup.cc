#include "app/startup.h"

#include <thread>
#include <utility>

#include "app/entry.h"
#include "app/tray_anim.h"
#include "app/tray_menu.h"
#include "monitor/snapshot.h"
#include "shell/tooltip.h"

namespace vantrel {

namespace {

constexpr char kStateEvent[] = "monitor:state";

// The event's data: the snapshot's JSON form.
nlohmann::json StatePayload(const monitor::Snapshot& snapshot) {
  return nlohmann::json::parse(monitor::SnapshotJSONText(snapshot));
}

}  // namespace

shell::WindowOptions PanelWindowOptions() {
  return {"panel", "Vantrel", 400, 560, "/panel.html", true, false, true, true, true};
}
shell::WindowOptions SettingsWindowOptions() {
  return {"settings", "Vantrel · 设置", 680, 680, "/settings.html", true, false, true, false,
          false};
}
shell::WindowOptions AboutWindowOptions() {
  return {"about", "关于 Vantrel", 320, 420, "/about.html", true, false, true, false, false};
}

int RunTrayApp(const config::Store& store_in, const config::Config& cfg_in, std::ostream& err,
               TrayAppOptions options) {
  // 1. The single-instance lock, held until the process ends.
  auto lock = InstanceLock::Take(options.lock_port);
  if (!lock.ok()) {
    err << kAlreadyRunning << '\n';
    err.flush();
    return kExitRunning;
  }

  // 2. The engine, with no update handler yet.
  const auto store = std::make_shared<const config::Store>(store_in);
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
  icon.applyTrayIcon(monitor::kIconIdle);

  // 7.–10. The windows found by name, the panel attached, the menu, the right click.
  shell::Window* panel = app->GetWindow("panel");
  const auto checker = std::make_shared<UpdateChecker>(*app, options.update);
  TrayMenuTargets targets;
  targets.app = app.get();
  targets.mon = mon.get();
  targets.settings = app->GetWindow("settings");
  targets.about = app->GetWindow("about");
  targets.gitee_origin = options.gitee_origin;
  // A menu action may still run while the program ends: it finds the checker gone.
  targets.check_update = [weak = std::weak_ptr<UpdateChecker>(checker)] {
    if (const auto live = weak.lock()) live->CheckForUpdate();
  };
  if (panel != nullptr) tray->AttachWindow(panel, kPanelOffset);
  tray->SetMenu(buildTrayMenu(targets));
  tray->OnRightClick([panel] {
    if (panel != nullptr) panel->Hide();
  });

  // 11. Every push: the icon, the tooltip as the tray can show it, a menu built afresh, then the
  // event for the pages (not waited for). Runs on the engine's thread, never with its lock held.
  shell::Application* const shell_app = app.get();
  mon->SetUpdateHandler([&icon, tray, targets, shell_app](monitor::Snapshot snapshot) {
    icon.applyTrayIcon(snapshot.IconState);
    tray->SetTooltip(shell::CutUtf16(snapshot.Tooltip, shell::kTooltipUnits));
    tray->SetMenu(buildTrayMenu(targets));
    shell_app->Emit(kStateEvent, StatePayload(snapshot));
  });

  // 12. The engine on a thread of its own.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread engine([mon, ctx = ctx] { mon->Run(ctx); });

  // 13. The event loop, until the user quits.
  const Err failed = app->Run();

  // 14. The engine is cancelled. It is waited for (its requests end with the cancellation) before
  // the tray, the windows and the service it pushes to are taken down.
  cancel();
  engine.join();
  icon.stopTrayAnim();
  if (failed) {
    WriteFatal(err, options.now(), failed->message());
    return kExitFatal;
  }
  return kExitOK;
}

}  // namespace vantrel
