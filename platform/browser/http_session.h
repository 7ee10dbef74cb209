// The browser box's HTTP: a GET for an address over the internet layer
// (platform/inet), in the engine's own terms. An address goes in; out come
// the answer's status as a number, the header values the engine reads, a
// body reader and one error value. The same source on both platforms.
//
// Owns: the layer's handles (the session's root; each request's connection
// and request), splitting the address, the request's flags and header lines,
// reading the answer's head once, and turning the layer's reasons into
// HttpError. Does not own: following redirects, the page-or-file decision,
// what an error says to the user (platform/browser/engine.h), the file.
//
// A request is made in two steps, so that another thread can abort it while
// it blocks: Open (no network), then Send (waits for the answer's head).
// Redirects are not followed: a redirect answer is the answer.
//
// Example:
//   HttpSession session("agent");
//   HttpRequest request = session.Open("http://h.example/a.mp3");
//   if (request.Send() != HttpError::kNone) return;
//   if (request.head().status >= 400) ...
//   char buffer[4096];
//   for (;;) {
//     const HttpRequest::Piece piece = request.Read(buffer, sizeof buffer);
//     if (piece.error != HttpError::kNone || piece.bytes == 0) break;
//     ...
//   }
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/inet/inet.h"

namespace qelvaro::browser {

enum class HttpError {
  kNone,
  kBadAddress,      // not an http or https address with a host
  kCannotConnect,   // no session, name not resolved, connection refused
  kTimeout,         // no connection in time, or nothing arrived for the idle time
  kConnectionLost,  // the connection ended before the answer was whole
  kBadReply,        // not an HTTP answer
  kRedirect,        // the layer refused a redirect
  kCertificate,     // the server's certificate was refused
  kCancelled,       // Abort, or a read that did not go through
};

// The answer's head, read once when it arrives.
struct HttpHead {
  int status = 0;
  bool hasHeaderLines = false;  // a header line after the status line
  std::optional<std::string> location;
  std::string contentType;         // empty when absent
  std::string contentDisposition;  // empty when absent
  std::optional<std::uint64_t> contentLength;  // absent or not a number: none
};

class HttpRequest {
 public:
  // Bytes read, or why not; bytes 0 without an error is the end of the body.
  struct Piece {
    std::size_t bytes = 0;
    HttpError error = HttpError::kNone;
  };

  HttpRequest() = default;  // Send fails with kCannotConnect
  HttpRequest(HttpRequest&& other) noexcept;
  HttpRequest& operator=(HttpRequest&& other) noexcept;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest();

  // Sends the GET and waits for the answer's head; its error, also kept in
  // error(). Once per request.
  HttpError Send();
  HttpError error() const { return error_; }
  // After a Send without error.
  const HttpHead& head() const { return head_; }
  // The next body bytes, at most size, as many as have arrived.
  Piece Read(char* buffer, std::size_t size);
  // From any thread: the blocked Send or Read returns at once with
  // kCancelled, as does every later call. The request handle closes here.
  void Abort();

 private:
  friend class HttpSession;
  HttpRequest(platform::InternetHandle connection, platform::HINTERNET request);
  // Closes the request handle once; the connection goes with the object.
  void CloseHandles();

  platform::InternetHandle connection_;
  platform::HINTERNET request_ = nullptr;  // Abort closes it from any thread
  std::atomic<bool> closed_{true};
  HttpError error_ = HttpError::kCannotConnect;
  HttpHead head_;
};

class HttpSession {
 public:
  // Direct or through the desktop's proxy setting; agent is every request's
  // User-Agent.
  explicit HttpSession(const char* agent);
  HttpSession(HttpSession&&) noexcept = default;
  HttpSession& operator=(HttpSession&&) noexcept = default;
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // False when the layer could not start, or after Close.
  bool IsOpen() const { return static_cast<bool>(root_); }
  // A GET for address (an absolute http or https address; user and password
  // in it are sent as basic authentication; the fragment is not sent), not
  // yet sent. One that cannot be made has its error already
  // (kBadAddress, kCannotConnect), which Send gives again.
  HttpRequest Open(std::string_view address) const;
  // Requests already open keep working.
  void Close() { root_.reset(); }

 private:
  platform::InternetHandle root_;
};

}  // namespace qelvaro::browser
