/*
 * Drives the Gitee client over real loopback HTTP against a fake server and checks both the
 * returned Result and the requests that reached the server. A typical test scripts failures or
 * canned replies for one path, makes one call through a client from NewTestClient, then counts the
 * requests the fake recorded. Those counts carry much of the meaning, because they tell a retried
 * failure (up to four attempts) from one returned at once. ClientPeer gives access to DoRequest
 * and the stored hosts. Pauses are either really slept, and then checked with lower bounds on
 * elapsed time, or replaced by DrivenClock, which records them and returns at once.
 */
#include "giteego/client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fake_gitee.h"
#include "giteego/testing/client_peer.h"

namespace vantrel::giteego {
namespace {

using std::chrono::milliseconds;
using testing::FakeGitee;
using testing::FakeReply;
using testing::Namespace;

// The cast drops fractions of a millisecond, so 599.9 ms reads as 599 and would fail a bound of
// 600.
milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// GoogleTest builds a new fixture for each test, so scripted replies and recorded requests do not
// carry over from one test to the next. Within a test they do, which is why the loops call
// ClearRequests().
class ClientTest : public ::testing::Test {
 protected:
  // The token "tok" belongs to the login "alice", the value the success cases compare with.
  ClientTest() {
    gitee_.AddAccount("tok", "alice", "爱丽丝");
    gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  }

  // Both base addresses lead to the same fake, so request_count() covers gateway and V5 calls
  // together. The test that needs two separate hosts builds its client by hand.
  Client NewTestClient(std::string token = "tok", ClientOptions options = {}) {
    return NewClient(std::move(token), gitee_.go_api_host(), gitee_.v5_base(), options);
  }

  FakeGitee gitee_;
  // The key for scripting replies and for picking out the recorded requests of V5User.
  const std::string user_path_ = FakeGitee::V5Path("/user");
};

// The status decides, not the text: "not found" under status 200 and a plain error reading "HTTP
// 404: Not Found" both give false, while a wrapped APIError is still found.
TEST(IsNotFoundTest, OnlyAnAPIError404AnywhereInTheChain) {
  struct Case {
    std::string name;
    Error err;
    bool want;
  };
  const Case cases[] = {
      {"404", APIError::Make(404, "Not Found"), true},
      {"wrapped 404", Error::Wrap("列出仓库: ", APIError::Make(404, "")), true},
      {"403", APIError::Make(403, "Forbidden"), false},
      {"envelope failure under 200", APIError::Make(200, "not found"), false},
      {"plain error", Error("HTTP 404: Not Found"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNotFound(c.err), c.want) << c.name;
}

// All trailing slashes go, not just one, so that paths can be appended directly. The token is kept
// exactly as given, spaces included.
TEST(NewClientTest, TrimsTrailingSlashesAndTakesDefaults) {
  const Client c =
      NewClient(" tok ", "https://go.example.com///", "https://git.example.com/api/v5/");
  EXPECT_EQ(ClientPeer::go_api_host(c), "https://go.example.com");
  EXPECT_EQ(ClientPeer::v5_base(c), "https://git.example.com/api/v5");
  EXPECT_EQ(c.token(), " tok ");
  EXPECT_EQ(Client::kRetries, 3);

  // An empty host selects the public default rather than an empty address.
  const Client d = NewClient("", "", "");
  EXPECT_EQ(ClientPeer::go_api_host(d), "https://go-api.gitee.com");
  EXPECT_EQ(ClientPeer::v5_base(d), "https://gitee.com/api/v5");
}

// The token travels in the Authorization header alone; the empty query shows that it is not
// repeated in the URL.
TEST_F(ClientTest, SendsHeadersAndTheTokenOnlyWhenSet) {
  ASSERT_TRUE(NewTestClient().V5User(Context::Background()).ok());
  std::vector<testing::RecordedRequest> sent = gitee_.requests(user_path_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].Header("Accept"), "application/json");
  EXPECT_EQ(sent[0].Header("User-Agent"), "vantrel/0.1");
  // A request without a body must not announce a content type.
  EXPECT_FALSE(sent[0].HasHeader("Content-Type"));
  EXPECT_EQ(sent[0].query, "");

  // Without this the list read below would also hold the first, authorized request.
  gitee_.ClearRequests();
  Result<V5User> anonymous = NewTestClient("").V5User(Context::Background());
  ASSERT_FALSE(anonymous.ok());
  EXPECT_EQ(anonymous.error().message(), "HTTP 401: 401 Unauthorized: Access token does not exist");
  sent = gitee_.requests(user_path_);
  ASSERT_EQ(sent.size(), 1u);  // a 4xx is not retried
  EXPECT_FALSE(sent[0].HasHeader("Authorization"));
}

TEST_F(ClientTest, SendsABodyAsJsonWithContentType) {
  const nlohmann::json body = {{"name", "值"}};
  // The peer is used so that a body can be passed. The last argument is the callback that receives
  // the decoded payload; with null the answer is only checked for success.
  const Err err = ClientPeer::DoRequest(NewTestClient(), Context::Background(), "POST",
                                        gitee_.v5_base() + "/user", nullptr, false, &body, nullptr);
  EXPECT_EQ(err, std::nullopt);
  const auto sent = gitee_.requests(user_path_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
}

// The byte 0xFF cannot occur in UTF-8, so the JSON library refuses to serialize the string. The
// failure must come back as an error before anything is sent.
TEST_F(ClientTest, BodyThatCannotBeEncodedFails) {
  const nlohmann::json body = std::string("\xff");
  const Err err = ClientPeer::DoRequest(NewTestClient(), Context::Background(), "POST",
                                        gitee_.v5_base() + "/user", nullptr, false, &body, nullptr);
  ASSERT_TRUE(err.has_value());
  // rfind(prefix, 0) == 0 means "starts with". The rest of the message is the library's own text
  // and is only printed, not compared.
  EXPECT_EQ(err->message().rfind("序列化请求体: ", 0), 0u) << err->message();
  EXPECT_EQ(gitee_.request_count(), 0u);
}

// Three failures use up the three retries and the fourth attempt succeeds.
TEST_F(ClientTest, RetriesServerErrorsThenSucceeds) {
  gitee_.FailNext(user_path_, {503, 503, 503});
  const auto start = Clock::now();
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(user->login, "alice");
  EXPECT_EQ(gitee_.requests(user_path_).size(), 4u);
  // The pauses grow by 100 ms each time, 600 ms in all. There is no upper bound, so a slow machine
  // does not fail the test.
  EXPECT_GE(Since(start), milliseconds(100 + 200 + 300));
}

TEST_F(ClientTest, GivesUpAfterFourServerErrors) {
  // The trailing 200 is a trap: a fifth attempt would succeed and break the expectation of failure
  // below. The other codes differ so that the reported 503 is seen to come from the last attempt,
  // not the first.
  gitee_.FailNext(user_path_, {500, 502, 503, 503, 200});
  const auto start = Clock::now();
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  // As<APIError>() gives null when the error holds no APIError, which is how these tests tell an
  // HTTP answer from a transport failure.
  const APIError* api = user.error().As<APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->status_code, 503);
  // The nginx error page is not JSON: its trimmed text is the message.
  EXPECT_EQ(user.error().message(),
            "HTTP 503: <html>\r\n<head><title>503 Service Unavailable</title></head>\r\n<body>\r\n"
            "<center><h1>503 Service Unavailable</h1></center>\r\n</body>\r\n</html>");
  EXPECT_EQ(gitee_.requests(user_path_).size(), 4u);
  EXPECT_GE(Since(start), milliseconds(100 + 200 + 300));
}

TEST_F(ClientTest, ClientErrorsAreNotRetried) {
  for (const int status : {400, 401, 403, 404}) {
    gitee_.ClearRequests();
    // Only one failure is scripted, so a wrong retry would show up as a second request.
    gitee_.FailNext(user_path_, {status});
    Result<V5User> user = NewTestClient().V5User(Context::Background());
    ASSERT_FALSE(user.ok());
    ASSERT_NE(user.error().As<APIError>(), nullptr);
    EXPECT_EQ(user.error().As<APIError>()->status_code, status);
    EXPECT_EQ(gitee_.request_count(), 1u) << status;
  }
}

TEST_F(ClientTest, RetriesTransportFailuresWithEveryPause) {
  // Nothing listens on port 1 of the loopback address.
  const Client client = NewClient("tok", "http://127.0.0.1:1", "http://127.0.0.1:1/api/v5");
  const auto start = Clock::now();
  // A refused connection yields no HTTP answer, so the error is neither an APIError nor a context
  // error; it names the method and the quoted URL instead.
  Result<V5User> user = client.V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().As<APIError>(), nullptr);
  EXPECT_FALSE(IsContextError(user.error()));
  EXPECT_EQ(user.error().message().rfind(R"(GET "http://127.0.0.1:1/api/v5/user": )", 0), 0u)
      << user.error().message();
  // Unlike server errors, a transport failure is followed by a pause after the fourth attempt too,
  // which makes the bound 1000 ms and not 600.
  EXPECT_GE(Since(start), milliseconds(100 + 200 + 300 + 400));
}

// The fake records a request even when it drops the connection: two dropped and one answered make
// three.
TEST_F(ClientTest, ADroppedConnectionIsRetried) {
  gitee_.DropNext(user_path_, 2);
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(gitee_.requests(user_path_).size(), 3u);
}

TEST_F(ClientTest, ErrorMessagesFromBodies) {
  // With two spaces on each side the body is 304 characters long. Trimming has to come before the
  // cut to 200, otherwise the leading spaces would use up part of the limit and fewer than 200 x's
  // would remain.
  const std::string long_text(300, 'x');
  struct Case {
    FakeReply reply;
    std::string error;
  };
  // A non-empty "msg" wins over "message". If both are empty, or "msg" has the wrong type, the
  // trimmed body itself is shown, and an empty body leaves just the status.
  const Case cases[] = {
      {{404, R"({"message":"Not Found Project"})"}, "HTTP 404: Not Found Project"},
      {{400, R"({"msg":"坏请求","message":"ignored"})"}, "HTTP 400: 坏请求"},
      {{400, R"({"msg":"","message":""})"}, R"(HTTP 400: {"msg":"","message":""})"},
      {{403, " 403 Forbidden\n", "text/plain"}, "HTTP 403: 403 Forbidden"},
      {{418, ""}, "HTTP 418"},
      {{400, "  " + long_text + "  ", "text/plain"}, "HTTP 400: " + long_text.substr(0, 200)},
      {{409, R"({"msg": 5, "message": "x"})"}, R"(HTTP 409: {"msg": 5, "message": "x"})"},
  };
  for (const Case& c : cases) {
    // One reply is enough per case, since each status here is a 4xx and is not retried.
    gitee_.QueueReplies(user_path_, {c.reply});
    Result<V5User> user = NewTestClient().V5User(Context::Background());
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().message(), c.error);
  }
}

TEST_F(ClientTest, EmptyBodyWith502AfterAllAttempts) {
  // A 502 is retried, so all four attempts need the reply; with fewer the fake would answer a
  // later attempt by itself.
  gitee_.QueueReplies(user_path_, std::vector<FakeReply>(4, FakeReply{502, ""}));
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "HTTP 502");
}

// A non-zero "code" in the envelope is an error even though HTTP succeeded. It becomes an APIError
// that keeps status 200, so IsNotFound stays false for it whatever its text says.
TEST_F(ClientTest, EnvelopeFailureUnderHttp200IsNotRetried) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  gitee_.SetEnvelopeError(path, 40001, "流水线不存在");
  Result<std::optional<PipelineBuildVO>> build =
      NewTestClient().GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().message(), "HTTP 200: 流水线不存在");
  ASSERT_NE(build.error().As<APIError>(), nullptr);
  EXPECT_EQ(build.error().As<APIError>()->status_code, 200);
  EXPECT_EQ(gitee_.requests(path).size(), 1u);
}

// Null data, no data key and a document that is just null all mean "no build": the call succeeds
// with an empty optional.
TEST_F(ClientTest, EnvelopeWithNullOrMissingData) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  for (const std::string body : {R"({"code":0,"msg":"","data":null})", R"({"code":0})", "null"}) {
    gitee_.QueueReplies(path, {FakeReply{200, body}});
    Result<std::optional<PipelineBuildVO>> build =
        NewTestClient().GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
    ASSERT_TRUE(build.ok()) << body << ": " << build.error().message();
    EXPECT_FALSE(build->has_value()) << body;
  }
}

// Malformed text, wrong field types and a time that cannot be read all share one prefix. Only the
// start of each message is compared, because the parser's wording goes on after it.
TEST_F(ClientTest, UndecodableBodiesFailToParse) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  const std::pair<std::string, std::string> cases[] = {
      {"<html><body>维护中</body></html>", "解析响应: json: parse error at line 1, column 1"},
      {"", "解析响应: json: parse error at line 1, column 1"},
      {R"({"code":0,"data":{"id":1)", "解析响应: json: parse error"},
      {R"({"code":"0"})",
       "解析响应: json: cannot unmarshal string into field ResultVO.code of type int64"},
      {R"({"code":0,"data":{"id":"1"}})",
       "解析响应: json: cannot unmarshal string into field PipelineBuildVO.id of type int64"},
      {R"({"code":0,"data":{"startTime":""}})", R"(解析响应: giteego: 不支持的时间格式 "")"},
  };
  for (const auto& [body, prefix] : cases) {
    // Resets the count, so that the check for a single request holds for each case by itself.
    gitee_.ClearRequests();
    gitee_.QueueReplies(path, {FakeReply{200, body}});
    Result<std::optional<PipelineBuildVO>> build =
        NewTestClient().GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
    ASSERT_FALSE(build.ok()) << body;
    EXPECT_EQ(build.error().message().rfind(prefix, 0), 0u) << build.error().message();
    EXPECT_EQ(gitee_.request_count(), 1u);  // decoding failures are not retried
  }
}

TEST_F(ClientTest, BodyBeyondTheLimitIsCutAndFailsToParse) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  // The message is 1 MiB long against a limit of 64 KiB, so the cut falls inside the string. What
  // is left is an unterminated document, which must fail rather than pass as a shortened message.
  std::string huge = R"({"code":0,"data":{"message":")" + std::string(1u << 20, 'a') + "\"}}";
  gitee_.QueueReplies(path, {FakeReply{200, std::move(huge)}});
  ClientOptions options;
  options.max_body_bytes = 64u << 10;
  Result<std::optional<PipelineBuildVO>> build =
      NewTestClient("tok", options)
          .GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().message().rfind("解析响应: json: parse error", 0), 0u)
      << build.error().message().substr(0, 200);
  // A body cut by the client's own limit is not retried, in contrast to a body that the server
  // breaks off.
  EXPECT_EQ(gitee_.request_count(), 1u);
}

// A good status line does not settle the attempt; the body must arrive whole. The cut replies send
// 10 and 0 bytes, and the third attempt gets the build set up through SetLastBuild.
TEST_F(ClientTest, ABodyCutOffAfterA2xxHeaderIsRetried) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", testing::FakeBuild(7));
  const std::string whole = R"({"code":0,"msg":"","data":{"id":7}})";
  gitee_.QueueReplies(path,
                      {FakeReply::CutBody(200, whole, 10), FakeReply::CutBody(200, whole, 0)});
  Result<std::optional<PipelineBuildVO>> build =
      NewTestClient().GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
  ASSERT_TRUE(build.ok()) << build.error().message();
  ASSERT_TRUE(build->has_value());
  EXPECT_EQ((*build)->id, 7);
  EXPECT_EQ(gitee_.requests(path).size(), 3u);
}

TEST_F(ClientTest, ABodyCutOffOnEveryAttemptIsATransportError) {
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  const std::string whole = R"({"code":0,"msg":"","data":{"id":7}})";
  struct Case {
    FakeReply reply;
    std::string reason;  // in curl's words
  };
  // The whole body is 35 bytes long, so 25 remain after the 10 that are sent. The stalled reply
  // sends no more but leaves the connection open, and only the attempt timeout ends it.
  const Case cases[] = {
      {FakeReply::CutBody(200, whole, 10), "transfer closed with 25 bytes remaining to read"},
      {FakeReply::StalledBody(200, whole, 10), "timed out"},
  };
  ClientOptions options;
  options.attempt_timeout = milliseconds(200);  // ends the stalled bodies
  for (const Case& c : cases) {
    gitee_.ClearRequests();
    gitee_.QueueReplies(path, std::vector<FakeReply>(4, c.reply));
    Result<std::optional<PipelineBuildVO>> build =
        NewTestClient("tok", options)
            .GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
    ASSERT_FALSE(build.ok()) << c.reason;
    const std::string& message = build.error().message();
    // The prefix stops before the closing quote, so anything that follows the path in the URL does
    // not matter.
    EXPECT_EQ(message.rfind("GET \"" + gitee_.url() + path, 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(build.error().As<APIError>(), nullptr);
    EXPECT_FALSE(IsContextError(build.error()));
    EXPECT_EQ(gitee_.requests(path).size(), 4u) << message;
  }
}

// The client's pauses and time of day, driven by the test: each pause is recorded and moves the
// time of day on by its length, at once.
class DrivenClock {
 public:
  // Both callbacks capture this, so the DrivenClock has to outlive every client built from these
  // options.
  ClientOptions Options() {
    ClientOptions options;
    // Moving now_ on matters as much as recording the pause: a reset time that the client has
    // waited for must then lie in the past. The result is false once the context has ended.
    options.pause = [this](const Context& ctx, milliseconds d) {
      pauses_.push_back(d);
      now_ += d;
      return !ctx.Done();
    };
    options.now = [this] { return now_; };
    return options;
  }
  // Whole seconds since the epoch, the form in which the tests write X-RateLimit-Reset.
  std::int64_t EpochSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
  }
  const std::vector<milliseconds>& pauses() const { return pauses_; }

 private:
  // This start is 15 January 2027, 08:00:00 UTC. The HTTP date in the Retry-After case is written
  // against it, so the two must change together.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::from_time_t(1800000000);
  std::vector<milliseconds> pauses_;
};

// The wait comes from Retry-After, as seconds or as a date, and falls back to the usual pause when
// the header is missing. A wait of 61 s is over the limit, so the call ends after one request.
TEST_F(ClientTest, RateLimitedAnswersAreRetriedAfterTheTimeTheyName) {
  const std::string clear = "HTTP 429: 请求过于频繁，稍后重试";
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;  // then the model's own answer
    std::string error;               // "" for success
    std::vector<milliseconds> pauses;
  };
  const Case cases[] = {
      {"Retry-After 2", {FakeReply::RateLimited(2)}, "", {milliseconds(2000)}},
      {"no Retry-After: the usual pause", {FakeReply{429, ""}}, "", {milliseconds(100)}},
      {"an HTTP date",
       {[] {
         FakeReply r(429, "");
         r.headers = {{"Retry-After", "Fri, 15 Jan 2027 08:00:03 GMT"}};  // 3 s after the start
         return r;
       }()},
       "",
       {milliseconds(3000)}},
      {"longer than a minute: not retried", {FakeReply::RateLimited(61)}, clear, {}},
      {"on every attempt",
       std::vector<FakeReply>(4, FakeReply::RateLimited(1)),
       clear,
       {milliseconds(1000), milliseconds(1000), milliseconds(1000)}},
      {"the gateway's quota body is not shown",
       std::vector<FakeReply>(4, FakeReply::GatewayQuota(0)),
       clear,
       {milliseconds(0), milliseconds(0), milliseconds(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gitee_.ClearRequests();
    gitee_.QueueReplies(user_path_, c.replies);
    // A new clock for each case puts the time back to the start, which the HTTP date relies on,
    // and empties the list of pauses.
    DrivenClock clock;
    Result<V5User> user = NewTestClient("tok", clock.Options()).V5User(Context::Background());
    if (c.error.empty()) {
      ASSERT_TRUE(user.ok()) << user.error().message();
      EXPECT_EQ(user->login, "alice");
    } else {
      ASSERT_FALSE(user.ok());
      EXPECT_EQ(user.error().message(), c.error);
      ASSERT_NE(user.error().As<APIError>(), nullptr);
      EXPECT_EQ(user.error().As<APIError>()->status_code, 429);
    }
    EXPECT_EQ(clock.pauses(), c.pauses);
    // Each pause is followed by another attempt and none comes after the last: three pauses go
    // with four requests, no pause with one.
    EXPECT_EQ(gitee_.request_count(), c.pauses.size() + 1);
  }
}

// Waiting 2 s cannot fit into a deadline of 1 s, so the client reports the rate limit at once
// instead of pausing and ending with a deadline error. The pause list stays empty.
TEST_F(ClientTest, ARateLimitPastTheDeadlineEndsAtOnceWithTheClearText) {
  gitee_.QueueReplies(user_path_, {FakeReply::RateLimited(2)});
  DrivenClock clock;
  const ScopedContext bounded =
      Context::WithTimeout(Context::Background(), std::chrono::seconds(1));
  Result<V5User> user = NewTestClient("tok", clock.Options()).V5User(bounded.ctx());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "HTTP 429: 请求过于频繁，稍后重试");
  EXPECT_TRUE(clock.pauses().empty());
  EXPECT_EQ(gitee_.request_count(), 1u);
}

// The limit is remembered per host: it holds back other paths on the same host but not the
// gateway, which is a second fake here.
TEST_F(ClientTest, NoRequestGoesToAHostWithNoneLeftBeforeItsReset) {
  DrivenClock clock;
  // The pipeline gateway on a host of its own.
  FakeGitee gateway;
  gateway.AddAccount("tok", "alice");
  gateway.SetPipelineFiles("acme", "shop", {});
  const Client client = NewClient("tok", gateway.go_api_host(), gitee_.v5_base(), clock.Options());
  // The last request of the window: the answer says none is left until 30 s from now.
  FakeReply last(200, R"({"login":"alice"})");
  // X-RateLimit-Reset has to stay last in this list, because headers.back() is used further down
  // to change it.
  last.headers = {{"X-RateLimit-Limit", "60"},
                  {"X-RateLimit-Remaining", "0"},
                  {"X-RateLimit-Reset", std::to_string(clock.EpochSeconds() + 30)}};
  gitee_.QueueReplies(user_path_, {last});
  // The answer that announces the limit is itself a success and costs no wait; the next request
  // pays for it.
  ASSERT_TRUE(client.V5User(Context::Background()).ok());
  EXPECT_TRUE(clock.pauses().empty());

  // The next request, to another path of the same host, waits for the reset first.
  Result<std::vector<V5Repo>> repos = client.V5ListRepos(Context::Background(), "acme");
  ASSERT_TRUE(repos.ok()) << repos.error().message();
  // Exactly the distance to the reset, 30 s. The recorded pause also moves the clock to the reset,
  // so the next V5User call can go out.
  EXPECT_EQ(clock.pauses(), (std::vector<milliseconds>{milliseconds(30000)}));

  // A reset further away than a minute: the request ends at once, and nothing is sent.
  last.headers.back().second = std::to_string(clock.EpochSeconds() + 600);
  gitee_.QueueReplies(user_path_, {last});
  ASSERT_TRUE(client.V5User(Context::Background()).ok());
  // The count must start at zero here to show that the refused call sends nothing and that its 429
  // is made by the client itself.
  gitee_.ClearRequests();
  Result<V5User> refused = client.V5User(Context::Background());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "HTTP 429: 请求过于频繁，稍后重试");
  EXPECT_EQ(gitee_.request_count(), 0u);
  // The other host is not held back.
  EXPECT_TRUE(client.GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master").ok());
  EXPECT_EQ(gateway.request_count(), 1u);
}

// The message is the bare context text, without the method and URL that an attempt already under
// way would put in front.
TEST_F(ClientTest, EndedContextStopsBeforeAnyRequest) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  Result<V5User> user = NewTestClient().V5User(ctx);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "context canceled");
  EXPECT_TRUE(user.error().Is(ContextCanceled()));
  EXPECT_EQ(gitee_.request_count(), 0u);
}

TEST_F(ClientTest, CancelDuringThePauseAfterAServerError) {
  gitee_.FailNext(user_path_, {503, 503, 503, 503});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The init-capture gives the thread its own copy of cancel instead of a reference to the
  // structured binding.
  std::thread canceller([&, cancel = cancel] {
    // Cancelling only after the first request has arrived puts the cancel into that attempt or the
    // pause after it. The 10 s limit keeps the thread from hanging if no request comes.
    gitee_.WaitForRequests(1, milliseconds(10000));
    cancel();
  });
  Result<V5User> user = NewTestClient().V5User(ctx);
  // The join has to come before any ASSERT, which returns from the test on failure: destroying a
  // thread that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(user.ok());
  EXPECT_TRUE(user.error().Is(ContextCanceled())) << user.error().message();
  // The cancellation replaces the 503 that was about to be retried.
  EXPECT_EQ(user.error().As<APIError>(), nullptr);
  EXPECT_EQ(gitee_.request_count(), 1u);
}

// The server holds its answer back for 20 s, so only the cancel can end the call early. The error
// then names the request that was cut short, and no retry follows.
TEST_F(ClientTest, CancelCutsAWaitingAttemptShort) {
  gitee_.SetDelay(milliseconds(20000), user_path_);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([&, cancel = cancel] {
    gitee_.WaitForRequests(1, milliseconds(10000));
    cancel();
  });
  const auto start = Clock::now();
  Result<V5User> user = NewTestClient().V5User(ctx);
  canceller.join();
  ASSERT_FALSE(user.ok());
  EXPECT_TRUE(user.error().Is(ContextCanceled()));
  EXPECT_EQ(user.error().message(), "GET \"" + gitee_.v5_base() + "/user\": context canceled");
  EXPECT_LT(Since(start), milliseconds(10000));  // far below the 20 s the server would take
  EXPECT_EQ(gitee_.request_count(), 1u);
}

TEST_F(ClientTest, DeadlineCutsAWaitingAttemptShort) {
  gitee_.SetDelay(milliseconds(20000), user_path_);
  // Taken before the context is made, so the measured time cannot come out shorter than the 300 ms
  // deadline.
  const auto start = Clock::now();
  const ScopedContext bounded = Context::WithTimeout(Context::Background(), milliseconds(300));
  Result<V5User> user = NewTestClient().V5User(bounded.ctx());
  ASSERT_FALSE(user.ok());
  EXPECT_TRUE(user.error().Is(ContextDeadlineExceeded())) << user.error().message();
  EXPECT_GE(Since(start), milliseconds(300));
  EXPECT_LT(Since(start), milliseconds(10000));
}

// The limit on a single attempt is not the caller's deadline. It counts as a transport failure and
// is retried, so all four attempts run into it.
TEST_F(ClientTest, EachAttemptHasATimeLimit) {
  gitee_.SetDelay(milliseconds(20000), user_path_);
  ClientOptions options;
  options.attempt_timeout = milliseconds(200);
  Result<V5User> user = NewTestClient("tok", options).V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  EXPECT_FALSE(IsContextError(user.error()));
  EXPECT_EQ(user.error().As<APIError>(), nullptr);
  EXPECT_NE(user.error().message().find("timed out"), std::string::npos) << user.error().message();
  EXPECT_EQ(gitee_.requests(user_path_).size(), 4u);
}

// The bracket of the IPv6 address is never closed, so the URL cannot be parsed and the error
// quotes it as given.
TEST_F(ClientTest, MalformedUrlIsReturnedAtOnce) {
  const Err err = ClientPeer::DoRequest(NewTestClient(), Context::Background(), "GET",
                                        "http://[::1", nullptr, false, nullptr, nullptr);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message().rfind(R"(parse "http://[::1": )", 0), 0u) << err->message();
}

// A line break in the value would start a second header. The client refuses the token instead of
// stripping it, and the message names the header without repeating the value.
TEST_F(ClientTest, TokenWithALineBreakIsNeverSent) {
  Result<V5User> user = NewTestClient("tok\r\nX-Injected: 1").V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "net/http: invalid header field value for \"Authorization\"");
  EXPECT_EQ(gitee_.request_count(), 0u);
}

// A second server on another loopback address, as a foreign host a redirect may point to.
class OtherHost {
 public:
  OtherHost() {
    // The pattern matches any path. The handler runs on the server's own threads, hence the lock
    // around the list.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      authorization_.push_back(req.get_header_value("Authorization"));
      res.set_content(R"({"login":"elsewhere"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.2");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Set when listening ends for whatever reason, so that the destructor does not spin forever
      // if the server never came up.
      ended_ = true;
    });
  }
  // stop() has no effect on a server that is not running yet, and join() would then wait forever.
  // So this first waits until the server runs or has already ended.
  ~OtherHost() {
    while (!server_.is_running() && !ended_) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.2:" + std::to_string(port_); }
  // Returns a copy, so the caller can read it after the lock is released.
  std::vector<std::string> authorization() const {
    std::lock_guard<std::mutex> lock(mu_);
    return authorization_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> ended_{false};
  mutable std::mutex mu_;
  std::vector<std::string> authorization_;
};

TEST_F(ClientTest, RedirectsAreFollowedWithoutTheTokenToAnotherHost) {
  OtherHost other;
  gitee_.QueueReplies(user_path_, {FakeReply::Redirect(other.url() + "/user")});
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(user->login, "elsewhere");
  // A missing header reads as an empty string here, so the single empty entry means one request
  // that came without the token.
  EXPECT_EQ(other.authorization(), std::vector<std::string>{""});
}

TEST_F(ClientTest, RedirectsOnTheSameHostKeepTheToken) {
  // The target is a relative path, which has to be resolved against the host that sent the
  // redirect.
  gitee_.QueueReplies(FakeGitee::V5Path("/me"), {FakeReply::Redirect("/api/v5/user", 301)});
  const std::string url = gitee_.v5_base() + "/me";
  std::string login;
  const Err err = ClientPeer::DoRequest(NewTestClient(), Context::Background(), "GET", url, nullptr,
                                        false, nullptr, [&](const nlohmann::json& payload) -> Err {
                                          login = payload.value("login", "");
                                          return std::nullopt;
                                        });
  ASSERT_EQ(err, std::nullopt);
  EXPECT_EQ(login, "alice");
  const auto sent = gitee_.requests(user_path_);
  // The first request went to /me and is recorded under that path, so only the followed one is
  // counted here.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer tok");
}

TEST_F(ClientTest, TooManyRedirectsIsATransportFailure) {
  // The path redirects to itself, and 60 replies are more than the 44 that get used, so the
  // redirect limit ends each attempt and not a lack of replies.
  gitee_.QueueReplies(user_path_, std::vector<FakeReply>(60, FakeReply::Redirect("/api/v5/user")));
  Result<V5User> user = NewTestClient().V5User(Context::Background());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().As<APIError>(), nullptr);
  EXPECT_EQ(gitee_.requests(user_path_).size(), 4u * 11u);  // 4 attempts of 1 + 10 redirects
}

TEST_F(ClientTest, ConcurrentRequestsReuseConnections) {
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", testing::FakeBuild(7));
  for (const bool reuse : {true, false}) {
    gitee_.ClearRequests();
    ClientOptions options;
    options.reuse_connections = reuse;
    const Client client = NewTestClient("tok", options);
    // Worker threads only count failures. An ASSERT there would leave just the lambda, not the
    // test, so the check is made after the join.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          auto build =
              client.GetLastBuild(Context::Background(), "acme", "shop", "ci.yml", "master");
          if (!build.ok() || !build->has_value() || (*build)->id != 7) ++failures;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Each connection has its own client port, so the number of distinct ports is the number of
    // connections.
    std::set<int> connections;
    for (const auto& r : gitee_.requests()) connections.insert(r.remote_port);
    // Six threads with 20 calls each. An exact count also shows that no call needed a retry.
    ASSERT_EQ(gitee_.request_count(), 120u);
    if (reuse) {
      EXPECT_LE(connections.size(), 16u);  // at most one per pooled transfer
    } else {
      // Without reuse each request opens a connection of its own.
      EXPECT_EQ(connections.size(), 120u);
    }
  }
}

}  // namespace
}  // namespace vantrel::giteego
