// The internet handle layer on Windows: every call goes to the platform's
// WinInet. What the layer adds is kept around the real calls: host routes
// (the connection goes to the route's address, the Host line keeps the
// name), the connect and idle time-outs (WinInet's own time-out options),
// the body limit, reads that hand back what has arrived, children that
// outlive their parents, the blocking hook, and a request's total time and
// low-speed floor. While a hook is set or the request has a bound, the real
// call runs on a worker thread of the request and the calling thread waits:
// it calls the hook and watches the bounds, and when the hook gives up or a
// bound is passed it closes the real handle and returns at once, leaving the
// worker to finish the abandoned call on data of its own.
#include "platform/inet/inet.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/inet/handle_table.h"
#include "platform/inet/inet_testing.h"
#include "platform/inet/request_text.h"

// The layer's constants, taken before the platform's headers define macros of
// the same names; checked against them below.
namespace qelvaro::platform::inet_internal {
#define QELVARO_INET_SHARED_CONSTANTS(X)                                                     \
  X(INTERNET_OPEN_TYPE_PRECONFIG) X(INTERNET_OPEN_TYPE_DIRECT) X(INTERNET_OPEN_TYPE_PROXY)  \
  X(INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) X(INTERNET_SERVICE_HTTP)                \
  X(INTERNET_INVALID_PORT_NUMBER) X(INTERNET_DEFAULT_HTTP_PORT) X(INTERNET_DEFAULT_HTTPS_PORT) \
  X(INTERNET_FLAG_RELOAD) X(INTERNET_FLAG_DONT_CACHE) X(INTERNET_FLAG_NO_CACHE_WRITE)       \
  X(INTERNET_FLAG_SECURE) X(INTERNET_FLAG_NO_AUTO_REDIRECT) X(INTERNET_FLAG_NO_COOKIES)     \
  X(INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) X(INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)        \
  X(INTERNET_FLAG_NEED_FILE) X(HTTP_QUERY_CONTENT_LENGTH) X(HTTP_QUERY_STATUS_CODE)         \
  X(HTTP_QUERY_RAW_HEADERS_CRLF) X(HTTP_QUERY_LOCATION) X(HTTP_QUERY_FLAG_NUMBER)           \
  X(INTERNET_OPTION_PROXY) X(INTERNET_OPTION_END_BROWSER_SESSION)                           \
  X(INTERNET_OPTION_PROXY_USERNAME) X(INTERNET_OPTION_PROXY_PASSWORD) X(ERROR_SUCCESS)      \
  X(ERROR_INVALID_HANDLE) X(ERROR_INTERNET_TIMEOUT) X(ERROR_INTERNET_INTERNAL_ERROR)        \
  X(ERROR_INTERNET_NAME_NOT_RESOLVED) X(ERROR_INTERNET_OPERATION_CANCELLED)                 \
  X(ERROR_INTERNET_INCORRECT_HANDLE_STATE) X(ERROR_INTERNET_CANNOT_CONNECT)                 \
  X(ERROR_INTERNET_CONNECTION_ABORTED) X(ERROR_HTTP_INVALID_SERVER_RESPONSE)                \
  X(ERROR_HTTP_REDIRECT_FAILED) X(ICU_ESCAPE) X(ICU_NO_ENCODE) X(ICU_DECODE) X(ICU_NO_META)  \
  X(ICU_ENCODE_SPACES_ONLY) X(ICU_BROWSER_MODE) X(INTERNET_SCHEME_UNKNOWN)                  \
  X(INTERNET_SCHEME_FTP) X(INTERNET_SCHEME_GOPHER) X(INTERNET_SCHEME_HTTP)                  \
  X(INTERNET_SCHEME_HTTPS) X(INTERNET_SCHEME_FILE)
#define QELVARO_INET_TAKE(name) constexpr long long name##_layer = platform::name;
QELVARO_INET_SHARED_CONSTANTS(QELVARO_INET_TAKE)
#undef QELVARO_INET_TAKE
}  // namespace qelvaro::platform::inet_internal

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wininet.h>

namespace qelvaro::platform::inet_internal {
#define QELVARO_INET_CHECK(name) \
  static_assert(name##_layer == static_cast<long long>(name), #name " differs from WinInet's");
QELVARO_INET_SHARED_CONSTANTS(QELVARO_INET_CHECK)
#undef QELVARO_INET_CHECK
static_assert(sizeof(platform::URL_COMPONENTSA) == sizeof(::URL_COMPONENTSA));
static_assert(sizeof(platform::INTERNET_PROXY_INFO) == sizeof(::INTERNET_PROXY_INFO));
}  // namespace qelvaro::platform::inet_internal

namespace qelvaro::platform {
namespace {

using Clock = std::chrono::steady_clock;
using RealHandle = ::HINTERNET;

// How often the blocking hook is called while a call waits.
constexpr auto kHookSlice = std::chrono::milliseconds(50);

struct Limits {
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds idleTimeout{30000};
  std::uint64_t maxBodyBytes = std::uint64_t{256} << 20;
};

void CloseReal(RealHandle h) {
  if (h != nullptr) ::InternetCloseHandle(h);
}

struct Session {
  explicit Session(RealHandle h) : real(h) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { CloseReal(real); }
  RealHandle real;
};

struct Connection {
  explicit Connection(RealHandle h) : real(h) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { CloseReal(real); }
  std::shared_ptr<Session> session;  // closed after its children
  RealHandle real;
  // For a routed host: the name and port of the address, for the Host line.
  std::optional<std::string> routedName;
  INTERNET_PORT routedPort = 0;
};

// A thread of one request that runs its real calls while the caller's thread
// waits. The job and everything it touches belong to the worker, so that a
// wait can be abandoned while the real call still runs: the thread then ends
// on its own once the call returns, even when the Worker has gone.
class Worker {
 public:
  enum class Outcome { kDone, kGivenUp, kOverTime };

  Worker() : shared_(std::make_shared<Shared>()) {
    std::thread([s = shared_] { Loop(*s); }).detach();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stop = true;
    }
    shared_->wake.notify_all();
  }

  // False while an abandoned job still runs.
  bool Idle() {
    std::lock_guard lock(shared_->mutex);
    return shared_->done;
  }

  // Runs job on the worker. About every kHookSlice, until it is done, calls
  // hook (may be null; false gives up) and overTime (true ends the wait).
  Outcome Run(std::function<void()> job, bool (*hook)(),
              const std::function<bool()>& overTime) {
    Shared& s = *shared_;
    {
      std::lock_guard lock(s.mutex);
      s.job = std::move(job);
      s.done = false;
    }
    s.wake.notify_all();
    std::unique_lock lock(s.mutex);
    while (!s.finished.wait_for(lock, kHookSlice, [&s] { return s.done; })) {
      lock.unlock();
      if (hook != nullptr && !hook()) return Outcome::kGivenUp;
      if (overTime()) return Outcome::kOverTime;
      lock.lock();
    }
    return Outcome::kDone;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::function<void()> job;
    bool done = true;
    bool stop = false;
  };

  static void Loop(Shared& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&s] { return s.stop || s.job; });
      if (!s.job) return;
      std::function<void()> job = std::exchange(s.job, nullptr);
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes on this thread
      lock.lock();
      s.done = true;
      s.finished.notify_all();
    }
  }

  std::shared_ptr<Shared> shared_;
};

struct Request {
  explicit Request(RealHandle h) : real(h) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    worker.reset();
    CloseReal(real.exchange(nullptr));
  }
  std::shared_ptr<Connection> connection;
  std::atomic<RealHandle> real;
  bool secure = false;
  std::atomic<bool> busy{false};
  std::atomic<bool> closed{false};
  // Only touched by the call that holds busy.
  std::optional<std::uint64_t> bodyLimit;  // 0: none
  std::optional<DWORD> totalTimeout;       // milliseconds, 0: none
  std::optional<INTERNET_LOW_SPEED_LIMIT> lowSpeed;
  bool sent = false;
  bool answered = false;               // a status line arrived
  bool ended = false;                  // the body's end was delivered
  std::optional<DWORD> readFailure;    // every later read fails with it
  std::uint64_t delivered = 0;
  std::uint64_t limit = 0;             // of the current send
  // The bounds of the current send: its end, and the low-speed floor with
  // the bytes (header block and body) seen so far and in the current period.
  std::optional<Clock::time_point> deadline;
  std::uint64_t lowSpeedBytes = 0;
  std::chrono::milliseconds lowSpeedPeriod{0};
  std::uint64_t seen = 0;
  Clock::time_point periodStart{};
  std::uint64_t periodSeen = 0;
  std::unique_ptr<Worker> worker;
};

using Table = inet_internal::HandleTable<Session, Connection, Request>;
using Object = Table::Object;
using RequestCall = inet_internal::RequestCall<Request, Table>;
Table& Handles() { return inet_internal::ProcessTable<Table>(); }

struct Route {
  std::string host;  // lower case
  std::string address;
  std::uint16_t port;
};

struct Globals {
  std::mutex mutex;
  Limits limits;
  std::vector<Route> routes;
  std::optional<SentLimits> lastSent;
};

Globals& State() {
  static Globals* const g = new Globals;
  return *g;
}

std::atomic<bool (*)()> g_hook{nullptr};
// Set by FailNextInternetOpenForTesting.
std::atomic<bool> g_failNextOpen{false};
thread_local DWORD t_lastError = ERROR_SUCCESS;

BOOL Fail(DWORD error) {
  t_lastError = error;
  return FALSE;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<Route> RouteFor(std::string_view host) {
  const std::string lower = Lower(host);
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  for (const Route& r : g.routes) {
    if (r.host == lower) return r;
  }
  return std::nullopt;
}

// True (and the request's transfer over) when the request passed its total
// time, or received less than its floor in a period that has ended.
bool OverTime(Request& r, Clock::time_point now) {
  if (r.deadline && now >= *r.deadline) return true;
  if (r.lowSpeedPeriod.count() > 0 && now - r.periodStart >= r.lowSpeedPeriod) {
    if (r.seen - r.periodSeen < r.lowSpeedBytes) return true;
    r.periodStart = now;
    r.periodSeen = r.seen;
  }
  return false;
}

// Runs a real call of the request: on this thread when there is neither a
// blocking hook nor a bound, otherwise on the request's worker while this
// thread calls the hook and watches the bounds. When the wait ends early the
// real handle is closed (which ends the real call) and the reason is given:
// ERROR_INTERNET_CONNECTION_ABORTED (the hook gave up) or
// ERROR_INTERNET_TIMEOUT (a bound). The job must own all it touches.
std::optional<DWORD> RunBlocking(Request& r, std::function<void()> job) {
  bool (*hook)() = g_hook.load(std::memory_order_acquire);
  if (hook == nullptr && !r.deadline && r.lowSpeedPeriod.count() == 0) {
    job();
    return std::nullopt;
  }
  if (!r.worker || !r.worker->Idle()) r.worker = std::make_unique<Worker>();
  const Worker::Outcome outcome =
      r.worker->Run(std::move(job), hook, [&r] { return OverTime(r, Clock::now()); });
  if (outcome == Worker::Outcome::kDone) return std::nullopt;
  CloseReal(r.real.exchange(nullptr));
  return outcome == Worker::Outcome::kGivenUp ? ERROR_INTERNET_CONNECTION_ABORTED
                                              : ERROR_INTERNET_TIMEOUT;
}

// The reason a real call of the request failed, in the layer's terms.
DWORD FailureOf(const Request& r, ::DWORD error) {
  if (r.closed.load()) return ERROR_INTERNET_OPERATION_CANCELLED;
  if (error == ERROR_INTERNET_CONNECTION_RESET) return ERROR_INTERNET_CONNECTION_ABORTED;
  if (error == WSAETIMEDOUT) return ERROR_INTERNET_TIMEOUT;  // Wine passes the socket's on
  return static_cast<DWORD>(error);
}

void SetTimeout(RealHandle h, ::DWORD option, std::chrono::milliseconds ms) {
  ::DWORD value = static_cast<::DWORD>(std::clamp<long long>(ms.count(), 1, 0x7FFFFFFF));
  ::InternetSetOptionA(h, option, &value, sizeof value);
}

// False when the address's authority names a port beyond 65535 (Wine takes
// such a port modulo 65536).
bool PortFits(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return true;
  const std::size_t end = url.find_first_of("/?#", start + 3);
  std::string_view authority = url.substr(start + 3, end == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : end - start - 3);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) {
    return true;
  }
  std::uint32_t port = 0;
  for (char ch : authority.substr(colon + 1)) {
    if (ch < '0' || ch > '9') return true;  // WinInet's to judge
    port = port * 10 + static_cast<std::uint32_t>(ch - '0');
    if (port > 65535) return false;
  }
  return true;
}

::DWORD RealLength(const DWORD* length) { return length != nullptr ? *length : 0; }

}  // namespace

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags) {
  if (g_failNextOpen.exchange(false)) return nullptr;
  const std::optional<std::string> cleanAgent =
      agent != nullptr ? std::optional(inet_internal::DropLineBreaks(agent)) : std::nullopt;
  RealHandle h = ::InternetOpenA(cleanAgent ? cleanAgent->c_str() : nullptr, accessType, proxy,
                                 proxyBypass, flags);
  if (h == nullptr) return nullptr;
  return Handles().Insert(std::make_shared<Session>(h));
}

HINTERNET InternetConnectA(HINTERNET internet, const char* serverName,
                           INTERNET_PORT serverPort, const char* userName,
                           const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  std::shared_ptr<Session> session = Handles().Find<Session>(internet);
  if (!session || serverName == nullptr) return nullptr;
  const std::optional<Route> route = RouteFor(serverName);
  RealHandle h = route ? ::InternetConnectA(session->real, route->address.c_str(), route->port,
                                            userName, password, service, flags, context)
                       : ::InternetConnectA(session->real, serverName, serverPort, userName,
                                            password, service, flags, context);
  if (h == nullptr) return nullptr;
  auto c = std::make_shared<Connection>(h);
  c->session = std::move(session);
  if (route) {
    c->routedName = serverName;
    c->routedPort = serverPort;
  }
  return Handles().Insert(std::move(c));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb,
                           const char* objectName, const char* version,
                           const char* referrer, const char* const* acceptTypes,
                           DWORD flags, DWORD_PTR context) {
  std::shared_ptr<Connection> connection = Handles().Find<Connection>(connect);
  if (!connection) return nullptr;
  if (verb != nullptr && !inet_internal::IsToken(verb)) return nullptr;
  // The object path never splits the request line.
  const std::optional<std::string> path =
      objectName != nullptr ? std::optional(inet_internal::EscapeObjectPath(objectName))
                            : std::nullopt;
  const std::optional<std::string> cleanReferrer =
      referrer != nullptr ? std::optional(inet_internal::DropLineBreaks(referrer)) : std::nullopt;
  // Accept types never carry a line break into the request either.
  std::vector<std::string> accept;
  std::vector<const char*> acceptList;
  if (acceptTypes != nullptr) {
    for (const char* const* a = acceptTypes; *a != nullptr; ++a) {
      accept.push_back(inet_internal::DropLineBreaks(*a));
    }
    for (const std::string& a : accept) acceptList.push_back(a.c_str());
    acceptList.push_back(nullptr);
  }
  RealHandle h = ::HttpOpenRequestA(connection->real, verb, path ? path->c_str() : nullptr,
                                    version, cleanReferrer ? cleanReferrer->c_str() : nullptr,
                                    acceptTypes != nullptr ? acceptList.data() : nullptr, flags,
                                    context);
  if (h == nullptr) return nullptr;
  if (connection->routedName) {
    // The server sees the name it was asked for, not the route's address.
    const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    const INTERNET_PORT defaultPort = secure ? 443 : 80;
    std::string host = "Host: " + *connection->routedName;
    if (connection->routedPort != 0 && connection->routedPort != defaultPort) {
      host += ":" + std::to_string(connection->routedPort);
    }
    ::HttpAddRequestHeadersA(h, host.c_str(), static_cast<::DWORD>(host.size()),
                             HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  }
  auto r = std::make_shared<Request>(h);
  r->connection = std::move(connection);
  r->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  return Handles().Insert(std::move(r));
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength) {
  RequestCall r(request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  Limits limits;
  {
    Globals& g = State();
    std::lock_guard lock(g.mutex);
    limits = g.limits;
  }
  RealHandle h = r->real.load();
  SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeout);
  SetTimeout(h, INTERNET_OPTION_SEND_TIMEOUT, limits.idleTimeout);
  SetTimeout(h, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.idleTimeout);
  r->limit = limits.maxBodyBytes;
  if (r->bodyLimit) r->limit = *r->bodyLimit != 0 ? *r->bodyLimit : ~std::uint64_t{0};
  r->sent = true;
  r->answered = false;
  r->ended = false;
  r->readFailure.reset();
  r->delivered = 0;
  const Clock::time_point now = Clock::now();
  const DWORD totalMs = r->totalTimeout.value_or(0);
  r->deadline.reset();
  if (totalMs != 0) r->deadline = now + std::chrono::milliseconds(totalMs);
  r->lowSpeedBytes = r->lowSpeed ? r->lowSpeed->dwBytes : 0;
  r->lowSpeedPeriod = std::chrono::milliseconds(r->lowSpeed ? r->lowSpeed->dwPeriodMilliseconds : 0);
  r->seen = 0;
  r->periodStart = now;
  r->periodSeen = 0;
  {
    Globals& g = State();
    std::lock_guard lock(g.mutex);
    g.lastSent = SentLimits{std::chrono::milliseconds(totalMs), r->lowSpeedBytes,
                            r->lowSpeedPeriod, r->limit};
  }

  // Lone CR and LF and blank lines go; the lines are handed over as given.
  std::string text;
  if (headers != nullptr) {
    const std::string_view given = headersLength == 0xFFFFFFFFu
                                       ? std::string_view(headers)
                                       : std::string_view(headers, headersLength);
    for (const std::string& line : inet_internal::SplitHeaderText(given)) {
      text += line;
      text += "\r\n";
    }
  }
  // What the real call touches is its own: an abandoned call may outlive
  // this one.
  struct SendCall {
    std::string headers, body;
    BOOL ok = FALSE;
    ::DWORD error = 0;
  };
  auto call = std::make_shared<SendCall>();
  call->headers = std::move(text);
  if (optional != nullptr && optionalLength > 0) {
    call->body.assign(static_cast<const char*>(optional), optionalLength);
  }
  const std::optional<DWORD> cut = RunBlocking(*r, [h, call] {
    call->ok = ::HttpSendRequestA(
        h, call->headers.empty() ? nullptr : call->headers.c_str(),
        static_cast<::DWORD>(call->headers.size()),
        call->body.empty() ? nullptr : call->body.data(), static_cast<::DWORD>(call->body.size()));
    if (!call->ok) call->error = ::GetLastError();
  });
  if (cut) {
    r->answered = false;
    r->readFailure = r->closed.load() ? ERROR_INTERNET_OPERATION_CANCELLED : *cut;
    return Fail(*r->readFailure);
  }
  ::DWORD status = 0;
  ::DWORD statusLength = sizeof status;
  r->answered = ::HttpQueryInfoA(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                 &statusLength, nullptr) &&
                status != 0;
  if (call->ok && !r->closed.load()) {
    // The header block counts towards the low-speed floor.
    ::DWORD headerLength = 0;
    ::HttpQueryInfoA(h, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &headerLength, nullptr);
    r->seen += headerLength;
    return TRUE;
  }
  r->readFailure = FailureOf(*r, call->error);
  return Fail(*r->readFailure);
}

BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                      DWORD* numberOfBytesRead) {
  if (numberOfBytesRead == nullptr) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  *numberOfBytesRead = 0;
  RequestCall r(file);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  if (!r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (r->readFailure) return Fail(*r->readFailure);
  if (numberOfBytesToRead == 0 || r->ended) return TRUE;
  if (buffer == nullptr) return Fail(ERROR_INTERNET_INTERNAL_ERROR);

  // Checked before any work, so that a steady trickle, which satisfies every
  // wait, still meets its end.
  if (OverTime(*r, Clock::now())) {
    CloseReal(r->real.exchange(nullptr));
    r->readFailure = ERROR_INTERNET_TIMEOUT;
    return Fail(*r->readFailure);
  }

  RealHandle h = r->real.load();
  const std::uint64_t room = r->limit - r->delivered;
  // Read into a buffer of the call's own: an abandoned read may outlive this
  // call, and must not write into the caller's buffer then.
  struct ReadCall {
    std::vector<char> bytes;
    ::DWORD got = 0;
    BOOL ok = FALSE;
    ::DWORD error = 0;
  };
  auto call = std::make_shared<ReadCall>();
  const std::optional<DWORD> cut = RunBlocking(*r, [h, call, room, numberOfBytesToRead] {
    // Waits until some body has arrived, then takes what is there.
    ::DWORD available = 0;
    call->ok = ::InternetQueryDataAvailable(h, &available, 0, 0);
    if (!call->ok) {
      call->error = ::GetLastError();
      return;
    }
    if (available == 0) return;  // the end
    const ::DWORD want = room == 0 ? 1
                                   : static_cast<::DWORD>(std::min<std::uint64_t>(
                                         {available, numberOfBytesToRead, room}));
    call->bytes.resize(want);
    call->ok = ::InternetReadFile(h, call->bytes.data(), want, &call->got);
    if (!call->ok) call->error = ::GetLastError();
  });
  if (r->closed.load()) {
    r->readFailure = ERROR_INTERNET_OPERATION_CANCELLED;
    return Fail(*r->readFailure);
  }
  if (cut) {
    r->readFailure = *cut;
    return Fail(*r->readFailure);
  }
  const BOOL ok = call->ok;
  const ::DWORD got = call->got;
  if (!ok) {
    r->readFailure = FailureOf(*r, call->error);
    return Fail(*r->readFailure);
  }
  r->seen += got;
  if (got == 0) {
    r->ended = true;
    return TRUE;
  }
  if (room == 0) {  // more body than the limit allows
    r->readFailure = ERROR_INTERNET_BODY_TOO_LARGE;
    return Fail(*r->readFailure);
  }
  std::memcpy(buffer, call->bytes.data(), got);
  r->delivered += got;
  *numberOfBytesRead = static_cast<DWORD>(got);
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer,
                    DWORD* bufferLength, DWORD* index) {
  if (bufferLength == nullptr) return FALSE;
  RequestCall r(request);
  if (!r || !r->answered) return FALSE;  // nothing to report before an answer
  ::DWORD length = *bufferLength;
  ::DWORD realIndex = RealLength(index);
  const BOOL ok = ::HttpQueryInfoA(r->real.load(), infoLevel, buffer, &length,
                                   index != nullptr ? &realIndex : nullptr);
  if (ok || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) *bufferLength = length;
  if (index != nullptr) *index = realIndex;
  return ok;
}

BOOL InternetCloseHandle(HINTERNET internet) {
  std::optional<Object> taken = Handles().Take(internet);
  if (!taken) return FALSE;
  Object& object = *taken;
  if (auto* r = std::get_if<std::shared_ptr<Request>>(&object)) {
    // Closing the real request ends a call another thread has running on it.
    (*r)->closed.store(true);
    CloseReal((*r)->real.exchange(nullptr));
  }
  return TRUE;  // roots and connections go when their last child has gone
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, const void* buffer,
                        DWORD bufferLength) {
  switch (option) {
    case INTERNET_OPTION_END_BROWSER_SESSION:
      if (internet != nullptr) return FALSE;
      return ::InternetSetOptionA(nullptr, option, nullptr, 0);
    case INTERNET_OPTION_PROXY: {
      std::shared_ptr<Session> s = Handles().Find<Session>(internet);
      if (!s || buffer == nullptr || bufferLength < sizeof(INTERNET_PROXY_INFO)) return FALSE;
      INTERNET_PROXY_INFO info;
      std::memcpy(&info, buffer, sizeof info);
      ::INTERNET_PROXY_INFO real{info.dwAccessType, info.lpszProxy, info.lpszProxyBypass};
      return ::InternetSetOptionA(s->real, option, &real, sizeof real);
    }
    case INTERNET_OPTION_PROXY_USERNAME:
    case INTERNET_OPTION_PROXY_PASSWORD: {
      if (buffer == nullptr && bufferLength > 0) return FALSE;
      const char* p = static_cast<const char*>(buffer);
      const std::string text = p ? std::string(p, strnlen(p, bufferLength)) : std::string();
      if (std::shared_ptr<Connection> c = Handles().Find<Connection>(internet)) {
        return ::InternetSetOptionA(c->real, option, const_cast<char*>(text.c_str()),
                                    static_cast<::DWORD>(text.size()));
      }
      RequestCall r(internet);
      if (!r) return FALSE;
      return ::InternetSetOptionA(r->real.load(), option, const_cast<char*>(text.c_str()),
                                  static_cast<::DWORD>(text.size()));
    }
    case INTERNET_OPTION_BODY_LIMIT: {
      std::uint64_t limit = 0;
      if (buffer == nullptr || bufferLength != sizeof limit) return FALSE;
      std::memcpy(&limit, buffer, sizeof limit);
      RequestCall r(internet);
      if (!r) return FALSE;
      r->bodyLimit = limit;
      return TRUE;
    }
    case INTERNET_OPTION_TOTAL_TIMEOUT: {
      DWORD ms = 0;
      if (buffer == nullptr || bufferLength != sizeof ms) return FALSE;
      std::memcpy(&ms, buffer, sizeof ms);
      RequestCall r(internet);
      if (!r) return FALSE;
      r->totalTimeout = ms;
      return TRUE;
    }
    case INTERNET_OPTION_LOW_SPEED_LIMIT: {
      INTERNET_LOW_SPEED_LIMIT floor{};
      if (buffer == nullptr || bufferLength != sizeof floor) return FALSE;
      std::memcpy(&floor, buffer, sizeof floor);
      RequestCall r(internet);
      if (!r) return FALSE;
      r->lowSpeed = floor;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL InternetCanonicalizeUrlA(const char* url, char* buffer, DWORD* bufferLength,
                              DWORD flags) {
  if (url == nullptr || bufferLength == nullptr) return FALSE;
  ::DWORD length = *bufferLength;
  const BOOL ok = ::InternetCanonicalizeUrlA(url, buffer, &length, flags);
  if (ok || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) *bufferLength = length;
  return ok;
}

BOOL InternetCrackUrlA(const char* url, DWORD urlLength, DWORD flags,
                       URL_COMPONENTSA* c) {
  if (url == nullptr || c == nullptr || c->dwStructSize != sizeof(URL_COMPONENTSA)) return FALSE;
  if (!PortFits(urlLength == 0 ? std::string_view(url) : std::string_view(url, urlLength))) {
    return FALSE;  // never cut down to some other port
  }
  ::URL_COMPONENTSA real{};
  real.dwStructSize = sizeof real;
  real.lpszScheme = c->lpszScheme;
  real.dwSchemeLength = c->dwSchemeLength;
  real.lpszHostName = c->lpszHostName;
  real.dwHostNameLength = c->dwHostNameLength;
  real.lpszUserName = c->lpszUserName;
  real.dwUserNameLength = c->dwUserNameLength;
  real.lpszPassword = c->lpszPassword;
  real.dwPasswordLength = c->dwPasswordLength;
  real.lpszUrlPath = c->lpszUrlPath;
  real.dwUrlPathLength = c->dwUrlPathLength;
  real.lpszExtraInfo = c->lpszExtraInfo;
  real.dwExtraInfoLength = c->dwExtraInfoLength;
  if (!::InternetCrackUrlA(url, urlLength, flags, &real)) return FALSE;
  c->lpszScheme = real.lpszScheme;
  c->dwSchemeLength = real.dwSchemeLength;
  c->nScheme = static_cast<INTERNET_SCHEME>(real.nScheme);
  c->lpszHostName = real.lpszHostName;
  c->dwHostNameLength = real.dwHostNameLength;
  c->nPort = real.nPort;
  c->lpszUserName = real.lpszUserName;
  c->dwUserNameLength = real.dwUserNameLength;
  c->lpszPassword = real.lpszPassword;
  c->dwPasswordLength = real.dwPasswordLength;
  c->lpszUrlPath = real.lpszUrlPath;
  c->dwUrlPathLength = real.dwUrlPathLength;
  c->lpszExtraInfo = real.lpszExtraInfo;
  c->dwExtraInfoLength = real.dwExtraInfoLength;
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }

bool RouteHost(std::string_view host, std::string_view address, std::uint16_t port) {
  if (!inet_internal::IsRouteHost(host) || port == 0) return false;
  const std::optional<std::string> target = inet_internal::UrlHostText(address);
  if (!target) return false;
  // WinInet takes an IPv6 literal without its brackets.
  std::string bare = *target;
  if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  Route route{Lower(host), std::move(bare), port};
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  for (Route& r : g.routes) {
    if (r.host == route.host) {
      r = std::move(route);
      return true;
    }
  }
  g.routes.push_back(std::move(route));
  return true;
}

void ClearRoutes() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.routes.clear();
}

void SetBlockingHook(bool (*hook)()) { g_hook.store(hook, std::memory_order_release); }

void SetTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds idle) {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.limits.connectTimeout = connect;
  g.limits.idleTimeout = idle;
}

void SetBodyLimitForTesting(std::uint64_t maxBodyBytes) {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.limits.maxBodyBytes = maxBodyBytes;
}

// WinInet verifies against the system's store only; the tests that need an
// authority of their own run on the other build.
void SetTrustedAuthorityForTesting(const std::string& /*pemFile*/) {}

std::optional<SentLimits> LastSentLimitsForTesting() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  return g.lastSent;
}

void ResetLimitsForTesting() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.limits = Limits{};
}

std::size_t HeldBodyBytesForTesting(HINTERNET /*request*/) {
  return 0;  // the layer holds no body of its own: reads go straight to WinInet
}

void FailNextInternetOpenForTesting() { g_failNextOpen.store(true); }

bool LayerIsWinInetForTesting() { return true; }

bool UnderWineForTesting() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace qelvaro::platform
