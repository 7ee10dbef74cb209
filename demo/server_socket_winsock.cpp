// The service's socket calls over winsock. WSAPoll watches sockets only, so
// every wait polls the connection in short slices and looks at the stop
// signal between them.
#include "demo/server_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <thread>

namespace qelvaro::demo::internal {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop signal.
constexpr Milliseconds kSlice{25};

bool Again() {
  const int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

int Clamp(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

// Whether the peer has ended its stream (or the connection broke), without
// taking any byte it sent ahead.
bool PeerGone(socket_t fd) {
  char byte;
  const int n = ::recv(fd, &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && !Again());
}

}  // namespace

StopSignal::~StopSignal() = default;

bool StopSignal::Open() {
  raised_ = false;
  return true;
}

void StopSignal::Raise() { raised_ = true; }

Waited WaitSocket(socket_t fd, Readiness what, const StopSignal& stop, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (stop.Raised()) return Waited::kStopped;
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Waited::kTimeout;
    const Milliseconds slice = std::min(left, kSlice);
    WSAPOLLFD p{};
    p.fd = fd;
    p.events = what == Readiness::kWritable ? POLLOUT : POLLIN;
    const int r = ::WSAPoll(&p, 1, static_cast<int>(slice.count()));
    if (r < 0) return Waited::kStopped;
    if (r == 0) continue;
    if (what != Readiness::kPeerClosed || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        PeerGone(fd)) {
      return Waited::kReady;
    }
    // Bytes sent ahead: they stay unread; look again after a slice.
    std::this_thread::sleep_for(std::min(slice, std::chrono::ceil<Milliseconds>(
                                                    deadline - Clock::now())));
  }
}

SocketIo ReceiveNow(socket_t fd, char* buffer, std::size_t size) {
  const int n = ::recv(fd, buffer, Clamp(size), 0);
  if (n >= 0) return {n, false};
  return {-1, Again()};
}

SocketIo SendNow(socket_t fd, const char* data, std::size_t size) {
  const int n = ::send(fd, data, Clamp(size), 0);
  if (n > 0) return {n, false};
  if (n == 0) return {0, true};
  return {-1, Again()};
}

void PrepareConnection(socket_t fd) {
  const BOOL one = TRUE;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // Reads and writes never block: the waits above bound them.
  u_long nonBlocking = 1;
  ::ioctlsocket(fd, FIONBIO, &nonBlocking);
}

void PrepareListener(socket_t fd) {
  // SO_REUSEADDR would let another program bind the same port on Windows;
  // the exclusive use is the sound choice there.
  const BOOL one = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
}

void ShutdownWrite(socket_t fd) { ::shutdown(fd, SD_SEND); }

void CloseSocket(socket_t fd) { ::closesocket(fd); }

}  // namespace qelvaro::demo::internal
