// The body reader grows with what arrives: a server that announces a huge
// Content-Length and sends a few bytes costs a few bytes, and an honest body
// ends in storage of its own size. The storage shows in the capacity of the
// body the routines return.
#include "web/body_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/loopback_server.h"
#include "web/fetch.h"
#include "web/request.h"
#include "web/testing/network_test.h"

namespace qelvaro {
namespace {

using testing::LoopbackServer;

class BodyReaderTest : public WebNetworkTest {};

TEST_F(BodyReaderTest, StorageGrowsWithWhatArrives) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* what;
    std::string announced;
    std::size_t sent;
    std::size_t capacityAtMost;
  } cases[] = {
      {"a lie of 200 MiB", "209715200", 10, kMiB},
      {"a lie of 4 GiB", "4294967295", 10, kMiB},
      // What came in many blocks is joined into storage of its own size.
      {"none announced", "", 3 * kMiB, 3 * kMiB},
      {"20 MiB announced and sent", "20971520", 20 * kMiB, 20 * kMiB},
      // Doubling alone would have made 4 MiB of 3.
      {"3 MiB that come", "3145728", 3 * kMiB, 3 * kMiB},
      {"5 MiB announced, 3 MiB come", "5242880", 3 * kMiB, 5 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body(c.sent, 'b');
    const std::string length = c.announced.empty() ? "" : "Content-Length: " + c.announced + "\r\n";
    LoopbackServer server("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + body);
    for (int routine = 0; routine < 2; ++routine) {
      const Bytes got = routine == 0 ? WebRequest(Text(server.Url("/w")))
                                     : FetchResource(Text(server.Url("/f")));
      EXPECT_EQ(got, Bytes(body)) << routine;
      EXPECT_LE(got.str().capacity(), c.capacityAtMost) << routine;
    }
  }
}

}  // namespace
}  // namespace qelvaro
