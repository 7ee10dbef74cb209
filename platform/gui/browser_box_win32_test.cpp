// The browser box on Windows, checked through the platform's own calls: its
// downloads against loopback servers, the save dialog's seam, the downloads
// window's rows and the question before a window with running downloads
// closes.
// Before <windows.h>, whose macros would clash with the internet layer's names.
#include "platform/inet/inet_testing.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "platform/gui/win32_browser_access.h"
#include "testing/loopback_server.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

namespace fs = std::filesystem;
using qelvaro::testing::LoopbackServer;
using qelvaro::testing::OkReply;
using qelvaro::testing::Reply;

const std::string kSong(300 * 1024 + 17, 's');

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring W(const Text& text) {
  std::wstring wide(static_cast<std::size_t>(text.size()) + 1, L'\0');
  const int n = MultiByteToWideChar(936, 0, text.str().data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(n, 0)));
  return wide;
}

// Runs the GUI thread's messages until pred holds (at most 30 s).
template <typename Pred>
bool Until(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Until every load has ended and what they reported has been shown.
bool AllLoadsEnded(const HtmlViewer& box) {
  if (!Until([&] { return ActiveLoads(box) == 0; })) return false;
  Until([] { return true; });  // delivers what is waiting
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  return true;
}

bool Finished(const HtmlViewer& box, std::size_t rows) {
  return Until([&] {
    const auto statuses = Downloads(box);
    return statuses.size() >= rows &&
           std::all_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.finished; });
  });
}

bool Visible(HWND hwnd) { return hwnd != nullptr && IsWindowVisible(hwnd); }

// What a row shows once its download has ended without its file: the
// outcome, no rate, an empty bar, neither button.
void ExpectEndedWithoutAFile(const HtmlViewer& box, std::size_t row, const std::wstring& outcome) {
  EXPECT_EQ(TextOf(DownloadControl(box, row, "outcome")), outcome);
  EXPECT_EQ(TextOf(DownloadControl(box, row, "rate")), L"");
  const HWND bar = DownloadControl(box, row, "progress");
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1000);
  EXPECT_FALSE(Visible(DownloadControl(box, row, "cancel")));
  EXPECT_FALSE(Visible(DownloadControl(box, row, "openFolder")));
}

// The questions the save dialog was asked, and how they are answered.
struct Dialog {
  std::vector<SaveDialogQuestion> asked;
  fs::path folder;    // where files go
  bool accept = true;
  bool replace = false;
};
Dialog* g_dialog = nullptr;

// The close question: what it asked and the button pressed.
std::vector<MessageBoxRequest> g_closeQuestions;
int g_closeAnswer = IDNO;
int AnswerCloseQuestion(const MessageBoxRequest& request) {
  g_closeQuestions.push_back(request);
  return g_closeAnswer;
}

std::string AudioReply(const std::string& body, const std::string& disposition = "") {
  return OkReply(body, "Content-Type: audio/mpeg\r\n" +
                           (disposition.empty() ? "" : "Content-Disposition: " + disposition + "\r\n"));
}

class BrowserBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelvaro::testing::ClearProxyEnvironment();
    dir_ = fs::temp_directory_path() /
           ("browser_box_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dialog_.folder = dir_;
    g_dialog = &dialog_;
    SetSaveDialogRunner([](const SaveDialogQuestion& q) {
      g_dialog->asked.push_back(q);
      return SaveDialogAnswer{g_dialog->accept, (g_dialog->folder / q.fileName).wstring(),
                              g_dialog->replace};
    });
    g_closeQuestions.clear();
    g_closeAnswer = IDNO;
    SetCloseQuestionRunner(AnswerCloseQuestion);
  }
  void TearDown() override {
    SetSaveDialogRunner({});
    SetCloseQuestionRunner(nullptr);
    platform::ResetLimitsForTesting();
    g_dialog = nullptr;
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts a download that goes on until it is stopped.
  void StartADownloadThatRuns() {
    box_.SetAddress(Text::FromTrusted(trickling_.Url("/a.mp3")));
    ASSERT_TRUE(Until([&] { return Downloads(box_).size() == 1; }));
  }

  // A server that trickles: every read returns soon (WinInet under Wine ends
  // a read of a closed request only at the receive time-out).
  LoopbackServer trickling_{[](const std::string&) {
    return qelvaro::testing::TricklingReply(kSong, std::chrono::milliseconds(50));
  }};
  Dialog dialog_;
  fs::path dir_;
  窗口 window_{"窗口", {.caption = "test", .width = 569, .height = 478}};
  HtmlViewer box_{window_, "超文本浏览框1", {8, 8, 40, 20}, {}};
};

TEST_F(BrowserBoxTest, AFileIsSavedWhereTheDialogSaysAndListedAsDone) {
  LoopbackServer server(AudioReply(kSong, "attachment; filename*=UTF-8''%E6%AD%8C.mp3"));
  EXPECT_EQ(DownloadsWindow(box_), nullptr);
  box_.SetAddress(Text::FromTrusted(server.Url("/resource/a.mp3")));
  ASSERT_TRUE(Finished(box_, 1));
  ASSERT_EQ(dialog_.asked.size(), 1u);
  EXPECT_EQ(dialog_.asked[0].fileName, L"歌.mp3");
  EXPECT_EQ(dialog_.asked[0].parent, NativeWindow(window_));
  EXPECT_EQ(W(Text::FromTrusted(server.Url("/resource/a.mp3"))), dialog_.asked[0].address);
  EXPECT_EQ(Read(dir_ / L"歌.mp3"), kSong);
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"歌.mp3"});

  const auto rows = Downloads(box_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileName, L"歌.mp3");
  EXPECT_EQ(rows[0].path, (dir_ / L"歌.mp3").wstring());
  EXPECT_EQ(rows[0].received, static_cast<std::int64_t>(kSong.size()));
  EXPECT_EQ(rows[0].total, static_cast<std::int64_t>(kSong.size()));
  EXPECT_TRUE(rows[0].succeeded);
  EXPECT_EQ(rows[0].outcome, W("完成"_gbk));

  // The window: titled 下载, the row's name, a full bar, 打开文件夹 instead of 取消.
  const HWND list = DownloadsWindow(box_);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(TextOf(list), W("下载"_gbk));
  EXPECT_EQ(GetWindow(list, GW_OWNER), NativeWindow(window_));
  EXPECT_EQ(TextOf(DownloadControl(box_, 0, "name")), L"歌.mp3");
  EXPECT_EQ(TextOf(DownloadControl(box_, 0, "outcome")), W("完成"_gbk));
  EXPECT_EQ(TextOf(DownloadControl(box_, 0, "bytes")), L"300.0 KB / 300.0 KB");
  EXPECT_EQ(SendMessageW(DownloadControl(box_, 0, "progress"), PBM_GETPOS, 0, 0), 1000);
  EXPECT_FALSE(Visible(DownloadControl(box_, 0, "cancel")));
  EXPECT_TRUE(Visible(DownloadControl(box_, 0, "openFolder")));
  EXPECT_EQ(TextOf(DownloadControl(box_, 0, "openFolder")), W("打开文件夹"_gbk));
  EXPECT_NE(TextOf(DownloadControl(box_, 0, "rate")), L"");

  const fs::path picture = dir_ / "downloads.png";
  EXPECT_TRUE(SaveDownloadsWindowPicture(box_, picture.string().c_str()));
  EXPECT_GT(fs::file_size(picture), 0u);
}

// Each failed row says why and leaves no file behind: a status of 400 or
// more, a body cut in the middle, a server that stops sending.
TEST_F(BrowserBoxTest, FailedDownloadsSayWhyAndLeaveNoFile) {
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  LoopbackServer missing("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n404");
  LoopbackServer cut(
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123456789");
  LoopbackServer stalled([](const std::string&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123",
                 Reply::Then::kStall};
  });
  LoopbackServer page(OkReply("<html></html>", "Content-Type: text/html\r\n"));
  const struct {
    std::string address;
    std::wstring outcome;
    bool asked;
  } cases[] = {
      {missing.Url("/a.mp3"), W("失败：服务器返回 404"_gbk), false},
      // WinInet ends a cut body quietly: short of its length, it is incomplete.
      {cut.Url("/a.mp3"), W("失败：文件不完整"_gbk), true},
      {stalled.Url("/a.mp3"), W("失败：超时"_gbk), true},
      {page.Url("/a.mp3"), W("失败：该地址是网页，不是文件"_gbk), false},
  };
  std::size_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    dialog_.asked.clear();
    box_.SetAddress(Text::FromTrusted(c.address));
    ASSERT_TRUE(Finished(box_, ++rows));
    const auto statuses = Downloads(box_);
    ASSERT_EQ(statuses.size(), rows);
    EXPECT_FALSE(statuses.back().succeeded);
    EXPECT_EQ(statuses.back().outcome, c.outcome);
    EXPECT_EQ(dialog_.asked.size(), c.asked ? 1u : 0u);
    ExpectEndedWithoutAFile(box_, rows - 1, c.outcome);
    EXPECT_TRUE(Names(dir_).empty());
  }
}

// A NAME.part the program did not make survives a download of NAME, whether
// that succeeds or fails.
TEST_F(BrowserBoxTest, AForeignPartFileIsNeverTouched) {
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  LoopbackServer good(AudioReply(kSong));
  LoopbackServer cut(
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123456789");
  const std::string foreign = "somebody else's download, half done";
  Put(dir_ / "a.mp3.part", foreign);
  box_.SetAddress(Text::FromTrusted(cut.Url("/a.mp3")));
  ASSERT_TRUE(Finished(box_, 1));
  EXPECT_FALSE(Downloads(box_)[0].succeeded);
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"a.mp3.part"});
  EXPECT_EQ(Read(dir_ / "a.mp3.part"), foreign);

  box_.SetAddress(Text::FromTrusted(good.Url("/a.mp3")));
  ASSERT_TRUE(Finished(box_, 2));
  EXPECT_TRUE(Downloads(box_)[1].succeeded);
  EXPECT_EQ((Names(dir_)), (std::vector<std::wstring>{L"a.mp3", L"a.mp3.part"}));
  EXPECT_EQ(Read(dir_ / "a.mp3"), kSong);
  EXPECT_EQ(Read(dir_ / "a.mp3.part"), foreign);
}

TEST_F(BrowserBoxTest, AnExistingFileIsReplacedOnlyWithAgreement) {
  LoopbackServer server(AudioReply(kSong));
  Put(dir_ / "a.mp3", "the user's own");
  dialog_.replace = false;
  box_.SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(box_, 1));
  EXPECT_EQ(Downloads(box_)[0].outcome, W("失败：文件已存在"_gbk));
  EXPECT_EQ(Read(dir_ / "a.mp3"), "the user's own");
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"a.mp3"});

  dialog_.replace = true;
  box_.SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(box_, 2));
  EXPECT_TRUE(Downloads(box_)[1].succeeded);
  EXPECT_EQ(Read(dir_ / "a.mp3"), kSong);
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"a.mp3"});
}

TEST_F(BrowserBoxTest, CancellingTheDialogDropsTheLoadAndTheCancelButtonStopsADownload) {
  dialog_.accept = false;
  box_.SetAddress(Text::FromTrusted(trickling_.Url("/a.mp3")));
  ASSERT_TRUE(Until([&] { return dialog_.asked.size() == 1; }));
  ASSERT_TRUE(AllLoadsEnded(box_));
  EXPECT_TRUE(Downloads(box_).empty());
  EXPECT_EQ(DownloadsWindow(box_), nullptr);

  dialog_.accept = true;
  box_.SetAddress(Text::FromTrusted(trickling_.Url("/a.mp3")));
  ASSERT_TRUE(Until([&] { return Downloads(box_).size() == 1; }));
  const HWND cancel = DownloadControl(box_, 0, "cancel");
  ASSERT_TRUE(Visible(cancel));
  EXPECT_EQ(TextOf(cancel), W("取消"_gbk));
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"a.mp3.part"});
  SendMessageW(cancel, BM_CLICK, 0, 0);
  ASSERT_TRUE(Finished(box_, 1));
  EXPECT_EQ(Downloads(box_)[0].outcome, W("已取消"_gbk));
  ExpectEndedWithoutAFile(box_, 0, W("已取消"_gbk));
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(BrowserBoxTest, ClosingTheWindowWhileADownloadRunsAsksFirst) {
  ASSERT_TRUE(window_.Load());
  const HWND main = NativeWindow(window_);
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());

  // 继续下载: the window stays, the download goes on.
  g_closeAnswer = IDNO;
  SendMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_EQ(g_closeQuestions.size(), 1u);
  EXPECT_EQ(g_closeQuestions[0].title, W("下载"_gbk));
  EXPECT_EQ(g_closeQuestions[0].text, W("还有 1 个下载未完成，退出将停止并删除它们。"_gbk));
  EXPECT_EQ(g_closeQuestions[0].flags & (MB_TYPEMASK | MB_DEFMASK | MB_MODEMASK),
            static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2 | MB_TASKMODAL));
  EXPECT_TRUE(IsWindow(main));
  EXPECT_FALSE(Downloads(box_)[0].finished);
  EXPECT_EQ(Names(dir_), std::vector<std::wstring>{L"a.mp3.part"});

  // 停止并退出: the window goes, the download stops and its .part file goes.
  g_closeAnswer = IDYES;
  SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_closeQuestions.size(), 2u);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(ActiveLoads(box_), 0);
  EXPECT_TRUE(Names(dir_).empty());
}

// The real question: a message box titled 下载 whose buttons read 停止并退出
// and 继续下载.
TEST_F(BrowserBoxTest, TheRealCloseQuestionNamesItsButtons) {
  SetCloseQuestionRunner(nullptr);
  ASSERT_TRUE(window_.Load());
  const HWND main = NativeWindow(window_);
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  std::wstring text, yes, no;
  bool found = false;
  std::thread answer([&] {
    // Finds the box from another thread and presses 继续下载 as the user would.
    for (int i = 0; i < 3000 && !found; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const HWND box = FindWindowW(L"#32770", W("下载"_gbk).c_str());
      if (box == nullptr) continue;
      found = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the buttons get their names
      yes = TextOf(GetDlgItem(box, IDYES));
      no = TextOf(GetDlgItem(box, IDNO));
      text = TextOf(GetDlgItem(box, 0xFFFF));  // the box's text
      PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    }
  });
  SendMessageW(main, WM_CLOSE, 0, 0);
  answer.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(yes, W("停止并退出"_gbk));
  EXPECT_EQ(no, W("继续下载"_gbk));
  EXPECT_EQ(text, W("还有 1 个下载未完成，退出将停止并删除它们。"_gbk));
  EXPECT_TRUE(IsWindow(main));
  EXPECT_FALSE(Downloads(box_)[0].finished);
}

TEST_F(BrowserBoxTest, TheDialogWaitsUntilTheHandlerHasReturned) {
  LoopbackServer server(AudioReply("abc"));
  Button button(window_, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk});
  std::size_t askedDuringHandler = 99;
  button.OnClicked([&] {
    box_.SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
    // A handler that blocks a while after the answer has come, repainting as
    // a web request does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.requests().empty() && std::chrono::steady_clock::now() < end) {
      Sleep(10);
      KeepPainting();
    }
    for (int i = 0; i < 50; ++i) {
      Sleep(10);
      KeepPainting();
    }
    askedDuringHandler = dialog_.asked.size();
  });
  ASSERT_TRUE(window_.Load());
  SendMessageW(NativeWindow(button), BM_CLICK, 0, 0);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(askedDuringHandler, 0u);
  ASSERT_TRUE(Until([&] { return dialog_.asked.size() == 1; }));
  ASSERT_TRUE(Finished(box_, 1));
  EXPECT_EQ(Read(dir_ / "a.mp3"), "abc");
}

TEST_F(BrowserBoxTest, TheDialogStartsInTheDownloadsFolderThenWhereChosenLast) {
  LoopbackServer server(AudioReply("abc"));
  PWSTR found = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &found)));
  const std::wstring downloads = found;
  CoTaskMemFree(found);
  box_.SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(box_, 1));
  fs::create_directory(dir_ / "later");
  dialog_.folder = dir_ / "later";
  box_.SetAddress(Text::FromTrusted(server.Url("/b.mp3")));
  ASSERT_TRUE(Finished(box_, 2));
  box_.SetAddress(Text::FromTrusted(server.Url("/c.mp3")));
  ASSERT_TRUE(Finished(box_, 3));
  ASSERT_EQ(dialog_.asked.size(), 3u);
  if (GetFileAttributesW(downloads.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(dialog_.asked[0].folder, downloads);
  }
  EXPECT_EQ(dialog_.asked[1].folder, dir_.wstring());
  EXPECT_EQ(dialog_.asked[2].folder, (dir_ / "later").wstring());
  EXPECT_EQ(Read(dir_ / "later" / "c.mp3"), "abc");
}

// The real dialog: the platform's save dialog, titled 保存文件, proposing the
// name in the start folder; closed unanswered, the load is dropped.
TEST_F(BrowserBoxTest, TheRealDialogIsThePlatformsSaveDialog) {
  SetSaveDialogRunner({});
  LoopbackServer server(AudioReply("abc", "attachment; filename=\"song.mp3\""));
  box_.SetAddress(Text::FromTrusted(server.Url("/x")));
  HWND dialog = nullptr;
  std::wstring proposed;
  std::thread closer([&] {
    // Finds the dialog from another thread and closes it as the user would.
    for (int i = 0; i < 3000 && dialog == nullptr; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      dialog = FindWindowW(L"#32770", W("保存文件"_gbk).c_str());
    }
    if (dialog == nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // filled in
    // The file name box: cmb13 in the explorer style, edt1 in the old one.
    HWND name = GetDlgItem(dialog, 0x47C);
    if (name == nullptr) name = GetDlgItem(dialog, 0x480);
    proposed = TextOf(name);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(AllLoadsEnded(box_));
  closer.join();
  EXPECT_NE(dialog, nullptr);
  EXPECT_EQ(proposed, L"song.mp3");
  EXPECT_TRUE(Downloads(box_).empty());
  EXPECT_TRUE(Names(dir_).empty());
}

}  // namespace
}  // namespace qelvaro::gui
