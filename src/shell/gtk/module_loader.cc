#include "shell/gtk/module_loader.h"

#include <gmodule.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace vantrel::shell::gtk {

namespace {

struct ModuleCloser {
  void operator()(GModule* module) const { g_module_close(module); }
};
using ModulePtr = std::unique_ptr<GModule, ModuleCloser>;

}  // namespace

std::string ModulePathFor(const std::string& executable, const std::string& file_name,
                          const std::string& built) {
  namespace fs = std::filesystem;
  const fs::path program(executable);
  if (program.is_absolute()) {
    const fs::path installed = program.parent_path().parent_path() / "lib" / "vantrel" / file_name;
    std::error_code error;
    if (fs::is_regular_file(installed, error)) return installed.string();
  }
  return built;
}

std::string ThisProgram() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.string();
}

Result<void*> LoadModuleEntry(const std::string& module_path, const char* entry,
                              const std::string& what) {
  const std::string failed = "cannot load the " + what + ": ";
  // A relative name would be looked up in the current folder first.
  if (!g_path_is_absolute(module_path.c_str())) {
    return Error(failed + "not an absolute path: " + module_path);
  }
  // Every symbol bound now: a module that does not fit the installed libraries fails here, as an
  // error, rather than stopping the program at its first call (the libraries it links are bound
  // at load time anyway).
  ModulePtr module(g_module_open(module_path.c_str(), G_MODULE_BIND_LOCAL));
  if (!module) return Error(failed + g_module_error());
  gpointer symbol = nullptr;
  if (!g_module_symbol(module.get(), entry, &symbol) || symbol == nullptr) {
    return Error(failed + module_path + " has no " + entry);
  }
  // GTK and WebKit register types and start threads that outlive any of their objects: never
  // unloaded.
  g_module_make_resident(module.get());
  return symbol;
}

}  // namespace vantrel::shell::gtk
