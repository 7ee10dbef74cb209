// The notice banner: what the maker's site sends is what 编辑框7 holds.
#include <gtest/gtest.h>

#include <string>

#include "app/main_window.h"
#include "app/service_hosts.h"
#include "platform/inet/inet.h"
#include "testing/program/service_environment.h"

namespace qelvaro {
namespace {

using demo::Request;
using demo::Response;

class NoticeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Back to the service's own notice, and its route.
    Serve(TestService().service().NoticeBytes());
    platform::RouteHost(kMakerHost, "127.0.0.1",
                        static_cast<std::uint16_t>(TestService().service().port()));
  }

  // Serves body with status at the notice path on the maker's host; the lambda keeps its own
  // copies of both, so the route outlives this call's arguments.
  static void Serve(std::string body, int status = 200) {
    TestService().service().AddRoute(kMakerHost, "/tool/notice.txt",
                                     [body, status](const Request&) {
                                       return Response::Text(body, "text/plain", status);
                                     });
  }

  // Builds and loads a new window on each call, so each case's current route is fetched anew.
  static Text NoticeShown() {
    MainWindow window;
    EXPECT_TRUE(window.Load());
    return window.编辑框7.GetText();
  }
};

TEST_F(NoticeTest, TheServicesNoticeIsShownAsItsBytes) {
  const std::string notice = TestService().service().NoticeBytes();
  // Checks the notice has a CRLF, so the comparison shows that line breaks pass through unchanged.
  ASSERT_NE(notice.find("\r\n"), std::string::npos);
  EXPECT_EQ(NoticeShown(), Text(notice));
}

TEST_F(NoticeTest, NothingIsDecodedAndAZeroByteEndsTheNotice) {
  // The cases: percent escapes and UTF-8 bytes are kept as sent; the body built with an explicit
  // length of 12 keeps its zero byte, and the text shown stops at "first"; a 404 body is still
  // shown; an empty body gives an empty box.
  struct Case {
    std::string body;
    int status;
    Text shown;
  } cases[] = {
      {"50%25 \xE6\x88\x91\r\nline", 200, Text("50%25 \xE6\x88\x91\r\nline")},
      {std::string("first\0second", 12), 200, Text("first")},
      {"<html>not here</html>", 404, Text("<html>not here</html>")},
      {"", 200, Text()},
  };
  for (const Case& c : cases) {
    Serve(c.body, c.status);
    EXPECT_EQ(NoticeShown(), c.shown);
  }
}

TEST_F(NoticeTest, WithoutTheSiteTheWindowOpensWithAnEmptyBox) {
  // A loopback port on which nothing listens: the fetch fails at once.
  platform::RouteHost(kMakerHost, "127.0.0.1", 9);
  EXPECT_EQ(NoticeShown(), Text());
}

}  // namespace
}  // namespace qelvaro
