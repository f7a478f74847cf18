// Finding and loading the program's modules (the GTK module, the web module): files of the same
// build, loaded into the process for good when first needed.
#ifndef VANTREL_SHELL_GTK_MODULE_LOADER_H_
#define VANTREL_SHELL_GTK_MODULE_LOADER_H_

#include <string>

#include "base/error.h"

namespace vantrel::shell::gtk {

// Where the module `file_name` of the program at `executable` (an absolute path) is: in the
// installed layout, <prefix>/lib/vantrel/<file_name> beside <prefix>/bin/<program>, when that
// file exists; else `built`, the absolute path fixed at build time (the build folder's module, or
// the one a package names). Never looked up through the environment or the current folder.
std::string ModulePathFor(const std::string& executable, const std::string& file_name,
                          const std::string& built);

// This program's file, as /proc/self/exe names it; empty when it cannot be read.
std::string ThisProgram();

// Loads the module at `module_path` (an absolute path), keeps it loaded for the life of the
// process, and gives its entry point `entry`. Errors say "cannot load the <what>: ...".
Result<void*> LoadModuleEntry(const std::string& module_path, const char* entry,
                              const std::string& what);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_MODULE_LOADER_H_
