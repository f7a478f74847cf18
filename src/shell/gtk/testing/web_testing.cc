/*
 * Calls the test module's extra functions without linking to them: each call looks one up by name
 * through TestingEntry and casts it to the type declared in the header.
 */
#include "shell/gtk/testing/web_testing.h"

#include <gmodule.h>

#include <utility>

namespace vantrel::shell::gtk {

namespace {

// The entry point `name` of the test build of the module, loaded (and kept loaded, as the
// program keeps its module) if no page has loaded it yet.
Result<gpointer> TestingEntry(const char* name) {
  const std::string path = TestingWebModulePath();
  // GLib hands back the same module when it is already open, so a script set here reaches the
  // pages a host from that module makes.
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) return Error("cannot load " + path + ": " + g_module_error());
  // The module is never unloaded, so the returned symbol stays valid after this call.
  g_module_make_resident(module);
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, name, &symbol) || symbol == nullptr) {
    return Error(path + " has no " + name);
  }
  return symbol;
}

}  // namespace

std::string TestingWebModulePath() { return VANTREL_TESTING_WEB_MODULE; }

Err SetPageStartScript(const std::string& script) {
  const auto entry = TestingEntry(VANTREL_TESTING_SET_PAGE_START_SCRIPT);
  if (!entry.ok()) return entry.error();
  reinterpret_cast<decltype(&vantrel_testing_set_page_start_script_v1)> (*entry)(script);
  return std::nullopt;
}

bool EvaluatePage(WebPage& page, const std::string& body,
                  std::function<void(bool ok, std::string text)> done) {
  const auto entry = TestingEntry(VANTREL_TESTING_EVALUATE);
  if (!entry.ok()) {
    // The error reaches `done` before this call returns; the result is true because `done` has
    // been used.
    done(false, entry.error().message());
    return true;
  }
  return reinterpret_cast<decltype(&vantrel_testing_evaluate_v1)>(*entry)(page, body, done);
}

Result<std::uint32_t> PageViewBackground(WebPage& page) {
  const auto entry = TestingEntry(VANTREL_TESTING_VIEW_BACKGROUND);
  if (!entry.ok()) return entry.error();
  std::uint32_t argb = 0;
  if (!reinterpret_cast<decltype(&vantrel_testing_view_background_v1)>(*entry)(page, &argb)) {
    return Error("the page shows no web view");
  }
  return argb;
}

}  // namespace vantrel::shell::gtk
