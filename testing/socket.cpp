/*
 * Wraps a platform socket handle, stored as an intptr_t with -1 for none, in one set of calls over
 * both Winsock and BSD sockets. Helpers in the anonymous namespace are chosen per platform: the
 * native handle type, poll, close, the would-block test, and the shutdown and send flags; the
 * Socket members use only these. Listen binds a loopback socket to port 0 and reads back the
 * chosen port; Connect and Accept make further sockets, and every failure returns a default,
 * invalid Socket. Winsock is started by Listen and Connect, so Accept needs a listener from Listen
 * first.
 */
#include "testing/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace qelvaro::testing {
namespace {

#ifdef _WIN32
using Native = SOCKET;
using PollFd = WSAPOLLFD;
constexpr Native kInvalid = INVALID_SOCKET;
int PollOne(PollFd* p, int ms) { return WSAPoll(p, 1, ms); }
void CloseNative(Native s) { closesocket(s); }
bool WouldBlock() {
  const int e = WSAGetLastError();
  // An interrupted call also counts as would-block, so Send returns 0 and the caller tries again.
  return e == WSAEWOULDBLOCK || e == WSAEINTR;
}
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;  // accepted sockets are non-blocking
using IoSize = int;

// Winsock is started once for the process and never stopped.
void StartSockets() {
  // A static local is initialised once, even with several threads; a failed start is not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Native = int;
using PollFd = pollfd;
constexpr Native kInvalid = -1;
int PollOne(PollFd* p, int ms) { return poll(p, 1, ms); }
void CloseNative(Native s) { close(s); }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
constexpr int kShutBoth = SHUT_RDWR;
// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. MSG_DONTWAIT makes each send
// non-blocking without changing the socket's mode.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
using IoSize = std::size_t;
void StartSockets() {}
#endif

Native N(std::intptr_t h) { return static_cast<Native>(h); }

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Winsock counts take an int, so longer buffers are sent or read in part, and the returned count
// says how much.
IoSize Clamp(std::size_t n) { return static_cast<IoSize>(n > INT_MAX ? INT_MAX : n); }

}  // namespace

// The moved-from Socket keeps -1, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before the new one is taken. The self-move check keeps a socket
    // from closing its own handle.
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Socket::~Socket() { Close(); }

void Socket::Close() {
  if (valid()) CloseNative(N(handle_));
  handle_ = -1;
}

// Also rejects the platform's invalid value that a failed socket() or accept() stores.
bool Socket::valid() const { return handle_ != -1 && N(handle_) != kInvalid; }

Socket Socket::Listen() {
  StartSockets();
  Socket s(static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
  if (!s.valid()) return Socket();
#ifndef _WIN32
  // Lets a port be reused at once; on Windows this would let two listeners
  // share a port, so it is left out there.
  int one = 1;
  setsockopt(N(s.handle_), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  // Port 0 lets the system choose a free port. The port read back afterwards is 0 only when that
  // failed.
  sockaddr_in addr = Loopback(0);
  if (bind(N(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(N(s.handle_), 64) != 0 || s.port() == 0) {
    return Socket();
  }
  return s;
}

Socket Socket::Connect(std::uint16_t port) {
  StartSockets();
  Socket s(static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
  if (!s.valid()) return Socket();
  sockaddr_in addr = Loopback(port);
  if (connect(N(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Socket();
  }
  return s;
}

std::uint16_t Socket::port() const {
  if (!valid()) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(N(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

Socket Socket::Accept() const {
  Socket s(static_cast<std::intptr_t>(accept(N(handle_), nullptr, nullptr)));
  if (!s.valid()) return Socket();
#ifdef _WIN32
  // Only on Windows is the accepted socket itself made non-blocking; elsewhere each send passes
  // MSG_DONTWAIT.
  u_long nonBlocking = 1;
  ioctlsocket(N(s.handle_), FIONBIO, &nonBlocking);
#endif
  return s;
}

bool Socket::WaitReadable(int ms) const {
  PollFd p{};
  p.fd = N(handle_);
  p.events = POLLIN;
  // Timeouts and errors both give false; a negative ms waits without end.
  return PollOne(&p, ms) > 0;
}

Socket::Room Socket::WaitWritable(int ms) const {
  PollFd p{};
  p.fd = N(handle_);
  p.events = POLLOUT;
  if (PollOne(&p, ms) <= 0) return Room::kNone;
  // POLLERR or POLLHUP gives kGone even when POLLOUT is also set.
  return (p.revents & (POLLERR | POLLHUP)) != 0 ? Room::kGone : Room::kSome;
}

long Socket::Send(std::string_view bytes) const {
  const auto n = send(N(handle_), bytes.data(), Clamp(bytes.size()), kSendFlags);
  if (n < 0) return WouldBlock() ? 0 : -1;
  return static_cast<long>(n);
}

long Socket::Receive(char* buffer, std::size_t size) const {
  const auto n = recv(N(handle_), buffer, Clamp(size), 0);
  // A 0 from recv passes through unchanged as the peer's close.
  return n < 0 ? -1 : static_cast<long>(n);
}

void Socket::ShutdownBoth() const {
  if (valid()) shutdown(N(handle_), kShutBoth);
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  // The 1 overwrites an existing value.
  setenv(name, value, 1);
#endif
}

void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

}  // namespace qelvaro::testing
