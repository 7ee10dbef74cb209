/*
 * Builds every built-in answer of the demo service as text: the search page, track records, the
 * site and start pages, song pages, the notice and a 404 page, plus the percent, HTML and size
 * helpers they share. BuiltInResponse is the entry point: it checks the request's host and path
 * against the ServiceOptions hosts in a fixed order, calls one page builder and falls back to a
 * 404 page. The pages link to each other through paths that same dispatcher serves, such as the
 * "MUSIC_" ids, /resource/ downloads and /yinyue/ song pages. Asset bytes come from the embedded
 * file table through FindEmbeddedFile.
 */
#include "demo/pages.h"

#include <cstdio>
#include <utility>

#include "demo/embedded_files.h"
#include "platform/codepage/codepage.h"

namespace qelvaro::demo::internal {
namespace {

// Value of one hex digit in either case; -1 marks any other byte, which PercentDecode uses to
// leave a malformed escape as it is.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name and singer link of one song, as the search page lists it: all of
// the result markup on one line.
std::string ResultItem(const Song& s, const ServiceOptions& o) {
  // Every link goes to site_host with an absolute http URL. The checkbox value and the play()
  // argument carry the "MUSIC_" prefix that BuiltInResponse strips from a rid.
  const std::string site = "http://" + o.site_host;
  std::string li = "<li><input type=\"checkbox\" name=\"musicid\" value=\"MUSIC_" + s.id + "\">";
  li += "<p class=\"m_name\"><a href=\"" + site + "/yinyue/" + s.id + "/\" title=\"" + s.title +
        "\" target=\"_blank\">" + s.title + "</a></p>";
  // The singer and album go into the URL percent-encoded and into the text HTML-escaped, so a name
  // with spaces or quotes stays one link.
  li += "<p class=\"s_name\"><a href=\"" + site + "/geshou/" + PercentEncode(s.singer) +
        "/\" title=\"" + HtmlEscape(s.singer) + "\" target=\"_blank\">" + HtmlEscape(s.singer) +
        "</a></p>";
  li += "<p class=\"a_name\"><a href=\"" + site + "/album/" + PercentEncode(s.album) +
        "/\" target=\"_blank\">" + HtmlEscape(s.album) + "</a></p>";
  li += "<p class=\"m_play\"><a href=\"javascript:;\" onclick=\"play('MUSIC_" + s.id +
        "')\">试听</a></p></li>\n";
  return li;
}

// The download link is download_host + "/resource/" + mp3_path, the same prefix BuiltInResponse
// strips before FindByMp3Path, so the link leads back to the song's MP3.
std::string SongPageHtml(const Song& s, const ServiceOptions& o) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + s.title + " - " +
         HtmlEscape(s.singer) + " - 音乐盒</title>\n</head>\n<body>\n<h1>" + s.title +
         "</h1>\n<p>歌手：<a href=\"http://" + o.site_host + "/geshou/" + PercentEncode(s.singer) +
         "/\">" + HtmlEscape(s.singer) + "</a></p>\n<p>专辑：" + HtmlEscape(s.album) +
         "</p>\n<p><img src=\"" + s.picture_url + "\" width=\"120\" height=\"120\" alt=\"\"></p>\n"
         "<p><a href=\"http://" + o.download_host + "/resource/" + s.mp3_path +
         "\">下载</a></p>\n</body>\n</html>\n";
}

// One list line per catalogue song, in the order songs() gives them, each linking to that song's
// /yinyue/<id>/ page.
std::string SiteHomeHtml(const Catalogue& c, const ServiceOptions& o) {
  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>音乐盒</title>\n"
      "</head>\n<body>\n<h1>音乐盒</h1>\n<ul>\n";
  for (const Song& s : c.songs()) {
    html += "<li><a href=\"http://" + o.site_host + "/yinyue/" + s.id + "/\">" + s.title +
            "</a> - " + HtmlEscape(s.singer) + "</li>\n";
  }
  return html + "</ul>\n</body>\n</html>\n";
}

// The notice link uses the /tool/notice.txt path that BuiltInResponse serves on maker_host.
std::string StartPageHtml(const ServiceOptions& o) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Qelvaro</title>\n"
         "</head>\n<body>\n<h1>Qelvaro</h1>\n<p>找歌、看歌手、下载 MP3 的小工具。</p>\n"
         "<p><a href=\"http://" + o.maker_host + "/tool/notice.txt\">最新公告</a></p>\n"
         "</body>\n</html>\n";
}

// Copies the asset bytes into the response body; a missing asset gives an empty 200 body.
Response File(std::string_view bytes, const char* content_type) {
  return Response::Text(std::string(bytes), content_type);
}

// The size check comes first so substr never gets a start beyond the string.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// The bound i + 2 < size means both digits exist: for "%4" at the end the "%" and "4" are copied
// as they are. A decoded "%2B" stays "+" and is never turned into a space, because the skip of i
// += 2 passes over the digits.
std::string PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The byte is taken as unsigned so a high UTF-8 byte splits into two hex digits rather than a
// negative index; a space, 0x20, becomes "%20".
std::string PercentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Single quotes pass unchanged, so the result suits double-quoted attributes and text only.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The switch point is 1048576 bytes. Example: 12100 bytes is 12100 / 1024 = 11.816, printed as
// "11.8 KB"; 1310720 bytes is 1.25, printed as "1.25 MB". The 32-byte buffer holds the largest
// size_t in either form.
std::string FormatSize(std::size_t bytes) {
  char buf[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return buf;
}

// Goes through UTF-16 in two passes per step: one call to size the output, one to fill it.
std::string Utf8ToGbk(std::string_view utf8) {
  using platform::CP_GBK;
  using platform::CP_UTF8;
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int units = platform::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  // Invalid UTF-8 that cannot be sized yields "" instead of a partial conversion.
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  platform::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  const int bytes = platform::WideCharToMultiByte(CP_GBK, 0, wide.data(), units, nullptr, 0);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  // Any character the system had to replace with a default character makes the whole result "", so
  // a caller never gets text with silent substitutions.
  platform::BOOL replaced = 0;
  platform::WideCharToMultiByte(CP_GBK, 0, wide.data(), units, out.data(), bytes, nullptr,
                                &replaced);
  if (replaced != 0) return {};
  return out;
}

// The key is used three ways: HTML-escaped for the title, input value and tip, percent-encoded for
// the four tab links, and raw for the catalogue search.
std::string SearchPageHtml(const Catalogue& catalogue, const ServiceOptions& o,
                           std::string_view key) {
  const std::vector<const Song*> found = catalogue.Search(key);
  const std::string shown = HtmlEscape(key);
  const std::string encoded = PercentEncode(key);
  const std::string search = "http://" + o.search_host + "/ws/NSearch?type=";
  std::string html =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n<title>" +
      shown + " - 歌曲搜索 - 音乐盒</title>\n"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"http://" + o.site_host +
      "/css/search.css?v=20120301\" />\n</head>\n<body>\n"
      "<div id=\"header\"><a class=\"logo\" href=\"http://" + o.site_host + "/\">音乐盒</a>\n"
      "<form action=\"http://" + o.search_host + "/ws/NSearch\" method=\"get\">"
      "<input type=\"hidden\" name=\"type\" value=\"all\" />"
      "<input type=\"text\" name=\"key\" value=\"" + shown + "\" />"
      "<input type=\"submit\" value=\"搜索\" /></form></div>\n"
      "<div class=\"tab\"><a class=\"on\" href=\"" + search + "all&amp;key=" + encoded +
      "\">全部</a> | <a href=\"" + search + "music&amp;key=" + encoded + "\">歌曲</a> | "
      "<a href=\"" + search + "artist&amp;key=" + encoded + "\">歌手</a> | "
      "<a href=\"" + search + "album&amp;key=" + encoded + "\">专辑</a></div>\n";
  // An empty result gets only the "not found" tip, with no list and no page bar; otherwise the
  // count and one item per song follow, always on a single page "1".
  if (found.empty()) {
    html += "<p class=\"tip\">抱歉，没有找到与“" + shown + "”相关的歌曲。</p>\n";
  } else {
    html += "<p class=\"tip\">共找到 <b>" + std::to_string(found.size()) + "</b> 首与“" + shown +
            "”相关的歌曲</p>\n<ul class=\"m_list\">\n";
    for (const Song* s : found) html += ResultItem(*s, o);
    html += "</ul>\n<div class=\"page\"><span class=\"current\">1</span></div>\n";
  }
  html +=
      "<div id=\"footer\">&copy; 2012 音乐盒 <a href=\"http://" + o.site_host +
      "/help/%E5%B8%AE%E5%8A%A9.html\">帮助</a></div>\n"
      "<script type=\"text/javascript\">function play(rid){window.open('http://" + o.site_host +
      "/play/?rid='+rid);}</script>\n</body>\n</html>\n";
  return html;
}

// An empty id skips the catalogue lookup; both it and an unknown id give kEmptyRecord. The mp3size
// field is the embedded MP3's length through FormatSize, so a missing asset reads "0.0 KB".
std::string TrackRecordText(const Catalogue& catalogue, const ServiceOptions& o,
                            std::string_view id) {
  const Song* s = id.empty() ? nullptr : catalogue.Find(id);
  if (s == nullptr) return std::string(kEmptyRecord);
  return "<Song>\n<rid>MUSIC_" + s->id + "</rid>\n<name>" + s->name + "</name>\n<artist>" +
         s->singer + "</artist>\n<album>" + s->album + "</album>\n<mp3size>" +
         FormatSize(FindEmbeddedFile(s->mp3_asset).size()) + "</mp3size>\n<mp3dl>" +
         o.download_host + "</mp3dl>\n<mp3path>" + s->mp3_path + "</mp3path>\n<artist_pic240>" +
         s->picture_url + "</artist_pic240>\n<format>mp3</format>\n</Song>\n";
}

// Converted on each call; the CR LF line ends are part of the text. A conversion failure gives an
// empty notice.
std::string NoticeText() {
  return Utf8ToGbk(
      "欢迎使用 Qelvaro 演示版！\r\n"
      "输入歌名点“搜索”，点列表中的歌曲看详情。\r\n"
      "演示里的歌曲都是程序生成的提示音。\r\n");
}

std::string NotFoundHtml(std::string_view host, std::string_view path) {
  return "<!DOCTYPE html>\n<html>\n<head><title>404 Not Found</title></head>\n<body>\n"
         "<h1>404 Not Found</h1>\n<p>" + HtmlEscape(host) + HtmlEscape(path) +
         " 不存在。</p>\n</body>\n</html>\n";
}

// The checks run in order and the first match answers; a host branch whose paths do not match
// falls through to the later checks and finally to the 404 page. Host and path compare exactly.
Response BuiltInResponse(const Request& r, const Catalogue& c, const ServiceOptions& o,
                         const std::string& notice) {
  const std::string_view path = r.path;
  if (r.host == o.search_host && path == "/ws/NSearch") {
    return Response::Html(SearchPageHtml(c, o, r.Param("key")));
  }
  if (r.host == o.record_host && path == "/webmusic/st/getNewMuiseByRid") {
    // "MUSIC_" is 6 bytes: rid "MUSIC_42" gives id "42"; a rid without that prefix gives an empty
    // id and so the empty record.
    std::string rid = r.Param("rid");
    std::string id = rid.starts_with("MUSIC_") ? rid.substr(6) : std::string();
    return Response::Text(TrackRecordText(c, o, id));
  }
  // The content type follows the asset name: a ".gif" asset is image/gif, any other image/jpeg.
  if (r.host == o.picture_host) {
    if (const Song* s = c.FindByPicturePath(path)) {
      return File(FindEmbeddedFile(s->picture_asset),
                  EndsWith(s->picture_asset, ".gif") ? "image/gif" : "image/jpeg");
    }
  }
  if (r.host == o.download_host && path.starts_with("/resource/")) {
    // "/resource/" is 10 bytes, so "/resource/a/b.mp3" is looked up as "a/b.mp3".
    if (const Song* s = c.FindByMp3Path(path.substr(10))) {
      return File(FindEmbeddedFile(s->mp3_asset), "audio/mpeg");
    }
  }
  if (r.host == o.maker_host) {
    if (path == "/" || path == "/index.html") return Response::Html(StartPageHtml(o));
    if (path == "/tool/notice.txt") return Response::Text(notice, "text/plain; charset=GBK");
  }
  if (r.host == o.site_host) {
    if (path == "/" || path == "/index.html") return Response::Html(SiteHomeHtml(c, o));
    // "/yinyue/" is 8 bytes and the trailing "/" one more, so "/yinyue/42/" (11 bytes) gives
    // substr(8, 2) == "42"; size > 9 demands an id of at least one byte.
    if (path.starts_with("/yinyue/") && path.size() > 9 && path.back() == '/') {
      if (const Song* s = c.Find(path.substr(8, path.size() - 9))) {
        return Response::Html(SongPageHtml(*s, o));
      }
    }
  }
  return Response::Html(NotFoundHtml(r.host, r.path), 404);
}

// A linear scan of the table by exact name; the returned view points into the table's data, and ""
// means no such file.
std::string_view FindEmbeddedFile(std::string_view name) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (name == kEmbeddedFiles[i].name) {
      return {reinterpret_cast<const char*>(kEmbeddedFiles[i].data), kEmbeddedFiles[i].size};
    }
  }
  return {};
}

}  // namespace qelvaro::demo::internal
