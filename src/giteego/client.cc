// The transport of the client: construction, one request with its retries, the retry pause, the
// message of a failed response and the encodings of paths and queries.
#include "giteego/client.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "giteego/decode.h"
#include "giteego/http.h"
#include "giteego/rate_limit.h"

namespace vantrel::giteego {
namespace {

using nlohmann::json;

// Removes all of them, so "host//" becomes "host" and a path that begins with "/" can be appended
// without doubling it.
std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Independent of the locale, unlike std::isalnum; bytes from 0x80 up are never letters here, so
// the encoders write them as %XX.
bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The byte must be unsigned: a negative char would make c >> 4 a negative index. 0xE4 gives "%E4".
void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool HasLineBreak(std::string_view s) {
  // The explicit length 3 makes the NUL part of the set; without it the view would end before the
  // NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string_view DefaultWebOrigin() { return VANTREL_WEB_ORIGIN; }
std::string_view DefaultV5Base() { return VANTREL_V5_BASE; }
std::string_view DefaultGoAPIHost() { return VANTREL_GO_API_HOST; }

std::string APIError::Text() const {
  std::string text = "HTTP " + std::to_string(status_code);
  if (!msg.empty()) text += ": " + msg;
  return text;
}

Error APIError::Make(int status_code, std::string msg) {
  // The text is taken before detail is moved. Within one call the order of the arguments is not
  // fixed, so detail could be empty by the time it is read.
  auto detail = std::make_shared<const APIError>(status_code, std::move(msg));
  std::string text = detail->Text();
  return Error(std::move(text), std::move(detail));
}

// What all copies of a client share. Apart from the gate, the members are const and set once in
// the constructor, so threads can read them without a lock.
struct Client::Impl {
  Impl(std::string token_in, std::string go_api_host, std::string v5_base_in,
       const ClientOptions& options)
      : go_api_host(std::move(go_api_host)),
        v5_base(std::move(v5_base_in)),
        token(std::move(token_in)),
        http(HttpOptions{options.attempt_timeout, options.reuse_connections,
                         options.max_body_bytes}),
        pause(options.pause
                  ? options.pause
                  : [](const Context& ctx, std::chrono::milliseconds d) { return ctx.Wait(d); }),
        now(options.now ? options.now : [] { return WallClock::now(); }) {}

  // Waits until origin takes requests again. Nothing when it is open; the rate limit's error
  // when that is further away than kMaxRateLimitWait or the context's deadline; the context's
  // error when it ends during the wait.
  Err AwaitRateLimit(const Context& ctx, const std::string& origin) const;

  const std::string go_api_host;
  const std::string v5_base;
  const std::string token;
  const HttpPool http;  // the HTTP client: safe for simultaneous requests
  // Must return false only when the context has ended, because callers then dereference
  // ctx.Error() without a check.
  const PauseFn pause;
  // Used for rate-limit times only; deadlines are measured with Clock.
  const std::function<WallClock::time_point()> now;
  // Shared by every copy of the client; thread-safe, so it may change behind the const handle.
  mutable RateLimitGate gate;
};

namespace {

// Whether a wait of d fits the limit of a rate-limit wait and the context's deadline.
bool WaitFits(const Context& ctx, std::chrono::milliseconds d) {
  // A wait of exactly the limit still passes.
  if (d > kMaxRateLimitWait) return false;
  const std::optional<Clock::time_point> deadline = ctx.Deadline();
  return !deadline || Clock::now() + d <= *deadline;
}

// Grows by 100 ms each time: 100 after attempt 0, 400 after attempt 3. DoRequest reaches the last
// one only after a transport failure.
std::chrono::milliseconds RetryPause(int attempt) {
  return std::chrono::milliseconds(100) * (attempt + 1);
}

}  // namespace

Err Client::Impl::AwaitRateLimit(const Context& ctx, const std::string& origin) const {
  const WallClock::time_point until = gate.ClosedUntil(origin);
  const WallClock::time_point current = now();
  if (until <= current) return std::nullopt;
  // Rounded up, since rounding down could end the wait just before the origin opens: 1500.2 ms
  // becomes 1501.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - current);
  if (!WaitFits(ctx, wait)) return RateLimitedError();
  if (!pause(ctx, wait)) return *ctx.Error();
  return std::nullopt;
}

Client NewClient(std::string token, std::string_view go_api_host, std::string_view v5_base,
                 const ClientOptions& options) {
  // Defaults are filled in before the trimming, so they lose trailing slashes as well.
  if (go_api_host.empty()) go_api_host = DefaultGoAPIHost();
  if (v5_base.empty()) v5_base = DefaultV5Base();
  return Client(std::make_shared<const Client::Impl>(
      std::move(token), TrimTrailingSlashes(go_api_host), TrimTrailingSlashes(v5_base), options));
}

const std::string& Client::go_api_host() const { return impl_->go_api_host; }
const std::string& Client::v5_base() const { return impl_->v5_base; }
const std::string& Client::token() const { return impl_->token; }

// Waits on the context directly and does not go through ClientOptions::pause.
bool SleepRetry(const Context& ctx, int attempt) { return ctx.Wait(RetryPause(attempt)); }

std::string ExtractMsg(std::string_view body) {
  Result<json> parsed = ParseJSON(body);
  if (parsed.ok() && parsed->is_object()) {
    const auto text_of = [&](const char* key) -> std::optional<std::string> {
      const auto it = parsed->find(key);
      // A missing or null key counts as empty, but a key of another type rejects the whole object:
      // {"msg": 5, "message": "x"} gives the raw body, {"msg": "", "message": "x"} gives "x".
      if (it == parsed->end() || it->is_null()) return std::string();
      if (!it->is_string()) return std::nullopt;  // not the object this reads
      return it->get<std::string>();
    };
    const std::optional<std::string> msg = text_of("msg");
    const std::optional<std::string> message = text_of("message");
    if (msg && message) {
      if (!msg->empty()) return *msg;
      if (!message->empty()) return *message;
    }
  }
  // Also reached when both texts are empty, so the caller still sees what the server sent.
  return std::string(CutBytes(TrimSpace(body), 200));
}

std::string PathEscape(std::string_view segment) {
  // "/" is not kept, so a name holding one stays a single segment: "a/b" becomes "a%2Fb". "%" is
  // encoded too, so text that is already escaped must not be passed in.
  static constexpr std::string_view kKept = "-_.~:@&=+$";
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c) || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view text) {
  // "+" has to be encoded because a bare one stands for a blank: "a b+c" becomes "a+b%2Bc".
  static constexpr std::string_view kKept = "-_.~";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c) || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

std::string EncodeQuery(const Query& query) {
  std::string out;
  for (const auto& [key, values] : query) {  // std::map: ascending byte order
    const std::string k = QueryEscape(key);
    for (const std::string& value : values) {
      // Tests the output, not the position, because a key without values writes nothing: {a: [1,
      // 2], b: []} gives "a=1&a=2".
      if (!out.empty()) out += '&';
      out += k + "=" + QueryEscape(value);
    }
  }
  return out;
}

// Builds the request once, then runs up to four attempts with it. Each attempt either returns or
// stores its failure in `last`, pauses and continues.
Err Client::DoRequest(const Context& ctx, std::string_view method, const std::string& url,
                      const Query* query, bool envelope, const json* body,
                      const PayloadDecoder& out) const {
  std::string full_url = url;
  // A null query leaves the URL as it is; an empty one still adds the "?".
  if (query != nullptr) full_url += "?" + EncodeQuery(*query);

  std::optional<std::string> body_bytes;
  if (body != nullptr) {
    try {
      // dump() throws when a string in the body is not valid UTF-8; the catch turns that into an
      // error value before anything is sent.
      body_bytes = body->dump();
    } catch (const json::exception& e) {
      return Error::Wrap("序列化请求体: ", Error(std::string("json: ") + e.what()));
    }
  }

  HttpRequest request;
  request.method = std::string(method);
  request.url = full_url;
  request.headers = {"Accept: application/json", "User-Agent: vantrel/0.1"};
  if (body_bytes) request.headers.push_back("Content-Type: application/json");
  if (!impl_->token.empty()) {
    // A token with a line break would smuggle headers into the request: never sent.
    if (HasLineBreak(impl_->token)) {
      return Error("net/http: invalid header field value for \"Authorization\"");
    }
    request.headers.push_back("Authorization: Bearer " + impl_->token);
  }
  // Points into body_bytes, which therefore has to outlive the attempts and stay unchanged.
  request.body = body_bytes ? &*body_bytes : nullptr;

  const std::string request_name = std::string(method) + " " + Quote(full_url) + ": ";
  // The gate is asked and told by origin, so a limit noted for one host does not hold back
  // requests to another.
  const std::string origin = OriginOf(full_url);
  Err last;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    // Checked first in each attempt, so an ended context is reported ahead of a bad URL or a
    // closed gate.
    if (Err e = ctx.Error()) return e;
    if (Err e = CheckURL(full_url)) return e;
    if (Err e = impl_->AwaitRateLimit(ctx, origin)) return e;

    Result<HttpResponse> response = impl_->http.Send(ctx, request);
    // No answer, or one whose body was cut off: pause (after the last attempt too), then try
    // again.
    if (Err failed = response.ok() ? response->body_error : response.err()) {
      Error failure = Error::Wrap(request_name, *failed);
      // When the context ends during this pause the transport failure is returned, whereas the
      // pauses after 429 and 5xx return the context's error.
      if (!impl_->pause(ctx, RetryPause(attempt))) return failure;
      last = std::move(failure);
      continue;
    }

    const RateLimitHint hint = ReadRateLimit(response->rate_limit, impl_->now());
    // Noted for each complete answer whatever its status, before any return below, so that later
    // requests from all copies of the client take it into account.
    impl_->gate.Note(origin, hint);
    const int status = response->status;
    if (status == 429) {
      // Retried after the time the answer names (the usual pause without one), unless that is
      // past the limit of a rate-limit wait or the context's deadline.
      Error failure = RateLimitedError();
      if (attempt == kRetries) return failure;
      const std::chrono::milliseconds wait =
          hint.retry_after ? std::chrono::milliseconds(*hint.retry_after) : RetryPause(attempt);
      // Gives up at once instead of sleeping towards a deadline that would be missed anyway.
      if (!WaitFits(ctx, wait)) return failure;
      if (!impl_->pause(ctx, wait)) return *ctx.Error();
      last = std::move(failure);
      continue;
    }
    const std::string& bytes = response->body;
    if (status >= 200 && status <= 299) {
      json payload;  // null
      if (envelope) {
        Result<json> parsed = ParseJSON(bytes);
        if (!parsed.ok()) return Error::Wrap("解析响应: ", parsed.error());
        ResultVO result;
        if (Err e = DecodeJSON(*parsed, &result)) return Error::Wrap("解析响应: ", *e);
        // A failure inside a successful HTTP answer is not retried. Status 200 with {"code": 7,
        // "msg": "x"} becomes "HTTP 200: x".
        if (result.code != 0) return APIError::Make(status, ExtractMsg(bytes));
        payload = std::move(result.data);
      } else if (out) {
        // Without a decoder a plain body is not even parsed, so an empty one counts as success.
        // Envelopes are parsed regardless, because their code decides the outcome.
        Result<json> parsed = ParseJSON(bytes);
        if (!parsed.ok()) return Error::Wrap("解析响应: ", parsed.error());
        payload = std::move(*parsed);
      }
      // A null payload leaves the caller's destination untouched and still counts as success.
      if (out && !payload.is_null()) {
        if (Err e = out(payload)) return Error::Wrap("解析响应: ", *e);
      }
      return std::nullopt;
    }

    Error failure = APIError::Make(status, ExtractMsg(bytes));
    // Only 5xx is tried again, after 100, 200 and 300 ms; other statuses that get here return on
    // the first attempt.
    if (status < 500 || attempt == kRetries) return failure;
    if (!impl_->pause(ctx, RetryPause(attempt))) return *ctx.Error();
    last = std::move(failure);
  }
  // Reached only when the last attempt failed in transport, since 429 and 5xx return inside the
  // loop by then; `last` is therefore set.
  return *last;
}

Err Client::gateway(const Context& ctx, std::string_view owner, std::string_view repo,
                    std::string_view method, std::string_view path, const Query* query,
                    const json* body, const PayloadDecoder& out) const {
  // Owner and repo are escaped here, but path is appended as given: it must begin with "/" and
  // have its own segments encoded by the caller.
  const std::string url = impl_->go_api_host + "/" + PathEscape(owner) + "/" + PathEscape(repo) +
                          "/gitee-go" + "/ipipe" + std::string(path);
  return DoRequest(ctx, method, url, query, /*envelope=*/true, body, out);
}

}  // namespace vantrel::giteego
