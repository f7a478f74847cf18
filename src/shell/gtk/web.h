// The web side of the windows: one WebKit context for all pages (ephemeral, one shared web
// process, the embedded files on vantrel://app/), web views created on demand, the page bridge
// and the navigation lock.
//
// The bridge lives in a script world of its own ("vantrel-bridge"): the pages' scripts cannot
// reach the message handler, only a relay that world runs in every frame. A page asks with the
// event "vantrel:call" on its window (detail: the JSON text {"id", "method", "args"}; the relay
// cancels the event to say it took the call) and hears "vantrel:reply" (detail: {"id", "ok",
// "text"}, text the result's JSON or the error). The relay adds the calling document and whether
// it is the view's main frame, which page scripts cannot change, so the shell knows the caller. It
// is built as a loadable module (vantrel-web.so, from web.cc and its entry point web_entry.cc, the
// only parts of the shell that include WebKit's headers), so that the program maps WebKit only
// when a window is first shown; this header is the interface between the two sides.
#ifndef VANTREL_SHELL_GTK_WEB_H_
#define VANTREL_SHELL_GTK_WEB_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.h"

typedef struct _GtkWidget GtkWidget;  // NOLINT: the GTK type, without GTK's headers

namespace vantrel::shell::gtk {

// The answer to one page call. Use and destroy it on the UI thread. An answer for a page that
// has since navigated, reloaded or lost its web process is dropped: Resolve and Reject return
// whether the answer went to the document that made the call.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual bool Resolve(const std::string& json_text) = 0;
  virtual bool Reject(const std::string& message) = 0;
};

struct WebCallbacks {
  // A page of the window named `window` called a method. On the UI thread.
  std::function<void(const std::string& window, PageCall call, std::unique_ptr<PageReply> reply)>
      on_call;
  // A page tried to go to an http(s) URL; the navigation was refused. On the UI thread.
  std::function<void(const std::string& url)> on_external_link;
  // A view of the window `window` began a new document (a load committed: a reload, or the page
  // loaded again after its web process died) or lost its document with its web process: what the
  // earlier document told the program no longer holds. On the UI thread; may be empty.
  std::function<void(const std::string& window)> on_new_document;
  // The clock that limits how often a page whose web process dies is loaded again; empty: the
  // steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// A view of a window. When its web process dies the page is loaded again in a new one, at most
// three times a minute: a page whose web process dies on every load then shows, in place of the
// view, why it is not loaded again.
class WebPage {
 public:
  virtual ~WebPage() = default;
  virtual GtkWidget* widget() = 0;
  // Runs the script in the page once its document has loaded; dropped before that.
  virtual void RunScript(const std::string& script) = 0;
  // Whether its document has loaded (not while a new one loads, nor after its web process died).
  virtual bool loaded() const = 0;
};

class WebHost {
 public:
  // On the UI thread, after every page it made is gone. The context goes with the host: its web
  // process and network process end, while the module stays loaded; a new host starts them again.
  virtual ~WebHost() = default;

  // A new view of the window `window` loading vantrel://app<page_path>. On the UI thread. The
  // first page creates the context; later ones share its web process. `background` (0xRRGGBB)
  // is what the view paints where its document has not drawn, from its first frame on (before
  // the document has drawn anything, and on a screen without a compositor, a transparent view
  // shows black); none: the view is transparent.
  virtual std::unique_ptr<WebPage> NewPage(const std::string& window, const std::string& page_path,
                                           std::optional<std::uint32_t> background) = 0;
};

// The MIME type served for a file name (by its extension).
const char* MimeTypeOf(const std::string& path);

}  // namespace vantrel::shell::gtk

// The web module's one entry point, looked up by this name once the module is loaded: makes the
// host serving the pages from the GResource folder `resource_root` of the process. The module
// and the program come from the same build, so C++ types cross the boundary; the name carries
// the interface's version.
#define VANTREL_NEW_WEB_HOST "vantrel_new_web_host_v7"
extern "C" void vantrel_new_web_host_v7(const std::string& resource_root,
                                        const vantrel::shell::gtk::WebCallbacks& callbacks,
                                        std::unique_ptr<vantrel::shell::gtk::WebHost>* host);

#endif  // VANTREL_SHELL_GTK_WEB_H_
