// Loading the GTK module (vantrel-gtk.so, gui.h) when a window or a dialog is first needed, so
// that a session that never opens one maps no GTK library.
#ifndef VANTREL_SHELL_GTK_GUI_MODULE_H_
#define VANTREL_SHELL_GTK_GUI_MODULE_H_

#include <memory>
#include <string>

#include "base/error.h"
#include "shell/gtk/gui.h"

namespace vantrel::shell::gtk {

// Where this program's GTK module is (ModulePathFor): installed beside the program, else the
// module built with it.
std::string DefaultGuiModulePath();

// Loads the module at `module_path` (an absolute path) and starts GTK through it. The module
// stays loaded for the life of the process. On the UI thread.
Result<std::unique_ptr<Gui>> StartGui(const std::string& module_path);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_GUI_MODULE_H_
