// A web module for the loader's tests: its host makes no views; each NewPage reports the window,
// the resource folder and the page through the link callback, so the test sees what reached it.
#include "shell/gtk/web.h"

namespace {

using vantrel::shell::gtk::WebCallbacks;
using vantrel::shell::gtk::WebHost;
using vantrel::shell::gtk::WebPage;

class FakeHost final : public WebHost {
 public:
  FakeHost(std::string resource_root, WebCallbacks callbacks)
      : resource_root_(std::move(resource_root)), callbacks_(std::move(callbacks)) {}

  std::unique_ptr<WebPage> NewPage(const std::string& window, const std::string& page_path,
                                   std::optional<std::uint32_t>) override {
    callbacks_.on_external_link(window + " " + resource_root_ + page_path);
    return nullptr;
  }

 private:
  const std::string resource_root_;
  const WebCallbacks callbacks_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void vantrel_new_web_host_v7(
    const std::string& resource_root, const WebCallbacks& callbacks,
    std::unique_ptr<WebHost>* host) {
  *host = std::make_unique<FakeHost>(resource_root, callbacks);
}
