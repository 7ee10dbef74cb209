// The browser box tests' fixture, the same on every platform: a window with a
// box, a folder of the test's own where the save dialog's runner puts every
// file, the questions the box asked, and what a row shows once its download
// has ended without its file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/browser/network_testing.h"
#include "platform/gui/browser_access.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing/driver.h"
#include "testing/loopback_server.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui::box_testing {

namespace fs = std::filesystem;

// A song of some size: its rows read "300.0 KB / 300.0 KB" once done.
inline const std::string& Song() {
  static const std::string song(300 * 1024 + 17, 's');
  return song;
}

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The names in a folder, sorted.
inline std::vector<fs::path> Names(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string AudioReply(const std::string& body, const std::string& disposition = "") {
  return qelvaro::testing::OkReply(
      body, "Content-Type: audio/mpeg\r\n" +
                (disposition.empty() ? "" : "Content-Disposition: " + disposition + "\r\n"));
}

// Runs the GUI thread's events until pred holds (at most 30 s).
inline bool Until(const std::function<bool()>& pred) { return testing::PumpUntil(pred, 30000); }

// Until every load of the box has ended and what they reported has been
// shown.
inline bool AllLoadsEnded(const HtmlViewer& box) {
  if (!Until([&] { return ActiveLoads(box) == 0; })) return false;
  testing::Pump(50);
  return true;
}

// Until the box lists `rows` downloads, every one finished.
inline bool Finished(const HtmlViewer& box, std::size_t rows) {
  return Until([&] {
    const auto statuses = Downloads(box);
    return statuses.size() >= rows &&
           std::all_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.finished; });
  });
}

// What a row shows once its download has ended without its file: the
// outcome, no rate, an empty bar (not a busy one), neither button.
inline void ExpectEndedWithoutAFile(const HtmlViewer& box, std::size_t row, const Text& outcome) {
  const DownloadsWindowLook look = LookOfDownloadsWindow(box);
  ASSERT_LT(row, look.rows.size());
  const DownloadRowLook& r = look.rows[row];
  EXPECT_EQ(r.outcome, outcome);
  EXPECT_EQ(r.rate, Text());
  EXPECT_EQ(r.bar, 0);
  EXPECT_EQ(r.barMax, 1000);
  EXPECT_FALSE(r.busy);
  EXPECT_FALSE(r.cancelShown);
  EXPECT_FALSE(r.openShown);
}

class BrowserBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelvaro::testing::ClearProxyEnvironment();
    // Nothing of these tests reaches beyond this machine.
    browser::RouteHostForTesting("www.qelvaro.example", "127.0.0.1", qelvaro::testing::ClosedLoopbackPort());
    dir_ = fs::temp_directory_path() /
           ("browser_box_" + std::to_string(std::random_device()()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    folder_ = dir_;
    SetSaveDialogRunner([this](const SaveDialogQuestion& q) {
      asked_.push_back(q);
      return SaveDialogAnswer{accept_, folder_ / q.fileName, replace_};
    });
    SetCloseQuestionRunner([this](const CloseQuestion& q) {
      closeQuestions_.push_back(q);
      return stop_;
    });
    window_ = std::make_unique<窗口>("窗口", testing::TestWindow());
    box_ = std::make_unique<HtmlViewer>(*window_, "超文本浏览框1", Rect{362, 8, 144, 48},
                                        HtmlViewer::Settings{});
  }
  void TearDown() override {
    CloseWindow();
    SetSaveDialogRunner({});
    SetCloseQuestionRunner({});
    browser::ResetNetworkForTesting();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The box and its window go (every load stops with them).
  void CloseWindow() {
    box_.reset();
    window_.reset();
  }

  // Starts a download that goes on until it is stopped.
  void StartADownloadThatRuns() {
    box_->SetAddress(Text::FromTrusted(trickling_.Url("/a.mp3")));
    ASSERT_TRUE(Until([&] { return Downloads(*box_).size() == 1; }));
    ASSERT_TRUE(Until([&] { return Downloads(*box_)[0].received > 0; }));
  }

  fs::path dir_;
  // How the save dialog's runner answers, and what it was asked.
  fs::path folder_;
  bool accept_ = true;
  bool replace_ = false;
  std::vector<SaveDialogQuestion> asked_;
  // How the close question's runner answers, and what it was asked.
  bool stop_ = false;
  std::vector<CloseQuestion> closeQuestions_;
  // A server that trickles: every read returns soon (WinInet under Wine ends
  // a read of a closed request only at the receive time-out).
  qelvaro::testing::LoopbackServer trickling_{[](const std::string&) {
    return qelvaro::testing::TricklingReply(Song(), std::chrono::milliseconds(50));
  }};
  std::unique_ptr<窗口> window_;
  std::unique_ptr<HtmlViewer> box_;
};

}  // namespace qelvaro::gui::box_testing
