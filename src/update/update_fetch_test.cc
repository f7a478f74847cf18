/*
 * Tests FetchLatestTag over real connections to local servers. ReleaseServer gives regular,
 * redirected or held answers, while RawHttpServer sends exact bytes for custom status lines and
 * bodies that end early. Many tests compare whole error messages, because the update dialog shows
 * them to the user. Held answers leave the time limit or a cancellation as the only way out, and
 * oversized bodies show where reading stops.
 */
#include "update/update_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "update/testing/update_test_servers.h"

namespace vantrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vantrel::testing::RawHttpServer;
using vantrel::testing::ReleaseServer;

TEST(FetchLatestTagTest, ReturnsTheTagUnchanged) {
  ReleaseServer server;
  // The blanks and the capital V must come back as they are, and the extra keys must not disturb
  // the search for the tag.
  server.SetLatest(200, R"({"release":{"tagName":" V1.3.0 ","name":"x"},"other":1})");
  auto tag = FetchLatestTag(Context::Background(), server.origin());
  ASSERT_TRUE(tag.ok()) << tag.error().message();
  EXPECT_EQ(*tag, " V1.3.0 ");
}

TEST(FetchLatestTagTest, SendsAPlainGetWithoutToken) {
  ReleaseServer server;
  server.SetLatest(200, R"({"release":{"tagName":"v1.3.0"}})");
  ASSERT_TRUE(FetchLatestTag(Context::Background(), server.origin()).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/latest-release");
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[0].headers.count("Cookie"), 0u);
  EXPECT_EQ(requests[0].headers.count("User-Agent"), 0u);
}

TEST(FetchLatestTagTest, FollowsRedirects) {
  ReleaseServer server;
  // The fields are status, body, location and hold. Only the second path has a tag, so getting
  // v2.0.0 proves that the relative Location was followed on the same server.
  server.Set("/api/latest-release", {302, "", "/v2/latest", false});
  server.Set("/v2/latest", {200, R"({"release":{"tagName":"v2.0.0"}})", "", false});
  auto tag = FetchLatestTag(Context::Background(), server.origin());
  ASSERT_TRUE(tag.ok()) << tag.error().message();
  EXPECT_EQ(*tag, "v2.0.0");
}

TEST(FetchLatestTagTest, AnswersThatAreErrors) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The rows go from a missing release or tag through wrong types and broken JSON to other
  // statuses. The text {"release": has 11 characters, so the parser reports its end at column 12.
  // The 503 row carries a valid tag to show that the status wins over the body.
  const Case cases[] = {
      {200, R"({"release":null})", "暂无已发布的版本信息"},
      {200, R"({})", "暂无已发布的版本信息"},
      {200, R"(null)", "暂无已发布的版本信息"},
      {200, R"({"release":{}})", "暂无已发布的版本信息"},
      {200, R"({"release":{"tagName":""}})", "暂无已发布的版本信息"},
      {200, R"({"release":{"tagName":null}})", "暂无已发布的版本信息"},
      {200, R"({"release":"v1.3.0"})", "json: release is a string, not an object"},
      {200, R"({"release":{"tagName":130}})", "json: release.tagName is a number, not a string"},
      {200, R"(["v1.3.0"])", "json: the answer is a array, not an object"},
      {200, "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {200, R"({"release":)",
       "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {503, R"({"release":{"tagName":"v9.9.9"}})", "服务返回 503 Service Unavailable"},
      {404, "", "服务返回 404 Not Found"},
      {204, "", "服务返回 204 No Content"},
  };
  for (const auto& c : cases) {
    ReleaseServer server;
    server.SetLatest(c.status, c.body);
    auto tag = FetchLatestTag(Context::Background(), server.origin());
    // The failure text reads *tag only when the assertion fails, which is just when tag holds a
    // value.
    ASSERT_FALSE(tag.ok()) << c.body << " gave " << *tag;
    EXPECT_EQ(tag.error().message(), c.message) << c.status << " " << c.body;
  }
}

TEST(FetchLatestTagTest, StatusLineReasonComesFromTheServer) {
  // The reason differs from the usual "Service Unavailable", so a text looked up by status code
  // would fail the comparison.
  RawHttpServer server(
      "HTTP/1.1 503 Down For Maintenance\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  auto tag = FetchLatestTag(Context::Background(), server.origin());
  ASSERT_FALSE(tag.ok());
  EXPECT_EQ(tag.error().message(), "服务返回 503 Down For Maintenance");
}

TEST(FetchLatestTagTest, ABodyCutOffIsATransportErrorUnlessTheStatusSaysEnough) {
  {
    // The header promises 40 bytes and 11 arrive before the connection closes, which leaves the 29
    // named in the message.
    RawHttpServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n{\"release\":");
    auto tag = FetchLatestTag(Context::Background(), server.origin());
    ASSERT_FALSE(tag.ok());
    EXPECT_EQ(tag.error().message(), "Get \"" + server.origin() +
                                         "/api/latest-release\": transfer closed with 29 bytes "
                                         "remaining to read");
  }
  {
    // This body is cut off as well, with 1 byte of 40, but the status is examined first and
    // decides the error.
    RawHttpServer server(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 40\r\nConnection: close\r\n\r\n{");
    auto tag = FetchLatestTag(Context::Background(), server.origin());
    ASSERT_FALSE(tag.ok());
    EXPECT_EQ(tag.error().message(), "服务返回 503 Service Unavailable");
  }
}

TEST(FetchLatestTagTest, ReadsOnlyTheFirstMebibyte) {
  const std::string json = R"({"release":{"tagName":"v9.9.9"}})";
  {
    // Valid JSON, then blanks far beyond the limit: the first MiB parses.
    ReleaseServer server;
    // The cut falls among the blanks, and JSON allows whitespace after the document, so the
    // shortened body is still complete.
    server.SetLatest(200, json + std::string(3 * kLatestReleaseMaxBytes, ' '));
    auto tag = FetchLatestTag(Context::Background(), server.origin());
    ASSERT_TRUE(tag.ok()) << tag.error().message();
    EXPECT_EQ(*tag, "v9.9.9");
  }
  {
    // An array of zeros cut right after a comma at the limit: the parser sees its end there.
    std::string body = R"({"pad":[)";
    while (body.size() < kLatestReleaseMaxBytes) body += "0,";
    // The opening {"pad":[ has 8 bytes and each round adds 2, so the loop meets the even limit of
    // 1048576 exactly, right after a comma.
    ASSERT_EQ(body.size(), kLatestReleaseMaxBytes);
    // The tag lies wholly beyond the limit; reading further would return v9.9.9 in place of an
    // error.
    body += R"(0],"release":{"tagName":"v9.9.9"}})";
    ReleaseServer server;
    server.SetLatest(200, body);
    auto tag = FetchLatestTag(Context::Background(), server.origin());
    ASSERT_FALSE(tag.ok());
    // Column 1048577 is one past the 1048576 bytes read, which pins the limit to the byte.
    EXPECT_EQ(tag.error().message(),
              "[json.exception.parse_error.101] parse error at line 1, column 1048577: syntax "
              "error while parsing value - unexpected end of input; expected '[', '{', or a "
              "literal");
  }
}

TEST(FetchLatestTagTest, DeeplyNestedAnswerIsAnErrorNotACrash) {
  ReleaseServer server;
  // Each byte opens another level and none is closed, so this is the deepest nesting that fits
  // within the limit.
  server.SetLatest(200, std::string(kLatestReleaseMaxBytes, '['));
  auto tag = FetchLatestTag(Context::Background(), server.origin());
  ASSERT_FALSE(tag.ok());
  EXPECT_THAT(tag.error().message(), StartsWith("[json.exception.parse_error.101]"));
}

TEST(FetchLatestTagTest, NoAnswerWithinTheLimitIsTheDeadlineError) {
  ReleaseServer server;
  server.SetLatest(200, R"({"release":{"tagName":"v1.3.0"}})", /*hold=*/true);
  const auto start = Clock::now();
  auto tag = FetchLatestTag(Context::Background(), server.origin(), std::chrono::milliseconds(200));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(tag.ok());
  EXPECT_EQ(tag.error().message(),
            "Get \"" + server.origin() + "/api/latest-release\": context deadline exceeded");
  // The added "Get ..." prefix must not hide the cause: callers can still find the context error
  // inside the wrapped one.
  EXPECT_TRUE(tag.error().Is(ContextDeadlineExceeded()));
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(took, std::chrono::milliseconds(200));
}

TEST(FetchLatestTagTest, CancelledContextStopsTheRequest) {
  ReleaseServer server;
  server.SetLatest(200, R"({"release":{"tagName":"v1.3.0"}})", /*hold=*/true);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // FetchLatestTag blocks this thread, so another one cancels once the request has arrived. Should
  // it never arrive, the wait ends after 10 seconds and cancel() still runs before the 15-second
  // limit.
  std::thread canceller([&, &cancel = cancel] {
    server.WaitForRequests(1, std::chrono::seconds(10));
    cancel();
  });
  auto tag = FetchLatestTag(ctx, server.origin());
  // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
  // joinable std::thread ends the program.
  canceller.join();
  ASSERT_FALSE(tag.ok());
  EXPECT_EQ(tag.error().message(),
            "Get \"" + server.origin() + "/api/latest-release\": context canceled");
  EXPECT_TRUE(tag.error().Is(ContextCanceled()));
}

TEST(FetchLatestTagTest, RefusedConnectionIsATransportError) {
  // A port that is bound but not listening refuses connections.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // sin_port was zero at the bind, so the system chose a port; this call reads back which one.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // The socket stays open during the call, which keeps the port taken so that no other program can
  // start listening on it.
  auto tag = FetchLatestTag(Context::Background(), origin);
  ASSERT_FALSE(tag.ok());
  EXPECT_THAT(tag.error().message(), StartsWith("Get \"" + origin + "/api/latest-release\": "));
  EXPECT_THAT(tag.error().message(), HasSubstr("Couldn't connect to server"));
  // A refusal must stay distinct from a timeout or a cancellation.
  EXPECT_FALSE(IsContextError(tag.error()));
  ::close(fd);
}

}  // namespace
}  // namespace vantrel
