// The whole program's journey on Win32, as a person makes it: search the
// initial text, click the first result with the mouse, press 下载, answer
// the save dialog, and see in the downloads window what became of it;
// against the demo service working and misbehaving. Real windows, under Wine
// on a virtual display; the save dialog is answered through the browser
// box's seam with a folder of the test's own.

// Before any header that brings <windows.h>, which defines some of their
// names as macros.
#include "platform/codepage/codepage.h"
#include "platform/inet/inet.h"
#include "platform/inet/inet_testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
// After <windows.h>, which it stands on.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/service_hosts.h"
#include "platform/browser/part_file.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_browser_access.h"
#include "regex/regex_object.h"
#include "testing/program/service_environment.h"

namespace qelvaro {
namespace {

namespace fs = std::filesystem;
using demo::Misbehaviour;
using gui::DownloadStatus;
using gui::NativeWindow;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Dispatches the thread's messages for up to `ms`, until done() holds.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

std::vector<gui::MessageBoxRequest> g_boxes;
int RecordBox(const gui::MessageBoxRequest& request) {
  g_boxes.push_back(request);
  return IDOK;
}

// A kilobyte is written (the first write may be short), then the disk is full.
std::size_t DiskFullAfterAKilobyte(std::size_t n) {
  static std::atomic<std::size_t> written{0};
  const std::size_t take = std::min<std::size_t>(n, 1024 - std::min<std::size_t>(written, 1024));
  written += take;
  return take;
}

class DownloadWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qelvaro_download_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    gui::SetSaveDialogRunner([this](const gui::SaveDialogQuestion& q) {
      asked_.push_back(q.fileName);
      return gui::SaveDialogAnswer{true, (dir_ / q.fileName).wstring(), replace_};
    });
    gui::SetMessageBoxRunner(RecordBox);
    g_boxes.clear();
    CreateSharedRegex();  // as start-up does, for the search
  }
  void TearDown() override {
    gui::SetSaveDialogRunner({});
    gui::SetMessageBoxRunner(nullptr);
    gui::browser::SetWriteFilterForTesting(nullptr);
    platform::ResetLimitsForTesting();
    TestService().service().ClearMisbehaviours();
    gui::SetXpLook(0);
    DestroySharedRegex();
    // Every load has ended before the folder goes.
    PumpUntil([&] { return gui::ActiveLoads(window_.超文本浏览框1) == 0; }, 30000);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Search, click the first result, press 下载: what a person does.
  void ChooseTheFirstSong() {
    ASSERT_TRUE(window_.Load());
    const HWND top = NativeWindow(window_.窗口);
    SetForegroundWindow(top);
    SendMessageW(NativeWindow(window_.按钮1), BM_CLICK, 0, 0);
    ASSERT_GT(window_.超级列表框1.RowCount(), 0);
    const HWND list = NativeWindow(window_.超级列表框1);
    RECT row{};
    row.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    ASSERT_TRUE(gui::ClickWithMouse(list, {(row.left + row.right) / 2, (row.top + row.bottom) / 2}));
    ASSERT_TRUE(PumpUntil([&] { return window_.按钮2.Visible(); }, 20000));
    song_ = window_.超级列表框1.Cell(0, 1).str();
  }
  void PressDownload() { SendMessageW(NativeWindow(window_.按钮2), BM_CLICK, 0, 0); }

  // The downloads window's rows once `count` of them have finished.
  std::vector<DownloadStatus> Finished(std::size_t count = 1) {
    const bool finished = PumpUntil(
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
  std::wstring FileName() const {
    const std::string& path = TestService().service().catalogue().Find(song_)->mp3_path;
    return Wide(path.substr(path.rfind('/') + 1));
  }

  fs::path dir_;
  bool replace_ = false;
  std::vector<std::wstring> asked_;
  std::string song_;
  MainWindow window_;
};

TEST_F(DownloadWin32Test, TheChosenSongIsSavedWhereTheUserSaidAndListedAsDone) {
  ChooseTheFirstSong();
  PressDownload();
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].succeeded);
  EXPECT_EQ(rows[0].outcome, L"完成");
  EXPECT_EQ(rows[0].fileName, FileName());
  EXPECT_THAT(asked_, ::testing::ElementsAre(FileName()));
  EXPECT_EQ(rows[0].received, static_cast<std::int64_t>(Mp3().size()));
  EXPECT_THAT(Names(dir_), ::testing::ElementsAre(FileName()));
  EXPECT_EQ(Read(dir_ / FileName()), Mp3());
  EXPECT_TRUE(g_boxes.empty());
  const HWND downloads = gui::DownloadsWindow(window_.超文本浏览框1);
  ASSERT_NE(downloads, nullptr);
  EXPECT_TRUE(IsWindowVisible(downloads));
}

TEST_F(DownloadWin32Test, AFailedDownloadSaysWhyAndLeavesNoFile) {
  const std::string dl = TestService().service().options().download_host;
  const struct {
    const char* what;
    Misbehaviour misbehaviour;
    const wchar_t* outcome;
    bool asked;
  } cases[] = {
      // WinInet ends a cut body quietly, short of its length (docs/windows.md).
      {"fails mid-body", Misbehaviour::Truncate(5000), L"失败：文件不完整", true},
      {"answers 404", Misbehaviour::NotFound(), L"失败：服务器返回 404", false},
      {"stalls", Misbehaviour::Stall(4096, std::chrono::seconds(20)), L"失败：超时", true},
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
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(DownloadWin32Test, AFullDiskEndsTheDownloadAndLeavesNoFile) {
  ChooseTheFirstSong();
  gui::browser::SetWriteFilterForTesting(DiskFullAfterAKilobyte);
  PressDownload();
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, L"失败：磁盘已满");
  EXPECT_THAT(Names(dir_), ::testing::IsEmpty());
}

TEST_F(DownloadWin32Test, EachPressNavigatesAgainToTheSameAddress) {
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

TEST_F(DownloadWin32Test, AnAddressOfSpacesIsHandedOverUnchanged) {
  ASSERT_TRUE(window_.Load());
  window_.编辑框4.SetText("   ");
  window_.按钮2.SetVisible(true);
  PressDownload();
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(window_.超文本浏览框1.Address(), Text("   "));
  const auto rows = Finished();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, L"失败：地址无效");
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace qelvaro
