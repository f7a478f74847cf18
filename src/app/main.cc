// vantrel: watches Gitee Go pipelines from the system tray.
#include <iostream>
#include <string>
#include <vector>

#include "app/tray_program.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  // The environment is changed here, before any thread exists, or never.
  const bool renderer_switch_is_ours = vantrel::shell::gtk::SetWebRendererSwitch();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vantrel::RunMain(args, std::cout, std::cerr,
                          {vantrel::ProgramModes(renderer_switch_is_ours)});
}
