/*
 * Tests the helpers that decide how a fetched answer is treated and named: whether an answer is a
 * page, which file name a Content-Disposition value or an address path gives, how a name is made
 * safe to save, and how redirects, header lines and lengths are read. ProposedFileName ties the
 * naming helpers together, trying the disposition name, then the address's last segment, then
 * "download", each passed through SanitizeFileName. Every test runs a table of inputs and expected
 * results through one function.
 */
#include "platform/browser/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace qelvaro::browser {
namespace {

// A page needs the type "text/" with a non-empty subtype, compared without regard to case,
// surrounding spaces or parameters after ';'. A disposition of "attachment", in any case and with
// any spacing or parameters, turns it into a download. "inline" or an empty disposition does not.
// Other types, including the XML form of HTML, are never pages.
TEST(IsPageAnswer, TextIsAPageUnlessItIsAnAttachment) {
  const struct {
    const char* type;
    const char* disposition;
    bool page;
  } cases[] = {
      {"text/html", "", true},
      {"text/html; charset=utf-8", "", true},
      {" TEXT/Plain ", "", true},
      {"text/css", "inline", true},
      {"text/html", "inline; filename=a.html", true},
      {"text/plain", "attachment", false},
      {"text/plain", "Attachment; filename=\"notes.txt\"", false},
      {"text/html", " attachment ;filename=x", false},
      {"audio/mpeg", "", false},
      {"application/octet-stream", "inline", false},
      {"application/xhtml+xml", "", false},
      {"", "", false},
      {"text/", "", false},
      {"texts/html", "", false},
      {"image/jpeg", "", false},
  };
  for (const auto& c : cases) {
    // Names the failing case, since one loop checks every row.
    SCOPED_TRACE(std::string(c.type) + " | " + c.disposition);
    EXPECT_EQ(IsPageAnswer(c.type, c.disposition), c.page);
  }
}

// The extended filename* wins over the plain one whatever their order. It may carry a language
// between its quotes and use UTF-8 or ISO-8859-1, each converted to UTF-8. An extended name with
// another charset, bytes that are not valid UTF-8, or no quoted charset falls back to the plain
// name. A quoted plain name keeps semicolons and unescapes backslashes, and an unterminated quote
// runs to the end. When two plain names are given, the first wins. No name, or an empty one, gives
// "".
TEST(DispositionFileName, ExtendedNameFirstThenThePlainOne) {
  const struct {
    const char* disposition;
    std::string name;
  } cases[] = {
      {"attachment; filename=song.mp3", "song.mp3"},
      {"attachment; filename=\"a b.mp3\"", "a b.mp3"},
      {"attachment; filename=\"say \\\"hi\\\".mp3\"", "say \"hi\".mp3"},
      {"attachment; filename=\"semi;colon.mp3\"; size=3", "semi;colon.mp3"},
      {"attachment; FILENAME=Upper.mp3", "Upper.mp3"},
      {"attachment; filename*=UTF-8''%E6%88%91%E7%9A%84.mp3", "我的.mp3"},
      {"attachment; filename=plain.mp3; filename*=utf-8''%E6%AD%8C.mp3", "歌.mp3"},
      {"attachment; filename*=UTF-8'zh'%E6%AD%8C.mp3; filename=plain.mp3", "歌.mp3"},
      {"attachment; filename*=iso-8859-1'en'caf%E9.mp3", "caf\xC3\xA9.mp3"},
      // An extended name that cannot be read leaves the plain one.
      {"attachment; filename*=GBK''%CE%D2.mp3; filename=fallback.mp3", "fallback.mp3"},
      {"attachment; filename*=UTF-8''%FF%FE.mp3; filename=fallback.mp3", "fallback.mp3"},
      {"attachment; filename*=nonsense; filename=fallback.mp3", "fallback.mp3"},
      // A plain name in code page 936 bytes is read as such.
      {"attachment; filename=\"\xCE\xD2.mp3\"", "我.mp3"},
      {"attachment; filename=\"\xE6\x88\x91.mp3\"", "我.mp3"},
      {"attachment; filename=first.mp3; filename=second.mp3", "first.mp3"},
      {"attachment", ""},
      {"attachment; filename=", ""},
      {"attachment; filename=\"unterminated", "unterminated"},
      {"", ""},
      {";;;=;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    // Each result is already UTF-8, so it compares byte for byte with the expected std::string.
    EXPECT_EQ(DispositionFileName(c.disposition), c.name);
  }
}

// Only the path counts: the query and the fragment are dropped before the last segment is taken,
// so "?x=/y.mp3" and "#part/2" never supply a name. A path that ends in '/' or is missing gives
// "". Percent escapes are decoded, including escapes in code page 936. A '%' without two hex
// digits after it stays as written.
TEST(LastPathSegment, DecodedFromTheAddressPath) {
  const struct {
    const char* address;
    std::string segment;
  } cases[] = {
      {"http://dl.music.example/resource/n1/58/71/3071527.mp3", "3071527.mp3"},
      {"http://h/a/%E6%AD%8C%20one.mp3?name=x.zip#frag", "歌 one.mp3"},
      {"http://h/a/b.mp3#part/2", "b.mp3"},
      {"http://h/dir/", ""},
      {"http://h", ""},
      {"http://h?x=/y.mp3", ""},
      {"http://h/%CE%D2.mp3", "我.mp3"},  // code page 936 escapes
      {"http://h/%zz.mp3", "%zz.mp3"},
      {"http://h/100%", "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(LastPathSegment(c.address), c.segment);
  }
}

TEST(SanitizeFileName, OnlySafeNamesComeOut) {
  // 300 bytes, longer than the 200-byte limit that every output must keep.
  const std::string longStem(300, 'a');
  const std::string chineseStem = [] {
    std::string s;
    // 100 characters of 3 bytes each, 300 bytes in all, for the cut at a character boundary.
    for (int i = 0; i < 100; ++i) s += "歌";  // 3 bytes each
    return s;
  }();
  // '/' and '\' become '_', then leading dots and spaces are stripped. For example,
  // "../../etc/passwd" becomes ".._.._etc_passwd" and then "_.._etc_passwd". Control characters,
  // DEL, C1 controls and the invisible format characters shown are dropped. An invalid byte is
  // replaced with the sequence shown rather than dropped. A short extension is kept at the end
  // when the name is cut, so "a"×300 + ".mp3" becomes 196 + 4 bytes. A 41-byte extension is not
  // kept, and the name is simply cut to 200 bytes. For the wide stem, 196 bytes leave room for 65
  // characters (195 bytes), because a 66th would need 198.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"song.mp3", "song.mp3"},
      {"我的好兄弟.mp3", "我的好兄弟.mp3"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"a\\b/c.mp3", "a_b_c.mp3"},
      {".hidden", "hidden"},
      {" . .. x.mp3", "x.mp3"},
      {"..", ""},
      {"   ", ""},
      {"tab\there\r\n.mp3", "tabhere.mp3"},
      {std::string("nul\0byte.mp3", 12), "nulbyte.mp3"},
      {"del\x7F.mp3", "del.mp3"},
      {"c1\xC2\x85.mp3", "c1.mp3"},
      {"evil\xE2\x80\xAE" "3pm.exe", "evil3pm.exe"},  // right-to-left override
      {"zero\xE2\x80\x8Bwidth.mp3", "zerowidth.mp3"},
      {"trailing  ", "trailing"},
      {"bad\xFFutf8.mp3", "bad\xEF\xBF\xBDutf8.mp3"},
      {longStem + ".mp3", std::string(196, 'a') + ".mp3"},
      {longStem, std::string(200, 'a')},
      {longStem + "." + std::string(40, 'x'), (longStem + "." + std::string(40, 'x')).substr(0, 200)},
      // Cut at a character boundary: 65 characters of 3 bytes, then ".mp3".
      {chineseStem + ".mp3", chineseStem.substr(0, 195) + ".mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    const std::string out = SanitizeFileName(c.in);
    EXPECT_EQ(out, c.out);
    // Every output, whatever the input, stays within 200 bytes.
    EXPECT_LE(out.size(), 200u);
  }
}

// A name saved here may be copied to Windows, and the Windows build saves
// the same names: none may be a device, end in a dot or space, or hold a
// character Windows refuses.
TEST(SanitizeFileName, NamesWindowsAcceptsAsFiles) {
  // "CON." plus 250 bytes is 254 bytes. The '_' that escapes the device name counts toward the
  // 200-byte limit, so only 199 input bytes follow it.
  const std::string longDevice = "CON." + std::string(250, 'x');
  // A device name gets a leading '_' when it stands alone, before an extension, or before a space.
  // This covers CON, NUL, AUX, PRN, COM1 to COM9, LPT with a superscript digit, and CONOUT$, in
  // any case. COM10, COMA, "console", a device name used as the extension, and a device name later
  // in the name are left alone. Trailing dots and spaces go, so "NUL..." becomes "_NUL". The
  // characters < > : " | ? * become '_', and control characters are dropped.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"CON", "_CON"},
      {"con.mp3", "_con.mp3"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"aux", "_aux"},
      {"PRN.txt", "_PRN.txt"},
      {"com1.mp3", "_com1.mp3"},
      {"COM9", "_COM9"},
      {"lpt3.mp3", "_lpt3.mp3"},
      {"LPT\xC2\xB9.mp3", "_LPT\xC2\xB9.mp3"},  // superscript one
      {"conout$.txt", "_conout$.txt"},
      {"CON .mp3", "_CON .mp3"},
      {"NUL...", "_NUL"},
      {"COM10.mp3", "COM10.mp3"},
      {"COMA.mp3", "COMA.mp3"},
      {"console.mp3", "console.mp3"},
      {"a.con", "a.con"},
      {"my nul.mp3", "my nul.mp3"},
      {"trailing dot.", "trailing dot"},
      {"dots and spaces. . .", "dots and spaces"},
      {"song.mp3. ", "song.mp3"},
      {"a<b>c.mp3", "a_b_c.mp3"},
      {"C:\\music\\a.mp3", "C__music_a.mp3"},
      {"say \"hi\".mp3", "say _hi_.mp3"},
      {"a|b?c*.mp3", "a_b_c_.mp3"},
      {"bell\x07.mp3", "bell.mp3"},
      {"\x1F\x01x.mp3", "x.mp3"},
      {"歌：曲？.mp3", "歌：曲？.mp3"},  // full-width forms are ordinary characters
      {longDevice, "_" + longDevice.substr(0, 199)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    const std::string out = SanitizeFileName(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_LE(out.size(), 200u);
  }
}

// A disposition name that sanitizes to nothing (such as "..") falls back to the address segment,
// and an empty segment falls back to "download". A segment ".mp3" loses its leading dot and gives
// "mp3". "/" becomes "_", which is non-empty and is therefore kept.
TEST(ProposedFileName, DispositionThenAddressThenDownload) {
  const struct {
    const char* disposition;
    const char* address;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"从头.mp3\"", "http://h/x/3071527.mp3", "从头.mp3"},
      {"attachment; filename=\"..\"", "http://h/x/3071527.mp3", "3071527.mp3"},
      {"", "http://h/x/3071527.mp3", "3071527.mp3"},
      {"inline", "http://h/x/.mp3", "mp3"},
      {"", "http://h/x/", "download"},
      {"attachment; filename=\"/\"", "http://h/", "_"},
      {"", "http://h/..", "download"},
      {"", "", "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.disposition) + " | " + c.address);
    EXPECT_EQ(ProposedFileName(c.disposition, c.address), c.name);
  }
}

// The base has a port, query and fragment, so the test can show which parts a reference keeps or
// replaces.
TEST(ResolveAddress, RedirectTargets) {
  // The scheme is lowercased while the host keeps its case. An empty path becomes "/". Dot
  // segments are removed, and ".." never climbs above the root. A query-only reference keeps the
  // base path. Every fragment, the base's included, is dropped. Surrounding spaces are trimmed. A
  // reference with no authority or an empty host gives "", and so does a base that is not an
  // address.
  const char* base = "http://h.example:81/a/b/c?q=1#f";
  const struct {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"http://other.example/x", "http://other.example/x"},
      {"HTTPS://Other.example", "https://Other.example/"},
      {"//g.example/x/../y", "http://g.example/y"},
      {"/root/./p?z", "http://h.example:81/root/p?z"},
      {"d", "http://h.example:81/a/b/d"},
      {"./d/", "http://h.example:81/a/b/d/"},
      {"../d?x", "http://h.example:81/a/d?x"},
      {"../../../../d", "http://h.example:81/d"},
      {"..", "http://h.example:81/a/"},
      {"?other", "http://h.example:81/a/b/c?other"},
      {"#frag", "http://h.example:81/a/b/c?q=1"},
      {"  /spaced  ", "http://h.example:81/spaced"},
      {"http:no-authority", ""},
      {"http://", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveAddress(base, c.reference), c.resolved);
  }
  EXPECT_EQ(ResolveAddress("not an address", "/x"), "");
}

// The first line is taken as the status line and never searched, so the last call finds nothing.
// Names match without regard to case, and values are trimmed of spaces. The first line with a
// given name wins. An empty value gives "", while a missing header gives nullopt.
TEST(HeaderValue, FirstLineOfThatNameTrimmed) {
  const std::string raw =
      "HTTP/1.1 200 OK\r\nContent-Type:  audio/mpeg \r\ncontent-length: 12\r\n"
      "X-Empty:\r\nContent-Type: text/html\r\n\r\n";
  EXPECT_EQ(HeaderValue(raw, "content-type"), "audio/mpeg");
  EXPECT_EQ(HeaderValue(raw, "Content-Length"), "12");
  EXPECT_EQ(HeaderValue(raw, "X-Empty"), "");
  EXPECT_EQ(HeaderValue(raw, "Location"), std::nullopt);
  EXPECT_EQ(HeaderValue("Content-Type: text/html\r\n\r\n", "Content-Type"), std::nullopt);
}

// Only decimal digits with optional surrounding spaces are accepted. Signs, exponents, separators
// and hex are refused. 999999999999999999 fits in 64 bits, while the 22-digit value does not and
// gives nullopt rather than a wrapped number.
TEST(ParseContentLength, DigitsOnly) {
  EXPECT_EQ(ParseContentLength("12096"), 12096u);
  EXPECT_EQ(ParseContentLength(" 0 "), 0u);
  EXPECT_EQ(ParseContentLength("1073741824"), 1073741824u);
  EXPECT_EQ(ParseContentLength("999999999999999999"), 999999999999999999u);
  for (const char* bad : {"", "-1", "1e3", "12,13", "0x10", "9999999999999999999999"}) {
    EXPECT_EQ(ParseContentLength(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qelvaro::browser
