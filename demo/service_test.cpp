// The demo music service over loopback: its pages as a real client sees
// them (cpp-httplib's client), its misbehaviours and its request record as
// a raw socket sees them.

// Before any header that brings <windows.h> (codepage.h says why).
#include "platform/codepage/codepage.h"
#include "demo/music_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "testing/socket.h"

namespace qelvaro::demo {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kSearchHost[] = "search.music.example";
constexpr char kRecordHost[] = "record.music.example";
constexpr char kMakerHost[] = "www.qelvaro.example";
constexpr char kBrothers[] = "%E6%88%91%E7%9A%84%E5%A5%BD%E5%85%84%E5%BC%9F";  // 我的好兄弟
// The body for any id the catalogue lacks: "<Song>\n" (7 bytes) plus "</Song>\n" (8 bytes), 15
// bytes in all.
constexpr char kEmptyRecord[] = "<Song>\n</Song>\n";

// A blocking loopback socket whose every read gives up after a few seconds,
// so a broken server fails a test instead of hanging it.
class RawClient {
  using Socket = qelvaro::testing::Socket;

 public:
  // The port is narrowed to 16 bits for Socket::Connect. A failed connect is seen only through
  // connected().
  explicit RawClient(int port)
      : socket_(Socket::Connect(static_cast<std::uint16_t>(port))) {}

  bool connected() const { return socket_.valid(); }
  // A send may take only part of the data, so the loop goes on from where it stopped. A result of
  // 0 means no room yet: the loop waits up to kPatienceMs for room and then tries again with the
  // same data. Any other outcome of that wait, or an error, gives false.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      const long n = socket_.Send(data);
      if (n < 0) return false;
      if (n == 0 && socket_.WaitWritable(kPatienceMs) != Socket::Room::kSome) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until the server closes, `limit` bytes have come, or a read times out.
  std::string Read(std::size_t limit = std::string::npos) {
    std::string out;
    char buf[65536];
    // Each receive asks for at most what is left under `limit`. So Read(1) takes a single byte and
    // returns without waiting for a close, which a kept-alive connection never sends. A result of
    // 0 (close) or below 0 (error) ends the loop, as does a wait that times out.
    while (out.size() < limit && socket_.WaitReadable(kPatienceMs)) {
      const long n = socket_.Receive(buf, std::min(sizeof buf, limit - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // True when nothing arrives for `ms`.
  bool Quiet(int ms) { return !socket_.WaitReadable(ms); }
  void Close() { socket_ = Socket(); }

 private:
  // Ten seconds bounds every wait, so a server that never answers fails a test instead of stopping
  // it.
  static constexpr int kPatienceMs = 10000;
  Socket socket_;
};

// Connection: close makes the server end the connection after its answer, so RawClient::Read
// returns at once and not after its timeout. `extra` must carry its own "\r\n", as in "Range:
// bytes=0-9\r\n".
std::string Get(std::string_view host, std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(extra) + "Connection: close\r\n\r\n";
}

struct RawResponse {
  std::string head;
  std::string body;
};
// The head keeps the blank line. For example, "HTTP/1.1 200 OK\r\n\r\nbye" finds the break at 15,
// so the head is its first 19 bytes and the body is "bye". Text with no blank line is all head,
// with an empty body.
RawResponse Split(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  return {raw.substr(0, end + 4), raw.substr(end + 4)};
}
// The next search starts one byte past the last match, so overlapping matches count: Count("aaa",
// "aa") is 2.
int Count(std::string_view text, std::string_view what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The result markup the program scans the search page with.
std::vector<std::pair<std::string, std::string>> Results(const std::string& page) {
  // The pattern is built once, on the first call. The lazy groups stop at the first closing quote,
  // so the id and the title come out just as written in the page, with entities such as "&amp;"
  // left as they are.
  static const std::regex pattern(
      R"re(<p class="m_name"><a href="http://www.music.example/yinyue/(.*?)/" title="(.*?)" target="_blank">)re",
      std::regex::ECMAScript | std::regex::icase);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator();
       ++it) {
    out.emplace_back((*it)[1], (*it)[2]);
  }
  return out;
}

// Each input byte gives at most one UTF-16 unit, so size + 1 units always suffice. A failed
// conversion, or a replacement character among the units produced, means the bytes were not valid
// code page 936.
std::string Gbk936ToUtf8(const std::string& gbk) {
  // UTF-8's code page: CP_UTF8 is a macro of <windows.h> on Windows.
  constexpr platform::UINT kUtf8 = 65001;
  const int length = static_cast<int>(gbk.size());
  std::u16string wide(gbk.size() + 1, u'\0');
  const int units = platform::MultiByteToWideChar(platform::CP_GBK, 0, gbk.data(), length, wide.data(),
                                                  static_cast<int>(wide.size()));
  if (units <= 0 || wide.find(u'\xFFFD') < static_cast<std::size_t>(units)) return "(not 936)";
  // Three UTF-8 bytes per UTF-16 unit, plus slack. A failed conversion returns 0 bytes and so
  // leaves an empty string.
  std::string out(gbk.size() * 3 + 8, '\0');
  const int bytes = platform::WideCharToMultiByte(kUtf8, 0, wide.data(), units, out.data(),
                                                  static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

// Each test gets a fresh MusicService. It is started in SetUp, and a failed start stops the test
// there through the ASSERT.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Start()); }

  // Connects to loopback but names `host` in the request, which lets the service route the
  // request. The ten-second read timeout matches RawClient's patience. A transport failure gives a
  // false Result.
  httplib::Result Fetch(const std::string& host, const std::string& target) {
    httplib::Client client("127.0.0.1", service_.port());
    client.set_read_timeout(10, 0);
    return client.Get(target.c_str(), httplib::Headers{{"Host", host}});
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from a function that
  // returns void. One connection per call; the read lasts until the server closes, so the request
  // must end the connection: Connection: close, HTTP/1.0, a malformed request or a handler's
  // close.
  std::string Exchange(const std::string& request) {
    RawClient client(service_.port());
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(client.Send(request));
    return client.Read();
  }

  MusicService service_;
};

// ---- pages ---------------------------------------------------------------------

TEST_F(ServiceTest, SearchForTheStartTextListsSeveralSongsInTheResultMarkup) {
  auto res = Fetch(kSearchHost, std::string("/ws/NSearch?type=all&key=") + kBrothers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The page must equal the service's own page for the decoded text, so the key is percent-decoded
  // before it is searched.
  EXPECT_EQ(res->body, service_.SearchPage("我的好兄弟"));
  const auto results = Results(res->body);
  ASSERT_GE(results.size(), 2u);
  for (const auto& [id, title] : results) {
    // Each listed id must be in the catalogue, and the page's title must be its title.
    const Song* song = service_.catalogue().Find(id);
    ASSERT_NE(song, nullptr) << id;
    EXPECT_EQ(title, song->title);
    EXPECT_THAT(title, HasSubstr("我的好兄弟"));
  }
  EXPECT_THAT(res->body, HasSubstr("%E9%AB%98%E8%BF%9C"));  // a singer link, percent-escaped
}

TEST_F(ServiceTest, SearchMatchesTitleOrSingerAndListsEachResultOnce) {
  struct Case {
    const char* key;  // as sent
    std::vector<std::string> ids;
  };
  // Comparing whole vectors checks the order and that no song is listed twice. An empty key lists
  // all twelve songs. "%26" keeps the ampersand inside the key rather than starting a new
  // parameter.
  const Case cases[] = {
      {"", {"3071527", "5502168", "3071530", "1189243", "2284611", "6620017", "4410952", "1023388",
            "3300714", "7719405", "2090866", "8801234"}},
      {"rock%20%26%20roll", {"6620017"}},  // the title with "&amp;" in the page
      {"%E9%99%88%E9%BB%98", {"5502168", "3300714"}},  // 陈默: a duet and a solo
      {"Summer%20Rain", {"4410952"}},
      {"%E6%B2%A1%E6%9C%89", {}},          // 没有
  };
  for (const Case& c : cases) {
    auto res = Fetch(kSearchHost, std::string("/ws/NSearch?type=all&key=") + c.key);
    ASSERT_TRUE(res) << c.key;
    std::vector<std::string> ids;
    for (const auto& r : Results(res->body)) ids.push_back(r.first);
    EXPECT_EQ(ids, c.ids) << c.key;
  }
  // Only one title holds "rock", and Results leaves the page's escaped "&amp;" as it is.
  auto res = Fetch(kSearchHost, "/ws/NSearch?type=all&key=rock");
  ASSERT_TRUE(res);
  EXPECT_THAT(Results(res->body), ElementsAre(std::pair<std::string, std::string>(
                                      "6620017", "Rock &amp; Roll Tonight")));
}

TEST_F(ServiceTest, RecordOfAKnownSongCarriesEveryTagTheProgramReads) {
  const Song& song = *service_.catalogue().Find("5502168");
  auto res = Fetch(kRecordHost, "/webmusic/st/getNewMuiseByRid?rid=MUSIC_5502168");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, service_.TrackRecord("5502168"));
  // Each tag must stand on its own line, ending in "\n". The path is compared with the catalogue's
  // entry, not with a fixed string.
  for (const auto& [tag, value] : std::vector<std::pair<std::string, std::string>>{
           {"name", "我的好兄弟"},
           {"artist", "林小川、陈默"},
           {"mp3size", "11.8 KB"},
           {"mp3dl", "dl.music.example"},
           {"mp3path", song.mp3_path},
           {"artist_pic240", "http://img.music.example/star/240/2.jpg"}}) {
    EXPECT_THAT(res->body, HasSubstr("<" + tag + ">" + value + "</" + tag + ">\n")) << tag;
  }
  EXPECT_THAT(res->body, StartsWith("<Song>\n"));
}

TEST_F(ServiceTest, RecordOfAnUnknownOrEmptyIdIsExactlyTheEmptyRecord) {
  // In order: an empty id, an unknown id, an id without the MUSIC_ prefix, no query at all, a lone
  // space, and an escaped CR LF followed by text that looks like a header. Every one must give
  // exactly the empty record.
  for (const char* query : {"rid=MUSIC_", "rid=MUSIC_999", "rid=3071527", "", "rid=MUSIC_%20",
                            "rid=MUSIC_3071527%0D%0AX:%20y"}) {
    auto res = Fetch(kRecordHost, std::string("/webmusic/st/getNewMuiseByRid?") + query);
    ASSERT_TRUE(res) << query;
    EXPECT_EQ(res->body, std::string(kEmptyRecord, 15)) << query;
  }
  // The service's own TrackRecord gives the same record for an empty id.
  EXPECT_EQ(service_.TrackRecord(""), kEmptyRecord);
}

TEST_F(ServiceTest, PicturesAndMp3sFromTheRecordComeBackIntact) {
  struct Case {
    const char* id;
    const char* type;
    std::string_view magic;
  };
  const Case cases[] = {{"3071527", "image/jpeg", "\xFF\xD8"}, {"6620017", "image/gif", "GIF89a"}};
  for (const Case& c : cases) {
    const Song& song = *service_.catalogue().Find(c.id);
    // The picture, by the address the record gives.
    const std::string url = song.picture_url;
    ASSERT_THAT(url, StartsWith("http://img.music.example/"));
    // The path is what follows the scheme and host in the record's address; the host goes in the
    // Host header instead.
    auto pic = Fetch("img.music.example", url.substr(std::string("http://img.music.example").size()));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->get_header_value("Content-Type"), c.type);
    // The announced length must match the bytes that actually came.
    EXPECT_EQ(pic->get_header_value("Content-Length"), std::to_string(pic->body.size()));
    EXPECT_EQ(pic->body, service_.PictureBytes(c.id));
    EXPECT_THAT(pic->body, StartsWith(c.magic));
    // The MP3, at http:// + mp3dl + /resource/ + mp3path.
    auto mp3 = Fetch("dl.music.example", "/resource/" + song.mp3_path);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->get_header_value("Content-Type"), "audio/mpeg");
    EXPECT_EQ(mp3->get_header_value("Content-Length"), std::to_string(mp3->body.size()));
    EXPECT_EQ(mp3->body, service_.Mp3Bytes(c.id));
    // The MP3 must be more than 4000 bytes and start with the frame sync noted below.
    ASSERT_GT(mp3->body.size(), 4000u);
    EXPECT_THAT(mp3->body, StartsWith("\xFF\xFB"));  // MPEG-1 Layer III frame sync
  }
  // The animated picture has a loop extension and several frames.
  const std::string gif = service_.PictureBytes("6620017");
  EXPECT_THAT(gif, HasSubstr("NETSCAPE2.0"));
  EXPECT_GT(Count(gif, "\x21\xF9\x04"), 1);
}

TEST_F(ServiceTest, NoticeIsCodePage936WithCrLfLineEnds) {
  auto res = Fetch(kMakerHost, "/tool/notice.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_THAT(res->get_header_value("Content-Type"), StartsWith("text/plain"));
  const std::string& notice = res->body;
  EXPECT_EQ(notice, service_.NoticeBytes());
  // The UTF-8 form of the greeting must not appear in the raw bytes, while the converted text
  // starts with it.
  EXPECT_EQ(notice.find("欢迎"), std::string::npos);  // not UTF-8
  EXPECT_THAT(Gbk936ToUtf8(notice), StartsWith("欢迎使用 Qelvaro"));
  EXPECT_GE(Count(notice, "\r\n"), 2);
  // Equal counts mean every "\n" belongs to a "\r\n".
  EXPECT_EQ(Count(notice, "\n"), Count(notice, "\r\n"));  // no bare line feed
  EXPECT_EQ(notice.find('\0'), std::string::npos);
}

TEST_F(ServiceTest, StartPageSongPageAndUnknownAddresses) {
  auto start = Fetch(kMakerHost, "/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_EQ(start->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(start->body, HasSubstr("<html>"));
  auto song = Fetch("www.music.example", "/yinyue/3071527/");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->status, 200);
  // Each pair has no page: an unknown file, picture or MP3 on a known host, a host the service
  // does not know, and the search host's root.
  for (const auto& [host, path] : std::vector<std::pair<std::string, std::string>>{
           {kMakerHost, "/tool/other.txt"},
           {"img.music.example", "/star/240/99.jpg"},
           {"dl.music.example", "/resource/none.mp3"},
           {"unknown.example", "/"},
           {kSearchHost, "/"}}) {
    auto res = Fetch(host, path);
    ASSERT_TRUE(res) << host << path;
    EXPECT_EQ(res->status, 404) << host << path;
  }
}

TEST_F(ServiceTest, HostIsTakenFromTheHostHeaderWithoutPortOrFromAnAbsoluteTarget) {
  const std::string rid = "/webmusic/st/getNewMuiseByRid?rid=MUSIC_3071527";
  const std::string record = service_.TrackRecord("3071527");
  // A Host with port 80, an upper-case Host with the service's own port, and an absolute target
  // whose host differs from the Host header. All three must give the same record, so case and port
  // are dropped and the absolute target wins.
  for (const std::string& request : {
           Get("record.music.example:80", rid),
           Get("RECORD.music.example:" + std::to_string(service_.port()), rid),
           "GET http://record.music.example" + rid + " HTTP/1.0\r\nHost: other.example\r\n\r\n",
       }) {
    EXPECT_EQ(Split(Exchange(request)).body, record) << request;
  }
}

TEST_F(ServiceTest, APortInUseCannotBeTakenAgain) {
  ServiceOptions options;
  options.port = service_.port();
  // A second service on the same port must fail to start. A second Start on a running service also
  // fails, and the first service keeps answering.
  MusicService other(options);
  EXPECT_FALSE(other.Start());
  EXPECT_FALSE(service_.Start());  // already running
  EXPECT_THAT(Exchange(Get(kMakerHost, "/")), StartsWith("HTTP/1.1 200 OK\r\n"));
}

// ---- routes and the request record ------------------------------------------------

TEST_F(ServiceTest, RoutesAnswerByHostAndPathAndExactHostWins) {
  // "*" matches any host. An exact-host route beats it for a.example, and a route added for a
  // built-in address replaces that page.
  service_.AddRoute("*", "/hello", [](const Request& r) {
    return Response::Text("any " + r.method + " " + r.Param("x"));
  });
  service_.AddRoute("a.example", "/hello", [](const Request& r) {
    return Response::Text("a " + r.body, "text/plain", 201);
  });
  service_.AddRoute(kMakerHost, "/tool/notice.txt",
                    [](const Request&) { return Response::Text("replaced"); });
  // b.example has no route of its own, so it falls to "*". The parameter reaches the handler
  // percent-decoded.
  EXPECT_EQ(Split(Exchange(Get("b.example", "/hello?x=%E6%88%91"))).body, "any GET 我");
  // Content-Length 4 makes "body" the request body, and the handler's status 201 reaches the
  // status line.
  const RawResponse posted = Split(Exchange(
      "POST /hello HTTP/1.1\r\nHost: a.example\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody"));
  EXPECT_THAT(posted.head, StartsWith("HTTP/1.1 201 "));
  EXPECT_EQ(posted.body, "a body");
  EXPECT_EQ(Split(Exchange(Get(kMakerHost, "/tool/notice.txt"))).body, "replaced");
}

TEST_F(ServiceTest, StreamedBodiesAreMadePieceByPiece) {
  // Adding i / 4093 shifts the pattern every 4093 bytes, so a piece sent at the wrong offset shows
  // up as a wrong byte. The length, 3145745, is not a round number.
  auto byte_at = [](std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 4093) % 26); };
  const std::size_t length = 3 * 1024 * 1024 + 17;
  service_.AddRoute("*", "/big", [&](const Request&) {
    return Response::Stream(length, [&](std::size_t offset, std::size_t n, std::string& out) {
      for (std::size_t i = 0; i < n; ++i) out += byte_at(offset + i);
    });
  });
  service_.AddRoute("*", "/short", [](const Request&) {
    // The producer assigns "only" rather than appending 1000 bytes. The head still announces 1000,
    // and only those 4 bytes arrive before the connection ends.
    return Response::Stream(1000, [](std::size_t, std::size_t, std::string& out) { out = "only"; });
  });
  const RawResponse big = Split(Exchange(Get("x.example", "/big")));
  EXPECT_THAT(big.head, HasSubstr("Content-Length: " + std::to_string(length) + "\r\n"));
  ASSERT_EQ(big.body.size(), length);
  // Samples every 4099th byte, then checks the last one separately.
  for (std::size_t i = 0; i < length; i += 4099) ASSERT_EQ(big.body[i], byte_at(i)) << i;
  EXPECT_EQ(big.body.back(), byte_at(length - 1));
  const RawResponse cut = Split(Exchange(Get("x.example", "/short")));
  EXPECT_THAT(cut.head, HasSubstr("Content-Length: 1000\r\n"));
  EXPECT_EQ(cut.body, "only");
}

TEST_F(ServiceTest, RecordsEachRequestAsItArrived) {
  const std::string head =
      "POST /ws/NSearch?type=all&key=a%20b HTTP/1.1\r\nHost: search.music.example\r\n"
      "User-Agent: Test/1.0\r\naccept: */*\r\nX-Empty:\r\nContent-Length: 3\r\nConnection: close\r\n\r\n";
  Exchange(head + "a=b");
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/ws/NSearch?type=all&key=a%20b");
  EXPECT_EQ(r.version, "HTTP/1.1");
  // The record keeps the head byte for byte, blank line included, together with each header's name
  // case, its order and its empty value.
  EXPECT_EQ(r.head, head);
  EXPECT_THAT(r.headers, ElementsAre(Header{"Host", "search.music.example"}, Header{"User-Agent", "Test/1.0"},
                                     Header{"accept", "*/*"}, Header{"X-Empty", ""},
                                     Header{"Content-Length", "3"}, Header{"Connection", "close"}));
  EXPECT_EQ(r.body, "a=b");
  EXPECT_EQ(r.host, "search.music.example");
  // The path drops the query, and Param decodes "%20" to a space.
  EXPECT_EQ(r.path, "/ws/NSearch");
  EXPECT_EQ(r.Param("key"), "a b");
  service_.ClearRequests();
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(ServiceTest, KeepsTheConnectionForHttp11AndClosesItForHttp10) {
  RawClient client(service_.port());
  const std::string one = "GET / HTTP/1.1\r\nHost: www.qelvaro.example\r\n\r\n";
  // Two at once; the first one's body looks like a request but is not one.
  ASSERT_TRUE(client.Send(
      "GET / HTTP/1.1\r\nHost: www.qelvaro.example\r\nContent-Length: 4\r\n\r\nGET " + one));
  std::string got;
  while (Count(got, "<h1>Qelvaro</h1>") < 2) {
    // Reads one byte at a time until both pages are seen: with keep-alive the server never closes,
    // and a full Read would wait out its timeout.
    const std::string more = client.Read(1);
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(Count(got, "HTTP/1.1 200 OK\r\n"), 2);
  EXPECT_EQ(Count(got, "Connection: keep-alive\r\n"), 2);
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "GET ");

  // An HTTP/1.0 request with no Connection header makes the server close after its answer.
  const RawResponse old = Split(Exchange("GET / HTTP/1.0\r\nHost: www.qelvaro.example\r\n\r\n"));
  EXPECT_THAT(old.head, HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(old.body, HasSubstr("<h1>Qelvaro</h1>"));
}

TEST_F(ServiceTest, AHandlersConnectionCloseEndsTheConnectionAfterItsAnswer) {
  service_.AddRoute("*", "/bye", [](const Request&) {
    Response r = Response::Text("bye");
    r.headers.push_back({"Connection", "close"});
    return r;
  });
  // Two requests on one connection. After the handler's close, the second one must get no answer:
  // exactly one status line comes.
  const std::string got = Exchange("GET /bye HTTP/1.1\r\nHost: x.example\r\n\r\n"
                                   "GET / HTTP/1.1\r\nHost: www.qelvaro.example\r\n\r\n");
  EXPECT_EQ(Count(got, "HTTP/1.1 "), 1);
  EXPECT_EQ(Count(got, "Connection: close\r\n"), 1);
  EXPECT_EQ(Split(got).body, "bye");
}

TEST_F(ServiceTest, RangeIsIgnoredAndTheWholeBodyComes) {
  // The Range header asks for ten bytes; the service sends a 200 with the whole notice instead.
  const RawResponse res =
      Split(Exchange(Get(kMakerHost, "/tool/notice.txt", "Range: bytes=0-9\r\n")));
  EXPECT_THAT(res.head, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(res.body, service_.NoticeBytes());
}

TEST_F(ServiceTest, MalformedRequestsGetAnErrorAndTheConnectionCloses) {
  struct Case {
    std::string request;
    const char* status;
  };
  // In order: an unparseable request line, a protocol other than HTTP, a header line with no
  // colon, a length that is not a number, a chunked request body (411), a body too large (413),
  // and a header block over 70000 bytes (431).
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "400"},
      {"GET / FTP/1.0\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", "411"},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 999999999\r\n\r\n", "413"},
      {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Exchange(c.request), StartsWith(std::string("HTTP/1.1 ") + c.status))
        << c.request.substr(0, 60);
  }
  // None of the rejected requests is recorded.
  EXPECT_TRUE(service_.Requests().empty());
}

// ---- misbehaviours -------------------------------------------------------------------

TEST_F(ServiceTest, DelayStillDeliversTheWholeResponse) {
  service_.SetMisbehaviour(kMakerHost, "/tool/notice.txt", Misbehaviour::Delay(std::chrono::milliseconds(200)));
  EXPECT_EQ(Split(Exchange(Get(kMakerHost, "/tool/notice.txt"))).body, service_.NoticeBytes());
}

TEST_F(ServiceTest, StallSendsPartOfTheBodyThenWaitsThenTheRest) {
  const std::string mp3 = service_.Mp3Bytes("3071527");
  const std::string path = "/resource/" + service_.catalogue().Find("3071527")->mp3_path;
  // Stall(1000, 100 ms) sends the first 1000 body bytes, pauses, then sends the rest. The whole
  // MP3 must still arrive, under its full length.
  service_.SetMisbehaviour("dl.music.example", path,
                           Misbehaviour::Stall(1000, std::chrono::milliseconds(100)));
  const RawResponse res = Split(Exchange(Get("dl.music.example", path)));
  EXPECT_THAT(res.head, HasSubstr("Content-Length: " + std::to_string(mp3.size()) + "\r\n"));
  EXPECT_EQ(res.body, mp3);

  // A long stall: the first part comes, then nothing until the service stops.
  service_.SetMisbehaviour("dl.music.example", path, Misbehaviour::Stall(1000, seconds(600)));
  RawClient client(service_.port());
  ASSERT_TRUE(client.Send(Get("dl.music.example", path)));
  // Byte by byte until the head is complete and 1000 body bytes have come. A read that times out
  // fails the test through the ASSERT.
  std::string got = client.Read(1);
  while (got.find("\r\n\r\n") == std::string::npos || Split(got).body.size() < 1000) {
    const std::string more = client.Read(1);
    ASSERT_FALSE(more.empty());
    got += more;
  }
  // After the first part, nothing more arrives for 50 ms.
  EXPECT_TRUE(client.Quiet(50));
  service_.Stop();
  // Stopping the service ends the 600-second stall: whatever comes after it adds nothing to the
  // first 1000 bytes.
  EXPECT_EQ(Split(got + client.Read()).body, mp3.substr(0, 1000));
}

TEST_F(ServiceTest, TruncateClosesMidBodyAfterAnnouncingTheFullLength) {
  const std::string record = service_.TrackRecord("3071527");
  // "*" as the path applies the misbehaviour to every path on the record host.
  service_.SetMisbehaviour(kRecordHost, "*", Misbehaviour::Truncate(20));
  const RawResponse res =
      Split(Exchange(Get(kRecordHost, "/webmusic/st/getNewMuiseByRid?rid=MUSIC_3071527")));
  // The head announces the record's full length, but only its first 20 bytes arrive.
  EXPECT_THAT(res.head, HasSubstr("Content-Length: " + std::to_string(record.size()) + "\r\n"));
  EXPECT_EQ(res.body, record.substr(0, 20));
}

TEST_F(ServiceTest, HugeHeadersPadTheHeaderBlock) {
  service_.SetMisbehaviour("*", "/", Misbehaviour::HugeHeaders(6000));
  const RawResponse res = Split(Exchange(Get(kMakerHost, "/")));
  // The padding brings the head to at least 6000 bytes and less than 6200.
  EXPECT_GE(res.head.size(), 6000u);
  EXPECT_LT(res.head.size(), 6200u);
  EXPECT_THAT(res.body, HasSubstr("<h1>Qelvaro</h1>"));
}

TEST_F(ServiceTest, RedirectsPointElsewhereOrAtThemselves) {
  service_.SetMisbehaviour(kMakerHost, "/old", Misbehaviour::Redirect("http://www.qelvaro.example/"));
  // A redirect to itself, with status 301 rather than the 302 of the first redirect.
  service_.SetMisbehaviour(kMakerHost, "/loop", Misbehaviour::Redirect("/loop", 301));
  EXPECT_THAT(Split(Exchange(Get(kMakerHost, "/old"))).head,
              AllOf(StartsWith("HTTP/1.1 302 Found\r\n"), HasSubstr("\r\nLocation: http://www.qelvaro.example/\r\n")));
  EXPECT_THAT(Split(Exchange(Get(kMakerHost, "/loop"))).head,
              AllOf(StartsWith("HTTP/1.1 301 "), HasSubstr("\r\nLocation: /loop\r\n")));
  // A client that follows redirects gives up on the loop.
  httplib::Client client("127.0.0.1", service_.port());
  client.set_follow_location(true);
  auto res = client.Get("/loop", httplib::Headers{{"Host", kMakerHost}});
  // Following /loop never ends in a 200: the result is either an error or a redirect status.
  EXPECT_FALSE(res && res->status == 200);
}

TEST_F(ServiceTest, SetCookiesSendsThatManyLines) {
  service_.SetMisbehaviour(kSearchHost, "/ws/NSearch", Misbehaviour::SetCookies(10000));
  const RawResponse res = Split(Exchange(Get(kSearchHost, "/ws/NSearch?type=all&key=")));
  // Ten thousand Set-Cookie lines, and the body still lists all twelve results.
  EXPECT_EQ(Count(res.head, "\r\nSet-Cookie: "), 10000);
  EXPECT_EQ(Results(res.body).size(), 12u);
}

TEST_F(ServiceTest, EndlessBodyFlowsUntilTheClientLeaves) {
  service_.SetMisbehaviour("*", "/endless", Misbehaviour::Endless(seconds(60)));
  {
    RawClient client(service_.port());
    ASSERT_TRUE(client.Send(Get("x.example", "/endless")));
    // Four MiB, head included, are read while the body keeps coming. Having no end, it is sent
    // chunked.
    const std::string got = client.Read(4 * 1024 * 1024);
    EXPECT_EQ(got.size(), 4u * 1024 * 1024);
    EXPECT_THAT(Split(got).head, HasSubstr("Transfer-Encoding: chunked\r\n"));
  }
  // The service goes on serving, and stops although that body never ended.
  EXPECT_THAT(Exchange(Get(kMakerHost, "/")), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ServiceTest, NotFoundReplacesTheResponseUntilRemoved) {
  service_.SetMisbehaviour(kMakerHost, "/", Misbehaviour::NotFound());
  EXPECT_THAT(Exchange(Get(kMakerHost, "/")), StartsWith("HTTP/1.1 404 Not Found\r\n"));
  // A default Misbehaviour takes the NotFound away, and the page comes back.
  service_.SetMisbehaviour(kMakerHost, "/", Misbehaviour{});
  EXPECT_THAT(Exchange(Get(kMakerHost, "/")), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ServiceTest, StopReturnsPromptlyWithStalledAndSilentClients) {
  service_.SetMisbehaviour("*", "/slow", Misbehaviour::Delay(seconds(600)));
  service_.SetMisbehaviour("*", "/endless", Misbehaviour::Endless(seconds(600)));
  // Four clients: one waiting on a 600-second delay, one that never reads an endless body, one
  // that sends nothing, and one that sent half a head.
  RawClient delayed(service_.port());
  ASSERT_TRUE(delayed.Send(Get("x.example", "/slow")));
  RawClient reader_that_never_reads(service_.port());
  ASSERT_TRUE(reader_that_never_reads.Send(Get("x.example", "/endless")));
  RawClient silent(service_.port());  // connected, sends nothing
  RawClient half(service_.port());
  ASSERT_TRUE(half.Send("GET / HTTP/1.1\r\nHost: a"));
  // Wait until the service has taken both requests.
  for (int i = 0; i < 1000 && service_.Requests().size() < 2; ++i) {
    EXPECT_TRUE(silent.Quiet(10));
  }
  // Only the two complete requests are recorded; the half head is not.
  ASSERT_EQ(service_.Requests().size(), 2u);
  const auto start = std::chrono::steady_clock::now();
  service_.Stop();
  // Far below every wait the clients asked for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));
  // A stopped service reports port 0.
  EXPECT_EQ(service_.port(), 0);
  // The delayed client gets nothing: the delay held back its whole response.
  EXPECT_EQ(delayed.Read(), "");
  EXPECT_EQ(silent.Read(), "");
  // And it starts again.
  ASSERT_TRUE(service_.Start());
  EXPECT_THAT(Exchange(Get(kMakerHost, "/")), StartsWith("HTTP/1.1 200 OK\r\n"));
}

}  // namespace
}  // namespace qelvaro::demo
