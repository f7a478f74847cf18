/*
 * Reaches the GTK side of a shell window by a checked downcast, so a null window or one of another
 * kind gives nullptr or false.
 */
#include "shell/gtk/testing/native_window.h"

#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/testing/web_testing.h"
#include "shell/gtk/window.h"

namespace vantrel::shell::gtk {

GtkWindow* NativeWindow(Window* window) {
  auto* shell_window = dynamic_cast<GtkShellWindow*>(window);
  return shell_window != nullptr ? GTK_WINDOW(shell_window->native()) : nullptr;
}

bool RunPageScript(Window* window, const std::string& script) {
  auto* shell_window = dynamic_cast<GtkShellWindow*>(window);
  if (shell_window == nullptr || shell_window->page() == nullptr ||
      !shell_window->page()->loaded()) {
    return false;
  }
  shell_window->page()->RunScript(script);
  return true;
}

bool EvaluateInPage(Window* window, const std::string& body,
                    std::function<void(bool ok, std::string text)> done) {
  auto* shell_window = dynamic_cast<GtkShellWindow*>(window);
  if (shell_window == nullptr || shell_window->page() == nullptr) return false;
  // EvaluatePage checks whether the document has loaded, so RunPageScript's test is not repeated
  // here.
  return EvaluatePage(*shell_window->page(), body, std::move(done));
}

}  // namespace vantrel::shell::gtk
