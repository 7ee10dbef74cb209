// The handle table and the handle operations of the internet layer.
#include "platform/inet/inet.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/inet/handle_table.h"
#include "platform/inet/inet_testing.h"
#include "platform/inet/request_text.h"
#include "platform/inet/transfer_curl.h"

namespace qelvaro::platform {
namespace {

using inet_internal::Limits;
using inet_internal::ProxyMode;
using inet_internal::Transfer;
using inet_internal::TransferSetup;

// State of a root handle, shared through std::shared_ptr with every connection made below it, so
// closing the root leaves those connections working. A null agent stays unset and sends no
// User-Agent line. proxyList and bypassList are filled only for INTERNET_OPEN_TYPE_PROXY and are
// emptied when INTERNET_OPTION_PROXY picks another type.
struct Session {
  std::mutex mutex;  // guards the proxy setting, which may change later
  std::optional<std::string> agent;
  DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::string proxyList;
  std::string bypassList;
};

// State of a connection handle. port 0 is kept as given and turned into 80 or 443 only at send
// time, because it depends on each request's INTERNET_FLAG_SECURE. A null user or password is
// stored as an empty string.
struct Connection {
  std::shared_ptr<Session> session;
  std::string host;
  INTERNET_PORT port = 0;
  std::string user, password;
  // InternetSetOptionA may write the proxy credentials on one thread while HttpSendRequestA reads
  // them on another.
  std::mutex mutex;  // guards the proxy credentials
  std::string proxyUser, proxyPassword;
};

// State of a request handle. Calls reach it only through RequestCall, which holds busy for the
// length of a call. InternetCloseHandle sets closed, and AwaitHeaders and Read watch it, so a call
// blocked on another thread ends.
struct Request {
  std::shared_ptr<Connection> connection;
  std::string verb;
  std::string path;
  bool http10 = false;
  std::vector<std::string> acceptTypes;
  std::string referrer;
  DWORD flags = 0;
  std::atomic<bool> busy{false};
  std::atomic<bool> closed{false};
  // Only touched by the call that holds busy.
  std::optional<std::string> proxyUser, proxyPassword;
  // Unset means the global limit applies; a stored 0 is turned into the largest std::uint64_t at
  // send, which means no limit.
  std::optional<std::uint64_t> bodyLimit;  // 0: none
  std::optional<DWORD> totalTimeout;       // milliseconds, 0: none
  std::optional<INTERNET_LOW_SPEED_LIMIT> lowSpeed;
  std::unique_ptr<Transfer> transfer;
};

using Table = inet_internal::HandleTable<Session, Connection, Request>;
using Object = Table::Object;
using RequestCall = inet_internal::RequestCall<Request, Table>;
// One table for the whole process; every handle of every kind is looked up here.
Table& Handles() { return inet_internal::ProcessTable<Table>(); }

// Process-wide settings. limits holds the defaults copied into every send. lastSent records what
// the latest send used, for the testing query. Each route pairs a lower-cased host with its
// connect-to entry.
struct Globals {
  std::mutex mutex;
  Limits limits;
  std::optional<Limits> lastSent;  // the limits of the last request sent
  std::vector<std::pair<std::string, std::string>> routes;  // host, "host::addr:port"
};

// Allocated once and never freed, so the object stays valid even while other statics are being
// destroyed. The function-local static is initialised once, even with several threads.
Globals& State() {
  static Globals* const g = new Globals;
  return *g;
}

// Turns null into an empty string, so null and "" are the same from here on.
std::string Copy(const char* s) { return s ? std::string(s) : std::string(); }

// Per thread, and written only by Fail, so a call that succeeds leaves the previous reason in
// place.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Records why a call fails; gives FALSE for the caller to return.
BOOL Fail(DWORD error) {
  t_lastError = error;
  return 0;
}

// kNone, kOther and any failure not listed here all become ERROR_INTERNET_INTERNAL_ERROR.
DWORD ErrorOf(inet_internal::Failure failure) {
  using inet_internal::Failure;
  switch (failure) {
    case Failure::kTimeout:
      return ERROR_INTERNET_TIMEOUT;
    case Failure::kNameNotResolved:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case Failure::kCannotConnect:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case Failure::kCancelled:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case Failure::kConnectionLost:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case Failure::kBadReply:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case Failure::kRedirect:
      return ERROR_HTTP_REDIRECT_FAILED;
    case Failure::kTooLarge:
      return ERROR_INTERNET_BODY_TOO_LARGE;
    case Failure::kCertificateAuthority:
      return ERROR_INTERNET_INVALID_CA;
    case Failure::kCertificateDate:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case Failure::kCertificateName:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case Failure::kCertificateRevoked:
      return ERROR_INTERNET_SEC_CERT_REVOKED;
    case Failure::kCertificateOther:
      return ERROR_INTERNET_SEC_INVALID_CERT;
    case Failure::kNone:
    case Failure::kOther:
      break;
  }
  return ERROR_INTERNET_INTERNAL_ERROR;
}

// Copies text and its zero byte into a caller's buffer the Windows way.
BOOL CopyOut(std::string_view text, void* buffer, DWORD* length) {
  // The size is counted in 64 bits so a text of 0xFFFFFFFF bytes cannot wrap to 0. For "200": a
  // length of 3 fails and sets 4, a length of 4 succeeds and sets 3. A null buffer counts as too
  // small, which lets a caller ask for the size first.
  const std::uint64_t needed = std::uint64_t{text.size()} + 1;
  if (buffer == nullptr || *length < needed) {
    *length = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(needed);
    return 0;
  }
  std::memcpy(buffer, text.data(), text.size());
  static_cast<char*>(buffer)[text.size()] = '\0';
  *length = static_cast<DWORD>(text.size());
  return 1;
}

BOOL CopyNumber(std::string_view text, void* buffer, DWORD* length) {
  // Only plain decimal digits are accepted, at most 10 of them, and the value must fit a DWORD.
  // "4294967296" has 10 digits but is too large, so it fails. Text that is not a number fails
  // without touching *length; a buffer that is too small sets *length to 4.
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return 0;
  if (buffer == nullptr || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return 0;
  }
  const auto v = static_cast<DWORD>(value);
  std::memcpy(buffer, &v, sizeof v);
  *length = sizeof(DWORD);
  return 1;
}

// Set by FailNextInternetOpenForTesting.
std::atomic<bool> g_failNextOpen{false};

}  // namespace

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD /*flags*/) {
  // The access type is checked before the test flag is consumed, so an invalid type leaves
  // FailNextInternetOpenForTesting armed for the next call.
  if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PRECONFIG &&
      accessType != INTERNET_OPEN_TYPE_PROXY &&
      accessType != INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) {
    return nullptr;
  }
  if (g_failNextOpen.exchange(false)) return nullptr;
  if (!inet_internal::EnsureCurlInitialised()) return nullptr;
  auto s = std::make_shared<Session>();
  // CR and LF are removed now, once, so the agent can never split the User-Agent line of any
  // request below this root.
  if (agent != nullptr) s->agent = inet_internal::DropLineBreaks(agent);
  s->accessType = accessType;
  // The proxy and bypass arguments are ignored for every other access type.
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    s->proxyList = Copy(proxy);
    s->bypassList = Copy(proxyBypass);
  }
  return Handles().Insert(std::move(s));
}

HINTERNET InternetConnectA(HINTERNET internet, const char* serverName,
                           INTERNET_PORT serverPort, const char* userName,
                           const char* password, DWORD service, DWORD /*flags*/,
                           DWORD_PTR /*context*/) {
  // Find gives null for a handle that is unknown, closed or of another kind, so a connection or
  // request handle passed here fails.
  std::shared_ptr<Session> session = Handles().Find<Session>(internet);
  if (!session || serverName == nullptr || *serverName == '\0' ||
      service != INTERNET_SERVICE_HTTP) {
    return nullptr;
  }
  auto c = std::make_shared<Connection>();
  c->session = std::move(session);
  c->host = serverName;
  c->port = serverPort;
  c->user = Copy(userName);
  c->password = Copy(password);
  return Handles().Insert(std::move(c));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb,
                           const char* objectName, const char* version,
                           const char* referrer, const char* const* acceptTypes,
                           DWORD flags, DWORD_PTR /*context*/) {
  std::shared_ptr<Connection> connection = Handles().Find<Connection>(connect);
  if (!connection) return nullptr;
  // A null verb becomes "GET" before the token check; any other verb must pass IsToken.
  const std::string v = verb ? std::string(verb) : std::string("GET");
  if (!inet_internal::IsToken(v)) return nullptr;
  auto r = std::make_shared<Request>();
  r->connection = std::move(connection);
  r->verb = v;
  r->path = Copy(objectName);
  // Only "HTTP/1.0", compared without regard to case, selects HTTP/1.0; a null or any other
  // version means HTTP/1.1.
  r->http10 = version != nullptr && inet_internal::EqualsNoCase(version, "HTTP/1.0");
  if (acceptTypes != nullptr) {
    // The entries are copied, so the caller's array need not outlive this call. They are combined
    // into one Accept line only at send, by PlanRequestHeaders.
    for (const char* const* a = acceptTypes; *a != nullptr; ++a) r->acceptTypes.emplace_back(*a);
  }
  r->referrer = Copy(referrer);
  r->flags = flags;
  return Handles().Insert(std::move(r));
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength) {
  // A false r means the handle could not be claimed for this call.
  RequestCall r(request);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  // The previous transfer is dropped before any check. When this send then fails early, no
  // transfer is left: reads report ERROR_INTERNET_INCORRECT_HANDLE_STATE and queries fail.
  r->transfer.reset();

  const Connection& c = *r->connection;
  TransferSetup setup;
  const bool secure = (r->flags & INTERNET_FLAG_SECURE) != 0;
  const std::optional<std::string> host = inet_internal::UrlHostText(c.host);
  if (!host) return Fail(ERROR_INTERNET_NAME_NOT_RESOLVED);  // like a name that does not resolve
  const unsigned port = c.port != 0 ? c.port : (secure ? 443u : 80u);
  setup.url = (secure ? "https://" : "http://") + *host + ":" + std::to_string(port) +
              inet_internal::EscapeObjectPath(r->path);
  setup.http10 = r->http10;
  setup.verb = r->verb;

  std::string_view headerText;
  if (headers != nullptr) {
    // 0xFFFFFFFF means read up to the zero byte; any other length takes exactly that many bytes.
    headerText = headersLength == 0xFFFFFFFFu ? std::string_view(headers)
                                               : std::string_view(headers, headersLength);
  }
  // The plan holds the header lines to send. sendAgent is false when the caller's text carries its
  // own User-Agent line.
  inet_internal::RequestHeaderPlan plan = inet_internal::PlanRequestHeaders(
      r->acceptTypes, r->referrer, inet_internal::SplitHeaderText(headerText));
  setup.headerEntries = std::move(plan.entries);

  {
    Session& s = *c.session;
    // The lock covers reading the agent and the proxy setting, which INTERNET_OPTION_PROXY may
    // replace concurrently.
    std::lock_guard lock(s.mutex);
    if (plan.sendAgent && s.agent && !s.agent->empty()) setup.userAgent = *s.agent;
    // DIRECT never uses a proxy and PROXY parses the list again on each send. Both PRECONFIG types
    // fall to default and use the environment.
    switch (s.accessType) {
      case INTERNET_OPEN_TYPE_DIRECT:
        setup.proxyMode = ProxyMode::kNone;
        break;
      case INTERNET_OPEN_TYPE_PROXY: {
        const inet_internal::ProxyChoice choice = inet_internal::ParseProxyList(s.proxyList);
        const std::string& p = secure ? choice.https : choice.http;
        // A scheme with an empty entry, or a connection host that matches the bypass list, goes
        // direct. The match uses the connection's host, not a route target.
        if (p.empty() || inet_internal::BypassMatches(s.bypassList, c.host)) {
          setup.proxyMode = ProxyMode::kNone;
        } else {
          setup.proxyMode = ProxyMode::kExplicit;
          setup.proxy = p;
        }
        break;
      }
      default:
        setup.proxyMode = ProxyMode::kEnvironment;
        break;
    }
  }
  {
    std::lock_guard lock(r->connection->mutex);
    // A value set on the request, even an empty one, overrides the connection's value; only an
    // unset request value falls back.
    setup.proxyUser = r->proxyUser.value_or(c.proxyUser);
    setup.proxyPassword = r->proxyPassword.value_or(c.proxyPassword);
  }
  setup.user = c.user;
  setup.password = c.password;

  // When redirects are followed, a secure request may leave https only with
  // IGNORE_REDIRECT_TO_HTTP, and a plain one may reach https only with IGNORE_REDIRECT_TO_HTTPS.
  setup.followRedirects = (r->flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  if (secure) {
    setup.redirectProtocols =
        (r->flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) ? "http,https" : "https";
  } else {
    setup.redirectProtocols =
        (r->flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) ? "http,https" : "http";
  }
  setup.useCookieStore = (r->flags & INTERNET_FLAG_NO_COOKIES) == 0;

  // A null body, or a length of 0, sends no body.
  if (optional != nullptr && optionalLength > 0) {
    setup.hasBody = true;
    setup.body.assign(static_cast<const char*>(optional), optionalLength);
  }
  {
    // The global defaults are copied first under the lock; the request's own settings below
    // override them.
    Globals& g = State();
    std::lock_guard lock(g.mutex);
    setup.limits = g.limits;
    for (const auto& route : g.routes) setup.connectTo.push_back(route.second);
  }
  if (r->bodyLimit) {
    // An explicit 0 maps to the largest std::uint64_t, so no limit applies.
    setup.limits.maxBodyBytes = *r->bodyLimit != 0 ? *r->bodyLimit : ~std::uint64_t{0};
  }
  if (r->totalTimeout) setup.limits.totalTimeout = std::chrono::milliseconds(*r->totalTimeout);
  if (r->lowSpeed) {
    setup.limits.lowSpeedBytes = r->lowSpeed->dwBytes;
    setup.limits.lowSpeedPeriod = std::chrono::milliseconds(r->lowSpeed->dwPeriodMilliseconds);
  }
  {
    // Recorded before Transfer::Start, so the limits are visible even when the start fails.
    Globals& g = State();
    std::lock_guard lock(g.mutex);
    g.lastSent = setup.limits;
  }

  r->transfer = Transfer::Start(std::move(setup));
  if (!r->transfer) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  // closed lets InternetCloseHandle on another thread end this wait.
  if (r->transfer->AwaitHeaders(r->closed)) return 1;
  return Fail(ErrorOf(r->transfer->failure()));
}

BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD numberOfBytesToRead,
                      DWORD* numberOfBytesRead) {
  // Without a count pointer the call fails before anything is reset.
  if (numberOfBytesRead == nullptr) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  *numberOfBytesRead = 0;
  RequestCall r(file);
  if (!r) return Fail(ERROR_INVALID_HANDLE);
  if (!r->transfer) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // A read of zero bytes returns TRUE at once without touching the transfer.
  if (numberOfBytesToRead == 0) return 1;
  if (buffer == nullptr) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  std::size_t got = 0;
  const Transfer::ReadResult result =
      r->transfer->Read(static_cast<char*>(buffer), numberOfBytesToRead, &got, r->closed);
  *numberOfBytesRead = static_cast<DWORD>(got);
  // Any result other than kFailed succeeds, including the end of the body with a count of 0. Bytes
  // that arrived before a failure come back with TRUE.
  if (result != Transfer::ReadResult::kFailed) return 1;
  return Fail(ErrorOf(r->transfer->failure()));
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer,
                    DWORD* bufferLength, DWORD* index) {
  // Unlike a send or a read, a failed query leaves GetLastError unchanged.
  if (bufferLength == nullptr) return 0;
  RequestCall r(request);
  if (!r || !r->transfer) return 0;
  // This is the final response, or the last answer of a transfer that failed after it; null while
  // no answer has arrived.
  const inet_internal::HeaderBlock* block = r->transfer->Reported();
  if (block == nullptr) return 0;
  const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  // Only the low 16 bits choose the query, which drops HTTP_QUERY_FLAG_NUMBER and any other
  // modifier bits.
  const DWORD level = infoLevel & 0xFFFF;

  std::string value;
  switch (level) {
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      if (number) return 0;
      // When a header block is too large its text is not kept, and needed reports the size a
      // caller would require.
      if (block->overflow) {
        const std::uint64_t needed = block->needed + 1;
        *bufferLength = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(needed);
        return 0;
      }
      return CopyOut(block->text, buffer, bufferLength);
    case HTTP_QUERY_STATUS_CODE:
      // A status of 0 means no status line was parsed, so the query fails.
      if (block->status == 0) return 0;
      value = std::to_string(block->status);
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
    case HTTP_QUERY_LOCATION: {
      const std::optional<std::string_view> found = inet_internal::FindHeader(
          block->text, level == HTTP_QUERY_LOCATION ? "Location" : "Content-Length",
          index ? *index : 0);
      if (!found) return 0;
      value = std::string(*found);
      // index moves on only when the copy succeeds, so a caller can retry with a larger buffer for
      // the same header.
      if (!(number ? CopyNumber(value, buffer, bufferLength)
                   : CopyOut(value, buffer, bufferLength))) {
        return 0;
      }
      if (index) ++*index;
      return 1;
    }
    default:
      return 0;
  }
  return number ? CopyNumber(value, buffer, bufferLength) : CopyOut(value, buffer, bufferLength);
}

BOOL InternetCloseHandle(HINTERNET internet) {
  // Take removes the number from the table at once, so every later call with it fails; the object
  // itself lives on while other holders keep it.
  std::optional<Object> taken = Handles().Take(internet);
  if (!taken) return 0;
  Object& object = *taken;
  // Only requests have a call that can be blocked and so needs this flag; roots and connections
  // are simply released.
  if (auto* r = std::get_if<std::shared_ptr<Request>>(&object)) (*r)->closed.store(true);
  return 1;  // the object goes when its last user lets go, outside the lock
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, const void* buffer,
                        DWORD bufferLength) {
  switch (option) {
    case INTERNET_OPTION_END_BROWSER_SESSION:
      // Only a null handle is accepted, because the cookie store belongs to the whole process.
      if (internet != nullptr) return 0;
      inet_internal::EndCookieSession();
      return 1;
    case INTERNET_OPTION_PROXY: {
      std::shared_ptr<Session> s = Handles().Find<Session>(internet);
      if (!s || buffer == nullptr || bufferLength < sizeof(INTERNET_PROXY_INFO)) return 0;
      INTERNET_PROXY_INFO info;
      // Copied with memcpy so the caller's buffer needs no particular alignment.
      std::memcpy(&info, buffer, sizeof info);
      const DWORD a = info.dwAccessType;
      if (a != INTERNET_OPEN_TYPE_DIRECT && a != INTERNET_OPEN_TYPE_PRECONFIG &&
          a != INTERNET_OPEN_TYPE_PROXY && a != INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) {
        return 0;
      }
      std::lock_guard lock(s->mutex);
      s->accessType = a;
      s->proxyList = a == INTERNET_OPEN_TYPE_PROXY ? Copy(info.lpszProxy) : std::string();
      s->bypassList = a == INTERNET_OPEN_TYPE_PROXY ? Copy(info.lpszProxyBypass) : std::string();
      return 1;
    }
    case INTERNET_OPTION_PROXY_USERNAME:
    case INTERNET_OPTION_PROXY_PASSWORD: {
      // A null buffer with length 0 is accepted and sets an empty text, which means no
      // credentials.
      if (buffer == nullptr && bufferLength > 0) return 0;
      const char* p = static_cast<const char*>(buffer);
      const std::string text = p ? std::string(p, strnlen(p, bufferLength)) : std::string();
      const bool user = option == INTERNET_OPTION_PROXY_USERNAME;
      // The handle is tried as a connection first; otherwise it must be a request that is not in
      // use by another call.
      if (std::shared_ptr<Connection> c = Handles().Find<Connection>(internet)) {
        std::lock_guard lock(c->mutex);
        (user ? c->proxyUser : c->proxyPassword) = text;
        return 1;
      }
      RequestCall r(internet);
      if (!r) return 0;
      (user ? r->proxyUser : r->proxyPassword) = text;
      return 1;
    }
    case INTERNET_OPTION_BODY_LIMIT: {
      std::uint64_t limit = 0;
      // Each request option requires exactly its own size; a larger or smaller buffer fails.
      if (buffer == nullptr || bufferLength != sizeof limit) return 0;
      std::memcpy(&limit, buffer, sizeof limit);
      RequestCall r(internet);
      if (!r) return 0;
      r->bodyLimit = limit;
      return 1;
    }
    case INTERNET_OPTION_TOTAL_TIMEOUT: {
      DWORD ms = 0;
      if (buffer == nullptr || bufferLength != sizeof ms) return 0;
      std::memcpy(&ms, buffer, sizeof ms);
      RequestCall r(internet);
      if (!r) return 0;
      r->totalTimeout = ms;
      return 1;
    }
    case INTERNET_OPTION_LOW_SPEED_LIMIT: {
      INTERNET_LOW_SPEED_LIMIT floor{};
      if (buffer == nullptr || bufferLength != sizeof floor) return 0;
      std::memcpy(&floor, buffer, sizeof floor);
      RequestCall r(internet);
      if (!r) return 0;
      r->lowSpeed = floor;
      return 1;
    }
    default:
      return 0;
  }
}

DWORD GetLastError() { return t_lastError; }

bool RouteHost(std::string_view host, std::string_view address, std::uint16_t port) {
  // The host must pass IsRouteHost and the port must not be 0; a target rejected by UrlHostText
  // also changes nothing.
  if (!inet_internal::IsRouteHost(host) || port == 0) return false;
  const std::optional<std::string> target = inet_internal::UrlHostText(address);
  if (!target) return false;
  std::string lower(host);
  // Lower-cased in ASCII only, so names that differ only in letter case share one route.
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  std::string entry = lower + "::" + *target + ":" + std::to_string(port);
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  // A route for a host that already has one replaces it in place, so each host keeps one entry.
  for (auto& route : g.routes) {
    if (route.first == lower) {
      route.second = std::move(entry);
      return true;
    }
  }
  g.routes.emplace_back(std::move(lower), std::move(entry));
  return true;
}

void ClearRoutes() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.routes.clear();
}

void SetBlockingHook(bool (*hook)()) { inet_internal::SetHook(hook); }

// The new times apply to requests sent from now on, because each send copies the limits.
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

void SetTrustedAuthorityForTesting(const std::string& pemFile) {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.limits.trustedAuthorityFile = pemFile;
}

void ResetLimitsForTesting() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  g.limits = Limits{};
}

void FailNextInternetOpenForTesting() { g_failNextOpen.store(true); }
// Empty until the first send after start-up; ResetLimitsForTesting does not clear it.
std::optional<SentLimits> LastSentLimitsForTesting() {
  Globals& g = State();
  std::lock_guard lock(g.mutex);
  if (!g.lastSent) return std::nullopt;
  return SentLimits{g.lastSent->totalTimeout, g.lastSent->lowSpeedBytes,
                    g.lastSent->lowSpeedPeriod, g.lastSent->maxBodyBytes};
}

// 0 both for an unusable handle and for a request that has no transfer.
std::size_t HeldBodyBytesForTesting(HINTERNET request) {
  RequestCall r(request);
  if (!r || !r->transfer) return 0;
  return r->transfer->Held();
}

// This build is the libcurl layer, never WinInet, so both report false.
bool UnderWineForTesting() { return false; }
bool LayerIsWinInetForTesting() { return false; }

}  // namespace qelvaro::platform
