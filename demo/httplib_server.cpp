// The connections under httplib::Server are our own: httplib's stock loop
// waits on its sockets without regard to stop() (a silent client holds its
// thread for the keep-alive time-out) and drops requests a client sends
// ahead. Server::process_and_close_socket, the one hook for a connection,
// runs httplib's request parser and answer writer (process_request) over a
// Connection whose every wait also watches the stop signal
// (demo/server_socket.h).

// Before any header that brings <windows.h> (codepage.h says why).
#include "platform/codepage/codepage.h"
#include "demo/httplib_server.h"

#include <algorithm>
#include <cstring>
#include <utility>


namespace qelvaro::demo::internal {
namespace {

using Clock = std::chrono::steady_clock;

// How long a closing connection waits for the client's end of the stream, so
// that the last bytes are not lost to a reset.
constexpr Milliseconds kLinger{2000};

using platform::EqualsNoCase;

// httplib.h brings the socket calls of either system.
void Address(socket_t fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

void Reject(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

thread_local Connection* t_connection = nullptr;

// Every answer is the whole body: misbehaviours count body bytes from its
// start. (A Range header httplib cannot parse still gets its 416.)
void IgnoreRanges(httplib::Request& request) { request.ranges.clear(); }

}  // namespace

// ---- the connection ---------------------------------------------------------------

Connection::Connection(socket_t fd, const StopSignal& stop, const ServerLimits& limits)
    : fd_(fd), stop_(stop), limits_(limits) {
  PrepareConnection(fd_);
}

Waited Connection::Wait(Readiness what, Milliseconds timeout) const {
  return WaitSocket(fd_, what, stop_, timeout);
}

bool Connection::Pause(Milliseconds ms) const {
  if (ms.count() <= 0) return !Stopped();
  // Only the client's end of the stream or an error counts; bytes it sends
  // ahead wait in the socket.
  return Wait(Readiness::kPeerClosed, ms) == Waited::kTimeout;
}

bool Connection::is_readable() const {
  return pos_ < in_.size() || (!broken_ && Wait(Readiness::kReadable, limits_.idle_timeout) == Waited::kReady);
}

bool Connection::is_writable() const {
  return !broken_ && Wait(Readiness::kWritable, limits_.idle_timeout) == Waited::kReady;
}

ssize_t Connection::read(char* ptr, std::size_t size) {
  if (broken_ || head_too_long_) return -1;
  if (pos_ == in_.size()) {
    in_.clear();
    pos_ = 0;
    char buf[16384];
    for (;;) {
      const SocketIo got = ReceiveNow(fd_, buf, sizeof buf);
      if (got.n > 0) {
        in_.assign(buf, static_cast<std::size_t>(got.n));
        break;
      }
      if (got.n == 0) return 0;
      if (!got.again || Wait(Readiness::kReadable, limits_.idle_timeout) != Waited::kReady) {
        return -1;
      }
    }
  }
  const std::size_t n = std::min(size, in_.size() - pos_);
  if (in_head_) {
    if (head_.size() + n > limits_.max_head) {
      head_too_long_ = true;
      return -1;
    }
    head_.append(in_, pos_, n);
  }
  std::memcpy(ptr, in_.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    if (broken_ || Stopped()) {
      broken_ = true;
      return -1;
    }
    const SocketIo sent = SendNow(fd_, ptr + done, size - done);
    if (sent.n > 0) {
      done += static_cast<std::size_t>(sent.n);
    } else if (!sent.again || Wait(Readiness::kWritable, limits_.idle_timeout) != Waited::kReady) {
      broken_ = true;
    }
  }
  return static_cast<ssize_t>(size);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  Address(fd_, true, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  Address(fd_, false, ip, port);
}

bool Connection::AwaitRequest() const {
  return pos_ < in_.size() || Wait(Readiness::kReadable, limits_.idle_timeout) == Waited::kReady;
}

void Connection::BeginRequest() {
  head_.clear();
  in_head_ = true;
  head_too_long_ = answered_ = finished_ = false;
  pad_to_ = 0;
}

std::string Connection::TakeHead() {
  in_head_ = false;
  return std::exchange(head_, {});
}

bool Connection::ReadBody(std::size_t n, std::string& out) {
  out.resize(n);
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = read(out.data() + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void Connection::Finish(const httplib::Request& request, httplib::Response& response) {
  finished_ = true;
  if (head_too_long_) response.status = 431;
  // httplib's own error answers end the connection: what follows is unread.
  if (!answered_) close_ = true;
  // The connection stays only when both sides want it.
  const std::string wanted = request.get_header_value("Connection");
  const bool keep = request.version == "HTTP/1.1" ? !EqualsNoCase(wanted, "close")
                                                  : EqualsNoCase(wanted, "keep-alive");
  if (!keep || response.get_header_value("Connection") == "close") close_ = true;
  response.headers.erase("Connection");
  response.headers.erase("Accept-Ranges");
  if (close_) {
    response.headers.erase("Keep-Alive");
    response.set_header("Connection", "close");
  } else {
    response.set_header("Connection", "keep-alive");
  }
  if (pad_to_ == 0) return;
  // "HTTP/1.1 200 " and the empty line; the reason phrase comes on top.
  std::size_t size = 15;
  for (const auto& [name, value] : response.headers) size += name.size() + value.size() + 4;
  for (int i = 1; size < pad_to_; ++i) {
    const std::string name = "X-Padding-" + std::to_string(i);
    const std::size_t line = std::clamp<std::size_t>(pad_to_ - size, name.size() + 5, 100);
    response.set_header(name, std::string(line - name.size() - 4, 'p'));
    size += line;
  }
}

void Connection::Linger() {
  ShutdownWrite(fd_);
  const auto deadline = Clock::now() + kLinger;
  char buf[4096];
  for (;;) {
    const SocketIo got = ReceiveNow(fd_, buf, sizeof buf);
    if (got.n == 0 || (got.n < 0 && !got.again)) return;
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (got.n < 0 && Wait(Readiness::kReadable, left) != Waited::kReady) return;
  }
}

// ---- the server -------------------------------------------------------------------

class HttplibServerImpl final : public httplib::Server {
 public:
  HttplibServerImpl(const ServerLimits& limits, const HttplibServer::Handler& handler,
                     const StopSignal& stop)
      : limits_(limits), handler_(handler), stop_(stop) {
    const std::size_t threads = std::max<std::size_t>(1, limits.threads);
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    set_socket_options(PrepareListener);
    set_keep_alive_max_count(std::max<std::size_t>(1, limits.max_requests));
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(
                                                   limits.idle_timeout).count()));
    set_payload_max_length(limits.max_body);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (t_connection != nullptr) Answer(*t_connection, req, res);
      return HandlerResponse::Handled;
    });
    set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (t_connection != nullptr) t_connection->Finish(req, res);
    });
  }

 private:
  // The body by its Content-Length (a chunked request body is refused: it
  // has no bound known ahead), then the handler.
  void Answer(Connection& c, const httplib::Request& req, httplib::Response& res) {
    std::string head = c.TakeHead();
    std::string body;
    const std::string length = req.get_header_value("Content-Length");
    if (req.has_header("Transfer-Encoding")) {
      Reject(res, 411, "Length Required");
      return;
    }
    if (req.get_header_value_count("Content-Length") > 1 ||
        (req.has_header("Content-Length") &&
         (length.empty() || length.size() > 18 ||
          length.find_first_not_of("0123456789") != std::string::npos))) {
      Reject(res, 400, "Bad Request");
      return;
    }
    const std::size_t n = length.empty() ? 0 : std::stoull(length);
    if (n > limits_.max_body) {
      Reject(res, 413, "Payload Too Large");
      return;
    }
    if (n > 0 && !c.ReadBody(n, body)) {
      c.Abandon();
      return;
    }
    c.answered_ = true;
    handler_(std::move(head), std::move(body), res, c);
  }

  bool process_and_close_socket(socket_t sock) override {
    Connection c(sock, stop_, limits_);
    t_connection = &c;
    bool ok = true;
    for (std::size_t served = 0; ok && !stop_.Raised() && c.AwaitRequest(); ++served) {
      c.BeginRequest();
      bool closed = false;
      const bool last = served + 1 >= keep_alive_max_count_;
      ok = process_request(c, last, closed, IgnoreRanges) && !last && !c.closing();
    }
    t_connection = nullptr;
    if (!stop_.Raised()) c.Linger();
    CloseSocket(sock);
    return true;
  }

  const ServerLimits& limits_;
  const HttplibServer::Handler& handler_;
  const StopSignal& stop_;
};

HttplibServer::HttplibServer(ServerLimits limits, Handler handler)
    : limits_(limits), handler_(std::move(handler)) {}

HttplibServer::~HttplibServer() { Stop(); }

bool HttplibServer::Start(int port) {
  if (server_) return false;
  if (!stop_.Open()) return false;
  auto server = std::make_unique<HttplibServerImpl>(limits_, handler_, stop_);
  const int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                              : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  listener_ = std::thread([s = server.get(), done] {
    s->listen_after_bind();
    *done = true;
  });
  // stop() does nothing until the loop runs.
  while (!server->is_running() && !*done) std::this_thread::sleep_for(Milliseconds(1));
  if (*done) {  // the loop ended at once
    listener_.join();
    return false;
  }
  server_ = std::move(server);
  port_ = bound;
  return true;
}

void HttplibServer::Stop() {
  if (!server_) return;
  stop_.Raise();
  server_->stop();
  listener_.join();  // the pool's threads are joined before listen returns
  server_.reset();
  port_ = 0;
}

}  // namespace qelvaro::demo::internal
