/*
 * Asks the website for its latest release with one GET and reduces the answer to a tag or an
 * Error. FetchLatestTag looks at a transport failure first, then at the status, then at a cut-off
 * body, and only then hands the body to TagFromBody. That function descends the JSON one level at
 * a time: an absent or null level means no release, while a wrong type gives an error that names
 * the type found.
 */
#include "update/update_fetch.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "giteego/http.h"

namespace vantrel {
namespace {

// Signed, unsigned and floating numbers are separate kinds in nlohmann::json and share the default
// branch.
std::string_view JsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Error NoRelease() { return Error(std::string(kNoReleaseMessage)); }

}  // namespace

namespace update_internal {

Result<std::string> TagFromBody(std::string_view body) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  if (doc.is_null()) return NoRelease();
  if (!doc.is_object()) {
    return Error("json: the answer is a " + std::string(JsonTypeName(doc)) + ", not an object");
  }
  const auto release = doc.find("release");
  if (release == doc.end() || release->is_null()) return NoRelease();
  if (!release->is_object()) {
    return Error("json: release is a " + std::string(JsonTypeName(*release)) + ", not an object");
  }
  const auto tag = release->find("tagName");
  if (tag == release->end() || tag->is_null()) return NoRelease();
  // Must come before get<std::string>(), which throws on another type and stands outside the try
  // block.
  if (!tag->is_string()) {
    return Error("json: release.tagName is a " + std::string(JsonTypeName(*tag)) +
                 ", not a string");
  }
  std::string name = tag->get<std::string>();
  if (name.empty()) return NoRelease();
  return name;
}

}  // namespace update_internal

Result<std::string> FetchLatestTag(const Context& parent, const std::string& website_origin,
                                   Clock::duration timeout) {
  // Ends at the timeout or with parent, whichever comes first.
  const ScopedContext bounded = Context::WithTimeout(parent, timeout);

  const std::string url = website_origin + "/api/latest-release";
  const std::string request_name = "Get " + Quote(url) + ": ";
  // One request: the context's deadline is its limit, and no header of the program's own (no
  // token) is sent.
  const giteego::HttpPool http(
      giteego::HttpOptions{std::chrono::ceil<std::chrono::milliseconds>(timeout),
                           /*reuse_connections=*/false, kLatestReleaseMaxBytes});
  Result<giteego::HttpResponse> response =
      http.Send(bounded.ctx(), giteego::HttpRequest{"GET", url, {}, {}});
  if (!response.ok()) return Error::Wrap(request_name, response.error());
  // A status other than 200 is the answer, whether or not its body arrived whole.
  if (response->status != 200) return Error("服务返回 " + response->status_text);
  // Checked before parsing, or half a document would be reported as a syntax error. A body
  // shortened at kLatestReleaseMaxBytes is no body_error and goes on to the parser.
  if (response->body_error) return Error::Wrap(request_name, *response->body_error);
  return update_internal::TagFromBody(response->body);
}

}  // namespace vantrel
