/*
 * Checks StatusText on literal status lines, then HttpPool::Send against a fake server that
 * answers from a queue. The pool test tells apart the two ways a body can end up short: lost on
 * the way, or stopped at the cap.
 */
#include "giteego/http.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_gitee.h"

namespace vantrel::giteego {
namespace {

using testing::FakeGitee;
using testing::FakeReply;

TEST(StatusTextTest, CodeAndReasonOfStatusLines) {
  struct Case {
    std::string line, text;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\n", "404 Not Found"},
      {"HTTP/1.0 503 Down For Maintenance\r\n", "503 Down For Maintenance"},
      {"HTTP/2 503 \r\n", "503 Service Unavailable"},
      {"HTTP/2 429\r\n", "429 Too Many Requests"},
      {"HTTP/1.1 599\r\n", "599"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusText(c.line), c.text) << c.line;
  }
}

TEST(HttpPoolTest, ABodyCutOffIsMarkedAndACappedOneIsNot) {
  FakeGitee gitee;
  const std::string path = "/cut";
  const std::string whole(1000, 'x');
  // Replies are used up in order, one per Send below. The cut comes after 100 bytes, well under
  // the cap of 400, so the cap cannot be what ended the first body.
  gitee.QueueReplies(path, {FakeReply::CutBody(200, whole, 100), FakeReply(200, whole)});
  const HttpPool pool(HttpOptions{std::chrono::seconds(10), true, 400});
  const HttpRequest request{"GET", gitee.url() + path, {}, nullptr};

  Result<HttpResponse> cut = pool.Send(Context::Background(), request);
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->status_text, "200 OK");
  ASSERT_TRUE(cut->body_error.has_value());
  // 1000 bytes announced less the 100 that arrived leaves the 900 in curl's message.
  EXPECT_EQ(cut->body_error->message(), "transfer closed with 900 bytes remaining to read");
  EXPECT_FALSE(cut->capped);

  // Stopped on purpose at the cap: the first bytes are the answer.
  Result<HttpResponse> capped = pool.Send(Context::Background(), request);
  ASSERT_TRUE(capped.ok()) << capped.error().message();
  EXPECT_EQ(capped->body_error, std::nullopt);
  EXPECT_TRUE(capped->capped);
  EXPECT_EQ(capped->body, std::string(400, 'x'));
}

}  // namespace
}  // namespace vantrel::giteego
