/*
 * Assembles the settings that the program's run modes start from. ProgramModes pairs the check
 * mode with a tray callback; only when that callback is called are the tray options built and
 * handed to RunTrayApp. The renderer flag is passed down unchanged into the shell options.
 */
#include "app/tray_program.h"

#include <utility>

#include "giteego/client.h"
#include "notify/action_notifier.h"
#include "shell/gtk/gtk_shell.h"

namespace vantrel {

namespace {

constexpr char kAppName[] = "Vantrel";
constexpr char kAppDescription[] = "在系统托盘显示 Gitee Go 流水线打包状态";

}  // namespace

shell::gtk::Options ProgramShellOptions(bool renderer_switch_is_ours) {
  shell::gtk::Options options;
  options.name = kAppName;
  options.description = kAppDescription;
  options.renderer_switch_is_ours = renderer_switch_is_ours;
  return options;
}

TrayAppOptions ProgramTrayOptions(bool renderer_switch_is_ours) {
  TrayAppOptions options;
  // Captured by value, since this callback is stored in the returned options and outlives the
  // parameter.
  options.new_application = [renderer_switch_is_ours] {
    return shell::gtk::NewApplication(ProgramShellOptions(renderer_switch_is_ours));
  };
  options.notifier = std::make_shared<notify::ActionNotifier>();
  options.gitee_origin = std::string(giteego::DefaultWebOrigin());
  return options;
}

EntryModes ProgramModes(bool renderer_switch_is_ours) {
  EntryModes modes;
  modes.check = ProgramCheckMode();
  modes.tray = [renderer_switch_is_ours](const config::Store& store, const config::Config& cfg,
                                         std::ostream& err) {
    return RunTrayApp(store, cfg, err, ProgramTrayOptions(renderer_switch_is_ours));
  };
  return modes;
}

}  // namespace vantrel
