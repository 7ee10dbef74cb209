// No server holds the window: a trickling search or maker site ends within
// the request bounds, and a close asked for during a slow search ends the
// search's request at once and closes the window when the handler returns.
// The real window offscreen against the demo music service on loopback.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "app/service_hosts.h"
#include "platform/gui/qt_access.h"
#include "regex/regex_object.h"
#include "testing/program/service_environment.h"
#include "web/request_bounds_testing.h"

namespace qelvaro {
namespace {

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
  static void Search(MainWindow& window) {
    QTest::mouseClick(gui::NativeWidget(window.按钮1), Qt::LeftButton);
  }
};

TEST_F(BoundedTest, TheWindowAppearsWhenTheMakerSiteTrickles) {
  SetRequestBoundsForTesting(kShortBounds);
  Service().SetMisbehaviour(kMakerHost, kNoticePath,
                            demo::Misbehaviour::Trickle(milliseconds(200)));
  MainWindow window;
  const auto start = Clock::now();
  ASSERT_TRUE(window.Load());
  EXPECT_LT(Clock::now() - start, milliseconds(8000));
  EXPECT_TRUE(gui::NativeWidget(window.窗口)->isVisible());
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
  QWidget* w = gui::NativeWidget(window.窗口);
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->isVisible());
}

// The program's own bounds (a minute): the close, not the deadline, ends the
// one-byte-a-second search.
TEST_F(BoundedTest, ACloseDuringASlowSearchEndsItAndClosesTheWindowAfterwards) {
  MainWindow window;
  ASSERT_TRUE(window.Load());
  Service().SetMisbehaviour(kSearchHost, kSearchPath,
                            demo::Misbehaviour::Trickle(milliseconds(1000)));
  QWidget* w = gui::NativeWidget(window.窗口);
  bool closedAtOnce = true;
  QTimer::singleShot(700, w, [&] { closedAtOnce = w->close(); });
  const auto start = Clock::now();
  Search(window);
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  EXPECT_FALSE(closedAtOnce);  // refused while the handler ran ...
  EXPECT_FALSE(w->isVisible());  // ... and carried out when it returned
  EXPECT_EQ(window.超级列表框1.RowCount(), 0);
}

// A page of 200 000 results: while its rows go in, the window goes on
// repainting (a timer of the window's thread runs; it sees the list part
// filled), and the search still lists every result.
TEST_F(BoundedTest, TheWindowRepaintsWhileALargePageIsListed) {
  constexpr int kResults = 200000;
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
  int partlyFilled = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int rows = window.超级列表框1.RowCount();
    if (rows > 0 && rows < kResults) ++partlyFilled;
  });
  tick.start(0);
  Search(window);
  tick.stop();
  EXPECT_EQ(window.超级列表框1.RowCount(), kResults);
  EXPECT_GT(partlyFilled, 0);
}

TEST_F(BoundedTest, WithoutACloseTheWindowStaysAfterASearch) {
  MainWindow window;
  ASSERT_TRUE(window.Load());
  Search(window);
  EXPECT_GT(window.超级列表框1.RowCount(), 0);
  EXPECT_TRUE(gui::NativeWidget(window.窗口)->isVisible());
}

}  // namespace
}  // namespace qelvaro
