// MusicService over internal::HttplibServer: every request that passes the
// server's limits comes here with its head as received, is recorded, goes to
// a test route or a built-in page, and its answer is handed to httplib with
// the route's misbehaviour built in (waits on the connection, content
// providers that stall, cut or never end, padded and repeated headers).

// Before any header that brings <windows.h> (codepage.h says why).
#include "platform/codepage/codepage.h"

#include "demo/music_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "demo/embedded_files.h"
#include "demo/httplib_server.h"
#include "demo/pages.h"

namespace qelvaro::demo {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes handed to httplib at a time.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kEndlessChunk = 16 * 1024;

using platform::EqualsNoCase;

std::string_view Trim(std::string_view s) { return platform::TrimAscii(s, " \t\r"); }

// "Sun, 06 Nov 1994 08:49:37 GMT": the time now, in the form HTTP dates take.
std::string HttpDate() {
  using namespace std::chrono;
  // weekday::c_encoding() counts from 0 for Sunday, so kDays starts at "Sun"; month() counts from
  // 1, hence the "- 1" below.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Flooring to seconds leaves hh_mm_ss no fraction; flooring to days gives midnight of the
  // current system_clock day, so `now - day` is the time of day.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

// "host:port", "[::1]:port", "Host." -> the lower-case host alone.
std::string HostOnly(std::string_view authority) {
  authority = Trim(authority);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return platform::AsciiLower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return platform::AsciiLower(authority.substr(0, authority.find(':')));
}

// The request line and header lines of r.head into r, in the order they
// came (httplib has checked the request line already). False for a header
// line without a name.
bool ParseHead(Request& r) {
  // next_line takes the head up to the next '\n', drops one trailing '\r', and returns the rest of
  // the head as the last line when no '\n' is left.
  std::string_view head = r.head;
  auto next_line = [&head]() {
    const auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  // The request line splits at its first and last space: "GET /a b HTTP/1.1" gives method "GET",
  // target "/a b", version "HTTP/1.1". With a single space, last == first and the head is refused.
  const std::string_view request_line = next_line();
  const auto first = request_line.find(' ');
  const auto last = request_line.rfind(' ');
  if (first == std::string_view::npos || last == first) return false;
  r.method = request_line.substr(0, first);
  r.version = request_line.substr(last + 1);
  r.target = Trim(request_line.substr(first + 1, last - first - 1));
  // The loop ends at the first empty line, which ends the header block, or when the head runs out.
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    // A line starting with a space or tab continues the previous header: its trimmed text joins
    // that header's value after one space.
    if ((line.front() == ' ' || line.front() == '\t') && !r.headers.empty()) {
      r.headers.back().value += ' ';
      r.headers.back().value += Trim(line);
      continue;
    }
    const auto colon = line.find(':');
    // Returning false here makes Answer send 400 and close the connection.
    if (colon == std::string_view::npos || colon == 0) return false;
    r.headers.push_back({std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
  }
  std::string_view target = r.target;
  if (target.size() > 7 && EqualsNoCase(target.substr(0, 7), "http://")) {
    target.remove_prefix(7);
    const auto slash = target.find_first_of("/?");
    r.host = HostOnly(target.substr(0, slash));
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  } else {
    r.host = HostOnly(r.HeaderValue("Host"));
  }
  // The fragment goes first, then the query: "/a?x=1#f" gives path "/a" and query "x=1"; a bare
  // "?x" gives path "/".
  target = target.substr(0, target.find('#'));
  const auto q = target.find('?');
  r.path = target.substr(0, q);
  if (r.path.empty()) r.path = "/";
  if (q != std::string_view::npos) r.query = target.substr(q + 1);
  return true;
}

// The defaulted <=> orders by host, then path, giving the std::map ordering for routes and
// misbehaviours.
struct Key {
  std::string host;
  std::string path;
  auto operator<=>(const Key&) const = default;
};

// Tries four keys, most specific first: host "a.test", path "/x" checks (a.test,/x), (a.test,*),
// (*,/x), then (*,*). The first hit wins, and "*" matches only as that literal key.
template <typename Map>
const typename Map::mapped_type* Lookup(const Map& map, const std::string& host,
                                        const std::string& path) {
  for (const Key& k : {Key{host, path}, Key{host, "*"}, Key{"*", path}, Key{"*", "*"}}) {
    auto it = map.find(k);
    if (it != map.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

// ---- value types ---------------------------------------------------------------

std::string Request::HeaderValue(std::string_view name) const {
  // The first header with that name, compared without case, wins; an absent header and an empty
  // value both give "".
  for (const Header& h : headers) {
    if (EqualsNoCase(h.name, name)) return h.value;
  }
  return {};
}

// Pairs are split at '&' and their names percent-decoded before comparing. The first match wins,
// so "a=1&a=2" gives "1"; a name without '=' gives "".
std::string Request::Param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    const auto eq = pair.find('=');
    if (internal::PercentDecode(pair.substr(0, eq), true) != name) continue;
    return eq == std::string_view::npos ? std::string()
                                        : internal::PercentDecode(pair.substr(eq + 1), true);
  }
  return {};
}

Response Response::Text(std::string body, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.body = std::move(body);
  return r;
}

// The body stays empty: Answer sends `length` bytes from `fill` and ignores `body`.
Response Response::Stream(std::size_t length,
                          std::function<void(std::size_t, std::size_t, std::string&)> fill,
                          std::string content_type) {
  Response r = Text({}, std::move(content_type));
  r.source = BodySource{length, std::move(fill)};
  return r;
}

Response Response::Html(std::string body, int status) {
  return Text(std::move(body), "text/html; charset=utf-8", status);
}

// Each factory sets one behaviour and leaves every other field at its default.
Misbehaviour Misbehaviour::Delay(Milliseconds ms) {
  Misbehaviour m;
  m.delay = ms;
  return m;
}
Misbehaviour Misbehaviour::Stall(std::size_t after_bytes, Milliseconds ms) {
  Misbehaviour m;
  m.stall_after = after_bytes;
  m.stall_for = ms;
  return m;
}
Misbehaviour Misbehaviour::Truncate(std::size_t after_bytes) {
  Misbehaviour m;
  m.truncate_after = after_bytes;
  return m;
}
Misbehaviour Misbehaviour::HugeHeaders(std::size_t bytes) {
  Misbehaviour m;
  m.header_bytes = bytes;
  return m;
}
Misbehaviour Misbehaviour::Redirect(std::string location, int status) {
  Misbehaviour m;
  m.redirect_to = std::move(location);
  m.redirect_status = status;
  return m;
}
Misbehaviour Misbehaviour::SetCookies(int count) {
  Misbehaviour m;
  m.set_cookies = count;
  return m;
}
Misbehaviour Misbehaviour::Endless(Milliseconds at_most) {
  Misbehaviour m;
  m.endless = true;
  m.endless_for = at_most;
  return m;
}
Misbehaviour Misbehaviour::NotFound() {
  Misbehaviour m;
  m.not_found = true;
  return m;
}
Misbehaviour Misbehaviour::Trickle(Milliseconds every) {
  Misbehaviour m;
  m.trickle_every = every;
  return m;
}

namespace {

// Checks only the fields that switch a behaviour on; stall_for, endless_for and redirect_status
// count only alongside them.
bool IsDefault(const Misbehaviour& m) {
  return m.delay.count() == 0 && !m.stall_after && !m.truncate_after && m.header_bytes == 0 &&
         m.set_cookies == 0 && !m.redirect_to && !m.endless && !m.not_found &&
         m.trickle_every.count() == 0;
}

// The body httplib asks for piece by piece, cut or paused as `m` says. The
// connection outlives the provider: both end with the request.
httplib::ContentProvider BodyProvider(BodySource source, const Misbehaviour& m,
                                      internal::Connection& connection, Milliseconds max_wait) {
  // Held through a shared_ptr, so every copy of the provider shares one `stalled` flag and one
  // piece buffer across calls.
  struct State {
    BodySource source;
    std::optional<std::size_t> stall_after;
    Milliseconds stall_for{0};
    std::optional<std::size_t> truncate_after;
    bool stalled = false;
    Milliseconds trickle_every{0};
    std::string piece;
  };
  auto s = std::make_shared<State>();
  s->source = std::move(source);
  s->stall_after = m.stall_after;
  // Every wait is held within [0, max_wait].
  s->stall_for = std::clamp(m.stall_for, Milliseconds(0), max_wait);
  s->truncate_after = m.truncate_after;
  s->trickle_every = std::clamp(m.trickle_every, Milliseconds(0), max_wait);
  return [s, &connection](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (connection.Stopped()) return false;
    // Once the offset reaches the cut point, returning false ends the body short of its
    // Content-Length.
    if (s->truncate_after && offset >= *s->truncate_after) return false;
    if (s->stall_after && !s->stalled && offset >= *s->stall_after) {
      s->stalled = true;
      if (!connection.Pause(s->stall_for)) return false;
    }
    std::size_t n = std::min(kPiece, length);
    // Trickle sends one byte per call, each after its own pause.
    if (s->trickle_every.count() > 0) {
      if (!connection.Pause(s->trickle_every)) return false;
      n = 1;
    }
    if (s->truncate_after) n = std::min(n, *s->truncate_after - offset);
    if (s->stall_after && !s->stalled) n = std::min(n, *s->stall_after - offset);
    s->piece.clear();
    try {
      // A fill that throws ends the body; bytes beyond n are dropped below.
      if (s->source.fill) s->source.fill(offset, n, s->piece);
    } catch (...) {
      return false;
    }
    if (s->piece.size() > n) s->piece.resize(n);
    if (!s->piece.empty() && !sink.write(s->piece.data(), s->piece.size())) return false;
    // A short piece ends the body after sending what it got.
    return s->piece.size() == n;  // fewer: the body ends there, as a cut connection
  };
}

// Filler until the client goes, the service stops or `at_most` has passed;
// then the connection closes without the body's end.
httplib::ContentProviderWithoutLength EndlessProvider(Milliseconds at_most,
                                                      internal::Connection& connection) {
  // The filler is repeated and cut to exactly kEndlessChunk bytes, built once per provider.
  static constexpr std::string_view kFiller = "endless body... ";
  auto piece = std::make_shared<std::string>();
  while (piece->size() < kEndlessChunk) piece->append(kFiller);
  piece->resize(kEndlessChunk);
  // The deadline counts from when the answer is built, not from its first byte.
  const auto deadline = Clock::now() + at_most;
  return [piece, deadline, &connection](std::size_t, httplib::DataSink& sink) {
    if (connection.Stopped() || Clock::now() >= deadline) return false;
    return sink.write(piece->data(), piece->size());
  };
}

}  // namespace

// ---- the service ---------------------------------------------------------------

struct MusicService::State {
  // Only idle_timeout and threads come from the options; the other ServerLimits keep their
  // defaults. The handler captures `this` and runs on the server's connection threads.
  explicit State(ServiceOptions o)
      : options(std::move(o)),
        catalogue(options.picture_host),
        notice(internal::NoticeText()),
        server(internal::ServerLimits{.idle_timeout = options.idle_timeout,
                                      .threads = options.max_connections},
               [this](std::string head, std::string body, httplib::Response& res,
                      internal::Connection& connection) {
                 Answer(std::move(head), std::move(body), res, connection);
               }) {}

  const ServiceOptions options;
  const Catalogue catalogue;
  const std::string notice;

  // options, catalogue and notice are const and read without the lock.
  mutable std::mutex mu;  // routes, misbehaviours, requests
  std::map<Key, Handler> routes;
  std::map<Key, Misbehaviour> misbehaviours;
  std::deque<Request> requests;

  // Members are destroyed in reverse order, so the server goes first; its destructor calls Stop,
  // which joins every connection thread before routes and records go.
  internal::HttplibServer server;  // last: stopped before the rest goes

  // Keeps the newest max(1, max_recorded) requests: with max_recorded 0, one is kept.
  void Record(const Request& r) {
    std::lock_guard lock(mu);
    requests.push_back(r);
    while (requests.size() > std::max<std::size_t>(1, options.max_recorded)) requests.pop_front();
  }
  Response Dispatch(const Request& r, Misbehaviour& m);
  void Answer(std::string head, std::string body, httplib::Response& res,
              internal::Connection& connection);
};

// The handler is copied under the lock and called after it is released, so a slow handler does not
// block AddRoute or Requests.
Response MusicService::State::Dispatch(const Request& r, Misbehaviour& m) {
  Handler handler;
  {
    std::lock_guard lock(mu);
    if (const Handler* h = Lookup(routes, r.host, r.path)) handler = *h;
    if (const Misbehaviour* found = Lookup(misbehaviours, r.host, r.path)) m = *found;
  }
  // Precedence: not_found, then redirect, then a route's handler, then the built-in pages. `m`
  // goes back to Answer as well.
  if (m.not_found) return Response::Html(internal::NotFoundHtml(r.host, r.path), 404);
  if (m.redirect_to) {
    // The location is HTML-escaped in the body and sent as is in the Location header.
    Response response = Response::Html("<html><body><a href=\"" +
                                           internal::HtmlEscape(*m.redirect_to) +
                                           "\">moved</a></body></html>\n",
                                       m.redirect_status);
    response.headers.push_back({"Location", *m.redirect_to});
    return response;
  }
  if (handler) {
    try {
      return handler(r);
    } catch (...) {
      return Response::Text("handler failed\n", "text/plain; charset=utf-8", 500);
    }
  }
  return internal::BuiltInResponse(r, catalogue, options, notice);
}

void MusicService::State::Answer(std::string head, std::string body, httplib::Response& res,
                                 internal::Connection& connection) {
  Request r;
  r.head = std::move(head);
  // A head ParseHead refuses gets 400 and a closed connection, and it is not recorded.
  if (!ParseHead(r)) {
    res.status = 400;
    res.set_content("Bad Request\n", "text/plain; charset=utf-8");
    connection.CloseAfterResponse();
    return;
  }
  r.body = std::move(body);
  // Recorded before dispatch, so delayed, cut and failing requests appear too.
  Record(r);
  Misbehaviour m;
  Response response = Dispatch(r, m);
  // Any misbehaviour closes the connection afterwards, so no later request shares it.
  if (!IsDefault(m)) connection.CloseAfterResponse();
  // When the service stops or the client goes during the delay, nothing is sent at all.
  if (m.delay.count() > 0 &&
      !connection.Pause(std::clamp(m.delay, Milliseconds(0), options.max_wait))) {
    connection.Abandon();
    return;
  }

  res.status = response.status;
  res.set_header("Server", "music-demo/1.0");
  res.set_header("Date", HttpDate());
  std::string content_type;
  // A route's Connection header only sets the close flag, since Finish writes that header itself.
  // Only the first Content-Type counts, and Content-Length and Transfer-Encoding are dropped
  // because the provider frames the body.
  for (Header& h : response.headers) {
    if (EqualsNoCase(h.name, "Connection")) {
      if (EqualsNoCase(h.value, "close")) connection.CloseAfterResponse();
    } else if (EqualsNoCase(h.name, "Content-Type") && content_type.empty()) {
      content_type = std::move(h.value);
    } else if (!EqualsNoCase(h.name, "Content-Length") &&
               !EqualsNoCase(h.name, "Transfer-Encoding")) {
      res.set_header(h.name, h.value);
    }
  }
  // Each cookie gets its own header: demo1=v1, demo2=v2, and so on.
  for (int i = 1; i <= m.set_cookies; ++i) {
    res.set_header("Set-Cookie", "demo" + std::to_string(i) + "=v" + std::to_string(i) + "; path=/");
  }
  // Zero means no padding: Finish returns before padding.
  connection.PadHeadTo(m.header_bytes);
  if (content_type.empty()) content_type = "application/octet-stream";

  // HTTP/1.1 gets a chunked body with no end; older versions get a body without length, ended only
  // by the close.
  if (m.endless) {
    auto provider = EndlessProvider(std::clamp(m.endless_for, Milliseconds(0), options.max_wait),
                                    connection);
    if (r.version == "HTTP/1.1") {
      res.set_chunked_content_provider(content_type, std::move(provider));
    } else {
      res.set_content_provider(content_type, std::move(provider));
    }
    return;
  }
  // Every body goes through a provider with its length: the bytes go out as
  // they are (never compressed), and a stall or cut applies to any of them.
  BodySource source = response.source ? std::move(*response.source)
                                      : BodySource{response.body.size(), nullptr};
  // A plain body is wrapped in a fill that copies the asked slice, so stalls and cuts work on it
  // too.
  if (!response.source) {
    source.fill = [body = std::move(response.body)](std::size_t offset, std::size_t n,
                                                    std::string& out) {
      out.append(body, offset, n);
    };
  }
  // An empty body gets no provider, only its Content-Type.
  if (source.length == 0) {
    res.set_header("Content-Type", content_type);
    return;
  }
  res.set_content_provider(source.length, content_type,
                           BodyProvider(std::move(source), m, connection, options.max_wait));
}

MusicService::MusicService(ServiceOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

MusicService::~MusicService() { Stop(); }

// Port 0 binds a free port; port() reports it after a successful Start.
bool MusicService::Start() { return state_->server.Start(state_->options.port); }

void MusicService::Stop() { state_->server.Stop(); }

int MusicService::port() const { return state_->server.port(); }

// Hosts are lowercased to match HostOnly, except "*"; paths are kept as given. A second route on
// the same key replaces the first.
void MusicService::AddRoute(std::string host, std::string path, Handler handler) {
  std::lock_guard lock(state_->mu);
  state_->routes[Key{host == "*" ? host : platform::AsciiLower(host), std::move(path)}] = std::move(handler);
}

void MusicService::SetMisbehaviour(std::string host, std::string path, Misbehaviour misbehaviour) {
  std::lock_guard lock(state_->mu);
  Key key{host == "*" ? host : platform::AsciiLower(host), std::move(path)};
  // Setting the default removes the entry, so lookup falls back to the wider keys.
  if (IsDefault(misbehaviour)) {
    state_->misbehaviours.erase(key);
  } else {
    state_->misbehaviours[std::move(key)] = std::move(misbehaviour);
  }
}

void MusicService::ClearMisbehaviours() {
  std::lock_guard lock(state_->mu);
  state_->misbehaviours.clear();
}

std::vector<RecordedRequest> MusicService::Requests() const {
  std::lock_guard lock(state_->mu);
  return {state_->requests.begin(), state_->requests.end()};
}

void MusicService::ClearRequests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

const ServiceOptions& MusicService::options() const { return state_->options; }
const Catalogue& MusicService::catalogue() const { return state_->catalogue; }

// Empty both for an unknown id and for an asset name with no embedded file.
std::string MusicService::Mp3Bytes(std::string_view id) const {
  const Song* s = state_->catalogue.Find(id);
  return s == nullptr ? std::string() : std::string(internal::FindEmbeddedFile(s->mp3_asset));
}

std::string MusicService::PictureBytes(std::string_view id) const {
  const Song* s = state_->catalogue.Find(id);
  return s == nullptr ? std::string() : std::string(internal::FindEmbeddedFile(s->picture_asset));
}

std::string MusicService::SearchPage(std::string_view key_utf8) const {
  return internal::SearchPageHtml(state_->catalogue, state_->options, key_utf8);
}

std::string MusicService::TrackRecord(std::string_view id) const {
  return internal::TrackRecordText(state_->catalogue, state_->options, id);
}

// The notice text is built once, when the service is constructed.
std::string MusicService::NoticeBytes() const { return state_->notice; }

}  // namespace qelvaro::demo
