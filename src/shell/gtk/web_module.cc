/*
 * Finds the web module's file, resolves its entry point and has that make the host, which
 * LazyWebHost keeps, or else the error, for later calls.
 */
#include "shell/gtk/web_module.h"

#include "shell/gtk/module_loader.h"

namespace vantrel::shell::gtk {

std::string WebModulePathFor(const std::string& executable, const std::string& built) {
  return ModulePathFor(executable, "vantrel-web.so", built);
}

std::string DefaultWebModulePath() {
  return WebModulePathFor(ThisProgram(), VANTREL_WEB_MODULE_PATH);
}

Result<std::unique_ptr<WebHost>> LoadWebHost(const std::string& module_path,
                                             const std::string& resource_root,
                                             const WebCallbacks& callbacks) {
  const Result<void*> entry = LoadModuleEntry(module_path, VANTREL_NEW_WEB_HOST, "web module");
  if (!entry.ok()) return entry.error();
  // The looked-up entry is an untyped address; taking the type from web.h's declaration keeps this
  // call in step with it.
  const auto new_host = reinterpret_cast<decltype(&vantrel_new_web_host_v7)>(*entry);
  std::unique_ptr<WebHost> host;
  new_host(resource_root, callbacks, &host);
  // The entry point returns void, so a host still null is how its failure shows here.
  if (!host) return Error("cannot load the web module: " + module_path + " made no host");
  return host;
}

LazyWebHost::LazyWebHost(std::string module_path, std::string resource_root, WebCallbacks callbacks)
    : module_path_(std::move(module_path)),
      resource_root_(std::move(resource_root)),
      callbacks_(std::move(callbacks)) {}

LazyWebHost::~LazyWebHost() = default;

Result<WebHost*> LazyWebHost::Get() {
  if (host_) return host_.get();
  // Nothing clears failure_, not even Release, so one failed load lasts as long as this object.
  if (failure_) return *failure_;
  auto loaded = LoadWebHost(module_path_, resource_root_, callbacks_);
  if (!loaded.ok()) {
    failure_ = loaded.error();
    return *failure_;
  }
  host_ = std::move(*loaded);
  return host_.get();
}

void LazyWebHost::Release() { host_.reset(); }

}  // namespace vantrel::shell::gtk
