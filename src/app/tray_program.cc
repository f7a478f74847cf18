#include "app/tray_program.h"

#include <utility>

#include "giteego/client.h"
#include "notify/action_notifier.h"
#include "shell/gtk/gtk_shell.h"

namespace vantrel {

namespace {

constexpr char kAppName[] = "Vantrel";
constexpr char kAppDescription[] = "在系统托盘显示 Gitee Go 流水线打包状态";

Result<std::unique_ptr<shell::Application>> NewGtkApplication() {
  return shell::gtk::NewApplication(ProgramShellOptions());
}

}  // namespace

shell::gtk::Options ProgramShellOptions() {
  shell::gtk::Options options;
  options.name = kAppName;
  options.description = kAppDescription;
  return options;
}

TrayAppOptions ProgramTrayOptions() {
  TrayAppOptions options;
  options.new_application = &NewGtkApplication;
  options.notifier = std::make_shared<notify::ActionNotifier>();
  options.gitee_origin = std::string(giteego::DefaultWebOrigin());
  return options;
}

EntryModes ProgramModes() {
  EntryModes modes;
  modes.check = ProgramCheckMode();
  modes.tray = [](const config::Store& store, const config::Config& cfg, std::ostream& err) {
    return RunTrayApp(store, cfg, err, ProgramTrayOptions());
  };
  return modes;
}

}  // namespace vantrel
