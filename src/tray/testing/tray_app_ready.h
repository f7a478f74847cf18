// Starts the tray application as RunTrayApp does and hands a test the engine, the service and
// the shell's application once they are made and wired together.
#ifndef VANTREL_TRAY_TESTING_TRAY_APP_READY_H_
#define VANTREL_TRAY_TESTING_TRAY_APP_READY_H_

#include <functional>
#include <ostream>

#include "config/config.h"
#include "config/store.h"
#include "monitor/monitor.h"
#include "service/app_service.h"
#include "shell/shell.h"
#include "tray/startup.h"

namespace vantrel::testing {

// RunTrayApp that calls `on_ready` on the calling thread once the engine, the service and the
// shell's application with its windows and tray are made and wired together, right before the
// engine and the event loop start. The three live until it returns. Defined with the start-up
// (tray/startup.cc).
int RunTrayAppWhenReady(
    const config::Store& store, const config::Config& cfg, std::ostream& err,
    TrayAppOptions options,
    std::function<void(monitor::Monitor&, AppService&, shell::Application&)> on_ready);

}  // namespace vantrel::testing

#endif  // VANTREL_TRAY_TESTING_TRAY_APP_READY_H_
