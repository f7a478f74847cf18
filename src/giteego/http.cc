#include "giteego/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "base/mutex.h"
#include "base/text.h"
#include "base/thread_annotations.h"

namespace vantrel::giteego {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareDeleter {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The longest single wait of the transfer loop: how late a deadline may be noticed.
constexpr std::chrono::milliseconds kPollSlice{20};
// How long curl's own limit outlasts a context deadline that comes before the attempt's limit.
constexpr std::chrono::milliseconds kDeadlineMargin{250};

// A reusable transfer: one easy handle in its own multi handle. The multi handle keeps the
// connections of past transfers open for the next one.
struct Transfer {
  MultiPtr multi;
  EasyPtr easy;
  char error[CURL_ERROR_SIZE] = {};
};

// What one transfer gathers from curl's callbacks.
struct Sink {
  CURL* easy = nullptr;
  std::string body;
  std::size_t max_body = 0;
  bool capped = false;              // the body reached max_body; the transfer was stopped there
  bool location = false;            // the current response names a redirect target
  std::string status_line;          // of the current response
  RateLimitHeaders rate_limit;      // of the current response
  std::optional<int> final_status;  // set once the final response's headers are complete
};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

// The value of a header line "Name: value\r\n", without the surrounding white space.
std::string HeaderValue(std::string_view line) {
  return std::string(TrimSpace(line.substr(line.find(':') + 1)));
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::size_t room = sink->max_body - std::min(sink->max_body, sink->body.size());
  if (n > room) {
    sink->body.append(data, room);
    sink->capped = true;
    return 0;  // stops the transfer; the first max_body bytes are the body
  }
  sink->body.append(data, n);
  return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool followed_redirect =
        sink->location &&
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
    if (status >= 200 && !followed_redirect) sink->final_status = static_cast<int>(status);
  } else if (line.rfind("HTTP/", 0) == 0) {
    sink->final_status.reset();  // a new response (after a redirect or a 1xx) begins
    sink->location = false;
    sink->rate_limit = {};
    sink->status_line = std::string(line);
  } else if (StartsWithNoCase(line, "location:")) {
    sink->location = true;
  } else if (StartsWithNoCase(line, "retry-after:")) {
    sink->rate_limit.retry_after = HeaderValue(line);
  } else if (StartsWithNoCase(line, "x-ratelimit-remaining:")) {
    sink->rate_limit.remaining = HeaderValue(line);
  } else if (StartsWithNoCase(line, "x-ratelimit-reset:")) {
    sink->rate_limit.reset = HeaderValue(line);
  }
  return n;
}

}  // namespace

struct HttpPool::Impl {
  explicit Impl(HttpOptions o) : options(o) {
    GlobalInit();
    if (!options.reuse_connections) return;
    share.reset(curl_share_init());
    if (share == nullptr) return;
    curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
    // Connections are reused per transfer (curl does not support a connection cache shared by
    // concurrent threads); DNS answers and TLS sessions are shared by all.
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  std::shared_ptr<Transfer> Acquire() const {
    {
      MutexLock lock(mu);
      if (!idle.empty()) {
        std::shared_ptr<Transfer> t = std::move(idle.back());
        idle.pop_back();
        return t;
      }
    }
    auto t = std::make_shared<Transfer>();
    t->multi.reset(curl_multi_init());
    t->easy.reset(curl_easy_init());
    if (t->multi == nullptr || t->easy == nullptr) return nullptr;
    return t;
  }

  void Release(std::shared_ptr<Transfer> t) const {
    if (!options.reuse_connections) return;
    MutexLock lock(mu);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(t));
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  static constexpr std::size_t kMaxIdle = 16;

  const HttpOptions options;
  // One per kind of shared data; outlive `share`. libcurl takes and gives them back through Lock
  // and Unlock; they guard libcurl's data, no field here, so they are plain std::mutex.
  std::array<std::mutex, kLocks> locks;
  SharePtr share;
  mutable Mutex mu;
  mutable std::vector<std::shared_ptr<Transfer>> idle GUARDED_BY(mu);
};

HttpPool::HttpPool(HttpOptions options) : impl_(std::make_unique<Impl>(options)) {}
HttpPool::~HttpPool() = default;

Err CheckURL(const std::string& url) {
  GlobalInit();
  UrlPtr u(curl_url());
  if (u == nullptr) return Error("parse " + url + ": out of memory");
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    return Error("parse \"" + url + "\": " + curl_url_strerror(rc));
  }
  return std::nullopt;
}

Result<HttpResponse> HttpPool::Send(const Context& ctx, const HttpRequest& request) const {
  for (const std::string& h : request.headers) {
    if (HasLineBreakOrNul(h)) {
      const std::string name = h.substr(0, h.find(':'));
      return Error("invalid header field value for \"" + name + "\"");
    }
  }
  if (Err e = ctx.Error()) return *e;

  std::shared_ptr<Transfer> transfer = impl_->Acquire();
  if (transfer == nullptr) return Error("cannot create a transfer");
  CURL* easy = transfer->easy.get();
  CURLM* multi = transfer->multi.get();
  curl_easy_reset(easy);

  SlistPtr headers;
  for (const std::string& h : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), h.c_str());
    if (appended == nullptr) return Error("out of memory");
    headers.release();
    headers.reset(appended);
  }
  if (request.body != nullptr) {
    // Sent whole; no "Expect: 100-continue" round trip.
    curl_slist* appended = curl_slist_append(headers.get(), "Expect:");
    if (appended != nullptr) {
      headers.release();
      headers.reset(appended);
    }
  }

  Sink sink;
  sink.easy = easy;
  sink.max_body = impl_->options.max_body_bytes;

  // The attempt's limit. When the context's deadline comes first, or at the same time (a caller
  // that gives both the same duration), the transfer loop ends the attempt there with the
  // context's error; curl's own limit then only backs it up.
  auto limit = impl_->options.attempt_timeout;
  if (const auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left <= limit) limit = std::max(std::chrono::milliseconds(1), left) + kDeadlineMargin;
  }

  transfer->error[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);    // no Authorization to another host
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");  // small JSON: gzip is enough
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
  if (impl_->share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share.get());
  if (!impl_->options.reuse_connections) {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  }
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body != nullptr) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  }

  // A cancellation wakes the poll at once; deadlines are noticed within one poll slice.
  std::weak_ptr<Transfer> weak = transfer;
  const Context::Registration wake = ctx.OnCancel([weak] {
    if (auto t = weak.lock()) curl_multi_wakeup(t->multi.get());
  });

  curl_multi_add_handle(multi, easy);
  std::optional<CURLcode> done;
  Err ended;
  while (!done) {
    if (Err e = ctx.Error()) {
      ended = e;
      break;
    }
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      done = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) done = msg->data.result;
    }
    if (done) break;
    auto slice = kPollSlice;
    if (const auto deadline = ctx.Deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      slice = std::max(std::chrono::milliseconds(0), std::min(slice, left));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(slice.count()), nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  const std::string reason = transfer->error[0] != '\0'
                                 ? std::string(transfer->error)
                                 : std::string(curl_easy_strerror(done.value_or(CURLE_OK)));
  const bool ended_by_context = ended.has_value() || (done && *done != CURLE_OK && ctx.Done());
  impl_->Release(std::move(transfer));

  if (ended_by_context) return ended ? *ended : *ctx.Error();
  // The body stopped on purpose at the cap: what arrived is the whole answer.
  const bool whole = *done == CURLE_OK || (*done == CURLE_WRITE_ERROR && sink.capped);
  if (!sink.final_status) {
    return Error(whole ? std::string("no response status") : reason);
  }
  HttpResponse response;
  response.status = *sink.final_status;
  response.status_text = StatusText(sink.status_line);
  response.body = std::move(sink.body);
  response.capped = sink.capped;
  response.rate_limit = std::move(sink.rate_limit);
  // The final status and headers arrived, the body did not arrive whole: a transport failure
  // that the caller may still tell from a missing answer by the status.
  if (!whole) response.body_error = Error(reason);
  return response;
}

}  // namespace vantrel::giteego
