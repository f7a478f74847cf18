// The web side of the windows: one WebKit context for all pages (ephemeral, one shared web
// process, the embedded files on vantrel://app/), web views created on demand, the page bridge
// and the navigation lock. The only part of the shell that includes WebKit's headers.
#ifndef VANTREL_SHELL_GTK_WEB_H_
#define VANTREL_SHELL_GTK_WEB_H_

#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.h"

typedef struct _GtkWidget GtkWidget;  // NOLINT: the GTK type, without GTK's headers

namespace vantrel::shell::gtk {

// The answer to one page call. Use and destroy it on the UI thread. An answer for a page that
// has since navigated, reloaded or lost its web process is dropped.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void Resolve(const std::string& json_text) = 0;
  virtual void Reject(const std::string& message) = 0;
};

struct WebCallbacks {
  // A page of the window named `window` called a method. On the UI thread.
  std::function<void(const std::string& window, PageCall call, std::unique_ptr<PageReply> reply)>
      on_call;
  // A page tried to go to an http(s) URL; the navigation was refused. On the UI thread.
  std::function<void(const std::string& url)> on_external_link;
};

class WebPage {
 public:
  virtual ~WebPage() = default;
  virtual GtkWidget* widget() = 0;
  // Runs the script in the page once its document has loaded; dropped before that.
  virtual void RunScript(const std::string& script) = 0;
};

class WebHost {
 public:
  WebHost(std::string resource_root, WebCallbacks callbacks);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // A new view of the window `window` loading vantrel://app<page_path>. On the UI thread. The
  // first page creates the context; later ones share its web process.
  std::unique_ptr<WebPage> NewPage(const std::string& window, const std::string& page_path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The MIME type served for a file name (by its extension).
const char* MimeTypeOf(const std::string& path);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_WEB_H_
