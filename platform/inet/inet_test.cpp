/*
 * Tests an HTTP client layer that offers the WinInet calls by running each request against a
 * loopback server, which records the raw bytes it received and replies with a scripted answer.
 * Each test builds the root, connection and request handles through Call, sends, and reads with
 * ReadAll or its own loop. It then checks both the bytes on the wire and the results, lengths and
 * last errors the client returned. Hooks such as RouteHost, body limits, timeouts and the blocking
 * hook change state shared by the whole layer. The fixture clears the proxy environment before
 * each test and resets routes, limits, hook and http_proxy after it, so no test leaks into the
 * next. kWinInet and UnderWineForTesting switch the expectations where the platform library
 * behaves differently.
 */
#include "platform/inet/inet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/inet/inet_testing.h"
#include "testing/socket.h"
#include "testing/loopback_server.h"

namespace qelvaro::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using qelvaro::testing::ClosedLoopbackPort;
using qelvaro::testing::LoopbackServer;
using qelvaro::testing::OkReply;
using qelvaro::testing::Reply;

// Default flags for Options. Because IGNORE_REDIRECT_TO_HTTPS is part of the default, redirects to
// https are allowed unless a test builds its flags without it.
constexpr DWORD kGetFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;

// The Windows build is the platform's WinInet; where it differs from our own
// layer the test says so (each difference is recorded in docs/windows.md).
#ifdef _WIN32
constexpr bool kWinInet = true;
#else
// Off Windows the layer under test is this project's own, and the expectations that differ from
// WinInet apply.
constexpr bool kWinInet = false;
#endif
// Redirects followed before a loop ends the request (WinInet: its own limit).
constexpr std::size_t kFollowedRedirects = 10;

// The 5-byte body matches Content-Length, and Connection: close makes the server end the
// connection after it, so most reads end with "hello" followed by a zero-byte read.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

// Defaults for one request. Each field feeds one argument of the three open calls that Call makes,
// so a test changes only the fields it cares about.
struct Options {
  const char* verb = "GET";
  const char* path = "/";
  const char* version = "HTTP/1.1";
  // Either null or an array ending in nullptr, passed unchanged to HttpOpenRequestA. The array
  // must outlive the Call that uses it.
  const char* const* accept = nullptr;
  DWORD flags = kGetFlags;
  DWORD access = INTERNET_OPEN_TYPE_DIRECT;
  // Read only when access is INTERNET_OPEN_TYPE_PROXY. In that case Call also passes an empty
  // bypass list.
  const char* proxy = nullptr;
  const char* agent = "Agent/1";
};

// The three handles of one request, closed in order at the end.
struct Call {
  // None of the opens is checked, so any handle may be null. Tests see such a failure through Send
  // or later calls.
  HINTERNET root = nullptr, conn = nullptr, req = nullptr;
  Call(const std::string& host, std::uint16_t port, const Options& o = {}) {
    // The bypass argument is "" only for proxy access and null otherwise, so direct opens carry no
    // proxy settings at all.
    root = InternetOpenA(o.agent, o.access, o.proxy, o.access == INTERNET_OPEN_TYPE_PROXY ? "" : nullptr, 0);
    conn = InternetConnectA(root, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    req = HttpOpenRequestA(conn, o.verb, o.path, o.version, nullptr, o.accept, o.flags, 0);
  }
  // Copying is deleted because the destructor closes the handles, and a copy would close them a
  // second time.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Closes the request, then the connection, then the root, children before parents.
  // ChildrenOutliveTheirParents shows that the reverse order also works.
  ~Call() {
    InternetCloseHandle(req);
    InternetCloseHandle(conn);
    InternetCloseHandle(root);
  }
  // The header length is passed explicitly, so header text needs no trailing CR LF. An empty body
  // becomes a null pointer with length 0.
  BOOL Send(const std::string& headers = "", const std::string& body = "") const {
    return HttpSendRequestA(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                            body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()));
  }
};

// Result of draining a request. body holds every byte delivered before the end or before the
// failure.
struct ReadOutcome {
  std::string body;
  bool failed = false;  // the last read returned FALSE
};

// Reads piece bytes at a time until a read returns zero bytes (the end) or fails, and collects
// everything delivered. Tests that need the error call GetLastError afterwards.
ReadOutcome ReadAll(HINTERNET req, DWORD piece = 1024) {
  ReadOutcome out;
  std::vector<char> buf(piece);
  for (;;) {
    // The sentinel value proves that a failed call writes 0 into got, rather than leaving it as it
    // was.
    DWORD got = 12345;
    const BOOL ok = InternetReadFile(req, buf.data(), piece, &got);
    if (!ok) {
      EXPECT_EQ(got, 0u);
      out.failed = true;
      return out;
    }
    if (got == 0) return out;
    // A successful read may return fewer bytes than asked, but never more than the buffer holds.
    EXPECT_LE(got, piece);
    out.body.append(buf.data(), got);
  }
}

// Returns the whole raw header block, or an empty string when the query fails. Tests use the empty
// string to show that no header block is available.
std::string RawHeaders(HINTERNET req) {
  // A 2 MiB buffer (1 << 21 bytes), large enough for the biggest header block these tests read
  // back.
  std::string buf(1 << 21, '\0');
  DWORD len = static_cast<DWORD>(buf.size());
  if (!HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr)) return {};
  // On success len counts the text without its terminating zero (see
  // RawHeadersQueryHasTheWindowsShape), so resizing to len leaves exactly the headers.
  buf.resize(len);
  return buf;
}

class InetTest : public ::testing::Test {
 protected:
  // Keeps a proxy set in the developer's environment from sending test requests to a proxy.
  void SetUp() override { qelvaro::testing::ClearProxyEnvironment(); }
  // Undoes every piece of layer-wide state a test may have changed, so later tests start from the
  // defaults.
  void TearDown() override {
    ClearRoutes();
    ResetLimitsForTesting();
    SetBlockingHook(nullptr);
    qelvaro::testing::UnsetEnvironment("http_proxy");
  }
};

// --------------------------------------------------------------- request bytes

TEST_F(InetTest, GetSendsExactlyTheGivenHeaderLines) {
  // The server answers every connection with kOk and records each request it receives.
  LoopbackServer server(kOk);
  // Port 80 of this name now reaches the loopback server. Because the port is 80, the Host line
  // carries the bare name.
  ASSERT_TRUE(RouteHost("search.music.example", "127.0.0.1", server.port()));
  Options o;
  // Percent escapes already in the path pass through unchanged.
  o.path = "/ws/NSearch?type=all&key=%E6%88%91";
  Call call("search.music.example", 80, o);
  // The last header line has no CR LF; the layer ends it itself.
  ASSERT_TRUE(call.Send("Referer: http://search.music.example/x\r\nAccept: */*\r\n"
                        "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"));
  EXPECT_EQ(ReadAll(call.req).body, "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  // Exact order: request line, Host, User-Agent from the agent string, then the caller's lines in
  // the order given. The layer adds no Accept, Connection or other lines.
  EXPECT_EQ(server.requests()[0],
            "GET /ws/NSearch?type=all&key=%E6%88%91 HTTP/1.1\r\n"
            "Host: search.music.example\r\n"
            "User-Agent: Agent/1\r\n"
            "Referer: http://search.music.example/x\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-cn\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "\r\n");
}

TEST_F(InetTest, HeaderTextShapesTheRequest) {
  struct Case {
    const char* name;
    // Each entry may carry its own "Accept:" prefix, spaces and line break; the layer strips them
    // (third case).
    std::vector<const char*> accept;  // empty: no accept types
    std::string headers;
    std::string expectedLines;  // after the request line and Host
    // WinInet's lines after the request line, when they differ (H: the Host
    // line).
    std::string winInetLines = "";
  };
  // In the third case the entries are trimmed, and their "Accept:" prefix and line break dropped,
  // before being joined with ", ". In the fourth case an Accept line in the header text replaces
  // the accept types, so only one Accept line goes out. In the fifth, "A: 1\rB\n: 2" loses the
  // lone CR and LF and becomes "A: 1B: 2", and the blank and whitespace-only lines vanish.
  const std::vector<Case> cases = {
      {"user agent line replaces the agent", {}, "User-Agent: Mine\r\nX-A: 1",
       "User-Agent: Mine\r\nX-A: 1\r\n"},
      {"no accept at all", {}, "X-A: 1", "User-Agent: Agent/1\r\nX-A: 1\r\n"},
      {"accept types become one line", {"text/html", " Accept: image/* \r\n"}, "",
       "User-Agent: Agent/1\r\nAccept: text/html, image/*\r\n",
       // The entries joined as they are (line breaks dropped), before Host.
       "Accept: text/html,  Accept: image/* \r\nH\r\nUser-Agent: Agent/1\r\n"},
      {"header text accept wins", {"Accept: */* \r\n"}, "Accept: */*\r\n\r\n",
       "User-Agent: Agent/1\r\nAccept: */*\r\n"},
      {"lone CR and LF dropped, blank lines dropped", {}, "A: 1\rB\n: 2\r\n\r\n  \r\nC: 3\r\n",
       "User-Agent: Agent/1\r\nA: 1B: 2\r\nC: 3\r\n"},
      {"empty value sent", {}, "X-Empty:", "User-Agent: Agent/1\r\nX-Empty:\r\n",
       "H\r\nUser-Agent: Agent/1\r\nX-Empty: \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(kOk);
    // A local copy gains the nullptr terminator that HttpOpenRequestA needs. It lives until the
    // end of the iteration, which outlasts the Call.
    std::vector<const char*> accept = c.accept;
    accept.push_back(nullptr);
    Options o;
    o.accept = c.accept.empty() ? nullptr : accept.data();
    Call call("127.0.0.1", server.port(), o);
    ASSERT_TRUE(call.Send(c.headers));
    ReadAll(call.req);
    ASSERT_EQ(server.requests().size(), 1u);
    // The port is not 80 here, so the Host line carries it.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    std::string lines = host + "\r\n" + c.expectedLines;
    if (kWinInet && !c.winInetLines.empty()) {
      lines = c.winInetLines;
      // Swaps the one-letter marker H for the real Host line. find locates the first "H\r\n",
      // which in these strings is the marker.
      lines.replace(lines.find("H\r\n"), 1, host);
    }
    EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\n" + lines + "\r\n");
  }
}

TEST_F(InetTest, WholeResourceStyleRequestUsesHttp10) {
  // An HTTP/1.0 answer without Content-Length, so the body ends when the server closes.
  LoopbackServer server("HTTP/1.0 200 OK\r\n\r\npicture");
  ASSERT_TRUE(RouteHost("img.example", "127.0.0.1", server.port()));
  const char* accept[] = {"Accept: */* \r\n", nullptr};
  Options o;
  o.path = "/star/a.jpg";
  o.version = "HTTP/1.0";
  o.accept = accept;
  // No IGNORE_REDIRECT_TO_HTTPS here; the request sends no cookies from the store either, since
  // the store is empty.
  o.flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE;
  o.agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
  Call call("img.example", 80, o);
  ASSERT_TRUE(call.Send("Accept: */*\r\n\r\n"));
  EXPECT_EQ(ReadAll(call.req).body, "picture");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /star/a.jpg HTTP/1.0\r\n"
            "Host: img.example\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
            "Accept: */*\r\n"
            "\r\n");
}

TEST_F(InetTest, BodiesAreSentWithTheirVerb) {
  struct Case {
    const char* verb;
    std::string body;
  };
  // 1.5 MiB of body.
  const std::string big(1536 * 1024, 'b');  // large enough for the transport's Expect
  // A GET carries its body too. An empty POST still sends Content-Length: 0, as the expected text
  // below shows.
  const std::vector<Case> cases = {{"POST", "a=1"}, {"GET", "a=1"}, {"POST", ""}, {"POST", big}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " with " + std::to_string(c.body.size()) + " bytes");
    LoopbackServer server(kOk);
    // "H" is an ordinary host name here, routed like any other.
    ASSERT_TRUE(RouteHost("H", "127.0.0.1", server.port()));
    Options o;
    o.verb = c.verb;
    Call call("H", 80, o);
    ASSERT_TRUE(call.Send("X-A: 1", c.body));
    EXPECT_EQ(ReadAll(call.req).body, "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    // WinInet puts Content-Length right after Host, our layer last.
    const std::string length = "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    // Builds the expected lines in the order of the layer under test.
    const std::string lines = kWinInet ? length + "User-Agent: Agent/1\r\nX-A: 1\r\n"
                                       : "User-Agent: Agent/1\r\nX-A: 1\r\n" + length;
    EXPECT_EQ(server.requests()[0],
              std::string(c.verb) + " / HTTP/1.1\r\nHost: H\r\n" + lines + "\r\n" + c.body);
  }
}

TEST_F(InetTest, ObjectPathNeverSplitsTheRequestLine) {
  LoopbackServer server(kOk);
  Options o;
  // Spaces, CR, LF and bytes outside printable ASCII are each sent as a %XX escape with uppercase
  // hex. The ? and the quotes stay, and everything from # on is not sent.
  o.path = "/a b\r\nX-Injected: 1\x01\x7f\x80\xff?q=\"x y\"#frag";
  Call call("127.0.0.1", server.port(), o);
  ASSERT_TRUE(call.Send());
  ReadAll(call.req);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0],
              StartsWith("GET /a%20b%0D%0AX-Injected:%201%01%7F%80%FF?q=\"x%20y\" HTTP/1.1\r\n"));

  LoopbackServer server2(kOk);
  // A path without a leading slash gains one.
  o.path = "relative";
  Call call2("127.0.0.1", server2.port(), o);
  ASSERT_TRUE(call2.Send());
  ReadAll(call2.req);
  EXPECT_THAT(server2.requests().at(0), StartsWith("GET /relative HTTP/1.1\r\n"));
}

TEST_F(InetTest, AgentAndReferrerCannotInjectLines) {
  LoopbackServer server(kOk);
  Options o;
  // The CR and LF are removed and the rest kept, so the agent stays on one line.
  o.agent = "A\r\nX-Evil: 1";
  Call call("127.0.0.1", server.port(), o);
  ASSERT_TRUE(call.Send());
  ReadAll(call.req);
  EXPECT_THAT(server.requests().at(0), HasSubstr("\r\nUser-Agent: AX-Evil: 1\r\n"));
}

// ----------------------------------------------------------------- queries

TEST_F(InetTest, RawHeadersQueryHasTheWindowsShape) {
  // Queries always report CR LF line ends.
  const std::string expected =
      "HTTP/1.1 404 Not Found\r\nX-A: 1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n";
  // Bare LF line ends come back as CR LF.
  LoopbackServer server(
      "HTTP/1.1 404 Not Found\nX-A: 1\nContent-Length: 2\nConnection: close\n\nok");
  Call call("127.0.0.1", server.port());
  ASSERT_TRUE(call.Send());

  // Room for the headers but not for the terminating zero.
  std::string buf(expected.size(), 'x');  // one byte short of the zero byte
  DWORD len = static_cast<DWORD>(buf.size());
  // The query fails with len set to the size it needs, zero included, and the buffer left as it
  // was.
  EXPECT_FALSE(HttpQueryInfoA(call.req, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr));
  EXPECT_EQ(len, expected.size() + 1);
  EXPECT_EQ(buf, std::string(expected.size(), 'x'));  // untouched

  // A null buffer with length 0 asks only for the size.
  len = 0;
  EXPECT_FALSE(HttpQueryInfoA(call.req, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &len, nullptr));
  EXPECT_EQ(len, expected.size() + 1);

  buf.assign(expected.size() + 1, 'x');
  len = static_cast<DWORD>(buf.size());
  // With room for the zero the query succeeds, and len excludes the zero.
  ASSERT_TRUE(HttpQueryInfoA(call.req, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr));
  EXPECT_EQ(len, expected.size());
  EXPECT_EQ(buf, expected + '\0');
  // Querying the headers consumes none of the body.
  EXPECT_EQ(ReadAll(call.req).body, "ok");
}

TEST_F(InetTest, ContentLengthAndStatusQueries) {
  // The value is padded with spaces on both sides.
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length:  5 \r\nConnection: close\r\n\r\nhello");
  Call call("127.0.0.1", server.port());
  ASSERT_TRUE(call.Send());
  char text[32];
  DWORD len = sizeof text;
  ASSERT_TRUE(HttpQueryInfoA(call.req, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr));
  // The text query returns the value trimmed.
  EXPECT_EQ(std::string(text), "5");
  // As with raw headers, len counts the text without its zero.
  EXPECT_EQ(len, 1u);

  len = 1;  // no room for the zero byte
  EXPECT_FALSE(HttpQueryInfoA(call.req, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr));
  // One byte for "5" and one for the zero byte.
  EXPECT_EQ(len, 2u);

  DWORD number = 0;
  len = sizeof number;
  // HTTP_QUERY_FLAG_NUMBER parses the value into a DWORD, for which len must give the DWORD's
  // size.
  ASSERT_TRUE(HttpQueryInfoA(call.req, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                             &number, &len, nullptr));
  EXPECT_EQ(number, 5u);
  len = sizeof number;
  ASSERT_TRUE(HttpQueryInfoA(call.req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number,
                             &len, nullptr));
  EXPECT_EQ(number, 200u);

  // An interim 100 answer, then a chunked body with a trailer. The layer must skip the interim
  // block and decode the chunks.
  LoopbackServer chunked("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                         "3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n");
  Call call2("127.0.0.1", chunked.port());
  ASSERT_TRUE(call2.Send());
  len = sizeof text;
  // A chunked answer has no Content-Length, so the query fails.
  EXPECT_FALSE(HttpQueryInfoA(call2.req, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr));
  EXPECT_EQ(ReadAll(call2.req).body, "abc");
  // The raw headers hold only the final block: the interim answer and the trailer are missing.
  EXPECT_EQ(RawHeaders(call2.req),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
}

// --------------------------------------------------------------- streaming

TEST_F(InetTest, StreamsALargeBodyWithBoundedMemory) {
  // 5 MiB, far above the 1.5 MiB of held body that the test allows.
  constexpr std::size_t kSize = 5 * 1024 * 1024;
  static const std::string body = [] {
    std::string b(kSize, '\0');
    // The pattern repeats every 251 bytes. A chunk lost, repeated or misplaced in 1024-byte reads
    // would shift it and make intact false.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i % 251);
    return b;
  }();
  LoopbackServer server([](const std::string&) {
    Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) +
                "\r\nConnection: close\r\n\r\n"};
    // The body is static, so it stays alive for as long as the server may send it.
    reply.borrowed = body;
    return reply;
  });
  Options o;
  o.path = "/big";
  Call call("127.0.0.1", server.port(), o);
  ASSERT_TRUE(call.Send());
  std::size_t total = 0, maxHeld = 0;
  bool intact = true;
  char buf[1024];
  for (;;) {
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(call.req, buf, sizeof buf, &got));
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      intact = intact && buf[i] == static_cast<char>((total + i) % 251);
    }
    total += got;
    // Samples how many body bytes the layer holds after each read. The check below shows that
    // memory stays bounded while 5 MiB streams through.
    maxHeld = std::max(maxHeld, HeldBodyBytesForTesting(call.req));
    ASSERT_LE(total, kSize);
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(intact);
  EXPECT_LE(maxHeld, std::size_t{1536} * 1024);
  DWORD got = 7;
  // Once the body has ended, further reads still succeed and return 0 bytes.
  EXPECT_TRUE(InternetReadFile(call.req, buf, sizeof buf, &got));  // after the end
  EXPECT_EQ(got, 0u);
}

// A body without end: filler bytes until the client goes.
Reply EndlessReply(const std::string&) {
  // Headers without Content-Length and kEndless, so the body never ends on its own.
  return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Reply::Then::kEndless};
}

TEST_F(InetTest, EndlessBodyEndsAsAFailedRead) {
  // A 3 MiB limit for the whole layer, undone in TearDown by ResetLimitsForTesting.
  SetBodyLimitForTesting(3 * 1024 * 1024);
  LoopbackServer server(EndlessReply);
  Options o;
  o.path = "/endless";
  Call call("127.0.0.1", server.port(), o);
  ASSERT_TRUE(call.Send());
  // 3 MiB is 30.72 reads of 100 KiB, so the limit falls inside the 31st read. That read delivers
  // up to exactly the limit, and the next one fails.
  const ReadOutcome out = ReadAll(call.req, 100 * 1024);
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BODY_TOO_LARGE);
  // The endless body's filler is 'x', and the delivered body stops at exactly 3 MiB.
  EXPECT_EQ(out.body, std::string(3u * 1024 * 1024, 'x'));
  DWORD got = 9;
  char buf[16];
  // The failure sticks: later reads fail too and report 0 bytes.
  EXPECT_FALSE(InternetReadFile(call.req, buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(InetTest, ARequestsOwnBodyLimitReplacesTheLayersOrLiftsIt) {
  // The layer limit is 1 MiB. The first request lowers its own limit below that, and the second
  // lifts it.
  SetBodyLimitForTesting(1024 * 1024);
  LoopbackServer server(EndlessReply);
  Options o;
  o.path = "/endless";
  Call smaller("127.0.0.1", server.port(), o);
  const std::uint64_t limit = 100 * 1024;
  // The option is set on the request handle before Send. It replaces the layer's 1 MiB with 100
  // KiB for this request only.
  ASSERT_TRUE(InternetSetOptionA(smaller.req, INTERNET_OPTION_BODY_LIMIT, &limit, sizeof limit));
  ASSERT_TRUE(smaller.Send());
  const ReadOutcome cut = ReadAll(smaller.req, 64 * 1024);
  EXPECT_TRUE(cut.failed);
  EXPECT_EQ(cut.body.size(), limit);

  Call unlimited("127.0.0.1", server.port(), o);
  const std::uint64_t none = 0;
  // The option takes a full 64-bit value, so a 4-byte size is rejected.
  EXPECT_FALSE(InternetSetOptionA(unlimited.req, INTERNET_OPTION_BODY_LIMIT, &none, 4));
  // A limit of 0 lifts the limit for this request.
  ASSERT_TRUE(InternetSetOptionA(unlimited.req, INTERNET_OPTION_BODY_LIMIT, &none, sizeof none));
  ASSERT_TRUE(unlimited.Send());
  std::vector<char> buf(256 * 1024);
  std::size_t total = 0;
  // Reads 4 MiB, four times the layer's limit, and every read must succeed with bytes.
  while (total < 4u * 1024 * 1024) {
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(unlimited.req, buf.data(), static_cast<DWORD>(buf.size()), &got));
    ASSERT_GT(got, 0u);
    total += got;
  }
}

TEST_F(InetTest, ConnectionClosedMidBodyGivesTheBytesSoFar) {
  // Content-Length promises 100 bytes, but the server sends 10 and closes.
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  Call call("127.0.0.1", server.port());
  ASSERT_TRUE(call.Send());
  const ReadOutcome out = ReadAll(call.req);
  EXPECT_EQ(out.body, "0123456789");
  if (kWinInet) {
    EXPECT_FALSE(out.failed);  // WinInet: a short body simply ends
  } else {
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
  }
}

TEST_F(InetTest, IdleTransfersTimeOut) {
  // Shortens the layer's waits so that stalled transfers end within the test.
  SetTimeoutsForTesting(std::chrono::milliseconds(2000), std::chrono::milliseconds(400));
  LoopbackServer midBody([](const std::string&) {
    // kStall sends the text and then keeps the connection open without sending more.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", Reply::Then::kStall};
  });
  Call call("127.0.0.1", midBody.port());
  ASSERT_TRUE(call.Send());
  const ReadOutcome out = ReadAll(call.req);
  EXPECT_EQ(out.body, "0123456789");
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);

  // No header block ever comes, so the failure shows in Send. Afterwards the query returns nothing
  // and reads fail.
  LoopbackServer silent([](const std::string&) { return Reply{"", Reply::Then::kStall}; });
  Call call2("127.0.0.1", silent.port());
  EXPECT_FALSE(call2.Send());
  if (UnderWineForTesting()) {
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);  // Wine's report
  } else {
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  }
  EXPECT_EQ(RawHeaders(call2.req), "");
  EXPECT_TRUE(ReadAll(call2.req).failed);
}

TEST_F(InetTest, RefusedConnectionFailsEveryStep) {
  // Nothing listens on this port, so the connection is refused.
  Call call("127.0.0.1", ClosedLoopbackPort());
  EXPECT_FALSE(call.Send());
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  char buf[64];
  DWORD len = sizeof buf;
  // The failure stays on the request: the header query fails and leaves len as it was.
  EXPECT_FALSE(HttpQueryInfoA(call.req, HTTP_QUERY_RAW_HEADERS_CRLF, buf, &len, nullptr));
  EXPECT_EQ(len, sizeof buf);
  DWORD got = 5;
  // got is written as 0 even on failure.
  EXPECT_FALSE(InternetReadFile(call.req, buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
}

// --------------------------------------------------------------- redirects

TEST_F(InetTest, RedirectsFollowedOrReported) {
  LoopbackServer server([](const std::string& request) {
    // rfind with position 0 is a prefix test. Only /r1 redirects; every other path gets "final".
    if (request.rfind("GET /r1 ", 0) == 0) {
      return Reply{"HTTP/1.1 302 Found\r\nLocation: /r2\r\nContent-Length: 13\r\n"
                   "Connection: close\r\n\r\nredirect body"};
    }
    return Reply{OkReply("final")};
  });
  Options o;
  o.path = "/r1";
  {
    Call call("127.0.0.1", server.port(), o);
    ASSERT_TRUE(call.Send());
    // Following is the default: the visible headers and body are those of /r2, and the redirect's
    // own body is dropped.
    EXPECT_THAT(RawHeaders(call.req), StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(ReadAll(call.req).body, "final");
  }
  // With NO_AUTO_REDIRECT the 302 becomes the answer, its body included.
  o.flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  {
    Call call("127.0.0.1", server.port(), o);
    ASSERT_TRUE(call.Send());
    const std::string headers = RawHeaders(call.req);
    EXPECT_THAT(headers, StartsWith("HTTP/1.1 302 Found\r\n"));
    EXPECT_THAT(headers, HasSubstr("\r\nLocation: /r2\r\n"));
    EXPECT_EQ(ReadAll(call.req).body, "redirect body");
  }
}

TEST_F(InetTest, RedirectLoopEnds) {
  if (UnderWineForTesting()) GTEST_SKIP() << "Wine follows a redirect loop without end";
  // Every request gets a 302 back to the same path.
  LoopbackServer server(
      "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Options o;
  o.path = "/loop";
  Call call("127.0.0.1", server.port(), o);
  EXPECT_FALSE(call.Send());
  if (kWinInet) {
    EXPECT_LE(server.requests().size(), 101u);
  } else {
    // With 10 followed redirects that makes 11 requests.
    EXPECT_EQ(server.requests().size(), kFollowedRedirects + 1);  // the first and the redirects
  }
  // Send fails, but the last 302's headers stay queryable, while its body read fails.
  EXPECT_THAT(RawHeaders(call.req), StartsWith("HTTP/1.1 302"));
  EXPECT_TRUE(ReadAll(call.req).failed);
}

TEST_F(InetTest, RedirectToHttpsNeedsItsFlag) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    if (!allowed && UnderWineForTesting()) continue;  // Wine follows it regardless
    std::uint16_t port = 0;
    LoopbackServer server([&port](const std::string& request) {
      if (request.rfind("GET /start", 0) == 0) {
        return Reply{"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + std::to_string(port) +
                     "/secure\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
      }
      return Reply{};  // a TLS greeting: just close
    });
    port = server.port();
    Options o;
    o.path = "/start";
    // Without IGNORE_REDIRECT_TO_HTTPS the redirect from http to https is refused. With it, the
    // client follows and starts a TLS handshake.
    o.flags = INTERNET_FLAG_RELOAD | (allowed ? INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS : 0);
    Call call("127.0.0.1", server.port(), o);
    // Send fails either way: refused, or followed to a handshake that the server answers by
    // closing.
    EXPECT_FALSE(call.Send());
    EXPECT_THAT(RawHeaders(call.req), StartsWith("HTTP/1.1 302"));
    const std::vector<std::string> requests = server.requests();
    if (allowed && kWinInet) {
      ASSERT_GE(requests.size(), 2u);  // WinInet tries the handshake more than once
    } else {
      // One request when refused, or the first plus one handshake when followed.
      ASSERT_EQ(requests.size(), allowed ? 2u : 1u);
    }
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].substr(0, 1), "\x16");  // a TLS handshake record
    }
  }
}

TEST_F(InetTest, SecureRequestsSpeakTlsAndVerify) {
  // kOk is plain HTTP, which no TLS client can accept.
  LoopbackServer server(kOk);  // not TLS: the handshake cannot succeed
  Options o;
  o.flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE;
  Call call("127.0.0.1", server.port(), o);
  EXPECT_FALSE(call.Send());
  const std::vector<std::string> requests = server.requests();
  if (kWinInet) {
    ASSERT_GE(requests.size(), 1u);  // WinInet tries the handshake more than once
  } else {
    ASSERT_EQ(requests.size(), 1u);
  }
  for (const std::string& request : requests) {
    // Every connection opens with these two bytes of a TLS record.
    EXPECT_EQ(request.substr(0, 2), std::string("\x16\x03", 2));
  }
}

// ----------------------------------------------------------------- cookies

// "GET /set?n=NAME&v=VALUE" sets the cookie NAME=VALUE; "GET /echo" answers
// with the request's Cookie value.
Reply CookieReply(const std::string& request) {
  // Only the request line matters.
  const std::string line = request.substr(0, request.find("\r\n"));
  if (line.rfind("GET /set?n=", 0) == 0) {
    // For "GET /set?n=a&v=1 HTTP/1.1", n points just after "n=", and v at "&v=". name becomes "a",
    // and value runs from after "&v=" up to the space before the version, giving "1".
    const std::size_t n = line.find("n=") + 2, v = line.find("&v=");
    const std::string name = line.substr(n, v - n);
    const std::string value = line.substr(v + 3, line.find(' ', v) - v - 3);
    return Reply{OkReply("", "Set-Cookie: " + name + "=" + value + "; path=/\r\n")};
  }
  const std::size_t at = request.find("\r\nCookie: ");
  if (at == std::string::npos) return Reply{OkReply("")};
  // 10 is the length of "\r\nCookie: ".
  const std::size_t start = at + 10;
  return Reply{OkReply(request.substr(start, request.find("\r\n", start) - start))};
}

TEST_F(InetTest, CookieStoreIsSharedUnlessNoCookies) {
  LoopbackServer server(CookieReply);
  ASSERT_TRUE(RouteHost("cookies.example", "127.0.0.1", server.port()));
  // Each call opens a new handle chain, so cookies can pass between requests only through the
  // layer's store.
  auto get = [](const char* path, DWORD extra) {
    Options o;
    o.path = path;
    o.flags = kGetFlags | extra;
    Call call("cookies.example", 80, o);
    EXPECT_TRUE(call.Send());
    return ReadAll(call.req).body;
  };
  get("/set?n=inet_shared&v=1", 0);
  EXPECT_THAT(get("/echo", 0), HasSubstr("inet_shared=1"));
  // NO_COOKIES keeps the stored cookie out of the request.
  EXPECT_EQ(get("/echo", INTERNET_FLAG_NO_COOKIES), "");
  get("/set?n=inet_private&v=2", INTERNET_FLAG_NO_COOKIES);
  const std::string sent = get("/echo", 0);
  EXPECT_THAT(sent, HasSubstr("inet_shared=1"));
  EXPECT_THAT(sent, Not(HasSubstr("inet_private")));

  // Called with a null handle, it empties the store of the cookies set above, so the next request
  // sends none.
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0));
  EXPECT_EQ(get("/echo", 0), "");
}

TEST_F(InetTest, TenThousandSetCookieLinesAreHarmless) {
  if (UnderWineForTesting()) GTEST_SKIP() << "Wine takes minutes over 10000 header lines";
  std::string reply = "HTTP/1.1 200 OK\r\n";
  // Each line sets a different cookie, so the store cannot merge them.
  for (int i = 0; i < 10000; ++i) reply += "Set-Cookie: f" + std::to_string(i) + "=v\r\n";
  reply += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
  LoopbackServer server(reply);
  ASSERT_TRUE(RouteHost("flood.example", "127.0.0.1", server.port()));
  {
    Call call("flood.example", 80);
    ASSERT_TRUE(call.Send());
    EXPECT_EQ(ReadAll(call.req).body, "ok");
    // The raw headers keep every line, up to the last one.
    EXPECT_THAT(RawHeaders(call.req), HasSubstr("\r\nSet-Cookie: f9999=v\r\n"));
  }
  {
    Call call("flood.example", 80);
    ASSERT_TRUE(call.Send());
    ReadAll(call.req);
  }
  // The store keeps what it keeps, but the next request stays of modest size.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(server.requests()[1], HasSubstr("\r\nCookie: "));
  // The second request carries cookies, but its size stays under 16 KiB.
  EXPECT_LT(server.requests()[1].size(), 16u * 1024);
}

TEST_F(InetTest, StoreCookiesFollowTheAgent) {
  // Every answer sets k=v, so the second request carries it.
  LoopbackServer server("HTTP/1.1 200 OK\r\nSet-Cookie: k=v; path=/\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
  ASSERT_TRUE(RouteHost("order.example", "127.0.0.1", server.port()));
  for (int i = 0; i < 2; ++i) {
    Call call("order.example", 80);
    ASSERT_TRUE(call.Send("X-A: 1"));
    ReadAll(call.req);
  }
  ASSERT_EQ(server.requests().size(), 2u);
  // WinInet puts the store's Cookie line after the header text's lines.
  EXPECT_EQ(server.requests()[1],
            kWinInet ? "GET / HTTP/1.1\r\nHost: order.example\r\nUser-Agent: Agent/1\r\n"
                       "X-A: 1\r\nCookie: k=v\r\n\r\n"
                     : "GET / HTTP/1.1\r\nHost: order.example\r\nUser-Agent: Agent/1\r\n"
                       "Cookie: k=v\r\nX-A: 1\r\n\r\n");
}

// ---------------------------------------------------------- misbehaving servers

TEST_F(InetTest, BrokenAnswersFailCleanly) {
  // 20000 lines with no body, a header block beyond the layer's allowance.
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 20000; ++i) manyHeaders += "Set-Cookie: flood" + std::to_string(i) + "=v\r\n";
  // Too many lines, a single 2 MiB line, a block cut in the middle of a name, and nothing at all.
  std::vector<std::string> answers = {
      manyHeaders + "\r\n",
      "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(2 * 1024 * 1024, 'h') + "\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Le",
      "",
  };
  if (UnderWineForTesting()) {
    // Leaves only the cut and the empty answers.
    answers.erase(answers.begin(), answers.begin() + 2);  // Wine takes minutes over them
  }
  const std::string notHttp = "SSH-2.0-OpenSSH_9.0\r\n\r\n";
  if (kWinInet) {
    // WinInet answers these itself: an answer without a status line as
    // HTTP/0.9 (Wine drops its first line), one cut inside its header block
    // with the lines so far, an empty one as an empty answer. Each ends
    // cleanly with at most the bytes that came.
    for (const std::string& answer : {notHttp, std::string("HTTP/1.1 200 OK\r\nContent-Le"),
                                      std::string()}) {
      SCOPED_TRACE(answer);
      LoopbackServer server(answer);
      Call call("127.0.0.1", server.port());
      call.Send();
      const ReadOutcome out = ReadAll(call.req);
      EXPECT_LE(out.body.size(), answer.size());
      // The body must be a tail of notHttp. A non-HTTP answer may lose its first line, and every
      // other answer must yield an empty body.
      EXPECT_EQ(notHttp.substr(notHttp.size() - out.body.size()), out.body);
    }
    // Drops the cut and the empty answers, which WinInet has just handled above.
    answers.erase(answers.end() - 2, answers.end());
  } else {
    // The layer under test rejects an answer without a status line.
    answers.push_back(notHttp);
  }
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(0, 20));
    LoopbackServer server(answer);
    Call call("127.0.0.1", server.port());
    EXPECT_FALSE(call.Send());
    // An empty answer counts as a lost connection; any other broken answer counts as an invalid
    // server response.
    EXPECT_EQ(GetLastError(), answer.empty() ? ERROR_INTERNET_CONNECTION_ABORTED
                                             : ERROR_HTTP_INVALID_SERVER_RESPONSE);
    // After such a failure no headers are available and reads fail.
    EXPECT_EQ(RawHeaders(call.req), "");
    EXPECT_TRUE(ReadAll(call.req).failed);
  }
}

TEST_F(InetTest, ManyHeaderBlocksStayBounded) {
  std::string reply;
  // 3000 interim blocks of about 2 KB each: roughly 6 MB of headers before the real answer.
  for (int i = 0; i < 3000; ++i) reply += "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(2000, 'p') + "\r\n\r\n";
  reply += kOk;
  LoopbackServer server(reply);
  Call call("127.0.0.1", server.port());
  if (kWinInet) {
    // WinInet passes over every interim answer and keeps only the last block.
    ASSERT_TRUE(call.Send());
    EXPECT_EQ(RawHeaders(call.req).substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(ReadAll(call.req).body, "hello");
    return;
  }
  // The layer counts interim blocks toward its header allowance and gives up.
  EXPECT_FALSE(call.Send());  // beyond the header allowance: the transfer ends
  EXPECT_TRUE(ReadAll(call.req).failed);
}

// ------------------------------------------------------------------ proxies

TEST_F(InetTest, ProxyListServesHttpAddresses) {
  LoopbackServer proxy(kOk);
  // A scheme-specific list: only http addresses use this proxy.
  const std::string list = "http=127.0.0.1:" + std::to_string(proxy.port());
  Options o;
  o.access = INTERNET_OPEN_TYPE_PROXY;
  o.proxy = list.c_str();
  o.path = "/x?y=1";
  Call call("target.example", 8080, o);
  ASSERT_TRUE(call.Send("Accept: */*"));
  EXPECT_EQ(ReadAll(call.req).body, "hello");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Through a proxy the request line carries the absolute URL, and Host carries the port because
  // it is not 80.
  EXPECT_THAT(proxy.requests()[0], StartsWith("GET http://target.example:8080/x?y=1 HTTP/1.1\r\n"
                                              "Host: target.example:8080\r\n"));
}

TEST_F(InetTest, SchemesWithoutAProxyGoDirect) {
  LoopbackServer proxy(kOk);
  LoopbackServer target(kOk);
  ASSERT_TRUE(RouteHost("direct.example", "127.0.0.1", target.port()));
  const std::string p = "127.0.0.1:" + std::to_string(proxy.port());
  // "http=" names no proxy, and "https=" does not serve http addresses, so both go direct.
  std::vector<std::string> lists = {"http=", "https=" + p};
  // WinInet tries a proxy entry it cannot use and fails; our layer goes direct.
  if (!kWinInet) lists.push_back("http=bad/host:1 " + p);
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    Options o;
    o.access = INTERNET_OPEN_TYPE_PROXY;
    o.proxy = list.c_str();
    Call call("direct.example", 80, o);
    ASSERT_TRUE(call.Send());
    EXPECT_EQ(ReadAll(call.req).body, "hello");
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
  // One direct request per list, and none reached the proxy.
  EXPECT_EQ(target.requests().size(), lists.size());
}

TEST_F(InetTest, DirectIgnoresTheEnvironmentAndPreconfigUsesIt) {
  LoopbackServer proxy(kOk);
  LoopbackServer target(kOk);
  // http_proxy points at the proxy server; TearDown unsets it again.
  qelvaro::testing::SetEnvironment(
      "http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  {
    ASSERT_TRUE(RouteHost("plain.example", "127.0.0.1", target.port()));
    // Call opens with INTERNET_OPEN_TYPE_DIRECT by default, which ignores the environment.
    Call call("plain.example", 80);
    ASSERT_TRUE(call.Send());
    ReadAll(call.req);
    EXPECT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(proxy.requests().size(), 0u);
    // Drops the route, so the preconfigured request below cannot reach the target directly.
    ClearRoutes();
  }
  // Wine refuses INTERNET_OPTION_PROXY with the preconfigured setting, and
  // Windows takes that setting from the desktop, not the environment.
  if (kWinInet) return;
  {
    Call call("preconfig.example", 80);
    // The root handle is switched to the preconfigured setting after it was opened. The layer then
    // takes the proxy from http_proxy.
    INTERNET_PROXY_INFO info{INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr};
    ASSERT_TRUE(InternetSetOptionA(call.root, INTERNET_OPTION_PROXY, &info, sizeof info));
    // An empty user name and password, both of length 0, are accepted on the connection handle.
    ASSERT_TRUE(InternetSetOptionA(call.conn, INTERNET_OPTION_PROXY_USERNAME, "", 0));
    ASSERT_TRUE(InternetSetOptionA(call.conn, INTERNET_OPTION_PROXY_PASSWORD, "", 0));
    ASSERT_TRUE(call.Send());
    EXPECT_EQ(ReadAll(call.req).body, "hello");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The request went to the proxy as an absolute URL, without a port because it is 80.
    EXPECT_THAT(proxy.requests()[0], StartsWith("GET http://preconfig.example/ HTTP/1.1\r\n"));
  }
}

// ------------------------------------------------------------------ handles

TEST_F(InetTest, BadHandlesFailWithoutHarm) {
  // A value never returned by an open call.
  const auto bogus = reinterpret_cast<HINTERNET>(std::uintptr_t{0xdead0});
  char buf[16];
  DWORD n = 3;
  EXPECT_FALSE(InternetReadFile(bogus, buf, sizeof buf, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(InternetReadFile(nullptr, buf, sizeof buf, &n));
  EXPECT_FALSE(HttpSendRequestA(bogus, nullptr, 0, nullptr, 0));
  n = sizeof buf;
  EXPECT_FALSE(HttpQueryInfoA(bogus, HTTP_QUERY_RAW_HEADERS_CRLF, buf, &n, nullptr));
  // Closing a handle the layer never issued, or a null one, fails.
  EXPECT_FALSE(InternetCloseHandle(bogus));
  EXPECT_FALSE(InternetCloseHandle(nullptr));

  HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(root, nullptr);
  if (HINTERNET odd = InternetOpenA("a", 2, nullptr, nullptr, 0); kWinInet) {
    InternetCloseHandle(odd);  // WinInet takes an unknown access type as direct
  } else {
    // The layer under test rejects an access type it does not know.
    EXPECT_EQ(odd, nullptr);
  }
  // An empty host name is rejected.
  EXPECT_EQ(InternetConnectA(root, "", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  // A service other than INTERNET_SERVICE_HTTP is rejected.
  EXPECT_EQ(InternetConnectA(root, "h", 80, nullptr, nullptr, 1, 0, 0), nullptr);
  HINTERNET conn = InternetConnectA(root, "h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(conn, nullptr);
  // A connection can only be opened on a root handle, and a request only on a connection handle
  // (next line).
  EXPECT_EQ(InternetConnectA(conn, "h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(HttpOpenRequestA(root, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  // A verb containing a space is rejected.
  EXPECT_EQ(HttpOpenRequestA(conn, "G T", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(req, nullptr);
  // A request that was never sent cannot be read.
  EXPECT_FALSE(InternetReadFile(req, buf, sizeof buf, &n));  // not sent
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  n = sizeof buf;
  EXPECT_FALSE(HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, buf, &n, nullptr));
  EXPECT_TRUE(InternetCloseHandle(req));
  // A closed handle is no longer valid: a second close fails, and so does a send.
  EXPECT_FALSE(InternetCloseHandle(req));
  EXPECT_FALSE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(InternetCloseHandle(conn));
  EXPECT_TRUE(InternetCloseHandle(root));
}

TEST_F(InetTest, ChildrenOutliveTheirParents) {
  LoopbackServer server(kOk);
  HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET conn = InternetConnectA(root, "127.0.0.1", server.port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET req = HttpOpenRequestA(conn, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  // Closing root and connection first leaves the request usable: it still sends and reads.
  EXPECT_TRUE(InternetCloseHandle(root));
  EXPECT_TRUE(InternetCloseHandle(conn));
  ASSERT_TRUE(HttpSendRequestA(req, nullptr, 0, nullptr, 0));
  EXPECT_EQ(ReadAll(req).body, "hello");
  EXPECT_TRUE(InternetCloseHandle(req));
}

TEST_F(InetTest, SendingAgainStartsANewRequest) {
  int n = 0;
  LoopbackServer server([&n](const std::string&) {
    // Each answer carries its number, so the test can tell which request produced it.
    const std::string body = "answer" + std::to_string(++n);
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body};
  });
  Call call("127.0.0.1", server.port());
  ASSERT_TRUE(call.Send());
  char b[3];
  DWORD got = 0;
  // Reads only 3 bytes of "answer1", leaving the rest unread.
  ASSERT_TRUE(InternetReadFile(call.req, b, sizeof b, &got));
  EXPECT_EQ(got, 3u);
  // Sending again drops what was left and makes a new request, whose body is "answer2".
  ASSERT_TRUE(call.Send());
  EXPECT_EQ(ReadAll(call.req).body, "answer2");
}

TEST_F(InetTest, ClosingFromAnotherThreadEndsABlockedRead) {
  // Wine ends the read only when the idle time-out comes; a short one keeps
  // the test short there.
  SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(5000));
  LoopbackServer server([](const std::string&) {
    // Content-Length promises a body that never comes, so the reader blocks.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", Reply::Then::kStall};
  });
  Call call("127.0.0.1", server.port());
  ASSERT_TRUE(call.Send());
  // -1 means the reader has not returned; afterwards it holds the BOOL result.
  std::atomic<int> result{-1};
  std::atomic<DWORD> error{0};
  std::thread reader([&] {
    char buf[16];
    DWORD got = 0;
    const BOOL ok = InternetReadFile(call.req, buf, sizeof buf, &got);
    error = GetLastError();
    result = ok;
  });
  // Wait until the reader is inside its call (a second call is refused then).
  for (int i = 0; i < 5000 && result.load() == -1; ++i) {
    char buf[1];
    DWORD got = 0;
    if (!InternetReadFile(call.req, buf, 0, &got)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Closing the handle from this thread ends the blocked read, which returns FALSE with
  // OPERATION_CANCELLED.
  EXPECT_TRUE(InternetCloseHandle(call.req));
  reader.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(error.load(), ERROR_INTERNET_OPERATION_CANCELLED);
}

// ---------------------------------------------------------- hook and routes

std::atomic<int> g_hookCalls{0};
// The request that the hook tries to read from while the send waits.
HINTERNET g_hookRequest = nullptr;
std::atomic<int> g_hookReentryRefused{0};

// Tries a read on the request being sent. The layer must refuse each such nested call; the hook
// then returns true, and the wait goes on.
bool CountingHook() {
  ++g_hookCalls;
  char b[4];
  DWORD got = 1;
  if (!InternetReadFile(g_hookRequest, b, sizeof b, &got)) ++g_hookReentryRefused;
  return true;
}

// With 3, the hook returns true for three calls and false on the fourth.
std::atomic<int> g_waitsLeft{0};

// Lets the wait go on for g_waitsLeft calls, then asks it to end.
bool GivingUpHook() { return --g_waitsLeft >= 0; }

TEST_F(InetTest, BlockingHookRunsWhileWaiting) {
  LoopbackServer server([](const std::string&) {
    // The server waits 300 ms before answering, which gives the hook time to run.
    return Reply{kOk, Reply::Then::kClose, std::chrono::milliseconds(300)};
  });
  Call call("127.0.0.1", server.port());
  g_hookCalls = 0;
  g_hookReentryRefused = 0;
  g_hookRequest = call.req;
  SetBlockingHook(&CountingHook);
  ASSERT_TRUE(call.Send());
  SetBlockingHook(nullptr);
  // At least two hook calls during those 300 ms.
  EXPECT_GE(g_hookCalls.load(), 2);
  // Every nested read was refused.
  EXPECT_EQ(g_hookReentryRefused.load(), g_hookCalls.load());
  EXPECT_EQ(ReadAll(call.req).body, "hello");
}

// Sends the call's request to a server that answers with "abc" of its body
// (when sent) or nothing, then stays silent: the send, or the read after
// "abc", fails with error well within the idle limit of 30 s.
void ExpectWaitEndsEarly(Call& call, bool sent, DWORD error) {
  // The clock covers both the send and the read.
  const auto start = std::chrono::steady_clock::now();
  // Send returns a BOOL, compared here with 1 or 0.
  EXPECT_EQ(call.Send(), sent ? 1 : 0);
  if (sent) {
    const ReadOutcome read = ReadAll(call.req);
    // The bytes that arrived before the stall are delivered before the failure.
    EXPECT_EQ(read.body, "abc");  // what came before is delivered first
    EXPECT_TRUE(read.failed);
  }
  EXPECT_EQ(GetLastError(), error);
  // Far below the 30 s idle limit, so only the hook or the request's bounds can have ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
}

TEST_F(InetTest, AHookThatGivesUpEndsTheWaitAsALostConnection) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    Reply reply;
    bool sent;  // HttpSendRequestA succeeds: the hook gives up in the body
  } cases[] = {
      {"waiting for the header block", Reply{"", Reply::Then::kStall}, false},
      {"waiting inside the body", Reply{head + "abc", Reply::Then::kStall}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda captures c by reference and returns a copy of its reply for each request.
    LoopbackServer server([&](const std::string&) { return c.reply; });
    Call call("127.0.0.1", server.port());
    // Three more waits, then the hook gives up.
    g_waitsLeft = 3;
    SetBlockingHook(&GivingUpHook);
    // The idle limit is 30 s; giving up takes a few hook calls.
    ExpectWaitEndsEarly(call, c.sent, ERROR_INTERNET_CONNECTION_ABORTED);
    SetBlockingHook(nullptr);
  }
}

// Gives the request a total time and a low-speed floor; 0 (a period of 0)
// leaves that bound unset.
bool SetBounds(HINTERNET req, DWORD totalMs, const INTERNET_LOW_SPEED_LIMIT& floor) {
  // Short-circuit: a bound that is 0 is skipped. With both unset the function returns true without
  // setting anything.
  return (totalMs == 0 ||
          InternetSetOptionA(req, INTERNET_OPTION_TOTAL_TIMEOUT, &totalMs, sizeof totalMs)) &&
         (floor.dwPeriodMilliseconds == 0 ||
          InternetSetOptionA(req, INTERNET_OPTION_LOW_SPEED_LIMIT, &floor, sizeof floor));
}

// A server that answers at once and then sends its body one byte every
// 50 ms: the idle limit never fires, only the request's own bounds do.
TEST_F(InetTest, ATricklingServerMeetsTheTotalTimeAndTheLowSpeedFloor) {
  using std::chrono::milliseconds;
  // 400 bytes at one byte per 50 ms take 20 s.
  const std::string body(400, 'b');
  struct Case {
    const char* what;
    DWORD totalMs;
    INTERNET_LOW_SPEED_LIMIT floor;
    bool ends;  // the request fails long before the 20 s the body takes
  } cases[] = {
      {"total time", 600, {0, 0}, true},
      {"floor above the trickle (100 B in 500 ms, ~10 come)", 0, {100, 500}, true},
      {"floor below the trickle (2 B in 500 ms)", 0, {2, 500}, false},
      {"no bounds", 0, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server([&](const std::string&) {
      // The first byte comes at once, so the idle timeout never fires.
      return qelvaro::testing::TricklingReply(body, milliseconds(50));
    });
    Call call("127.0.0.1", server.port());
    ASSERT_TRUE(SetBounds(call.req, c.totalMs, c.floor));
    const auto start = std::chrono::steady_clock::now();
    std::string got;
    bool failed = !call.Send();
    // Reading stops after 3 s. Cases that do not end must still be running then.
    while (!failed && std::chrono::steady_clock::now() - start < milliseconds(3000)) {
      char b[64];
      DWORD n = 0;
      if (!InternetReadFile(call.req, b, sizeof b, &n)) {
        failed = true;
        break;
      }
      if (n == 0) break;
      got.append(b, n);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.ends) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
      // The bounded cases end well before the 3 s the test would wait.
      EXPECT_LT(took, milliseconds(2500));
      // The bytes that arrived before the bound fired were delivered.
      EXPECT_FALSE(got.empty());  // the bytes before the end were delivered
    } else {
      EXPECT_FALSE(failed);  // still going when the test stopped reading
      EXPECT_GE(took, milliseconds(3000));
    }
  }
}

// A server that goes silent: the idle limit (30 s) is far off, the request's
// own bounds end the wait, whether it waits for the header block or inside
// the body, and without a blocking hook.
TEST_F(InetTest, ASilentServerMeetsTheTotalTimeAndTheLowSpeedFloor) {
  // Promises 100 bytes; the body cases send only "abc".
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    Reply reply;
    DWORD totalMs;
    INTERNET_LOW_SPEED_LIMIT floor;
    bool sent;  // HttpSendRequestA succeeds: the bound ends a read
  } cases[] = {
      {"total time, waiting for the header block", Reply{"", Reply::Then::kStall}, 500, {0, 0},
       false},
      {"total time, waiting inside the body", Reply{head + "abc", Reply::Then::kStall}, 500,
       {0, 0}, true},
      {"floor, waiting for the header block", Reply{"", Reply::Then::kStall}, 0, {1, 500}, false},
      {"floor, waiting inside the body", Reply{head + "abc", Reply::Then::kStall}, 0, {1, 500},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server([&](const std::string&) { return c.reply; });
    Call call("127.0.0.1", server.port());
    ASSERT_TRUE(SetBounds(call.req, c.totalMs, c.floor));
    // No blocking hook is set, so only the request's own bounds can end the wait early.
    ExpectWaitEndsEarly(call, c.sent, ERROR_INTERNET_TIMEOUT);
  }
}

TEST_F(InetTest, TheBoundOptionsAreCheckedAndRequestOnly) {
  // Nothing is sent; only the setting of options is checked, so port 9 is never contacted.
  Call call("127.0.0.1", 9);
  const DWORD ms = 1000;
  const INTERNET_LOW_SPEED_LIMIT floor{1, 1000};
  // A size that does not match the option's type is rejected.
  EXPECT_FALSE(InternetSetOptionA(call.req, INTERNET_OPTION_TOTAL_TIMEOUT, &ms, 2));
  // A null buffer is rejected.
  EXPECT_FALSE(InternetSetOptionA(call.req, INTERNET_OPTION_TOTAL_TIMEOUT, nullptr, sizeof ms));
  // Both bounds may be set only on request handles, not on connection or root handles.
  EXPECT_FALSE(InternetSetOptionA(call.conn, INTERNET_OPTION_TOTAL_TIMEOUT, &ms, sizeof ms));
  EXPECT_FALSE(InternetSetOptionA(call.req, INTERNET_OPTION_LOW_SPEED_LIMIT, &floor, 4));
  EXPECT_FALSE(InternetSetOptionA(call.root, INTERNET_OPTION_LOW_SPEED_LIMIT, &floor, sizeof floor));
  EXPECT_TRUE(InternetSetOptionA(call.req, INTERNET_OPTION_TOTAL_TIMEOUT, &ms, sizeof ms));
  EXPECT_TRUE(InternetSetOptionA(call.req, INTERNET_OPTION_LOW_SPEED_LIMIT, &floor, sizeof floor));
}

TEST_F(InetTest, RoutesAreCheckedAndReplaceable) {
  // Rejected: an empty name, a name with a space, an address carrying a port, and port 0.
  EXPECT_FALSE(RouteHost("", "127.0.0.1", 80));
  EXPECT_FALSE(RouteHost("a b", "127.0.0.1", 80));
  EXPECT_FALSE(RouteHost("h.example", "127.0.0.1:80", 80));
  EXPECT_FALSE(RouteHost("h.example", "127.0.0.1", 0));
  LoopbackServer first("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1");
  LoopbackServer second("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n2");
  // Names are compared without regard to case, so the second route replaces the first.
  ASSERT_TRUE(RouteHost("Route.Example", "127.0.0.1", first.port()));
  ASSERT_TRUE(RouteHost("route.example", "127.0.0.1", second.port()));
  // Matches the route, whose port replaces 1234 for the connection. The Host line keeps the name
  // as given and 1234.
  Call call("ROUTE.example", 1234);
  ASSERT_TRUE(call.Send());
  EXPECT_EQ(ReadAll(call.req).body, "2");
  EXPECT_THAT(second.requests().at(0), HasSubstr("\r\nHost: ROUTE.example:1234\r\n"));
}

}  // namespace
}  // namespace qelvaro::platform
