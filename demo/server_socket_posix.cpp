// The service's socket calls over BSD sockets: the stop signal is an eventfd
// that every poll() watches beside the connection.
#include "demo/server_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace qelvaro::demo::internal {
namespace {

using Clock = std::chrono::steady_clock;

// EINTR counts as "try again" too, so a caller waits and retries instead of treating an
// interrupted call as broken.
bool Again() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

StopSignal::~StopSignal() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// Opening again closes the previous eventfd first, so a restarted service gets a fresh, unraised
// counter that is non-blocking and not inherited by child processes.
bool StopSignal::Open() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  raised_ = false;
  return handle_ >= 0;
}

// The flag is set before the write, so a wait that checks Raised() sees the stop even when no
// eventfd could be opened. The 8-byte 1 makes the eventfd readable, waking every poll on it.
void StopSignal::Raise() {
  raised_ = true;
  if (handle_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(handle_), &one, sizeof one);
}

Waited WaitSocket(socket_t fd, Readiness what, const StopSignal& stop, Milliseconds timeout) {
  // POLLRDHUP reports only the peer's shutdown; POLLIN is not asked for, so bytes the peer sends
  // do not wake the wait. Errors and hang-ups are reported in revents whatever was asked.
  const short events = what == Readiness::kReadable   ? POLLIN
                       : what == Readiness::kWritable ? POLLOUT
                                                      : POLLRDHUP;
  const auto deadline = Clock::now() + timeout;
  pollfd p[2] = {{fd, events, 0}, {static_cast<int>(stop.handle_), POLLIN, 0}};
  for (;;) {
    if (stop.Raised()) return Waited::kStopped;
    // Rounding up keeps 0.4 ms left from becoming a 0 ms poll and a busy loop; a past deadline
    // clamps to 0, so poll returns at once and the deadline check below ends the wait.
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    const int r = ::poll(p, 2, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    // The eventfd is never read, so it stays readable: every later wait returns kStopped until
    // Open replaces it.
    if (r < 0 || p[1].revents != 0) return Waited::kStopped;
    if (p[0].revents != 0) return Waited::kReady;  // or an error the next call reports
    if (Clock::now() >= deadline) return Waited::kTimeout;
  }
}

SocketIo ReceiveNow(socket_t fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return {static_cast<long>(n), false};
    if (errno == EINTR) continue;
    return {-1, Again()};
  }
}

// MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE. A
// zero-byte send is reported as "again", not as a closed peer.
SocketIo SendNow(socket_t fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return {static_cast<long>(n), false};
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return {0, true};
    return {-1, Again()};
  }
}

// Only Nagle is turned off here; the MSG_DONTWAIT flags in ReceiveNow and SendNow keep each call
// from blocking.
void PrepareConnection(socket_t fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void PrepareListener(socket_t fd) {
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // not SO_REUSEPORT
}

void ShutdownWrite(socket_t fd) { ::shutdown(fd, SHUT_WR); }

void CloseSocket(socket_t fd) { ::close(fd); }

}  // namespace qelvaro::demo::internal
