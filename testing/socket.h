// Plain TCP sockets on 127.0.0.1 for the test servers and test clients,
// the same on Linux (BSD sockets) and Windows (winsock). Test support only.
//
// Owns: one socket handle per Socket (closed by its destructor; movable,
// never copied), starting winsock once, and the bounded waits on a socket.
// Does not own: any protocol; what is sent and read is the caller's.
//
// Example:
//   Socket listener = Socket::Listen();          // 127.0.0.1, a free port
//   Socket client = Socket::Connect(listener.port());
//   Socket served = listener.Accept();
//   client.Send("hi");                            // 2
//   served.WaitReadable(1000);                    // true
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qelvaro::testing {

class Socket {
 public:
  Socket() = default;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // A listening socket on 127.0.0.1 at a free port; an invalid Socket when
  // that fails.
  static Socket Listen();
  // A blocking client connected to 127.0.0.1:port; invalid when refused.
  static Socket Connect(std::uint16_t port);

  bool valid() const;
  // The local port; 0 for an invalid socket.
  std::uint16_t port() const;

  // The next connection of a listening socket, made non-blocking (Send never
  // waits); invalid when there is none.
  Socket Accept() const;

  // Whether something can be read (data, or the peer closed) within ms.
  bool WaitReadable(int ms) const;
  enum class Room { kNone, kSome, kGone };
  // Whether bytes can be sent within ms, or the peer has gone.
  Room WaitWritable(int ms) const;

  // Bytes sent (> 0); 0 when nothing could be sent right now (try again);
  // -1 when the connection is broken. Never raises a signal.
  long Send(std::string_view bytes) const;
  // Bytes read (> 0); 0 when the peer closed; -1 on an error.
  long Receive(char* buffer, std::size_t size) const;
  // Ends both directions (the peer sees the end), keeping the handle.
  void ShutdownBoth() const;

 private:
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  void Close();

  std::intptr_t handle_ = -1;
};

// Sets or unsets an environment variable of this process.
void SetEnvironment(const char* name, const char* value);
void UnsetEnvironment(const char* name);

}  // namespace qelvaro::testing
