// Loading the web module (vantrel-web.so: the part of the shell that links WebKit) when the first
// page is needed, so that a session that never opens a window neither maps WebKit nor runs a web
// process.
#ifndef VANTREL_SHELL_GTK_WEB_MODULE_H_
#define VANTREL_SHELL_GTK_WEB_MODULE_H_

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/gtk/web.h"

namespace vantrel::shell::gtk {

// Where the module of the program at `executable` (an absolute path) is: in the installed
// layout, <prefix>/lib/vantrel/vantrel-web.so beside <prefix>/bin/<program>, when that file
// exists; else `built`, the absolute path fixed at build time (the build folder's module, or the
// one a package names). Never looked up through the environment or the current folder.
std::string WebModulePathFor(const std::string& executable, const std::string& built);

// WebModulePathFor this program (its file as /proc/self/exe names it) and the module built with it.
std::string DefaultWebModulePath();

// Loads the module at `module_path` (an absolute path) and makes its host. The module stays
// loaded for the life of the process (WebKit cannot be unloaded). On the UI thread.
Result<std::unique_ptr<WebHost>> LoadWebHost(const std::string& module_path,
                                             const std::string& resource_root,
                                             const WebCallbacks& callbacks);

// The host, made the first time a page is needed. UI thread only.
class LazyWebHost {
 public:
  LazyWebHost(std::string module_path, std::string resource_root, WebCallbacks callbacks);
  ~LazyWebHost();  // on the UI thread, after every page is gone
  LazyWebHost(const LazyWebHost&) = delete;
  LazyWebHost& operator=(const LazyWebHost&) = delete;

  // Loads the module and makes the host on the first call; later calls give the same host, or
  // the same error (a module that failed to load is not tried again).
  Result<WebHost*> Get();
  // Drops the host, and with it WebKit's context and the processes it runs (the module stays
  // loaded); the next Get makes a new one. Call once every page it made is gone.
  void Release();
  // Whether the host is made (and not released since).
  bool made() const { return host_ != nullptr; }

 private:
  const std::string module_path_;
  const std::string resource_root_;
  const WebCallbacks callbacks_;
  std::unique_ptr<WebHost> host_;
  std::optional<Error> failure_;
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_WEB_MODULE_H_
