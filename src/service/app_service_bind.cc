/*
 * Wraps the service's methods as named functions that take a JSON argument array and give back
 * JSON or an error. A wrapper checks the argument count first, then decodes from left to right,
 * and calls the service only once everything has decoded. AppServicePageMethods builds the list
 * and BindAppService hands it to the shell, so the list can also be read without registering
 * anything.
 */
#include "monitor/snapshot.h"
#include "service/page_methods.h"
#include "shell/bridge.h"

namespace vantrel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The value of a method without a result.
Result<ordered_json> Done(const Err& err) {
  // Success becomes JSON null, so the page can tell a finished call from an error without a value
  // to inspect.
  if (err) return *err;
  return ordered_json(nullptr);
}

// A page method without arguments.
template <class F>
OrderedPageMethod NoArgs(F body) {
  // The body is moved into the returned function, which may outlive this call. It needs no view of
  // the arguments, since the count check has already ruled any out.
  return [body = std::move(body)](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 0)) return *e;
    return body();
  };
}

// A page method whose one argument is a text.
template <class F>
OrderedPageMethod OneString(F body) {
  // The count is checked before index 0 is read, so StringArg has an element to look at.
  return [body = std::move(body)](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 1)) return *e;
    auto text = shell::StringArg(args, 0);
    if (!text.ok()) return text.error();
    return body(*text);
  };
}

// An argument that decodes as a record: its errors name the argument.
Error ArgError(std::size_t index, const Error& cause) {
  // Positions are counted from 1 in messages: index 0 gives "argument 1: ".
  return Error::Wrap("argument " + std::to_string(index + 1) + ": ", cause);
}

}  // namespace

std::vector<std::pair<std::string, OrderedPageMethod>> AppServicePageMethods(
    std::shared_ptr<AppService> service) {
  // Every method holds the service, so it lives as long as the shell keeps the bindings.
  const std::shared_ptr<AppService>& s = service;
  // s is a reference, but capturing it by value in the lambdas below copies the shared_ptr itself.
  // Capturing by reference would leave them pointing at a parameter that is gone after the return.
  std::vector<std::pair<std::string, OrderedPageMethod>> methods;
  methods.emplace_back("GetSnapshot", NoArgs([s]() -> Result<ordered_json> {
                         return monitor::SnapshotJSON(s->GetSnapshot());
                       }));
  methods.emplace_back("GetVersion", NoArgs([s]() -> Result<ordered_json> {
                         return ordered_json(s->GetVersion());
                       }));
  methods.emplace_back("OpenWebsite", NoArgs([s]() { return Done(s->OpenWebsite()); }));
  // The null result says only that the refresh was asked for, not that it has finished.
  methods.emplace_back("Refresh", NoArgs([s]() {
                         s->Refresh();
                         return Done(std::nullopt);
                       }));
  methods.emplace_back("RefreshItem", OneString([s](const std::string& key) {
                         s->RefreshItem(key);
                         return Done(std::nullopt);
                       }));
  methods.emplace_back("GetHistory", [s](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 2)) return *e;
    // The key is decoded before the count, so if both are bad the error names argument 1.
    auto key = shell::StringArg(args, 0);
    if (!key.ok()) return key.error();
    auto count = shell::IntArg(args, 1);
    if (!count.ok()) return count.error();
    auto builds = s->GetHistory(*key, *count);
    if (!builds.ok()) return builds.error();
    return monitor::BuildListJSON(*builds);
  });
  methods.emplace_back("OpenBuildPage", OneString([s](const std::string& key) {
                         return Done(s->OpenBuildPage(key));
                       }));
  methods.emplace_back("OpenSettings", NoArgs([s]() { return Done(s->OpenSettings()); }));
  methods.emplace_back("OpenPATPage", NoArgs([s]() { return Done(s->OpenPATPage()); }));
  // The two methods share their argument and result handling and differ only in the flag. save =
  // save makes a real variable of the structured binding, which C++17 lambdas cannot capture
  // directly.
  for (auto [name, save] : {std::pair{"ValidateToken", false}, std::pair{"SaveToken", true}}) {
    methods.emplace_back(
        name, OneString([s, save = save](const std::string& token) -> Result<ordered_json> {
          auto account = save ? s->SaveToken(token) : s->ValidateToken(token);
          if (!account.ok()) return account.error();
          return ordered_json(*account);
        }));
  }
  methods.emplace_back("Logout", NoArgs([s]() { return Done(s->Logout()); }));
  methods.emplace_back("GetSettings", NoArgs([s]() -> Result<ordered_json> {
                         return SettingsJSON(s->GetSettings());
                       }));
  methods.emplace_back("PreviewPatterns", [s](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 1)) return *e;
    // Decoding problems get the argument's position in front of the path inside it, as in
    // "argument 1: patterns[0]: ...". Errors of the service pass through unchanged.
    auto patterns = DecodeRepoList(args[0], "patterns");
    if (!patterns.ok()) return ArgError(0, patterns.error());
    auto rows = s->PreviewPatterns(*patterns);
    if (!rows.ok()) return rows.error();
    return PatternPreviewListJSON(*rows);
  });
  methods.emplace_back("SetMute", [s](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 2)) return *e;
    auto key = shell::StringArg(args, 0);
    if (!key.ok()) return key.error();
    auto how = shell::StringArg(args, 1);
    if (!how.ok()) return how.error();
    auto muted = s->SetMute(*key, *how);
    if (!muted.ok()) return muted.error();
    return MutedListJSON(*muted);
  });
  methods.emplace_back(
      "GetMuted", NoArgs([s]() -> Result<ordered_json> { return MutedListJSON(s->GetMuted()); }));
  methods.emplace_back("TakeShownCard", NoArgs([s]() -> Result<ordered_json> {
                         return ordered_json(s->TakeShownCard());
                       }));
  methods.emplace_back("SaveSettings", [s](const json& args) -> Result<ordered_json> {
    if (Err e = shell::CheckArgCount(args, 1)) return *e;
    auto dto = DecodeSettingsDTO(args[0]);
    // A record that does not decode stops here, so SaveSettings sees only complete, typed values.
    if (!dto.ok()) return ArgError(0, dto.error());
    return Done(s->SaveSettings(*dto));
  });
  return methods;
}

void BindAppService(std::shared_ptr<AppService> service, shell::Application& app) {
  // The temporary list lives until the loop ends, and auto& gives access to its elements, so each
  // function can be moved into the shell instead of copied.
  for (auto& [name, method] : AppServicePageMethods(std::move(service))) {
    app.Bind(name, std::move(method));
  }
}

}  // namespace vantrel
