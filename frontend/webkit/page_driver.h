// Drives a page of frontend/dist in WebKit through ModulePages: runs script in it and reads
// the result, pushes events, and takes the calls it makes to the application service, which the
// test answers itself. The page's clock.js is replaced by a manual or the system clock
// (frontend/webkit/manual, frontend/webkit/system).
#ifndef VANTREL_FRONTEND_WEBKIT_PAGE_DRIVER_H_
#define VANTREL_FRONTEND_WEBKIT_PAGE_DRIVER_H_

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/gtk/testing/display_test_support.h"

namespace vantrel::frontend {

class PageDriver {
 public:
  PageDriver(shell::gtk::ModulePages& pages, std::string window)
      : pages_(pages), window_(std::move(window)) {}

  // Runs `code` as the body of an async function in the page (after `prelude`, see
  // set_prelude) and returns what it returned, or the error it threw.
  Result<nlohmann::json> Run(const std::string& code);
  // Code put before every script, e.g. helper functions.
  void set_prelude(std::string prelude) { prelude_ = std::move(prelude); }

  // Hands the page an event, as the program does.
  void Emit(const std::string& event, const nlohmann::json& data) { pages_.Emit(event, data); }

  // The next call the page makes; a test failure and nullopt when it is another method or none
  // comes within the bound.
  std::optional<shell::gtk::ModulePages::HeldCall> Expect(
      const std::string& method, std::chrono::milliseconds bound = std::chrono::seconds(30));

  shell::gtk::ModulePages& pages() { return pages_; }

 private:
  shell::gtk::ModulePages& pages_;
  std::string window_;
  std::string prelude_;
};

}  // namespace vantrel::frontend

#endif  // VANTREL_FRONTEND_WEBKIT_PAGE_DRIVER_H_
