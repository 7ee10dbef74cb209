// The whole journey, as a person makes it: search the initial text, click the
// first result, press 下载, answer the save dialog, and see in the downloads
// window what became of it; against the demo service working and
// misbehaving. Real windows (Qt offscreen on Linux, Win32 under Wine on a
// virtual display); the save dialog is answered through the browser box's
// seam with a folder of the test's own.

// Before any header that brings <windows.h>, which defines some of their
// names as macros.
#include "platform/inet/inet_testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/service_hosts.h"
#include "platform/browser/part_file.h"
#include "platform/gui/browser_access.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "regex/regex_object.h"
#include "testing/program/service_environment.h"
#include "text/gbk_literal.h"

namespace qelvaro {
namespace {

namespace fs = std::filesystem;
namespace driver = gui::testing;
using demo::Misbehaviour;
using gui::DownloadStatus;

// A body cut in the middle: curl reports the connection lost; WinInet ends
// the body quietly, and short of its length it is incomplete.
Text CutBodyOutcome() {
#ifdef _WIN32
  return "失败：文件不完整"_gbk;
#else
  return "失败：连接中断"_gbk;
#endif
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> Names(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A kilobyte is written (the first write may be short), then the disk is full.
std::size_t DiskFullAfterAKilobyte(std::size_t n) {
  static std::atomic<std::size_t> written{0};
  const std::size_t take = std::min<std::size_t>(n, 1024 - std::min<std::size_t>(written, 1024));
  written += take;
  return take;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qelvaro_download_" + std::to_string(std::random_device()()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    gui::SetSaveDialogRunner([this](const gui::SaveDialogQuestion& q) {
      asked_.push_back(q.fileName);
      return gui::SaveDialogAnswer{true, dir_ / q.fileName, replace_};
    });
    CreateSharedRegex();  // as start-up does, for the search
  }
  void TearDown() override {
    gui::SetSaveDialogRunner({});
    browser::SetWriteFilterForTesting(nullptr);
    platform::ResetLimitsForTesting();
    TestService().service().ClearMisbehaviours();
    gui::SetXpLook(0);
    DestroySharedRegex();
    // Every load has ended before the folder goes.
    driver::PumpUntil([&] { return gui::ActiveLoads(window_.超文本浏览框1) == 0; }, 30000);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Search, click the first result, press 下载: what a person does.
  void ChooseTheFirstSong() {
    ASSERT_TRUE(driver::ShowActive(window_.窗口));
    ASSERT_TRUE(driver::Click(window_.按钮1));
    ASSERT_GT(window_.超级列表框1.RowCount(), 0);
    const gui::Rect row = driver::RowPlace(window_.超级列表框1, 0);
    ASSERT_TRUE(driver::ClickAt(window_.超级列表框1, row.x + row.width / 2, row.y + row.height / 2));
    ASSERT_TRUE(driver::PumpUntil([&] { return window_.按钮2.Visible(); }, 20000));
    song_ = window_.超级列表框1.Cell(0, 1).str();
  }
  void PressDownload() { ASSERT_TRUE(driver::Click(window_.按钮2)); }

  // The downloads window's rows once `count` of them have finished.
  std::vector<DownloadStatus> Finished(std::size_t count = 1) {
    const bool finished = driver::PumpUntil(
        [&] {
          const auto rows = gui::Downloads(window_.超文本浏览框1);
          return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) {
                   return r.finished;
                 })) >= count;
        },
        30000);
    EXPECT_TRUE(finished) << "downloads still running after 30 s";
    return gui::Downloads(window_.超文本浏览框1);
  }

  std::string Mp3() const { return TestService().service().Mp3Bytes(song_); }
  fs::path FileName() const {
    const std::string& path = TestService().service().catalogue().Find(song_)->mp3_path;
    return path.substr(path.rfind('/') + 1);
  }

  fs::path dir_;
  bool replace_ = false;
  std::vector<fs::path> asked_;
  std::string song_;
  driver::MessageBoxRecorder boxes_;
  MainWindow window_;
};

TEST_F(DownloadTest, TheChosenSongIsSavedWhereTheUserSaidAndListedAsDone) {
  ChooseTheFirstSong();
  PressDownload();
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].succeeded);
  EXPECT_EQ(rows[0].outcome, "完成"_gbk);
  EXPECT_EQ(rows[0].fileName, FileName());
  EXPECT_THAT(asked_, ::testing::ElementsAre(FileName()));
  EXPECT_EQ(rows[0].received, static_cast<std::int64_t>(Mp3().size()));
  EXPECT_THAT(Names(dir_), ::testing::ElementsAre(FileName()));
  EXPECT_EQ(Read(dir_ / FileName()), Mp3());
  EXPECT_EQ(boxes_.Count(), 0);
  const gui::DownloadsWindowLook list = gui::LookOfDownloadsWindow(window_.超文本浏览框1);
  ASSERT_TRUE(list.exists);
  EXPECT_TRUE(list.shown);
}

TEST_F(DownloadTest, AFailedDownloadSaysWhyAndLeavesNoFile) {
  const std::string dl = TestService().service().options().download_host;
  const struct {
    const char* what;
    Misbehaviour misbehaviour;
    Text outcome;
    bool asked;
  } cases[] = {
      {"fails mid-body", Misbehaviour::Truncate(5000), CutBodyOutcome(), true},
      {"answers 404", Misbehaviour::NotFound(), "失败：服务器返回 404"_gbk, false},
      {"stalls", Misbehaviour::Stall(4096, std::chrono::seconds(20)), "失败：超时"_gbk, true},
  };
  ChooseTheFirstSong();
  // Waits for data give up in a fraction of a second here, not 30 s.
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  std::size_t expectedRows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestService().service().SetMisbehaviour(dl, "*", c.misbehaviour);
    asked_.clear();
    PressDownload();
    const auto rows = Finished(++expectedRows);
    ASSERT_EQ(rows.size(), expectedRows);
    EXPECT_FALSE(rows.back().succeeded);
    EXPECT_EQ(rows.back().outcome, c.outcome);
    EXPECT_EQ(asked_.size(), c.asked ? 1u : 0u);
    EXPECT_THAT(Names(dir_), ::testing::IsEmpty());
  }
  EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(DownloadTest, AFullDiskEndsTheDownloadAndLeavesNoFile) {
  ChooseTheFirstSong();
  browser::SetWriteFilterForTesting(DiskFullAfterAKilobyte);
  PressDownload();
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "失败：磁盘已满"_gbk);
  EXPECT_THAT(Names(dir_), ::testing::IsEmpty());
}

TEST_F(DownloadTest, EachPressNavigatesAgainToTheSameAddress) {
  replace_ = true;  // the user agrees to replace the first file
  ChooseTheFirstSong();
  const std::size_t before = TestService().service().Requests().size();
  PressDownload();
  ASSERT_EQ(Finished(1).size(), 1u);
  PressDownload();
  const auto rows = Finished(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].succeeded && rows[1].succeeded);
  EXPECT_EQ(Read(dir_ / FileName()), Mp3());
  EXPECT_THAT(Names(dir_), ::testing::ElementsAre(FileName()));
  const auto requests = TestService().service().Requests();
  const std::string address = window_.编辑框4.GetText().str();
  int fetched = 0;
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (address == "http://" + requests[i].host + requests[i].target) ++fetched;
  }
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(window_.超文本浏览框1.Address().str(), address);
}

TEST_F(DownloadTest, WithoutAnAddressTheUserIsAskedToChooseASongFirst) {
  ASSERT_TRUE(driver::ShowActive(window_.窗口));
  window_.按钮2.SetVisible(true);  // not reachable by hand: the guard itself
  PressDownload();
  EXPECT_EQ(boxes_.Count(), 1);
  EXPECT_EQ(boxes_.Last().text, "你没选择歌曲，无法下载，请先在列表选择歌曲。"_gbk);
  EXPECT_EQ(boxes_.Last().title, "提示"_gbk);
  EXPECT_EQ(window_.超文本浏览框1.Address(), Text(kBrowserStartAddress));
  driver::Pump(100);
  EXPECT_FALSE(gui::LookOfDownloadsWindow(window_.超文本浏览框1).exists);
}

TEST_F(DownloadTest, AnAddressOfSpacesIsHandedOverUnchanged) {
  ASSERT_TRUE(driver::ShowActive(window_.窗口));
  window_.编辑框4.SetText("   ");
  window_.按钮2.SetVisible(true);
  PressDownload();
  EXPECT_EQ(boxes_.Count(), 0);
  EXPECT_EQ(window_.超文本浏览框1.Address(), Text("   "));
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "失败：地址无效"_gbk);
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace qelvaro
