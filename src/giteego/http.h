// One HTTP exchange over libcurl, with connection reuse across requests and threads.
//
// The pool keeps a few idle transfer handles; all of them share one connection cache, DNS cache
// and TLS session cache (a curl share handle), so a pass of requests pays one handshake per host
// instead of one per request. Each transfer is driven by a multi handle polled in short slices,
// so a cancelled Context or its deadline ends it within a few tens of milliseconds.
#ifndef VANTREL_GITEEGO_HTTP_H_
#define VANTREL_GITEEGO_HTTP_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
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

struct HttpResponse {
  int status = 0;
  std::string body;  // what arrived; a failure while reading the body is not an error
};

struct HttpOptions {
  std::chrono::milliseconds attempt_timeout{30000};
  bool reuse_connections = true;
  std::size_t max_body_bytes = 32u << 20;  // reading stops here; the rest is dropped
};

class HttpPool {
 public:
  explicit HttpPool(HttpOptions options);
  ~HttpPool();
  HttpPool(const HttpPool&) = delete;
  HttpPool& operator=(const HttpPool&) = delete;

  // Sends one request (following up to 10 redirects; the Authorization header is not sent to
  // another host). A response once the final status line and headers arrived; otherwise a
  // transport error "<METHOD> \"<url>\": <reason>" (which wraps the context's error when the
  // context ended).
  Result<HttpResponse> Send(const Context& ctx, const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether url can be sent at all (absolute, with a scheme and a host); else the parse error.
Err CheckURL(const std::string& url);

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_HTTP_H_
