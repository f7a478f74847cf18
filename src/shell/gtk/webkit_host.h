// Inside the web module: the host on WebKit (web.cc) that the module's entry point makes.
#ifndef VANTREL_SHELL_GTK_WEBKIT_HOST_H_
#define VANTREL_SHELL_GTK_WEBKIT_HOST_H_

#include <memory>
#include <string>

#include "shell/gtk/web.h"

namespace vantrel::shell::gtk {

// The host serving the pages from the GResource folder `resource_root` of the process.
std::unique_ptr<WebHost> NewWebKitHost(std::string resource_root, WebCallbacks callbacks);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_WEBKIT_HOST_H_
