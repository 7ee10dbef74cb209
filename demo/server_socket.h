// Internal to demo/: the few socket calls under the service's connections,
// the same on Linux (BSD sockets, server_socket_posix.cpp) and on Windows
// (winsock, server_socket_winsock.cpp); CMake picks one.
//
// Owns: the stop signal every wait watches, the bounded waits on a
// connection's socket, the non-blocking reads and writes, the socket options
// the service sets and closing. Does not own: any HTTP (httplib_server.cpp)
// or the listening socket (httplib's).
//
// Example:
//   StopSignal stop;
//   if (!stop.Open()) return false;
//   PrepareConnection(fd);
//   if (WaitSocket(fd, Readiness::kReadable, stop, 15s) == Waited::kReady) ...
//   stop.Raise();   // every wait on it returns kStopped from now on
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace qelvaro::demo::internal {

using Milliseconds = std::chrono::milliseconds;

enum class Readiness {
  kReadable,    // bytes to read, the peer's end of the stream or an error
  kWritable,    // room to write or an error
  kPeerClosed,  // only the peer's end of the stream or an error: bytes it
                // sends ahead wait unread
};
enum class Waited { kReady, kTimeout, kStopped };

class StopSignal;

// Waits at most `timeout` for `what` on the socket, or until `stop` is
// raised.
Waited WaitSocket(socket_t fd, Readiness what, const StopSignal& stop, Milliseconds timeout);

// Raised once to end every wait; cleared by Open. The waits see it within a
// few tens of milliseconds.
class StopSignal {
 public:
  StopSignal() = default;
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Makes the signal ready (not raised); false when the system refuses.
  bool Open();
  void Raise();
  bool Raised() const { return raised_.load(); }

 private:
  friend Waited WaitSocket(socket_t, Readiness, const StopSignal&, Milliseconds);
  std::atomic<bool> raised_{false};
  long long handle_ = -1;  // the posix side's eventfd
};

// A read or write that never blocks: n > 0 bytes moved; n == 0 and not
// again: the peer closed (reads only); again: nothing could move now;
// n < 0: the connection is broken.
struct SocketIo {
  long n = -1;
  bool again = false;
};
SocketIo ReceiveNow(socket_t fd, char* buffer, std::size_t size);
SocketIo SendNow(socket_t fd, const char* data, std::size_t size);

// A connection as the service serves it: no Nagle delay, non-blocking.
void PrepareConnection(socket_t fd);
// The listening socket's options: a port of a stopped service can be bound
// again at once where the system allows that without sharing it.
void PrepareListener(socket_t fd);
// No more bytes from us; the peer sees the end of the stream.
void ShutdownWrite(socket_t fd);
void CloseSocket(socket_t fd);

}  // namespace qelvaro::demo::internal
