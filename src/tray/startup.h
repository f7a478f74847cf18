// The tray application: takes the single-instance lock, makes the engine, the application
// service, the shell's application with its three windows and the tray, wires them together
// through the update handler, runs the engine on a thread of its own and gives the calling thread
// to the shell's event loop until the user quits.
#ifndef VANTREL_TRAY_STARTUP_H_
#define VANTREL_TRAY_STARTUP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "base/ticker.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "config/store.h"
#include "monitor/monitor.h"
#include "monitor/notifier.h"
#include "service/app_service.h"
#include "shell/shell.h"
#include "shell/task_group.h"
#include "tray/instance_lock.h"
#include "update/update_check.h"

namespace vantrel {

// The line of a second start, on standard error, before it ends with kExitRunning.
inline constexpr char kAlreadyRunning[] = "vantrel 已在运行（仅支持单实例）";

// The offset between the tray icon and the panel placed next to it, in pixels.
inline constexpr int kPanelOffset = 8;

// The three windows, in the order they are made, each with the page methods its page calls
// (ValidateToken is no page's).
shell::WindowOptions PanelWindowOptions();
shell::WindowOptions SettingsWindowOptions();
shell::WindowOptions AboutWindowOptions();

// What the program passes and tests replace.
struct TrayAppOptions {
  // The single-instance lock's file; empty: InstanceLockPath of the store's folder.
  std::string lock_path;
  // Makes the shell's application (on the calling thread, which becomes the UI thread).
  std::function<Result<std::unique_ptr<shell::Application>>()> new_application;
  // The engine's notifier; null raises nothing.
  std::shared_ptr<monitor::Notifier> notifier;
  monitor::MonitorOptions monitor;
  AppServiceOptions service;
  UpdateCheckOptions update = DefaultUpdateCheckOptions();
  TickerFactory tickers = NewSteadyTicker;
  std::string gitee_origin;                // opened by "打开 Gitee"
  std::function<Time()> now = &Time::Now;  // stamps a fatal line
};

namespace monitor {
class CacheReadAhead;
}
namespace testing {
struct TrayApplicationPeer;
}
class TrayAnimator;

// The tray application in its two stages: made and wired together (the lock taken, the engine,
// the service, the shell's application with its windows and tray), then run (the engine on a
// thread of its own, the event loop on the calling thread) until the user quits.
class TrayApplication {
 public:
  // Takes the lock and makes and wires the parts on the calling thread, which becomes the UI
  // thread. When that fails, start_status() says how the program ends, its line written to err.
  TrayApplication(const config::Store& store, const config::Config& cfg, std::ostream& err,
                  TrayAppOptions options);
  ~TrayApplication();
  TrayApplication(const TrayApplication&) = delete;
  TrayApplication& operator=(const TrayApplication&) = delete;

  // The exit status start-up ended with (kExitRunning when another instance holds the lock,
  // kExitFatal when the shell cannot start); nullopt when the application is ready to run.
  std::optional<int> start_status() const { return start_status_; }

  // Runs the application until the user quits and returns the exit status: kExitOK, or
  // kExitFatal when the event loop fails. Once, and only when start_status() is nullopt.
  int Run();

 private:
  class Updater;
  friend struct testing::TrayApplicationPeer;

  // Removes the notifier's action handler and waits for the tasks it started: once the event
  // loop has ended, and again when the application goes.
  void StopNotificationActions();

  std::ostream& err_;
  TrayAppOptions options_;
  std::optional<int> start_status_;
  // Declared in the order they are made: they are taken down in the reverse one.
  std::unique_ptr<InstanceLock> lock_;
  std::shared_ptr<const config::Store> store_;
  std::unique_ptr<monitor::CacheReadAhead> cache_ahead_;
  std::shared_ptr<const config::Config> cfg_;
  std::shared_ptr<monitor::Monitor> mon_;
  std::shared_ptr<AppService> service_;
  std::unique_ptr<shell::Application> app_;
  std::unique_ptr<TrayAnimator> icon_;
  std::shared_ptr<UpdateChecker> checker_;
  std::shared_ptr<Updater> updater_;
  // The tasks of the notifications' actions, which reach the service, the tray and the
  // application.
  const std::unique_ptr<shell::TaskGroup> action_tasks_ = std::make_unique<shell::TaskGroup>();
};

// Runs the tray application and returns the exit status: 0 when the user quit, kExitRunning
// when another instance holds the lock, 1 when the shell cannot start or its loop fails.
int RunTrayApp(const config::Store& store, const config::Config& cfg, std::ostream& err,
               TrayAppOptions options);

}  // namespace vantrel

#endif  // VANTREL_TRAY_STARTUP_H_
