// The test build of the web module (vantrel-web-testing.so): the program's module (web.cc) whose
// pages also run a script of the test's at the start of each document, and two entry points
// more, for the test side (web_testing.h): setting that script, and running script in a page
// for its value.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/gtk/testing/web_testing.h"
#include "shell/gtk/web.h"
#include "shell/gtk/webkit_host.h"

namespace vantrel::shell::gtk {
namespace {

// The script every page made from now on runs at the start of each of its documents ("" none):
// the module's one setting, shared by its hosts; any thread.
class StartScript {
 public:
  static StartScript& Get() {
    static StartScript script;
    return script;
  }
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(mu_);
    text_ = std::move(text);
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;  // guarded by mu_
};

// The page's web view, or nullptr when it shows none (its web process gave up).
WebKitWebView* ViewOf(WebPage& page) {
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(page.widget()));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (WEBKIT_IS_WEB_VIEW(child->data)) found = WEBKIT_WEB_VIEW(child->data);
  }
  g_list_free(children);
  return found;
}

// The program's host, whose new pages get the start script before their document loads: the
// script is in the page's content manager before WebKit has the page's first answer from the
// resource folder, and a view made again after its web process died shares that manager.
class TestingHost final : public WebHost {
 public:
  explicit TestingHost(std::unique_ptr<WebHost> host) : host_(std::move(host)) {}

  std::unique_ptr<WebPage> NewPage(const std::string& window, const std::string& page_path,
                                   std::optional<std::uint32_t> background) override {
    std::unique_ptr<WebPage> page = host_->NewPage(window, page_path, background);
    const std::string script = StartScript::Get().text();
    WebKitWebView* view = page != nullptr ? ViewOf(*page) : nullptr;
    if (view != nullptr && !script.empty()) {
      WebKitUserScript* user_script =
          webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                             user_script);
      webkit_user_script_unref(user_script);
    }
    return page;
  }

 private:
  const std::unique_ptr<WebHost> host_;
};

}  // namespace
}  // namespace vantrel::shell::gtk

extern "C" __attribute__((visibility("default"))) void vantrel_new_web_host_v7(
    const std::string& resource_root, const vantrel::shell::gtk::WebCallbacks& callbacks,
    std::unique_ptr<vantrel::shell::gtk::WebHost>* host) {
  *host = std::make_unique<vantrel::shell::gtk::TestingHost>(
      vantrel::shell::gtk::NewWebKitHost(resource_root, callbacks));
}

extern "C" __attribute__((visibility("default"))) void vantrel_testing_set_page_start_script_v1(
    const std::string& script) {
  vantrel::shell::gtk::StartScript::Get().Set(script);
}

extern "C" __attribute__((visibility("default"))) bool vantrel_testing_view_background_v1(
    vantrel::shell::gtk::WebPage& page, std::uint32_t* argb) {
  WebKitWebView* view = vantrel::shell::gtk::ViewOf(page);
  if (view == nullptr) return false;
  GdkRGBA colour;
  webkit_web_view_get_background_color(view, &colour);
  const auto byte = [](double channel) {
    return static_cast<std::uint32_t>(channel * 255 + 0.5) & 0xff;
  };
  *argb = byte(colour.alpha) << 24 | byte(colour.red) << 16 | byte(colour.green) << 8 |
          byte(colour.blue);
  return true;
}

extern "C" __attribute__((visibility("default"))) bool vantrel_testing_evaluate_v1(
    vantrel::shell::gtk::WebPage& page, const std::string& body,
    std::function<void(bool ok, std::string text)>& done) {
  using Done = std::function<void(bool, std::string)>;
  WebKitWebView* view = vantrel::shell::gtk::ViewOf(page);
  if (!page.loaded() || view == nullptr) return false;
  const std::string wrapped = "const value = await (async () => {\n" + body +
                              "\n})();\nreturn JSON.stringify(value === undefined ? null : value);";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*done)(false, error != nullptr ? error->message : "no value");
          if (error != nullptr) g_error_free(error);
          return;
        }
        gchar* text = jsc_value_to_string(value);
        (*done)(true, text != nullptr ? text : "null");
        g_free(text);
        g_object_unref(value);
      },
      std::make_unique<Done>(std::move(done)).release());
  return true;
}
