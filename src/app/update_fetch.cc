/*
 * Asks a website for its latest release and returns the tag name, or an error fit to be shown.
 * fetchLatestTag runs one blocking curl transfer on the calling thread, while the callbacks record
 * the status line and a bounded body in a shared Transfer. A callback may stop the transfer early,
 * so curl's result code has to be read together with the flags in Transfer. After that a status
 * other than 200 becomes a message through StatusText, and a 200 body goes to TagFromBody.
 */
#include "app/update_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.h"

namespace vantrel {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// What the transfer's callbacks collect. Owned by fetchLatestTag for one request.
struct Transfer {
  Transfer(CURL* h, Context c) : handle(h), ctx(std::move(c)) {}
  CURL* handle;
  Context ctx;
  std::string status_line;    // of the latest response seen (redirects and 1xx come before)
  bool headers_done = false;  // the latest response's headers are complete
  std::string body;
  bool body_capped = false;   // the body reached the limit; the rest was not read
  bool body_refused = false;  // the status was not 200; the body was not read
};

// Called by curl once for each header line of every response in the transfer. A line starting with
// "HTTP/" begins a new response, so after a 302 followed by a 200 only the 200 line is kept.
// Returning anything but the full length would make curl abort.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->status_line = std::string(line);
    transfer->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    transfer->headers_done = true;
  }
  return size * count;
}

// Called by curl with successive pieces of the body. The body never grows past
// kLatestReleaseMaxBytes: a piece that reaches the limit is cut to the room left, and since the
// transfer ends there, room is at least 1 on any later call, provided the limit is above zero.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  long code = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    transfer->body_refused = true;
    return 0;  // ends the transfer; the status alone is the answer
  }
  const std::size_t length = size * count;
  const std::size_t room = kLatestReleaseMaxBytes - transfer->body.size();
  if (length >= room) {
    transfer->body.append(data, room);
    transfer->body_capped = true;
    return 0;  // ends the transfer; the first kLatestReleaseMaxBytes are all that is read
  }
  transfer->body.append(data, length);
  return length;
}

// A nonzero result makes curl abort with CURLE_ABORTED_BY_CALLBACK; this is how a cancelled
// context interrupts a transfer that is already running.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx.Done() ? 1 : 0;
}

// Global set-up must happen before the first easy handle is created; call_once makes concurrent
// first callers wait until it has finished.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct StandardReason {
  long code;
  std::string_view reason;
};

// Fallback phrases for status lines that carry no reason, as in HTTP/2. The array size must equal
// the number of rows: with fewer rows, the remainder would be filled with code 0 and an empty
// reason.
constexpr std::array<StandardReason, 60> kStandardReasons = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {511, "Network Authentication Required"},
}};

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
    // The parser stores signed, unsigned and floating-point numbers as separate types; all of them
    // are named alike here.
    default:
      return "number";
  }
}

Error NoRelease() { return Error(std::string(kNoReleaseMessage)); }

}  // namespace

namespace update_internal {

// Turns a raw status line into "code reason". "HTTP/1.1 404 Not Found" gives "404 Not Found";
// "HTTP/2 404 " has no reason of its own, so the table supplies the same text. An unlisted code
// such as 299 is returned alone, and a line without any space is returned whole.
std::string StatusText(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::string(line);
  std::string_view rest = line.substr(space + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  const auto code_end = rest.find(' ');
  const std::string_view code = rest.substr(0, code_end);
  std::string_view reason =
      code_end == std::string_view::npos ? std::string_view() : rest.substr(code_end + 1);
  while (reason.ends_with(' ')) reason.remove_suffix(1);
  if (!reason.empty()) return std::string(code) + " " + std::string(reason);
  for (const auto& standard : kStandardReasons) {
    // Compared as text, so a code that is not a number simply matches no row.
    if (std::to_string(standard.code) == code) {
      return std::string(code) + " " + std::string(standard.reason);
    }
  }
  return std::string(code);
}

// Reads {"release":{"tagName":"v1.2"}} as "v1.2". A null document, a missing or null member, or an
// empty tag means that there is no release; a value of the wrong type is reported as a malformed
// answer instead.
Result<std::string> TagFromBody(std::string_view body) {
  nlohmann::json doc;
  // The parser throws on malformed text, including an empty body or one cut mid-document by the
  // size limit; the exception becomes an ordinary error here.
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
  if (!tag->is_string()) {
    return Error("json: release.tagName is a " + std::string(JsonTypeName(*tag)) +
                 ", not a string");
  }
  std::string name = tag->get<std::string>();
  if (name.empty()) return NoRelease();
  return name;
}

}  // namespace update_internal

Result<std::string> fetchLatestTag(const Context& parent, const std::string& website_origin,
                                   Clock::duration timeout) {
  auto [ctx, cancel] = Context::WithTimeout(parent, timeout);
  struct CancelOnExit {
    std::function<void()>& cancel;
    ~CancelOnExit() { cancel(); }
  } cancel_on_exit{cancel};

  const std::string url = website_origin + "/api/latest-release";
  const std::string prefix = "Get " + Quote(url) + ": ";
  // A context that has already ended is reported before any request is made.
  if (auto err = ctx.Error()) return Error::Wrap(prefix, *err);

  InitCurlOnce();
  CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return Error(prefix + "cannot create an HTTP request");
  CURL* curl = handle.get();

  Transfer transfer(curl, ctx);
  char error_text[CURL_ERROR_SIZE] = {};

  // Rounded up so that curl's timer does not run out before the context's deadline: 0.4 ms becomes
  // 1 ms. The deadline is always present, because the context was made with a timeout.
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(*ctx.Deadline() - Clock::now());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Both the first address and any redirect target are limited to HTTP and HTTPS, whatever other
  // protocols the library supports.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // At least 1, because curl takes 0 to mean no timeout at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Without this curl never calls the progress function, and cancellation would go unnoticed
  // during the transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);

  // A callback that returns 0 shows up as a write error, so the flags tell a deliberate stop from
  // a real failure.
  const bool stopped_on_purpose =
      rc == CURLE_WRITE_ERROR && (transfer.body_capped || transfer.body_refused);
  if (rc != CURLE_OK && !stopped_on_purpose) {
    // A final answer whose headers arrived is judged by its status, as if the body had not
    // been read yet; a redirect that could not be followed is a failed request.
    const bool redirect = code >= 300 && code < 400;
    // A 503 whose connection breaks after the headers is still reported as 503. A 200 that breaks
    // off is a failure, since its body is needed; so is a transfer with no response, where code
    // stays 0.
    if (!(transfer.headers_done && code != 200 && code != 0 && !redirect)) {
      // The context's own error is preferred when it explains the stop, so that callers can
      // recognise it with IsContextError.
      if (auto err = ctx.Error();
          err && (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_ABORTED_BY_CALLBACK)) {
        return Error::Wrap(prefix, *err);
      }
      // curl may leave the buffer empty; the general text for the result code is used then.
      return Error(prefix + (error_text[0] != '\0' ? std::string(error_text)
                                                   : std::string(curl_easy_strerror(rc))));
    }
  }
  if (code != 200) return Error("服务返回 " + update_internal::StatusText(transfer.status_line));
  return update_internal::TagFromBody(transfer.body);
}

}  // namespace vantrel
