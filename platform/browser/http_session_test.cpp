#include "platform/browser/http_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/inet/inet_testing.h"
#include "testing/loopback_server.h"

namespace qelvaro::browser {
namespace {

using qelvaro::testing::ClosedLoopbackPort;
using qelvaro::testing::LoopbackServer;
using qelvaro::testing::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The internet layer's idle time, shortened for one test.
class IdleTime {
 public:
  explicit IdleTime(std::chrono::milliseconds idle) {
    platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), idle);
  }
  ~IdleTime() { platform::ResetLimitsForTesting(); }
  IdleTime(const IdleTime&) = delete;
  IdleTime& operator=(const IdleTime&) = delete;
};

// Reads the whole body in pieces of `piece` bytes; the error that ended it.
HttpError ReadAll(HttpRequest& request, std::size_t piece, std::string* body) {
  std::string buffer(piece, '\0');
  for (;;) {
    const HttpRequest::Piece got = request.Read(buffer.data(), buffer.size());
    if (got.error != HttpError::kNone || got.bytes == 0) return got.error;
    EXPECT_LE(got.bytes, piece);
    body->append(buffer.data(), got.bytes);
  }
}

TEST(HttpSession, AsksForPathAndQueryAndReadsTheHeadOfTheAnswerItself) {
  LoopbackServer server(
      "HTTP/1.1 302 Found\r\nLocation: /next.mp3\r\nContent-Type: audio/mpeg\r\n"
      "Content-Disposition: attachment; filename=a.mp3\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nabcde");
  HttpSession session("agent/1");
  ASSERT_TRUE(session.IsOpen());
  HttpRequest request = session.Open(server.Url("/a/b.mp3?q=1#part"));
  ASSERT_EQ(request.Send(), HttpError::kNone);
  const HttpHead& head = request.head();
  EXPECT_EQ(head.status, 302);
  EXPECT_TRUE(head.hasHeaderLines);
  EXPECT_EQ(head.location, "/next.mp3");
  EXPECT_EQ(head.contentType, "audio/mpeg");
  EXPECT_EQ(head.contentDisposition, "attachment; filename=a.mp3");
  EXPECT_EQ(head.contentLength, 5u);
  std::string body;
  EXPECT_EQ(ReadAll(request, 2, &body), HttpError::kNone);
  EXPECT_EQ(body, "abcde");
  // The redirect is the answer: nothing else was asked for.
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string sent = server.requests()[0];
  EXPECT_THAT(sent, StartsWith("GET /a/b.mp3?q=1 HTTP/1.1\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nUser-Agent: agent/1\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nAccept: */*\r\n"));
}

TEST(HttpSession, AHeadWithoutTheValuesLeavesThemEmpty) {
  LoopbackServer server([](const std::string&) {
    return Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 12x\r\nConnection: close\r\n\r\n",
                 Reply::Then::kClose};
  });
  HttpSession session("agent/1");
  HttpRequest request = session.Open(server.Url("/gone"));
  ASSERT_EQ(request.Send(), HttpError::kNone);
  const HttpHead& head = request.head();
  EXPECT_EQ(head.status, 404);
  EXPECT_TRUE(head.hasHeaderLines);
  EXPECT_EQ(head.location, std::nullopt);
  EXPECT_EQ(head.contentType, "");
  EXPECT_EQ(head.contentDisposition, "");
  EXPECT_EQ(head.contentLength, std::nullopt);
}

TEST(HttpSession, SaysWhyARequestFailed) {
  LoopbackServer silent([](const std::string&) { return Reply{"", Reply::Then::kStall}; });
  const struct {
    std::string address;
    HttpError error;
  } cases[] = {
      {"ftp://127.0.0.1/a.mp3", HttpError::kBadAddress},
      {"a.mp3", HttpError::kBadAddress},
      {"", HttpError::kBadAddress},
      {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/a.mp3",
       HttpError::kCannotConnect},
      // Wine reports a head that never comes as a lost connection
      // (docs/windows.md, the internet layer's differences).
      {silent.Url("/a.mp3"),
       platform::UnderWineForTesting() ? HttpError::kConnectionLost : HttpError::kTimeout},
  };
  {
    const IdleTime idle(std::chrono::milliseconds(300));
    HttpSession session("agent/1");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.address);
      HttpRequest request = session.Open(c.address);
      EXPECT_EQ(request.Send(), c.error);
      EXPECT_EQ(request.error(), c.error);
    }
  }

  platform::FailNextInternetOpenForTesting();
  HttpSession unstarted("agent/1");
  EXPECT_FALSE(unstarted.IsOpen());
  EXPECT_EQ(unstarted.Open(silent.Url("/a.mp3")).Send(), HttpError::kCannotConnect);
}

// Abort from another thread ends a read that waits for bytes that never come.
// Wine ends such a read only at the receive time-out (docs/windows.md), so
// the idle time is short, but far longer than the wait before the abort: a
// read that the abort did not end reports the time-out.
TEST(HttpSession, AbortEndsABlockedReadAndEveryLaterCall) {
  const IdleTime idle(std::chrono::milliseconds(2000));
  LoopbackServer stalled([](const std::string&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab", Reply::Then::kStall};
  });
  HttpSession session("agent/1");
  HttpRequest request = session.Open(stalled.Url("/a.mp3"));
  ASSERT_EQ(request.Send(), HttpError::kNone);
  std::string body;
  char buffer[16];
  while (body.size() < 2) {
    const HttpRequest::Piece got = request.Read(buffer, sizeof buffer);
    ASSERT_EQ(got.error, HttpError::kNone);
    ASSERT_GT(got.bytes, 0u);
    body.append(buffer, got.bytes);
  }
  std::thread aborter([&request] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    request.Abort();
  });
  const HttpRequest::Piece blocked = request.Read(buffer, sizeof buffer);
  aborter.join();
  EXPECT_EQ(blocked.error, HttpError::kCancelled);
  EXPECT_EQ(blocked.bytes, 0u);
  EXPECT_EQ(request.Read(buffer, sizeof buffer).error, HttpError::kCancelled);
  EXPECT_EQ(request.Send(), HttpError::kCancelled);
}

}  // namespace
}  // namespace qelvaro::browser
