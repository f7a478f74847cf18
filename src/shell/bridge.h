// The message format between the pages (assets/bridge.js) and the shell, and strict decoding of
// a page call's arguments for the bound methods.
//
// A page call arrives as {"method": "<name>", "args": [<arguments>...], "from": {...}}; an event
// reaches a page as a call of window.__vantrelEmit(name, data).
#ifndef VANTREL_SHELL_BRIDGE_H_
#define VANTREL_SHELL_BRIDGE_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace vantrel::shell {

// The document a page call came from, as the web side reports it.
struct CallSource {
  std::string document;     // the calling document's URL
  bool main_frame = false;  // whether it is the main frame of its view
};

struct PageCall {
  std::string method;
  nlohmann::json args;  // always an array
  CallSource from;
};

// Decodes a call message given as JSON text; the web side adds the caller as "from":
// {"url": "<document URL>", "top": <whether it is the main frame>}, and a message without it
// comes from no known document. Errors: "invalid call: <reason>".
Result<PageCall> ParsePageCall(const std::string& json_text);

// The JavaScript that hands an event to a page's bridge; harmless in a page without one.
std::string EmitScript(const std::string& event, const nlohmann::ordered_json& data);

// The result of a call as the text the bridge replies with (JSON, invalid UTF-8 replaced).
std::string ReplyText(const nlohmann::ordered_json& result);

// Strict argument decoding: the argument must be present and of exactly this JSON type (no
// conversions: "" is not a number, 1.5 is not an integer, 1 is not a boolean). Errors read
// "argument 1: expected an integer, got string" (arguments are counted from 1).
Err CheckArgCount(const nlohmann::json& args, std::size_t count);
Result<std::string> StringArg(const nlohmann::json& args, std::size_t index);
Result<std::int64_t> IntArg(const nlohmann::json& args, std::size_t index);
Result<bool> BoolArg(const nlohmann::json& args, std::size_t index);
Result<nlohmann::json> ObjectArg(const nlohmann::json& args, std::size_t index);

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_BRIDGE_H_
