#include "shell/gtk/web.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/webkit_host.h"
#include "shell/page_languages.h"
#include "shell/url.h"

namespace vantrel::shell::gtk {

namespace {

constexpr std::string_view kOrigin = "vantrel://app";
constexpr char kHandler[] = "vantrel";
constexpr char kBridgeWorld[] = "vantrel-bridge";

// The relay between a document's scripts and the message handler (web.h), run in the bridge's
// world of every frame before the document's own scripts.
constexpr char kRelayScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.vantrel;
  window.addEventListener('vantrel:call', (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (typeof request !== 'object' || request === null) return;
    event.preventDefault();
    const answer = (ok, text) => window.dispatchEvent(new CustomEvent('vantrel:reply', {
      detail: JSON.stringify({ id: request.id, ok, text }),
    }));
    const from = { url: String(window.location.href), top: window === window.top };
    handler.postMessage({ method: request.method, args: request.args, from }).then(
      (reply) => answer(true, reply),
      (err) => answer(false, err instanceof Error ? err.message : String(err)));
  });
})();
)JS";

// A page whose web process died is loaded again at most this many times within kReloadPeriod;
// the next death in that period leaves the window showing kGaveUpText instead.
constexpr std::size_t kMaxReloads = 3;
constexpr std::chrono::seconds kReloadPeriod(60);
constexpr char kGaveUpText[] =
    "页面所在的 Web 进程反复退出，已停止重新加载。请重新启动 Vantrel 后再试。";

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What a page may become: only the embedded files.
bool IsAppURL(std::string_view uri) {
  return uri == kOrigin || StartsWith(uri, std::string(kOrigin) + "/");
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// What changes with every document a view loads, so that late answers can be recognised.
struct PageState {
  std::uint64_t generation = 0;
  bool loaded = false;
  // Calls of earlier documents that were never answered. A reply that is freed unanswered
  // answers undefined, and the web process may then settle a call of the current document with
  // it (the bridge's script world outlives the document, and a new document counts its calls
  // anew): so they are kept, unanswered, as long as the page.
  std::vector<ReplyPtr> parked;
};

class Reply : public PageReply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<PageState> page)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        page_(std::move(page)),
        generation_(page_.lock()->generation) {}
  ~Reply() override {
    g_object_unref(context_);
    const auto page = page_.lock();
    if (!answered_ && page && page->generation != generation_) {
      page->parked.emplace_back(reply_);
      return;
    }
    webkit_script_message_reply_unref(reply_);
  }

  bool Resolve(const std::string& json_text) override {
    if (!Current()) return false;
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, json_text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    answered_ = true;
    return true;
  }
  bool Reject(const std::string& message) override {
    if (!Current()) return false;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
    answered_ = true;
    return true;
  }

 private:
  bool Current() const {
    const auto page = page_.lock();
    return page && page->generation == generation_;
  }

  WebKitScriptMessageReply* const reply_;
  JSCContext* const context_;
  const std::weak_ptr<PageState> page_;
  const std::uint64_t generation_;
  bool answered_ = false;
};

}  // namespace

const char* MimeTypeOf(const std::string& path) {
  struct Type {
    std::string_view extension;
    const char* mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},      {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".jpg", "image/jpeg"},    {".txt", "text/plain"},
  };
  const std::string_view name(path);
  for (const Type& type : kTypes) {
    if (name.size() >= type.extension.size() &&
        name.substr(name.size() - type.extension.size()) == type.extension) {
      return type.mime;
    }
  }
  return "application/octet-stream";
}

// The module's host: WebKit's context and the views made in it.
class WebKitHost final : public WebHost {
 public:
  WebKitHost(std::string resource_root, WebCallbacks callbacks);
  ~WebKitHost() override;
  WebKitHost(const WebKitHost&) = delete;
  WebKitHost& operator=(const WebKitHost&) = delete;

  std::unique_ptr<WebPage> NewPage(const std::string& window, const std::string& page_path,
                                   std::optional<std::uint32_t> background) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace {

// Makes the views of one context, each related to one living view so that all of them share its
// web process. WebKit gives a view the process of its related view only when the view is made:
// a view whose process died gets a process of its own when reloaded, so such a view is replaced
// by a new one instead (see Page).
class ViewMaker {
 public:
  explicit ViewMaker(WebKitWebContext* context) : context_(context) {}

  // A new view (floating reference) showing the content manager's scripts, painting `background`
  // where its document has not drawn (transparent if none), and the number of the web process
  // it shares.
  std::pair<WebKitWebView*, std::uint64_t> Make(WebKitUserContentManager* content,
                                                std::optional<std::uint32_t> background) {
    // window.open() is allowed to ask: every new window is refused and its link goes to the
    // browser (decide-policy). The pages are plain HTML, CSS and scripts: no media, WebGL,
    // WebAudio, WebRTC or accelerated canvas, and nothing to keep for going back.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", TRUE, "enable-page-cache", FALSE,
        "enable-media", FALSE, "enable-mediasource", FALSE, "enable-encrypted-media", FALSE,
        "enable-media-stream", FALSE, "enable-media-capabilities", FALSE, "enable-webaudio", FALSE,
        "enable-webgl", FALSE, "enable-webrtc", FALSE, "enable-2d-canvas-acceleration", FALSE,
        "enable-smooth-scrolling", FALSE, nullptr));
    WebKitWebView* view;
    if (!anchor_) {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", content, "settings",
                                          settings.get(), nullptr));
      anchor_.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
      ++process_;
    } else {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", anchor_.get(),
                                          "user-content-manager", content, "settings",
                                          settings.get(), nullptr));
    }
    // Set before the view is realised: its first frame already has it.
    const GdkRGBA colour =
        background ? GdkRGBA{((*background >> 16) & 0xff) / 255.0,
                             ((*background >> 8) & 0xff) / 255.0, (*background & 0xff) / 255.0, 1}
                   : GdkRGBA{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &colour);
    gtk_drag_dest_unset(GTK_WIDGET(view));  // no file drop
    return {view, process_};
  }

  // The web process numbered `process` has ended. If the views share it still, the next view
  // starts a new one; a view of an earlier process changes nothing.
  void ProcessEnded(std::uint64_t process) {
    if (process == process_) anchor_.reset();
  }

 private:
  WebKitWebContext* const context_;
  GObjectPtr<WebKitWebView> anchor_;  // the view new views are related to
  std::uint64_t process_ = 0;         // the number of the web process the views share
};

}  // namespace

struct WebKitHost::Impl {
  const std::string resource_root;
  const WebCallbacks callbacks;
  WebKitWebContext* context = nullptr;  // created with the first page, lives with the host
  std::unique_ptr<ViewMaker> views;     // made with the context

  void EnsureContext();
  static void ServeFile(WebKitURISchemeRequest* request, gpointer data);
};

void WebKitHost::Impl::EnsureContext() {
  if (context != nullptr) return;
  // WebKit's DMA-BUF renderer is turned off through the environment by the application, before
  // GTK starts (see NewApplication).
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  // An idle page gives memory back early; nothing is ever killed for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 128);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages write dates and times in the user's language (WebKit's own default is English).
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  const std::vector<std::string> languages = PageLanguages(names);
  if (!languages.empty()) {
    std::vector<const char*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  webkit_web_context_register_uri_scheme(context, "vantrel", ServeFile, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vantrel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vantrel");
  views = std::make_unique<ViewMaker>(context);
}

void WebKitHost::Impl::ServeFile(WebKitURISchemeRequest* request, gpointer data) {
  const auto* host = static_cast<const Impl*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const bool traversal = path.find("/../") != std::string::npos ||
                         path.find("/./") != std::string::npos ||
                         (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) ||
                         path.find("//") != std::string::npos;
  GBytes* bytes = nullptr;
  if (IsAppURL(uri) && !traversal) {
    bytes = g_resources_lookup_data((host->resource_root + path).c_str(),
                                    G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (bytes == nullptr) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = g_bytes_get_size(bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size),
                                   MimeTypeOf(path));
}

namespace {

class Page : public WebPage {
 public:
  Page(const WebCallbacks& callbacks, ViewMaker& views, std::string window, std::string uri,
       std::optional<std::uint32_t> background)
      : callbacks_(callbacks),
        views_(views),
        window_(std::move(window)),
        uri_(std::move(uri)),
        background_(background),
        box_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))),
        content_(webkit_user_content_manager_new()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler,
                                                                           kBridgeWorld);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        kRelayScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, relay);
    webkit_user_script_unref(relay);
    g_signal_connect(content_, "script-message-with-reply-received::vantrel", G_CALLBACK(OnMessage),
                     this);
    Attach(uri_);
  }
  ~Page() override {
    if (replace_source_ != 0) g_source_remove(replace_source_);
    ++state_->generation;
    Detach();
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
    g_object_unref(box_);
  }

  // The view lives in a box of its own, so that it can be replaced while the window keeps the box.
  GtkWidget* widget() override { return box_; }

  bool loaded() const override { return state_->loaded && view_ != nullptr; }

  void RunScript(const std::string& script) override {
    if (!state_->loaded || view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

 private:
  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
    auto* page = static_cast<Page*>(data);
    GCharPtr json(jsc_value_to_json(value, 0));
    auto call = ParsePageCall(json ? json.get() : "");
    if (!call.ok()) {
      webkit_script_message_reply_return_error_message(reply, call.error().message().c_str());
      return TRUE;
    }
    auto answer = std::make_unique<Reply>(reply, jsc_value_get_context(value), page->state_);
    page->callbacks_.on_call(page->window_, std::move(*call), std::move(answer));
    return TRUE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* page = static_cast<Page*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && IsAppURL(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (!CheckOpenableURL(target) && page->callbacks_.on_external_link) {
      page->callbacks_.on_external_link(target);
    }
    return TRUE;
  }

  // window.open(): no new view; a web link goes to the browser.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* page = static_cast<Page*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    if (!CheckOpenableURL(target) && page->callbacks_.on_external_link) {
      page->callbacks_.on_external_link(target);
    }
    return nullptr;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* page = static_cast<Page*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      ++page->state_->generation;  // answers for the previous document are dropped
      page->state_->loaded = false;
      page->NewDocument();
    } else if (event == WEBKIT_LOAD_FINISHED) {
      page->state_->loaded = true;
      gtk_widget_queue_draw(page->box_);  // the window's colour behind the page goes
    }
  }

  // The view takes the keyboard focus of its window whenever it is on screen, so that keys
  // (Tab first) reach the page without a click into it.
  static void OnMap(GtkWidget* view, gpointer) { gtk_widget_grab_focus(view); }

  // Makes the view and loads the page at uri in it.
  void Attach(const std::string& uri) {
    auto [view, process] = views_.Make(content_, background_);
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    process_ = process;
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
    g_signal_connect(view_, "map", G_CALLBACK(OnMap), this);
    gtk_box_pack_start(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  // Removes the view; none is left when the page gave up.
  void Detach() {
    if (view_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_container_remove(GTK_CONTAINER(box_), GTK_WIDGET(view_));
    g_object_unref(view_);
    view_ = nullptr;
  }

  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) {
    auto* page = static_cast<Page*>(data);
    ++page->state_->generation;  // answers owed to the dead page are dropped
    page->state_->loaded = false;
    page->views_.ProcessEnded(page->process_);
    page->NewDocument();
    if (page->replace_source_ != 0) return;
    // Replaced (or given up) once WebKit is done telling every view, outside its signal.
    page->replace_source_ = g_idle_add(page->MayReload() ? Replace : GiveUp, page);
  }

  void NewDocument() {
    if (callbacks_.on_new_document) callbacks_.on_new_document(window_);
  }

  // Whether another reload fits in the limit; counts it if so.
  bool MayReload() {
    const auto now = callbacks_.now ? callbacks_.now() : std::chrono::steady_clock::now();
    while (!reloads_.empty() && now - reloads_.front() >= kReloadPeriod) reloads_.pop_front();
    if (reloads_.size() >= kMaxReloads) return false;
    reloads_.push_back(now);
    return true;
  }

  // A new view, sharing the web process of the other views again, loads the dead view's page.
  static gboolean Replace(gpointer data) {
    auto* page = static_cast<Page*>(data);
    page->replace_source_ = 0;
    const gchar* current = webkit_web_view_get_uri(page->view_);
    const std::string uri = current != nullptr && IsAppURL(current) ? current : page->uri_;
    page->Detach();
    page->Attach(uri);
    return G_SOURCE_REMOVE;
  }

  // The dead view makes way for a text saying why the page is not loaded again.
  static gboolean GiveUp(gpointer data) {
    auto* page = static_cast<Page*>(data);
    page->replace_source_ = 0;
    std::fprintf(stderr, "vantrel: %s: %s\n", page->window_.c_str(), kGaveUpText);
    page->Detach();
    GtkWidget* label = gtk_label_new(kGaveUpText);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(page->box_), label, TRUE, TRUE, 0);
    gtk_widget_show(label);
    // No page paints the window any more: the theme does.
    GtkWidget* window = gtk_widget_get_toplevel(page->box_);
    if (gtk_widget_is_toplevel(window)) gtk_widget_set_app_paintable(window, FALSE);
    return G_SOURCE_REMOVE;
  }

  const WebCallbacks& callbacks_;
  ViewMaker& views_;
  const std::string window_;
  const std::string uri_;                          // the page first loaded
  const std::optional<std::uint32_t> background_;  // of every view made for the page
  GtkWidget* const box_;
  WebKitUserContentManager* const content_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t process_ = 0;  // the number of the web process the view was made in
  guint replace_source_ = 0;   // the pending replacement of a view whose process died
  // When the page was loaded again after its web process died, oldest first, within the last
  // kReloadPeriod.
  std::deque<std::chrono::steady_clock::time_point> reloads_;
  const std::shared_ptr<PageState> state_ = std::make_shared<PageState>();
};

}  // namespace

std::unique_ptr<WebHost> NewWebKitHost(std::string resource_root, WebCallbacks callbacks) {
  return std::make_unique<WebKitHost>(std::move(resource_root), std::move(callbacks));
}

WebKitHost::WebKitHost(std::string resource_root, WebCallbacks callbacks)
    : impl_(std::make_unique<Impl>(
          Impl{std::move(resource_root), std::move(callbacks), nullptr, nullptr})) {}

WebKitHost::~WebKitHost() {
  impl_->views.reset();
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

std::unique_ptr<WebPage> WebKitHost::NewPage(const std::string& window,
                                             const std::string& page_path,
                                             std::optional<std::uint32_t> background) {
  impl_->EnsureContext();
  return std::make_unique<Page>(impl_->callbacks, *impl_->views, window,
                                std::string(kOrigin) + page_path, background);
}

}  // namespace vantrel::shell::gtk
