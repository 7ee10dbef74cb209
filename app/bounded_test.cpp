// No server holds the window: a trickling search or maker site ends within
// the request bounds, and a close asked for during a slow search ends the
// search's request at once and closes the window when the handler returns.
// The real window (offscreen on Linux, on a virtual display under Wine)
// through the GUI test driver, against the demo music service on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "app/service_hosts.h"
#include "platform/gui/testing/driver.h"
#include "regex/regex_object.h"
#include "testing/program/form_look.h"
#include "testing/program/service_environment.h"
#include "web/request_bounds_testing.h"

namespace qelvaro {
namespace {

namespace driver = gui::testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kSearchPath[] = "/ws/NSearch";
constexpr char kNoticePath[] = "/tool/notice.txt";

demo::MusicService& Service() { return TestService().service(); }

// Bounds a test can wait for: 1.5 s in all; the floor as the program has it.
constexpr web_internal::RequestBounds kShortBounds{
    milliseconds(1500), web_internal::kRequestBounds.floorBytes,
    web_internal::kRequestBounds.floorPeriod, web_internal::kRequestBounds.maxBody};

class BoundedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSharedRegex();
    // The program connects its blocking waits to the window; so do these.
    ConnectWaitsToTheWindow();
  }
  void TearDown() override {
    ResetRequestBoundsForTesting();
    Service().SetMisbehaviour(kSearchHost, kSearchPath, {});
    Service().SetMisbehaviour(kMakerHost, kNoticePath, {});
    Service().AddRoute(kSearchHost, kSearchPath, {});
  }
  static void Search(MainWindow& window) { ASSERT_TRUE(driver::Click(window.按钮1)); }
};

TEST_F(BoundedTest, TheWindowAppearsWhenTheMakerSiteTrickles) {
  SetRequestBoundsForTesting(kShortBounds);
  Service().SetMisbehaviour(kMakerHost, kNoticePath,
                            demo::Misbehaviour::Trickle(milliseconds(200)));
  MainWindow window;
  const auto start = Clock::now();
  ASSERT_TRUE(window.Load());
  EXPECT_LT(Clock::now() - start, milliseconds(8000));
  EXPECT_TRUE(driver::IsShown(window.窗口));
  // What trickled in before the end is the notice.
  EXPECT_LT(window.编辑框7.GetText().size(), 20);
}

TEST_F(BoundedTest, ATricklingSearchReturnsAndTheWindowThenCloses) {
  MainWindow window;
  ASSERT_TRUE(window.Load());
  SetRequestBoundsForTesting(kShortBounds);
  Service().SetMisbehaviour(kSearchHost, kSearchPath,
                            demo::Misbehaviour::Trickle(milliseconds(200)));
  const auto start = Clock::now();
  Search(window);
  EXPECT_LT(Clock::now() - start, milliseconds(8000));
  EXPECT_EQ(window.超级列表框1.RowCount(), 0);  // a few bytes of the page: no result
  driver::AskToClose(window.窗口);
  EXPECT_FALSE(driver::IsShown(window.窗口));
}

// The program's own bounds (a minute): the close, not the deadline, ends the
// one-byte-a-second search.
TEST_F(BoundedTest, ACloseDuringASlowSearchEndsItAndClosesTheWindowAfterwards) {
  MainWindow window;
  ASSERT_TRUE(window.Load());
  Service().SetMisbehaviour(kSearchHost, kSearchPath,
                            demo::Misbehaviour::Trickle(milliseconds(1000)));
  bool asked = false;
  bool closedAtOnce = true;
  driver::RunLater(700, [&] {
    driver::AskToClose(window.窗口);
    asked = true;
    closedAtOnce = !driver::IsShown(window.窗口);
  });
  const auto start = Clock::now();
  Search(window);
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(closedAtOnce);  // refused while the handler ran ...
  EXPECT_FALSE(driver::IsShown(window.窗口));  // ... and carried out when it returned
  EXPECT_EQ(window.超级列表框1.RowCount(), 0);
}

// A page of 200 000 results: while its rows go in, the window goes on
// repainting (a timer of the window's thread runs; it sees the list part
// filled), and the search still lists every result.
TEST_F(BoundedTest, TheWindowRepaintsWhileALargePageIsListed) {
  const int kResults = 200000;
  std::string page = "<html><body><ul>\n";
  for (int i = 0; i < kResults; ++i) {
    page += "<li><p class=\"m_name\"><a href=\"http://";
    page += kServiceSiteHost;
    page += "/yinyue/" + std::to_string(i) + "/\" title=\"t\" target=\"_blank\"></li>\n";
  }
  page += "</ul></body></html>\n";
  Service().AddRoute(kSearchHost, kSearchPath,
                     [page](const demo::Request&) { return demo::Response::Html(page); });
  MainWindow window;
  ASSERT_TRUE(window.Load());
  // A timer of the window's thread, again and again until the search ends.
  int partlyFilled = 0;
  bool searching = true;
  std::function<void()> tick = [&] {
    const int rows = window.超级列表框1.RowCount();
    if (rows > 0 && rows < kResults) ++partlyFilled;
    if (searching) driver::RunLater(0, tick);
  };
  driver::RunLater(0, tick);
  Search(window);
  searching = false;
  driver::Pump(50);  // the last tick, if one is pending
  EXPECT_EQ(window.超级列表框1.RowCount(), kResults);
  EXPECT_GT(partlyFilled, 0);
}

TEST_F(BoundedTest, WithoutACloseTheWindowStaysAfterASearch) {
  MainWindow window;
  ASSERT_TRUE(window.Load());
  Search(window);
  EXPECT_GT(window.超级列表框1.RowCount(), 0);
  EXPECT_TRUE(driver::IsShown(window.窗口));
}

}  // namespace
}  // namespace qelvaro
