// One HTTP exchange over libcurl, for the Gitee client and the update check.
//
// A pool keeps up to 16 idle transfers (an easy handle in its own multi handle) for later
// requests. Each idle transfer keeps the connections it opened, so a request that picks it up
// reuses them; curl cannot share one connection cache between threads, so transfers never
// share connections. What every transfer of a pool shares, through a curl share handle, is the
// DNS cache and the TLS session cache: a new connection to a known host skips the name lookup
// and resumes the TLS session. Each transfer is driven by its multi handle polled in short
// slices, so a cancelled Context or its deadline ends it within a few tens of milliseconds.
#ifndef VANTREL_GITEEGO_HTTP_H_
#define VANTREL_GITEEGO_HTTP_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vantrel::giteego {

struct HttpRequest {
  std::string method;                 // "GET", …
  std::string url;                    // absolute
  std::vector<std::string> headers;   // "Name: value"
  const std::string* body = nullptr;  // sent when not null
};

// The rate-limit headers of a response, as sent (trimmed; "" when absent).
struct RateLimitHeaders {
  std::string retry_after;  // Retry-After
  std::string remaining;    // X-RateLimit-Remaining
  std::string reset;        // X-RateLimit-Reset
};

struct HttpResponse {
  int status = 0;
  // The code and reason of the final status line, "404 Not Found"; a status line without a
  // reason (HTTP/2 has none) gets the standard reason of its code, when there is one.
  std::string status_text;
  std::string body;             // what arrived, at most max_body_bytes
  bool capped = false;          // the body reached max_body_bytes; the rest was not read
  RateLimitHeaders rate_limit;  // of the final response
  // Set when the body was cut off (connection reset or closed early, the time limit): `body`
  // then holds only what arrived and must not be taken for the answer.
  Err body_error;
};

struct HttpOptions {
  std::chrono::milliseconds attempt_timeout{30000};
  bool reuse_connections = true;
  std::size_t max_body_bytes = 32u << 20;  // reading stops here; the rest is not read
};

class HttpPool {
 public:
  explicit HttpPool(HttpOptions options);
  ~HttpPool();
  HttpPool(const HttpPool&) = delete;
  HttpPool& operator=(const HttpPool&) = delete;

  // Sends one request (following up to 10 redirects; the Authorization header is not sent to
  // another host). A response once the final status line and headers arrived (check its
  // body_error before using the body); otherwise why none arrived: the context's error when the
  // context ended, else curl's reason ("Couldn't connect to server", …). The errors do not name
  // the request: callers prefix them.
  Result<HttpResponse> Send(const Context& ctx, const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "<code> <reason>" of a status line such as "HTTP/1.1 404 Not Found\r\n"; see status_text.
std::string StatusText(std::string_view status_line);

// Whether url can be sent at all (absolute, with a scheme and a host); else the parse error.
Err CheckURL(const std::string& url);

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_HTTP_H_
