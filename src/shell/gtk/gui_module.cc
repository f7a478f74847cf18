/*
 * Turns a module path into a running Gui: the shared loader finds the entry point, which writes
 * its outcome into a Result prepared here.
 */
#include "shell/gtk/gui_module.h"

#include "shell/gtk/module_loader.h"

namespace vantrel::shell::gtk {

std::string DefaultGuiModulePath() {
  return ModulePathFor(ThisProgram(), "vantrel-gtk.so", VANTREL_GUI_MODULE_PATH);
}

Result<std::unique_ptr<Gui>> StartGui(const std::string& module_path) {
  const Result<void*> entry = LoadModuleEntry(module_path, VANTREL_START_GUI, "GTK module");
  if (!entry.ok()) return entry.error();
  const auto start = reinterpret_cast<decltype(&vantrel_start_gui_v2)>(*entry);
  // An error from the outset, so an entry that returns without writing still reports failure.
  Result<std::unique_ptr<Gui>> gui = Error("cannot start GTK: " + module_path + " made no Gui");
  start(&gui);
  if (gui.ok() && *gui == nullptr) return Error("cannot start GTK: " + module_path + " made none");
  return gui;
}

}  // namespace vantrel::shell::gtk
