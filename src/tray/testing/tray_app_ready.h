// Starts the tray application as RunTrayApp does and hands a test the engine, the service and
// the shell's application once they are made and wired together.
#ifndef VANTREL_TRAY_TESTING_TRAY_APP_READY_H_
#define VANTREL_TRAY_TESTING_TRAY_APP_READY_H_

#include <functional>
#include <optional>
#include <ostream>
#include <utility>

#include "config/config.h"
#include "config/store.h"
#include "monitor/monitor.h"
#include "service/app_service.h"
#include "shell/shell.h"
#include "tray/startup.h"

namespace vantrel::testing {

// The parts of a TrayApplication that has started (start_status() is nullopt).
struct TrayApplicationPeer {
  static monitor::Monitor& engine(TrayApplication& app) { return *app.mon_; }
  static AppService& service(TrayApplication& app) { return *app.service_; }
  static shell::Application& application(TrayApplication& app) { return *app.app_; }
};

// RunTrayApp that calls `on_ready` on the calling thread once the engine, the service and the
// shell's application with its windows and tray are made and wired together, right before the
// engine and the event loop start. The three live until it returns.
inline int RunTrayAppWhenReady(
    const config::Store& store, const config::Config& cfg, std::ostream& err,
    TrayAppOptions options,
    const std::function<void(monitor::Monitor&, AppService&, shell::Application&)>& on_ready) {
  TrayApplication app(store, cfg, err, std::move(options));
  if (const std::optional<int> status = app.start_status()) return *status;
  on_ready(TrayApplicationPeer::engine(app), TrayApplicationPeer::service(app),
           TrayApplicationPeer::application(app));
  return app.Run();
}

}  // namespace vantrel::testing

#endif  // VANTREL_TRAY_TESTING_TRAY_APP_READY_H_
