/*
 * Exercises LoopbackServer through a raw Client socket, so each test sees the exact bytes on the
 * wire and not an HTTP library's view of them. A test builds a server, connects, sends a request
 * (sometimes in pieces), reads until the server closes, then checks the reply bytes, the recorded
 * requests and the connection count. Every Client wait is bounded at 30 s, so a server that never
 * answers fails the test instead of hanging it. Stopping is tested too: destroying a server must
 * return while clients still hold its connections.
 */
#include "testing/loopback_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "testing/socket.h"

namespace qelvaro::testing {
namespace {

// A plain client socket to 127.0.0.1:port; every read is bounded.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(Socket::Connect(port)) {}

  bool connected() const { return socket_.valid(); }
  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      // A failed ASSERT here only returns from Send; the test is already marked failed and the
      // next check reports what did arrive.
      ASSERT_NE(socket_.WaitWritable(30000), Socket::Room::kGone);
      const long n = socket_.Send(bytes);
      ASSERT_GE(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Up to n bytes; fewer when the server closes first. nullopt when nothing
  // at all came for 30 s.
  std::optional<std::string> Read(std::size_t n) const {
    std::string got;
    while (got.size() < n) {
      if (!socket_.WaitReadable(30000)) return std::nullopt;
      char buf[65536];
      // The cap keeps Read from taking more than n bytes, so Read(4) on an endless reply leaves
      // the filler in the socket.
      const long r = socket_.Receive(buf, std::min(sizeof buf, n - got.size()));
      // Zero or less means the server closed or the receive failed; what came so far is returned.
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Everything until the server closes.
  std::optional<std::string> ReadToEnd() const { return Read(std::size_t{1} << 30); }

 private:
  Socket socket_;
};

TEST(LoopbackServerTest, RecordsTheExactRequestAndSendsTheReply) {
  static const std::string kBody(100000, 'b');
  LoopbackServer server([](const std::string& request) {
    // Echoing the request's size proves the whole request reached the handler as one string:
    // head.size() + 7 for the head plus "a=1&b=2".
    return Reply{"HTTP/1.1 200 OK\r\n\r\n" + std::to_string(request.size()) + ":",
                 Reply::Then::kClose, {}, kBody};
  });
  // The mixed-case name and the two spaces check that the length is found regardless of case and
  // after blanks.
  const std::string head = "POST /a HTTP/1.1\r\nHost: h\r\ncontent-LENGTH:  7\r\n\r\n";
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  client.Send(head + "a=1");
  client.Send("&b=2");  // the rest of the announced body, in a second piece
  EXPECT_EQ(client.ReadToEnd(), "HTTP/1.1 200 OK\r\n\r\n" + std::to_string(head.size() + 7) + ":" +
                                    kBody);
  EXPECT_EQ(server.requests(), std::vector<std::string>{head + "a=1&b=2"});
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

TEST(LoopbackServerTest, OddRequestsAreRecordedAsTheyCame) {
  // "nonsense" counts as length 0, so the request ends at the empty line; the huge length
  // saturates, so that request and the one with no empty line end only when the client has been
  // quiet for half a second.
  const std::string cases[] = {
      "GET / HTTP/1.1\r\nContent-Length: nonsense\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\nabc",
      "GET / HTTP/1.1\r\nHost: no empty line",
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request);
    LoopbackServer server(OkReply("ok"));
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    client.Send(request);
    EXPECT_EQ(client.ReadToEnd(), OkReply("ok"));
    EXPECT_EQ(server.requests(), std::vector<std::string>{request});
  }
}

TEST(LoopbackServerTest, StalledAndEndlessConnectionsEndWithTheServer) {
  std::optional<LoopbackServer> stalling(std::in_place, [](const std::string&) {
    return Reply{"head", Reply::Then::kStall};
  });
  std::optional<LoopbackServer> endless(std::in_place, [](const std::string&) {
    return Reply{"head", Reply::Then::kEndless};
  });
  Client a(stalling->port()), b(stalling->port()), c(endless->port());
  for (const Client* client : {&a, &b, &c}) {
    ASSERT_TRUE(client->connected());
    client->Send("GET / HTTP/1.1\r\n\r\n");
  }
  // Both stalled connections are served at once.
  EXPECT_EQ(a.Read(4), "head");
  EXPECT_EQ(b.Read(4), "head");
  // 300000 filler bytes span several 64 KiB sends, so the endless loop is really running.
  EXPECT_EQ(c.Read(4 + 300000), "head" + std::string(300000, 'x'));

  stalling.reset();  // returns although both clients still hold on
  // The stop shuts the sockets down, so the clients see an orderly end, an empty string, and not a
  // 30 s timeout.
  EXPECT_EQ(a.ReadToEnd(), "");
  EXPECT_EQ(b.ReadToEnd(), "");
  endless.reset();  // returns although the client reads no more
}

TEST(LoopbackServerTest, ClosedPortRefusesAndMovedServerKeepsServing) {
  // The port's listener has already closed, so the connect fails.
  Client refused(ClosedLoopbackPort());
  EXPECT_FALSE(refused.connected());

  LoopbackServer first(OkReply("1"));
  const std::uint16_t port = first.port();
  // Only the state pointer moves; the acceptor thread holds that state, so it keeps serving on the
  // same port.
  LoopbackServer moved(std::move(first));
  EXPECT_EQ(moved.port(), port);
  Client client(port);
  ASSERT_TRUE(client.connected());
  client.Send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadToEnd(), OkReply("1"));
  EXPECT_EQ(moved.connections(), 1);
}

TEST(LoopbackServerTest, ClearProxyEnvironmentUnsetsEveryProxyVariable) {
  const char* const names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                               "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  for (const char* name : names) SetEnvironment(name, "http://127.0.0.1:1");
  ClearProxyEnvironment();
  // On Windows, setting a variable to "" removes it, so both platforms must report it unset here.
  for (const char* name : names) EXPECT_EQ(std::getenv(name), nullptr) << name;
}

}  // namespace
}  // namespace qelvaro::testing
