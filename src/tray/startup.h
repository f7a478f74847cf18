// The tray application: takes the single-instance lock, makes the engine, the application
// service, the shell's application with its three windows and the tray, wires them together
// through the update handler, runs the engine on a thread of its own and gives the calling thread
// to the shell's event loop until the user quits.
#ifndef VANTREL_TRAY_STARTUP_H_
#define VANTREL_TRAY_STARTUP_H_

#include <cstdint>
#include <functional>
#include <memory>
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

// Runs the tray application and returns the exit status: 0 when the user quit, kExitRunning
// when another instance holds the lock, 1 when the shell cannot start or its loop fails.
int RunTrayApp(const config::Store& store, const config::Config& cfg, std::ostream& err,
               TrayAppOptions options);

}  // namespace vantrel

#endif  // VANTREL_TRAY_STARTUP_H_
