/*
 * Runs FetchResource against a loopback server and checks the request bytes sent, the body
 * returned and the piece size chosen from the announced length. It also checks the shared root
 * handle's lifetime, addresses that must give nothing without connecting, and proxy, redirect and
 * cookie handling. Further cases cover misbehaving and trickling servers and the bounds handed to
 * the network layer. Each test starts and ends with the root released, so FetchRootForTesting
 * shows only what that test made. Some cases are skipped or relaxed under WinInet or Wine.
 */
#include "web/fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/inet/inet.h"
#include "platform/inet/inet_testing.h"
#include "testing/socket.h"
#include "testing/loopback_server.h"
#include "web/fetch_testing.h"
#include "web/request_bounds_testing.h"
#include "web/testing/network_test.h"

namespace qelvaro {
namespace {

using ::testing::ElementsAre;
using testing::LoopbackServer;
using testing::OkReply;
using testing::Reply;

// The agent the root handle is opened with, as the server sees it in each request.
constexpr char kAgentLine[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Collects the header lines of a raw request that start with prefix. It stops at the blank line
// ending the headers (end == at) or at a line with no CRLF, so body bytes are never examined.
std::vector<std::string> LinesStartingWith(const std::string& request, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = request.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = request.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 2;
  }
  return out;
}

// The root is released before and after each test, so that no test sees a handle another test
// made.
class FetchResourceTest : public WebNetworkTest {
 protected:
  void SetUp() override {
    WebNetworkTest::SetUp();
    ReleaseFetchRoot();
  }
  void TearDown() override {
    WebNetworkTest::TearDown();
    ReleaseFetchRoot();
  }
};

TEST_F(FetchResourceTest, EmptyAddressOpensNothing) {
  LoopbackServer server(OkReply("never"));
  EXPECT_TRUE(FetchResource(Text()).empty());
  // No root was made: the empty address returns before RootHandle is called.
  EXPECT_EQ(FetchRootForTesting(), nullptr);
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(FetchResourceTest, RequestAndObjectPath) {
  // The cases show that the fragment is dropped, an empty path becomes "/", and dot segments and
  // backslashes are resolved. A space and high bytes go out percent-encoded.
  const struct Case {
    const char* path;  // after "http://127.0.0.1:PORT"
    const char* sent;
  } cases[] = {
      {"/pic/a.jpg?x=1#frag", "/pic/a.jpg?x=1"},
      {"/notice.txt#", "/notice.txt"},
      {"", "/"},
      {"/a/./b/../c.gif", "/a/c.gif"},
      {"/a\\b.gif", "/a/b.gif"},
      {"/a b.jpg", "/a%20b.jpg"},
      {"/\xB8\xE8.jpg", "/%B8%E8.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Wine loses the last byte of an address holding code page 936 characters.
    if (platform::UnderWineForTesting() && c.path[1] == '\xB8') continue;
    LoopbackServer server(OkReply("bytes"));
    // Each case has a server of its own, so requests()[0] is that case's only request.
    EXPECT_EQ(FetchResource(Text(server.Url(c.path))), Bytes(std::string("bytes")));
    ASSERT_EQ(server.requests().size(), 1u);
    // The whole request, byte for byte: a HTTP/1.0 GET, the Host, the agent line and one Accept
    // line.
    EXPECT_EQ(server.requests()[0], std::string("GET ") + c.sent + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port()) + "\r\n" + kAgentLine +
                                        "\r\nAccept: */*\r\n\r\n");
  }
}

TEST_F(FetchResourceTest, ErrorPageComesBack) {
  // A 404's body comes back like any other, because the status is never checked.
  LoopbackServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  EXPECT_EQ(FetchResource(Text(server.Url("/missing.jpg"))), Bytes(std::string("not found")));
}

// The piece is the announced length plus one, capped at 102400. For example, 5 bytes give 6,
// 102399 give 102400, and 102400 stay at the cap. With no length, chunked transfer or a zero
// length, AnnouncedLength gives 0 and the default 10240 is used.
TEST_F(FetchResourceTest, PieceSizeFollowsTheAnnouncedLength) {
  const auto body = [](std::size_t n) {
    std::string s(n, '\0');
    // 251 divides none of the piece sizes, so a piece lost or read twice changes the bytes. The
    // pattern also holds zero bytes, which Bytes must keep.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
  };
  const struct Case {
    const char* name;
    std::string reply;
    std::string want;
    std::int32_t piece;
  } cases[] = {
      {"none", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body(30000), body(30000), 10240},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "abc", 10240},
      {"zero", OkReply(""), "", 10240},
      {"one", OkReply("a"), "a", 2},
      {"five", OkReply("hello"), "hello", 6},
      {"just below", OkReply(body(102398)), body(102398), 102399},
      {"one short", OkReply(body(102399)), body(102399), 102400},
      {"at the cap", OkReply(body(102400)), body(102400), 102400},
      {"a megabyte", OkReply(body(1 << 20)), body(1 << 20), 102400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.reply);
    EXPECT_EQ(FetchResource(Text(server.Url("/p"))), Bytes(c.want));
    EXPECT_EQ(LastFetchPieceSizeForTesting(), c.piece);
  }
}

// Two fetches share one root. After ReleaseFetchRoot, the next fetch makes a fresh root, different
// from the old one.
TEST_F(FetchResourceTest, FetchesShareOneRootHandle) {
  LoopbackServer server(OkReply("x"));
  EXPECT_EQ(FetchResource(Text(server.Url("/1"))), Bytes(std::string("x")));
  const platform::HINTERNET root = FetchRootForTesting();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(FetchResource(Text(server.Url("/2"))), Bytes(std::string("x")));
  EXPECT_EQ(FetchRootForTesting(), root);
  ASSERT_EQ(server.requests().size(), 2u);
  for (const std::string& request : server.requests()) {
    // Exactly one Accept line, although the fetch names it twice: once as an accept type and once
    // in kHeaders.
    EXPECT_THAT(LinesStartingWith(request, "User-Agent"), ElementsAre(kAgentLine));
    EXPECT_THAT(LinesStartingWith(request, "Accept"), ElementsAre("Accept: */*"));
  }

  // Released at the end of the run; a later fetch makes a new one.
  ReleaseFetchRoot();
  EXPECT_EQ(FetchRootForTesting(), nullptr);
  EXPECT_EQ(FetchResource(Text(server.Url("/3"))), Bytes(std::string("x")));
  EXPECT_NE(FetchRootForTesting(), nullptr);
  EXPECT_NE(FetchRootForTesting(), root);
}

TEST_F(FetchResourceTest, FailedRootIsTriedAgainByTheNextCall) {
  LoopbackServer server(OkReply("x"));
  // The next InternetOpenA fails, so the fetch returns empty before connecting and leaves no root.
  // The following call then makes one.
  platform::FailNextInternetOpenForTesting();
  EXPECT_TRUE(FetchResource(Text(server.Url("/1"))).empty());
  EXPECT_EQ(FetchRootForTesting(), nullptr);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(FetchResource(Text(server.Url("/2"))), Bytes(std::string("x")));
  EXPECT_NE(FetchRootForTesting(), nullptr);
}

TEST_F(FetchResourceTest, AddressesThatGiveNothing) {
  LoopbackServer server(OkReply("never"));
  const std::string at = "127.0.0.1:" + std::to_string(server.port());
  // The buffers include the zero byte. A 256-byte host overflows its 256-byte buffer, and "/" plus
  // 2047 bytes makes 2048 path bytes, one too many. "/p#" plus 2045 bytes is also 2048, since the
  // fragment is cracked into the path before being dropped.
  const std::string cases[] = {
      "ftp://" + at + "/x",             // neither http nor https
      "file:///etc/hostname",
      "mailto:someone@127.0.0.1",
      at + "/x",                        // no scheme
      "no address at all",
      "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/x",
      "http://" + at + ":x/",
      "http://" + std::string(256, 'h') + "/x",   // host beyond its buffer
      "http://" + at + "/" + std::string(2047, 'p'),  // path beyond its buffer
      "http://" + at + "/p#" + std::string(2045, 'f'),  // the fragment counts
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url.substr(0, 60));
    EXPECT_TRUE(FetchResource(Text(url)).empty());
  }
  // None of these addresses reached the server.
  EXPECT_EQ(server.connections(), 0);
  // The longest path that fits its buffer goes out.
  EXPECT_EQ(FetchResource(Text(server.Url("/" + std::string(2046, 'p')))),
            Bytes(std::string("never")));
}

// Outside WinInet, the layer takes http_proxy as the desktop setting. The request then goes to the
// proxy, with the absolute address in its request line, so the host never has to resolve.
TEST_F(FetchResourceTest, UsesTheDesktopProxySetting) {
  if (platform::LayerIsWinInetForTesting()) {
    GTEST_SKIP() << "Windows takes the desktop's proxy setting from its own configuration";
  }
  LoopbackServer proxy(OkReply("via proxy"));
  testing::SetEnvironment("http_proxy", proxy.Url("").c_str());
  EXPECT_EQ(FetchResource("http://img.music.example/star/a.jpg"), Bytes(std::string("via proxy")));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].substr(0, 50), "GET http://img.music.example/star/a.jpg HTTP/1.0\r\n");
}

// A GET of /old gets a 301 that sets a cookie; any other request gets "new".
Reply RedirectingCookieServer(const std::string& request) {
  if (request.rfind("GET /old ", 0) == 0) {
    return Reply{"HTTP/1.1 301 Moved\r\nLocation: /new\r\nSet-Cookie: s=1; path=/\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n"};
  }
  return Reply{OkReply("new")};
}

TEST_F(FetchResourceTest, RedirectsAndCookiesAreLeftToTheLayer) {
  LoopbackServer server(RedirectingCookieServer);
  EXPECT_EQ(FetchResource(Text(server.Url("/old"))), Bytes(std::string("new")));
  ASSERT_EQ(server.requests().size(), 2u);
  // The second request follows the redirect and carries the cookie, though FetchResource itself
  // handles neither.
  EXPECT_THAT(LinesStartingWith(server.requests()[1], "Cookie"), ElementsAre("Cookie: s=1"));
}

TEST_F(FetchResourceTest, MisbehavingServers) {
  // Short timeouts keep the stalling cases brief. The fourth bound caps the body at 300 KiB, which
  // is how the endless reply ends.
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(2000), std::chrono::milliseconds(800));
  SetRequestBoundsForTesting({web_internal::kRequestBounds.total,
                              web_internal::kRequestBounds.floorBytes,
                              web_internal::kRequestBounds.floorPeriod, 300 * 1024});
  // Announces 100000 bytes that no case sends in full, so each body ends by a stall, a close or a
  // bound.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  const struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"stalls mid-body", {head + "0123456789", Reply::Then::kStall}, "0123456789"},
      {"closes mid-body", {head + std::string(20000, 'c')}, std::string(20000, 'c')},
      {"silent", {"", Reply::Then::kStall}, ""},
      {"not http", {"SPAM 200 OK\r\n\r\nbody"}, ""},
      {"endless", {"HTTP/1.1 200 OK\r\n\r\n", Reply::Then::kEndless}, std::string(300 * 1024, 'x')},
      {"redirect loop",
       {"HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
       ""},
  };
  // A stall or a close keeps the bytes that arrived. A silent server, an answer that is not HTTP,
  // and a redirect loop all give the empty body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // Wine follows a redirect loop without end.
    if (platform::UnderWineForTesting() && name == "redirect loop") continue;
    LoopbackServer server([&](const std::string&) { return c.reply; });
    const Bytes got = FetchResource(Text(server.Url("/loop")));
    // Under WinInet, the result need only be a nonempty tail of the raw answer.
    if (platform::LayerIsWinInetForTesting() && name == "not http") {
      // WinInet takes an answer without a status line as all body (Wine
      // drops its first line).
      const std::string answer = c.reply.bytes;
      ASSERT_LE(got.size(), static_cast<std::int32_t>(answer.size()));
      EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(got.size())),
                answer.substr(answer.size() - static_cast<std::size_t>(got.size())));
      EXPECT_FALSE(got.empty());
      continue;
    }
    EXPECT_EQ(got, Bytes(c.want));
  }
}

TEST_F(FetchResourceTest, TheFetchGoesOutWithTheProgramsBounds) {
  LoopbackServer server(OkReply("pic"));
  ASSERT_EQ(FetchResource(Text(server.Url("/p.jpg"))), Bytes(std::string("pic")));
  // The program's own bounds as they reach the layer: 60 s in total, a floor of 1024 bytes per 30
  // s, and at most 32 MiB.
  const platform::SentLimits want{std::chrono::seconds(60), 1024, std::chrono::seconds(30),
                                  std::uint64_t{32} << 20};
  EXPECT_EQ(platform::LastSentLimitsForTesting(), want);
}

TEST_F(FetchResourceTest, ATricklingServerEndsWithinTheTotalTime) {
  using std::chrono::milliseconds;
  // A total of 1.5 s and no floor, so only the total time can end the trickle.
  SetRequestBoundsForTesting({milliseconds(1500), 0, milliseconds(0), 1 << 20});
  const std::string body(600, 't');
  LoopbackServer server(
      [&](const std::string&) { return testing::TricklingReply(body, milliseconds(100)); });
  const auto start = std::chrono::steady_clock::now();
  const Bytes got = FetchResource(Text(server.Url("/notice.txt")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(6000));
  // The fetch ends well within 6 s, with fewer than 60 of the 600 bytes, so the total time cut it
  // before the body ended.
  EXPECT_LT(got.size(), 60);
}

}  // namespace
}  // namespace qelvaro
