/*
 * Turns response text into the client's record structs: ParseJSON builds a JSON tree and
 * DecodeJSON fills a record from it. Each record type has a Fields overload that pairs JSON keys
 * with members. ReadRecord passes it a callback that looks up each key and calls the Read overload
 * for the member's type, which leads on into nested records, optionals and lists. The first error
 * ends the walk and is returned unchanged through all levels. Unknown keys are ignored, and
 * missing keys leave their members as they were.
 */
#include "giteego/decode.h"

#include <cstdint>
#include <limits>
#include <string>

#include "base/text.h"

namespace vantrel::giteego {
namespace {

using nlohmann::json;

// A description of a value for type errors: "string", "number 1.5", "bool", "object", "array".
std::string Kind(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    // Numbers are shown with their text, so that a fraction or a value out of range can be seen in
    // the message. Null does not get here, as the readers return before they report a type error.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number " + v.dump();
    default:
      return "value";
  }
}

// For example "json: cannot unmarshal string into field PipelineBuildVO.id of type int64".
Error TypeError(const json& v, std::string_view where, std::string_view type) {
  return Error("json: cannot unmarshal " + Kind(v) + " into field " + std::string(where) +
               " of type " + std::string(type));
}

// Where a field stands: "Record.key".
struct Field {
  // Both are views and own nothing, so the text behind them must outlive the Field. The callers
  // here pass string literals.
  std::string_view record;
  std::string_view key;
  std::string Name() const {
    // At the top level there is no enclosing record, and the name is the key alone, without a
    // leading dot.
    if (record.empty()) return std::string(key);
    return std::string(record) + "." + std::string(key);
  }
};

// As in the readers for int64 and bool, null is accepted and leaves the target as it was, and a
// type error does not touch it either.
Err Read(const json& v, const Field& f, std::string* out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return TypeError(v, f.Name(), "string");
  *out = v.get<std::string>();
  return std::nullopt;
}

Err Read(const json& v, const Field& f, std::int64_t* out) {
  if (v.is_null()) return std::nullopt;
  // is_number_integer() is true for unsigned values too, so they have to be excluded here. The
  // parser stores 7 as unsigned and -7 as signed, which sends them through different branches.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    *out = v.get<std::int64_t>();
    return std::nullopt;
  }
  // The range is checked before the cast: 9223372036854775807 is accepted, and one more falls
  // through to the type error instead of turning negative.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    *out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  // Fractions end up here as well, even 1.0, because the parser stores it as a float.
  return TypeError(v, f.Name(), "int64");
}

Err Read(const json& v, const Field& f, bool* out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) return TypeError(v, f.Name(), "bool");
  *out = v.get<bool>();
  return std::nullopt;
}

// The JSON text of a value as the flexible types read it.
std::string RawText(const json& v) {
  // Compact output in which broken UTF-8 is replaced, where the default setting would throw.
  // Strings keep their quotes, so the decoder can tell "5" from 5.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The field name is not used: an error from FlexTime::Decode is passed on as it is and does not
// say which key it came from.
Err Read(const json& v, const Field&, std::optional<FlexTime>* out) {
  if (v.is_null()) return std::nullopt;  // a null time leaves the field absent
  Result<FlexTime> t = FlexTime::Decode(RawText(v));
  if (!t.ok()) return t.error();
  *out = *t;
  return std::nullopt;
}

// Null has no special case here, unlike in the other readers: it reaches FlexInt64::Decode as the
// text null, and that function decides.
Err Read(const json& v, const Field&, FlexInt64* out) {
  Result<FlexInt64> n = FlexInt64::Decode(RawText(v));
  if (!n.ok()) return n.error();
  *out = *n;
  return std::nullopt;
}

// Records: a visitor over (key, member) pairs; Fields(record, fn) calls fn(key, &member).
template <class Fn>
Err Fields(V5User* r, Fn&& fn) {
  Err e;
  // An Err tests true when it holds an error, so the chain stops at the first failure. Keys are
  // read in the order listed here, not in document order, and that order decides which of several
  // bad fields is reported.
  if ((e = fn("login", &r->login)) || (e = fn("name", &r->name)) ||
      (e = fn("avatar_url", &r->avatar_url)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(V5Namespace* r, Fn&& fn) {
  return fn("path", &r->path);
}
template <class Fn>
Err Fields(V5Repo* r, Fn&& fn) {
  Err e;
  // "private" and "namespace" are C++ keywords, so these two members have names that differ from
  // their keys.
  if ((e = fn("path", &r->path)) || (e = fn("name", &r->name)) ||
      (e = fn("full_name", &r->full_name)) || (e = fn("private", &r->is_private)) ||
      (e = fn("namespace", &r->repo_namespace)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(PipelineFileBranchVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("fileName", &r->file_name)) || (e = fn("branches", &r->branches))) return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(PipelineYamlSummaryVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("fileName", &r->file_name)) || (e = fn("identifier", &r->identifier)) ||
      (e = fn("ref", &r->ref)) || (e = fn("name", &r->name)) || (e = fn("message", &r->message)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(TriggerData* r, Fn&& fn) {
  return fn("type", &r->type);
}
template <class Fn>
Err Fields(BuildTriggerVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("username", &r->username)) || (e = fn("userId", &r->user_id)) ||
      (e = fn("data", &r->data)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(BuildSourceDetail* r, Fn&& fn) {
  Err e;
  if ((e = fn("pathWithNamespace", &r->path_with_namespace)) || (e = fn("event", &r->event)) ||
      (e = fn("branch", &r->branch)) || (e = fn("revision", &r->revision)) ||
      (e = fn("prSourceBranch", &r->pr_source_branch)) || (e = fn("prIid", &r->pr_iid)) ||
      (e = fn("prTitle", &r->pr_title)) || (e = fn("message", &r->message)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(BuildSourceVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("name", &r->name)) || (e = fn("type", &r->type)) ||
      (e = fn("identifier", &r->identifier)) || (e = fn("source", &r->source)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(StageBuildVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("id", &r->id)) || (e = fn("name", &r->name)) || (e = fn("status", &r->status)) ||
      (e = fn("startTime", &r->start_time)) || (e = fn("endTime", &r->end_time)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(PipelineBuildVO* r, Fn&& fn) {
  Err e;
  // Apart from "stages" this is the same list as for PipelineBuildSimpleVO; a key shared by both
  // has to be changed in both places.
  if ((e = fn("id", &r->id)) || (e = fn("buildNumber", &r->build_number)) ||
      (e = fn("startTime", &r->start_time)) || (e = fn("endTime", &r->end_time)) ||
      (e = fn("status", &r->status)) || (e = fn("message", &r->message)) ||
      (e = fn("fileName", &r->file_name)) || (e = fn("ref", &r->ref)) ||
      (e = fn("trigger", &r->trigger)) || (e = fn("sources", &r->sources)) ||
      (e = fn("stages", &r->stages)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(PipelineBuildSimpleVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("id", &r->id)) || (e = fn("buildNumber", &r->build_number)) ||
      (e = fn("startTime", &r->start_time)) || (e = fn("endTime", &r->end_time)) ||
      (e = fn("status", &r->status)) || (e = fn("message", &r->message)) ||
      (e = fn("fileName", &r->file_name)) || (e = fn("ref", &r->ref)) ||
      (e = fn("trigger", &r->trigger)) || (e = fn("sources", &r->sources)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(JobStatusVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("id", &r->id)) || (e = fn("name", &r->name)) || (e = fn("status", &r->status)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(StageStatusVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("id", &r->id)) || (e = fn("name", &r->name)) || (e = fn("status", &r->status)) ||
      (e = fn("jobs", &r->jobs)))
    return e;
  return std::nullopt;
}
template <class Fn>
Err Fields(PipelineBuildStatusVO* r, Fn&& fn) {
  Err e;
  if ((e = fn("id", &r->id)) || (e = fn("startTime", &r->start_time)) ||
      (e = fn("endTime", &r->end_time)) || (e = fn("status", &r->status)) ||
      (e = fn("stages", &r->stages)))
    return e;
  return std::nullopt;
}
// Written for one element type only. A page of other records needs its own overload here and its
// own line in RecordName.
template <class Fn>
Err Fields(PageVO<PipelineBuildSimpleVO>* r, Fn&& fn) {
  Err e;
  if ((e = fn("current", &r->current)) || (e = fn("pageSize", &r->page_size)) ||
      (e = fn("total", &r->total)) || (e = fn("data", &r->data)))
    return e;
  return std::nullopt;
}

// The name used in error messages. Types without a line of their own, lists among them, give
// "value", so an object in place of a top-level list reads "cannot unmarshal object into field
// value of type list".
template <class T>
constexpr std::string_view RecordName() {
  if constexpr (std::is_same_v<T, V5User>) return "V5User";
  if constexpr (std::is_same_v<T, V5Namespace>) return "V5Namespace";
  if constexpr (std::is_same_v<T, V5Repo>) return "V5Repo";
  if constexpr (std::is_same_v<T, PipelineFileBranchVO>) return "PipelineFileBranchVO";
  if constexpr (std::is_same_v<T, PipelineYamlSummaryVO>) return "PipelineYamlSummaryVO";
  if constexpr (std::is_same_v<T, TriggerData>) return "TriggerData";
  if constexpr (std::is_same_v<T, BuildTriggerVO>) return "BuildTriggerVO";
  if constexpr (std::is_same_v<T, BuildSourceDetail>) return "BuildSourceDetail";
  if constexpr (std::is_same_v<T, BuildSourceVO>) return "BuildSourceVO";
  if constexpr (std::is_same_v<T, StageBuildVO>) return "StageBuildVO";
  if constexpr (std::is_same_v<T, PipelineBuildVO>) return "PipelineBuildVO";
  if constexpr (std::is_same_v<T, PipelineBuildSimpleVO>) return "PipelineBuildSimpleVO";
  if constexpr (std::is_same_v<T, JobStatusVO>) return "JobStatusVO";
  if constexpr (std::is_same_v<T, StageStatusVO>) return "StageStatusVO";
  if constexpr (std::is_same_v<T, PipelineBuildStatusVO>) return "PipelineBuildStatusVO";
  if constexpr (std::is_same_v<T, PageVO<PipelineBuildSimpleVO>>) return "PageVO";
  return "value";
}

// Declared ahead because ReadRecord's callback reads members that are lists or optionals, while
// their readers are defined after it.
template <class T>
Err Read(const json& v, const Field& f, std::vector<T>* out);
// For optional<FlexTime> the non-template overload above is the better match and is chosen over
// this one.
template <class T>
Err Read(const json& v, const Field& f, std::optional<T>* out);

// A record: an object whose listed keys are read; null leaves the record as it is.
template <class T>
Err ReadRecord(const json& v, const Field& where, T* out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) return TypeError(v, where.Name(), RecordName<T>());
  // Members are written straight into the record, so after an error those read before it keep
  // their new values.
  return Fields(out, [&](std::string_view key, auto* member) -> Err {
    const auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    // The name holds only the innermost record: a bad id within "stages" is reported as
    // StageBuildVO.id, without the path or the index that leads to it.
    return Read(*it, Field{RecordName<T>(), key}, member);
  });
}

// Takes part in overload resolution only for types that have a Fields overload, which is what
// makes a type count as a record here.
template <class T>
Err Read(const json& v, const Field& f, T* out) requires requires(T* t) {
  // Only checked for whether it compiles; the empty callback is never run.
  Fields(t, [](std::string_view, auto*) -> Err { return {}; });
}
{ return ReadRecord(v, f, out); }

// A nested record that may be absent: null leaves it absent.
template <class T>
Err Read(const json& v, const Field& f, std::optional<T>* out) {
  if (v.is_null()) return std::nullopt;
  // Starts from a new value, so nothing from an earlier *out is merged in, and a failure leaves
  // *out untouched.
  T value{};
  if (Err e = Read(v, f, &value)) return e;
  *out = std::move(value);
  return std::nullopt;
}

// A list: null leaves it as it is; a null element is an empty element.
template <class T>
Err Read(const json& v, const Field& f, std::vector<T>* out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) return TypeError(v, f.Name(), "list");
  // Collected on the side and moved in at the end, so a bad element does not leave a half-filled
  // list behind.
  std::vector<T> list;
  list.reserve(v.size());
  for (const json& element : v) {
    T value{};
    // Elements are reported under the list's own field name, without an index.
    if (Err e = Read(element, f, &value)) return e;
    list.push_back(std::move(value));
  }
  *out = std::move(list);
  return std::nullopt;
}

// The type's name stands in for the key, so a wrong top-level value is reported as field "V5User",
// for example.
template <class T>
Err DecodeTop(const json& v, T* out) {
  return Read(v, Field{"", RecordName<T>()}, out);
}

// Counts brackets without parsing, and skips those inside strings: {"a":["]"]} has depth 2.
int NestingDepth(std::string_view text) {
  int depth = 0, max_depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      max_depth = std::max(max_depth, ++depth);
    } else if (c == ']' || c == '}') {
      // Can go below zero on unbalanced text such as "]]". That does no harm to the result, since
      // the parser rejects such text anyway.
      --depth;
    }
  }
  return max_depth;
}

}  // namespace

Result<json> ParseJSON(std::string_view text) {
  // Checked on the raw text, before any tree is built. A depth equal to kMaxJSONDepth still
  // passes.
  if (NestingDepth(text) > kMaxJSONDepth) return Error("json: exceeded max depth");
  // The parser rejects strings with broken UTF-8, so the text goes through this step first.
  const std::string valid = ToValidUtf8(text);
  try {
    return json::parse(valid);
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at …": keep the readable part.
    std::string_view what = e.what();
    if (const auto pos = what.find("] "); pos != std::string_view::npos && what.front() == '[') {
      what.remove_prefix(pos + 2);
    }
    return Error("json: " + std::string(what));
  }
}

// None of these overloads resets *out. A null document succeeds and changes nothing, so callers
// that need defaults should pass a new object.
Err DecodeJSON(const json& value, V5User* out) { return DecodeTop(value, out); }
Err DecodeJSON(const json& value, std::vector<V5Repo>* out) { return DecodeTop(value, out); }
Err DecodeJSON(const json& value, std::vector<PipelineFileBranchVO>* out) {
  return DecodeTop(value, out);
}
Err DecodeJSON(const json& value, std::vector<PipelineYamlSummaryVO>* out) {
  return DecodeTop(value, out);
}
Err DecodeJSON(const json& value, PipelineBuildVO* out) { return DecodeTop(value, out); }
// A null value leaves the optional as it was, so an empty one passed in stays empty and means that
// there is no build.
Err DecodeJSON(const json& value, std::optional<PipelineBuildVO>* out) {
  return DecodeTop(value, out);
}
Err DecodeJSON(const json& value, PageVO<PipelineBuildSimpleVO>* out) {
  return DecodeTop(value, out);
}
Err DecodeJSON(const json& value, PipelineBuildStatusVO* out) { return DecodeTop(value, out); }
Err DecodeJSON(const json& value, std::optional<PipelineBuildStatusVO>* out) {
  return DecodeTop(value, out);
}

// Done by hand and not through Fields, because "data" is kept as raw JSON: its type depends on the
// call, and it is decoded in a second step.
Err DecodeJSON(const json& value, ResultVO* out) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return TypeError(value, "ResultVO", "ResultVO");
  if (const auto it = value.find("code"); it != value.end()) {
    if (Err e = Read(*it, Field{"ResultVO", "code"}, &out->code)) return e;
  }
  if (const auto it = value.find("msg"); it != value.end()) {
    if (Err e = Read(*it, Field{"ResultVO", "msg"}, &out->msg)) return e;
  }
  // Copies the value whatever its type, null included; without the key out->data stays as it was.
  if (const auto it = value.find("data"); it != value.end()) out->data = *it;
  return std::nullopt;
}

}  // namespace vantrel::giteego
