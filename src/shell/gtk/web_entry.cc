// The web module's entry point (web.h).
#include "shell/gtk/web.h"
#include "shell/gtk/webkit_host.h"

// Makes the WebKit host and passes its ownership to the caller through `host`, as the function
// itself returns void.
extern "C" __attribute__((visibility("default"))) void vantrel_new_web_host_v7(
    const std::string& resource_root, const vantrel::shell::gtk::WebCallbacks& callbacks,
    std::unique_ptr<vantrel::shell::gtk::WebHost>* host) {
  *host = vantrel::shell::gtk::NewWebKitHost(resource_root, callbacks);
}
