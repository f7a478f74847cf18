#include "shell/gtk/web_module.h"

#include <gmodule.h>

#include <filesystem>
#include <system_error>

namespace vantrel::shell::gtk {

namespace {

struct ModuleCloser {
  void operator()(GModule* module) const { g_module_close(module); }
};
using ModulePtr = std::unique_ptr<GModule, ModuleCloser>;

Error LoadError(const std::string& reason) {
  return Error("cannot load the web module: " + reason);
}

}  // namespace

std::string WebModulePathFor(const std::string& executable, const std::string& built) {
  namespace fs = std::filesystem;
  const fs::path program(executable);
  if (program.is_absolute()) {
    const fs::path installed =
        program.parent_path().parent_path() / "lib" / "vantrel" / "vantrel-web.so";
    std::error_code error;
    if (fs::is_regular_file(installed, error)) return installed.string();
  }
  return built;
}

std::string DefaultWebModulePath() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return WebModulePathFor(error ? std::string() : executable.string(), VANTREL_WEB_MODULE_PATH);
}

Result<std::unique_ptr<WebHost>> LoadWebHost(const std::string& module_path,
                                             const std::string& resource_root,
                                             const WebCallbacks& callbacks) {
  // A relative name would be looked up in the current folder first.
  if (!g_path_is_absolute(module_path.c_str())) {
    return LoadError("not an absolute path: " + module_path);
  }
  // Every symbol bound now: a module that does not fit the installed WebKit fails here, as an
  // error, rather than stopping the program at its first call (WebKit's own libraries are bound
  // at load time anyway).
  ModulePtr module(g_module_open(module_path.c_str(), G_MODULE_BIND_LOCAL));
  if (!module) return LoadError(g_module_error());
  gpointer symbol = nullptr;
  if (!g_module_symbol(module.get(), VANTREL_NEW_WEB_HOST, &symbol) || symbol == nullptr) {
    return LoadError(module_path + " has no " VANTREL_NEW_WEB_HOST);
  }
  // WebKit registers types and starts threads that outlive any host: never unloaded.
  g_module_make_resident(module.get());
  const auto new_host = reinterpret_cast<decltype(&vantrel_new_web_host_v5)>(symbol);
  std::unique_ptr<WebHost> host;
  new_host(resource_root, callbacks, &host);
  if (!host) return LoadError(module_path + " made no host");
  return host;
}

LazyWebHost::LazyWebHost(std::string module_path, std::string resource_root, WebCallbacks callbacks)
    : module_path_(std::move(module_path)),
      resource_root_(std::move(resource_root)),
      callbacks_(std::move(callbacks)) {}

LazyWebHost::~LazyWebHost() = default;

Result<WebHost*> LazyWebHost::Get() {
  if (host_) return host_.get();
  if (failure_) return *failure_;
  auto loaded = LoadWebHost(module_path_, resource_root_, callbacks_);
  if (!loaded.ok()) {
    failure_ = loaded.error();
    return *failure_;
  }
  host_ = std::move(*loaded);
  return host_.get();
}

}  // namespace vantrel::shell::gtk
