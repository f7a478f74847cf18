/*
 * Turns a page's message text into a PageCall, checks the call's arguments by count and type, and
 * renders results and events as text. A message passes through ParsePageCall first; its args array
 * is then what CheckArgCount and the typed readers work on, by zero-based index. Bad input comes
 * back as an Error value, not an exception.
 */
#include "shell/bridge.h"

namespace vantrel::shell {

using nlohmann::json;

namespace {

// type_name() says "number" for integers and fractions alike, so integers are told apart first.
std::string TypeName(const json& value) {
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "number";
  return value.type_name();
}

Error ArgError(std::size_t index, const std::string& expected, const std::string& got) {
  // Messages count from one: index 0 is reported as "argument 1".
  return Error("argument " + std::to_string(index + 1) + ": expected " + expected + ", got " + got);
}

// The pointer refers into args and is valid only while args lives unchanged. The bounds check must
// come first, since operator[] on a const array does not check the index.
Result<const json*> Arg(const json& args, std::size_t index, const std::string& expected) {
  if (!args.is_array() || index >= args.size()) return ArgError(index, expected, "nothing");
  return &args[index];
}

template <class Json>
std::string Dump(const Json& value) {
  // Compact output. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
  // one would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<PageCall> ParsePageCall(const std::string& json_text) {
  json message;
  try {
    message = json::parse(json_text);
  } catch (const json::exception& e) {
    return Error(std::string("invalid call: ") + e.what());
  }
  if (!message.is_object()) return Error("invalid call: not an object");
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string() || method->get<std::string>().empty()) {
    return Error("invalid call: no method name");
  }
  // Absent or null args leave this empty array in place.
  PageCall call{method->get<std::string>(), json::array(), CallSource{}};
  const auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_array()) return Error("invalid call: args is not an array");
    call.args = *args;
  }
  const auto from = message.find("from");
  // A malformed "from" is not an error; the source keeps its defaults. main_frame needs a real
  // boolean true, so {"top": 1} gives false.
  if (from != message.end() && from->is_object()) {
    const auto url = from->find("url");
    const auto top = from->find("top");
    if (url != from->end() && url->is_string()) call.from.document = url->get<std::string>();
    call.from.main_frame = top != from->end() && top->is_boolean() && top->get<bool>();
  }
  return call;
}

std::string EmitScript(const std::string& event, const nlohmann::ordered_json& data) {
  // The && guard makes the script do nothing while the hook is undefined. Dumping the event name
  // as JSON quotes and escapes it.
  return "window.__vantrelEmit && window.__vantrelEmit(" + Dump(json(event)) + ", " + Dump(data) +
         ");";
}

std::string ReplyText(const nlohmann::ordered_json& result) { return Dump(result); }

Err CheckArgCount(const json& args, std::size_t count) {
  const std::size_t got = args.is_array() ? args.size() : 0;
  if (got == count) return std::nullopt;
  return Error("expected " + std::to_string(count) + " arguments, got " + std::to_string(got));
}

Result<std::string> StringArg(const json& args, std::size_t index) {
  const auto arg = Arg(args, index, "a string");
  if (!arg.ok()) return arg.error();
  if (!(*arg)->is_string()) return ArgError(index, "a string", TypeName(**arg));
  return (*arg)->get<std::string>();
}

Result<std::int64_t> IntArg(const json& args, std::size_t index) {
  const auto arg = Arg(args, index, "an integer");
  if (!arg.ok()) return arg.error();
  const json& value = **arg;
  if (value.is_number_integer()) {
    // A value such as 9223372036854775808 is held unsigned and would turn negative as int64, so it
    // is refused. 1.0 is a float and fails below as "number".
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return ArgError(index, "an integer", "a number out of range");
    }
    return value.get<std::int64_t>();
  }
  return ArgError(index, "an integer", TypeName(value));
}

Result<bool> BoolArg(const json& args, std::size_t index) {
  const auto arg = Arg(args, index, "a boolean");
  if (!arg.ok()) return arg.error();
  if (!(*arg)->is_boolean()) return ArgError(index, "a boolean", TypeName(**arg));
  return (*arg)->get<bool>();
}

Result<json> ObjectArg(const json& args, std::size_t index) {
  const auto arg = Arg(args, index, "an object");
  if (!arg.ok()) return arg.error();
  if (!(*arg)->is_object()) return ArgError(index, "an object", TypeName(**arg));
  // The result holds its own copy, independent of args.
  return **arg;
}

}  // namespace vantrel::shell
