// A loadable module whose entry point needs a function nothing provides (a module built against
// another version of its libraries), for the loader's tests.
#include "shell/gtk/web.h"

extern "C" void vantrel_function_nobody_defines();

extern "C" __attribute__((visibility("default"))) void vantrel_new_web_host_v7(
    const std::string&, const vantrel::shell::gtk::WebCallbacks&,
    std::unique_ptr<vantrel::shell::gtk::WebHost>*) {
  vantrel_function_nobody_defines();
}
