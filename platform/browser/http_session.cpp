/*
 * Issues one GET per address over the platform's WinInet-style layer, without the cache and
 * without following redirects. HttpSession holds the root handle; Open cracks the address into a
 * Target, connects, opens the request and lifts the body limit, and hands back an HttpRequest that
 * owns both the connection and the request handle. The caller then calls Send, which sends the
 * request and reads the head (status, Location, content type, disposition and length), and then
 * calls Read repeatedly for the body. Abort closes the request handle through the same once-only
 * path as the destructor. Send and Read check closed_ both before and after their blocking call,
 * so a request closed during the call reports kCancelled.
 */
#include "platform/browser/http_session.h"

#include <utility>

#include "platform/browser/naming.h"

namespace qelvaro::browser {

namespace inet = platform;

namespace {

// The only header added to each request; its length is taken as the array size minus the
// terminating zero.
constexpr char kRequestHeaders[] = "Accept: */*\r\n";

// Where an address leads, as the layer's calls take it.
struct Target {
  bool secure = false;
  std::string host;
  inet::INTERNET_PORT port = 0;
  std::string user, password;
  std::string object;  // path and query, no fragment
};

std::optional<Target> Crack(std::string_view address) {
  // Addresses longer than 0xFFFF bytes are refused before the layer sees them.
  if (address.size() > 0xFFFF) return std::nullopt;
  const std::string url(address);
  // Null buffers with a non-zero length: each part as a pointer into url.
  inet::URL_COMPONENTSA uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwHostNameLength = uc.dwUserNameLength = uc.dwPasswordLength = uc.dwUrlPathLength =
      uc.dwExtraInfoLength = 1;
  if (!inet::InternetCrackUrlA(url.c_str(), static_cast<inet::DWORD>(url.size()), 0, &uc)) {
    return std::nullopt;
  }
  if (uc.nScheme != inet::INTERNET_SCHEME_HTTP && uc.nScheme != inet::INTERNET_SCHEME_HTTPS) {
    return std::nullopt;
  }
  // The pointers point into url, so each part is copied out here, before url goes when Crack
  // returns.
  const auto part = [](const char* p, inet::DWORD n) {
    return p == nullptr ? std::string() : std::string(p, n);
  };
  Target t;
  t.secure = uc.nScheme == inet::INTERNET_SCHEME_HTTPS;
  t.host = part(uc.lpszHostName, uc.dwHostNameLength);
  if (t.host.empty()) return std::nullopt;
  t.port = uc.nPort;
  t.user = part(uc.lpszUserName, uc.dwUserNameLength);
  t.password = part(uc.lpszPassword, uc.dwPasswordLength);
  t.object = part(uc.lpszUrlPath, uc.dwUrlPathLength) +
             part(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  // The fragment never reaches the server: "/a?b#c" becomes "/a?b", and an object with no '#'
  // stays whole.
  t.object = t.object.substr(0, t.object.find('#'));
  return t;
}

HttpError ErrorOf(inet::DWORD error) {
  switch (error) {
    case inet::ERROR_INTERNET_TIMEOUT:
      return HttpError::kTimeout;
    case inet::ERROR_INTERNET_NAME_NOT_RESOLVED:
    case inet::ERROR_INTERNET_CANNOT_CONNECT:
      return HttpError::kCannotConnect;
    case inet::ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return HttpError::kBadReply;
    case inet::ERROR_HTTP_REDIRECT_FAILED:
      return HttpError::kRedirect;
    case inet::ERROR_INTERNET_INVALID_CA:
    case inet::ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case inet::ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case inet::ERROR_INTERNET_SEC_CERT_REVOKED:
    case inet::ERROR_INTERNET_SEC_INVALID_CERT:
      return HttpError::kCertificate;
    default:
      return HttpError::kConnectionLost;
  }
}

std::string RawHeaders(inet::HINTERNET request) {
  std::string buffer(8192, '\0');
  // A first call with 8192 bytes that needs, say, 10000 sets length to 10000; the buffer is
  // regrown to that size and the call is tried once more. Any other failure ends with an empty
  // string.
  for (int attempt = 0; attempt < 2; ++attempt) {
    inet::DWORD length = static_cast<inet::DWORD>(buffer.size());
    if (inet::HttpQueryInfoA(request, inet::HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length,
                             nullptr)) {
      buffer.resize(length);
      return buffer;
    }
    // If length did not grow, the buffer was not too small, so growing it cannot help.
    if (length <= buffer.size()) break;
    buffer.assign(length, '\0');
  }
  return {};
}

int StatusOf(inet::HINTERNET request) {
  inet::DWORD status = 0;
  inet::DWORD length = sizeof status;
  if (!inet::HttpQueryInfoA(request, inet::HTTP_QUERY_STATUS_CODE | inet::HTTP_QUERY_FLAG_NUMBER,
                            &status, &length, nullptr)) {
    // A failed query gives status 0.
    return 0;
  }
  return static_cast<int>(status);
}

HttpHead HeadOf(inet::HINTERNET request) {
  const std::string raw = RawHeaders(request);
  HttpHead head;
  head.status = StatusOf(request);
  const std::size_t statusEnd = raw.find("\r\n");
  // True only when a colon follows the status line. "HTTP/1.1 200 OK\r\nContent-Type: x\r\n" is
  // true, and a status line alone is false.
  head.hasHeaderLines =
      statusEnd != std::string::npos && raw.find(':', statusEnd) != std::string::npos;
  head.location = HeaderValue(raw, "Location");
  head.contentType = HeaderValue(raw, "Content-Type").value_or("");
  head.contentDisposition = HeaderValue(raw, "Content-Disposition").value_or("");
  // Without a Content-Length header, contentLength keeps HttpHead's default.
  if (const std::optional<std::string> length = HeaderValue(raw, "Content-Length")) {
    head.contentLength = ParseContentLength(*length);
  }
  return head;
}

}  // namespace

HttpRequest::HttpRequest(inet::InternetHandle connection, inet::HINTERNET request)
    : connection_(std::move(connection)),
      request_(request),
      closed_(false),
      error_(HttpError::kNone) {}

// Move construction goes through assignment, which first runs CloseHandles on this object.
HttpRequest::HttpRequest(HttpRequest&& other) noexcept { *this = std::move(other); }

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
  if (this != &other) {
    CloseHandles();
    connection_ = std::move(other.connection_);
    request_ = std::exchange(other.request_, nullptr);
    // The source is marked closed so that its destructor and Abort leave alone the handle that now
    // belongs here; its error becomes kCannotConnect.
    closed_ = other.closed_.exchange(true);
    error_ = std::exchange(other.error_, HttpError::kCannotConnect);
    head_ = std::exchange(other.head_, {});
  }
  return *this;
}

HttpRequest::~HttpRequest() { CloseHandles(); }

void HttpRequest::CloseHandles() {
  // The exchange lets only the first caller, whether Abort or the destructor, close the handle.
  if (!closed_.exchange(true)) inet::InternetCloseHandle(request_);
}

void HttpRequest::Abort() { CloseHandles(); }

HttpError HttpRequest::Send() {
  // On a request that is already closed, an error set earlier (such as kBadAddress from Open) is
  // kept; otherwise the result is kCancelled.
  if (closed_) {
    if (error_ == HttpError::kNone) error_ = HttpError::kCancelled;
    return error_;
  }
  const bool sent = inet::HttpSendRequestA(request_, kRequestHeaders, sizeof kRequestHeaders - 1,
                                           nullptr, 0) != 0;
  // A close during the send outranks whatever the send itself returned.
  if (closed_) {
    error_ = HttpError::kCancelled;
  } else if (!sent) {
    error_ = ErrorOf(inet::GetLastError());
  } else {
    head_ = HeadOf(request_);
  }
  return error_;
}

HttpRequest::Piece HttpRequest::Read(char* buffer, std::size_t size) {
  if (closed_) return {0, HttpError::kCancelled};
  inet::DWORD got = 0;
  const bool read = inet::InternetReadFile(request_, buffer, static_cast<inet::DWORD>(size), &got);
  // The last error is read straight after the call, before closed_ is checked.
  const inet::DWORD error = inet::GetLastError();
  // WinInet's read of a request closed meanwhile may end quietly.
  if (closed_) return {0, HttpError::kCancelled};
  if (!read) return {0, ErrorOf(error)};
  return {got, HttpError::kNone};
}

HttpSession::HttpSession(const char* agent)
    : root_(inet::InternetOpenA(agent, inet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {}

HttpRequest HttpSession::Open(std::string_view address) const {
  HttpRequest failed;
  const std::optional<Target> target = Crack(address);
  if (!target) {
    failed.error_ = HttpError::kBadAddress;
    return failed;
  }
  inet::InternetHandle connection(inet::InternetConnectA(
      root_.get(), target->host.c_str(), target->port,
      target->user.empty() ? nullptr : target->user.c_str(),
      target->password.empty() ? nullptr : target->password.c_str(), inet::INTERNET_SERVICE_HTTP,
      0, 0));
  if (!connection) return failed;
  // RELOAD and NO_CACHE_WRITE always go to the server and store nothing. NO_AUTO_REDIRECT makes a
  // 3xx come back as the head, with its Location, for the caller.
  inet::DWORD flags = inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE |
                      inet::INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (target->secure) flags |= inet::INTERNET_FLAG_SECURE;
  const inet::HINTERNET request = inet::HttpOpenRequestA(
      connection.get(), "GET", target->object.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0);
  if (request == nullptr) return failed;
  // Files of any size stream through; the engine cuts a page itself.
  const std::uint64_t noLimit = 0;
  // The result of setting the option is not checked.
  inet::InternetSetOptionA(request, inet::INTERNET_OPTION_BODY_LIMIT, &noLimit, sizeof noLimit);
  return HttpRequest(std::move(connection), request);
}

}  // namespace qelvaro::browser
