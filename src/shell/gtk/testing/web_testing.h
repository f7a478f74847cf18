// The test build of the web module (vantrel-web-testing.so, testing/web_testing_entry.cc): the
// program's module, whose pages also run a script of the test's at the start of each document,
// and which runs script in a page for its value. A test passes its path where the program passes
// its module's (Options::web_module, LoadWebHost), and reaches the additions through these calls.
#ifndef VANTREL_SHELL_GTK_TESTING_WEB_TESTING_H_
#define VANTREL_SHELL_GTK_TESTING_WEB_TESTING_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "shell/gtk/web.h"

namespace vantrel::shell::gtk {

// The absolute path of the test build of the module.
std::string TestingWebModulePath();

// Every page the module makes from now on runs `script` at the start of each of its documents,
// before the document's own scripts (a test's clock for the pages); "" for none. Loads the module
// (as the first page would). Call before the pages are made.
Err SetPageStartScript(const std::string& script);

// Runs `body` as the body of an async function in the page's document and hands `done` (on the UI
// thread) whether it returned, and then the JSON text of its value (null for undefined), else the
// error's text (also when the module cannot be loaded). False (nothing run, `done` dropped) while
// the document has not loaded. The page must come from the test build of the module. On the UI
// thread.
bool EvaluatePage(WebPage& page, const std::string& body,
                  std::function<void(bool ok, std::string text)> done);

// The colour the page's web view paints where its document has not drawn, as 0xAARRGGBB (0: it
// is transparent); an error when the page shows no view or the test build of the module cannot
// be loaded. Any page of the program's module or its test build. On the UI thread.
Result<std::uint32_t> PageViewBackground(WebPage& page);

}  // namespace vantrel::shell::gtk

// The module's entry points besides the host's, looked up by these names.
#define VANTREL_TESTING_SET_PAGE_START_SCRIPT "vantrel_testing_set_page_start_script_v1"
extern "C" void vantrel_testing_set_page_start_script_v1(const std::string& script);
#define VANTREL_TESTING_VIEW_BACKGROUND "vantrel_testing_view_background_v1"
extern "C" bool vantrel_testing_view_background_v1(vantrel::shell::gtk::WebPage& page,
                                                   std::uint32_t* argb);
#define VANTREL_TESTING_EVALUATE "vantrel_testing_evaluate_v1"
extern "C" bool vantrel_testing_evaluate_v1(vantrel::shell::gtk::WebPage& page,
                                            const std::string& body,
                                            std::function<void(bool ok, std::string text)>& done);

#endif  // VANTREL_SHELL_GTK_TESTING_WEB_TESTING_H_
