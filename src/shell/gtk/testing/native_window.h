// Test and screenshot access to the GTK side of a window of an application made by
// NewApplication (shell/gtk/gtk_shell.h): its GTK window and the script of its page.
#ifndef VANTREL_SHELL_GTK_TESTING_NATIVE_WINDOW_H_
#define VANTREL_SHELL_GTK_TESTING_NATIVE_WINDOW_H_

#include <functional>
#include <string>

#include "shell/shell.h"

typedef struct _GtkWindow GtkWindow;  // NOLINT: the GTK type, without GTK's headers

namespace vantrel::shell::gtk {

// The GTK window behind the window; call on the UI thread.
GtkWindow* NativeWindow(Window* window);

// Runs the script in the page of the window, if the page's document has loaded; false (nothing
// run) while the window has no page, or its document is loading. Call on the UI thread.
bool RunPageScript(Window* window, const std::string& script);

// Runs `body` as the body of an async function in the page of a window (as RunPageScript) and
// hands `done`, on the UI thread, whether it returned and then the JSON text of its value, else
// the error's text. False (nothing run, `done` dropped) as RunPageScript. The application's
// pages must come from the test build of the web module (testing/web_testing.h).
bool EvaluateInPage(Window* window, const std::string& body,
                    std::function<void(bool ok, std::string text)> done);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_TESTING_NATIVE_WINDOW_H_
