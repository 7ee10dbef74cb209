#include "testing/loopback_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "testing/socket.h"

namespace qelvaro::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How long one poll waits before the stop signal is looked at again.
constexpr int kPollMs = 20;
// A request ends when the client has been quiet this long after sending
// something, and at the latest after kReadLimit.
constexpr auto kQuiet = std::chrono::milliseconds(500);
constexpr auto kReadLimit = std::chrono::seconds(10);

// The value of the head's Content-Length line; 0 when there is none or it
// does not start with a digit. Saturates instead of overflowing.
std::size_t ContentLength(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view kName = "\r\ncontent-length:";
  const std::size_t at = lower.find(kName);
  if (at == std::string::npos) return 0;
  std::size_t i = at + kName.size();
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
  std::size_t length = 0;
  constexpr std::size_t kMost = std::size_t{1} << 40;
  for (; i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) != 0; ++i) {
    length = std::min(kMost, length * 10 + static_cast<std::size_t>(lower[i] - '0'));
  }
  return length;
}

}  // namespace

std::string OkReply(std::string_view body, std::string_view extraLines) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extraLines) + "Connection: close\r\n\r\n" + std::string(body);
}

Reply TricklingReply(std::string_view body, std::chrono::milliseconds every) {
  Reply r;
  r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
  r.borrowed = body;
  r.trickle = every;
  return r;
}

std::uint16_t ClosedLoopbackPort() {
  // A port that was free a moment ago, its listener closed again.
  return Socket::Listen().port();
}

void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    UnsetEnvironment(name);
  }
}

struct LoopbackServer::State {
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  Handler handler;
  std::mutex handlerMutex;  // one handler call at a time
  Socket listener;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  mutable std::mutex mutex;  // guards requests and open
  std::vector<std::string> requests;
  std::list<Connection> open;
  std::thread acceptor;

  // The head up to the empty line and a body of the announced length; or
  // what came before the client closed or went quiet.
  std::string ReadRequest(const Socket& socket) const {
    std::string data;
    const auto start = Clock::now();
    auto lastData = start;
    while (!stop && Clock::now() - start < kReadLimit) {
      const std::size_t head = data.find("\r\n\r\n");
      if (head != std::string::npos &&
          data.size() - (head + 4) >= ContentLength(std::string_view(data).substr(0, head))) {
        break;
      }
      if (!socket.WaitReadable(kPollMs)) {
        if (!data.empty() && Clock::now() - lastData > kQuiet) break;
        continue;
      }
      char buf[65536];
      const long n = socket.Receive(buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      lastData = Clock::now();
    }
    return data;
  }

  // Sends all of bytes unless the client goes or the server stops.
  bool SendAll(const Socket& socket, std::string_view bytes) const {
    while (!bytes.empty() && !stop) {
      const Socket::Room room = socket.WaitWritable(kPollMs);
      if (room == Socket::Room::kGone) return false;
      if (room == Socket::Room::kNone) continue;
      const long n = socket.Send(bytes);
      if (n == 0) continue;
      if (n < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return !stop;
  }

  // Sends bytes one at a time, waiting `every` before each, unless the
  // client goes or the server stops.
  bool Trickle(const Socket& socket, std::string_view bytes,
               std::chrono::milliseconds every) const {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto until = Clock::now() + every;
      while (!stop && Clock::now() < until) {
        // A client that went shows as readable with nothing to read.
        if (socket.WaitReadable(5)) {
          char buf[4096];
          if (socket.Receive(buf, sizeof buf) <= 0) return false;
        }
      }
      if (!SendAll(socket, bytes.substr(i, 1))) return false;
    }
    return !stop;
  }

  void Serve(const Socket& socket) {
    const std::string request = ReadRequest(socket);
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    Reply reply;
    {
      std::lock_guard lock(handlerMutex);
      reply = handler(request);
    }
    const auto until = Clock::now() + reply.delay;
    while (!stop && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool connected = SendAll(socket, reply.bytes) &&
                     (reply.trickle.count() > 0 ? Trickle(socket, reply.borrowed, reply.trickle)
                                                : SendAll(socket, reply.borrowed));
    if (reply.then == Reply::Then::kEndless) {
      const std::string filler(64 * 1024, 'x');
      while (connected) connected = SendAll(socket, filler);
    } else if (reply.then == Reply::Then::kStall) {
      while (!stop) {
        if (socket.WaitReadable(kPollMs)) {
          char buf[4096];
          if (socket.Receive(buf, sizeof buf) <= 0) break;  // the client gave up
        }
      }
    }
    socket.ShutdownBoth();
  }

  // Joins the connection threads that have finished.
  void Reap() {
    std::list<Connection> finished;
    {
      std::lock_guard lock(mutex);
      for (auto it = open.begin(); it != open.end();) {
        const auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), open, it);
        it = next;
      }
    }
    for (Connection& c : finished) c.thread.join();
  }

  void Accept() {
    while (!stop) {
      if (!listener.WaitReadable(kPollMs)) continue;
      Socket socket = listener.Accept();
      if (!socket.valid()) continue;
      ++connections;
      Reap();
      std::lock_guard lock(mutex);
      Connection& c = open.emplace_back();
      c.thread = std::thread([this, socket = std::move(socket), &c] {
        Serve(socket);
        c.done = true;
      });
    }
  }

  void Stop() {
    stop = true;
    if (acceptor.joinable()) acceptor.join();
    std::list<Connection> rest;
    {
      std::lock_guard lock(mutex);
      rest = std::move(open);
    }
    for (Connection& c : rest) c.thread.join();
    listener = Socket();
  }
};

LoopbackServer::LoopbackServer(Handler handler) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.handler = std::move(handler);
  s.listener = Socket::Listen();
  if (!s.listener.valid() || (s.port = s.listener.port()) == 0) {
    std::perror("loopback server: cannot listen on 127.0.0.1");
    std::abort();
  }
  s.acceptor = std::thread([&s] { s.Accept(); });
}

LoopbackServer::LoopbackServer(std::string reply)
    : LoopbackServer([reply = std::move(reply)](const std::string&) { return Reply{reply}; }) {}

LoopbackServer::LoopbackServer(LoopbackServer&&) noexcept = default;

LoopbackServer& LoopbackServer::operator=(LoopbackServer&& other) noexcept {
  if (this != &other) {
    if (state_) state_->Stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

LoopbackServer::~LoopbackServer() {
  if (state_) state_->Stop();
}

std::uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int LoopbackServer::connections() const { return state_->connections.load(); }

}  // namespace qelvaro::testing
