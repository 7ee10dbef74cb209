// The browser box as a control, the same on every platform: its settings,
// loading when the address is written, the save question and where it
// starts, the downloads window's rows, cancelling, replacing, failures, and
// the question before a window with running downloads closes. Real windows
// and loopback servers; the platform's own dialogs are checked in
// browser_box_qt_test.cpp and browser_box_win32_test.cpp.
#include "platform/gui/browser_box_test_fixture.h"

#include <chrono>
#include <thread>

#include "platform/gui/runtime.h"

namespace qelvaro::gui::box_testing {
namespace {

using qelvaro::testing::LoopbackServer;
using qelvaro::testing::OkReply;
using qelvaro::testing::Reply;

// Where the platforms differ, each one's answer.
struct PlatformAnswers {
  // A body cut short of its Content-Length: curl reports the connection
  // lost; WinInet ends the body quietly, and short of its length it is
  // incomplete.
  Text cutBody;
  // Closing the main window: Win32 destroys it and the box with it, so the
  // loads stop at once; Qt hides it, and the loads stop when it goes.
  bool closingStopsTheLoads;
};
PlatformAnswers Platform() {
#ifdef _WIN32
  return {"失败：文件不完整"_gbk, true};
#else
  return {"失败：连接中断"_gbk, false};
#endif
}

// The path of a request ("GET /a.mp3 HTTP/1.1" -> "/a.mp3").
std::string PathOf(const std::string& request) {
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

int Requests(const LoopbackServer& server, const std::string& path) {
  int n = 0;
  for (const std::string& r : server.requests()) n += PathOf(r) == path ? 1 : 0;
  return n;
}

TEST_F(BrowserBoxTest, IsCreatedWithItsSettingsAndLoadsItsAddressInTheBackground) {
  LoopbackServer site([](const std::string& request) {
    if (PathOf(request) == "/page.html") return Reply{OkReply("<html></html>", "Content-Type: text/html\r\n")};
    return Reply{AudioReply(Song())};
  });
  const std::string page = site.Url("/page.html");
  HtmlViewer box(*window_, "超文本浏览框2", {362, 8, 144, 48}, {.address = page.c_str()});
  EXPECT_FALSE(box.Offline());
  EXPECT_TRUE(box.Silent());
  EXPECT_EQ(box.GetFontSize(), HtmlViewer::FontSize::kMedium);
  EXPECT_EQ(box.Address().str(), page);
  EXPECT_FALSE(box.Visible());
  // The start page is loaded and, once its load has ended, shows nothing.
  ASSERT_TRUE(Until([&] { return Requests(site, "/page.html") == 1; }));
  ASSERT_TRUE(AllLoadsEnded(box));
  EXPECT_FALSE(LookOfDownloadsWindow(box).exists);
  EXPECT_TRUE(Downloads(box).empty());

  // A page written as the address is no file: a failed row says so.
  box.SetAddress(page.c_str());
  EXPECT_EQ(box.Address().str(), page);
  ASSERT_TRUE(Finished(box, 1));
  EXPECT_EQ(Requests(site, "/page.html"), 2);
  EXPECT_FALSE(Downloads(box)[0].succeeded);
  EXPECT_EQ(Downloads(box)[0].outcome, "失败：该地址是网页，不是文件"_gbk);
  EXPECT_TRUE(asked_.empty());
  ExpectEndedWithoutAFile(box, 0, "失败：该地址是网页，不是文件"_gbk);
  box.SetAddress(site.Url("/song.mp3").c_str());
  ASSERT_TRUE(Finished(box, 2));
  EXPECT_TRUE(Downloads(box)[1].succeeded);
}

TEST_F(BrowserBoxTest, AFileIsSavedWhereTheDialogSaysAndListedAsDone) {
  LoopbackServer server(AudioReply(Song(), "attachment; filename*=UTF-8''%E6%AD%8C.mp3"));
  EXPECT_FALSE(LookOfDownloadsWindow(*box_).exists);
  box_->SetAddress(Text::FromTrusted(server.Url("/resource/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].fileName, fs::path(u8"歌.mp3"));
  EXPECT_EQ(asked_[0].parent, testing::Widget(*window_).native());
  EXPECT_EQ(asked_[0].address, server.Url("/resource/a.mp3"));
  EXPECT_EQ(Read(dir_ / u8"歌.mp3"), Song());
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{u8"歌.mp3"});

  const auto rows = Downloads(*box_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileName, fs::path(u8"歌.mp3"));
  EXPECT_EQ(rows[0].path, dir_ / u8"歌.mp3");
  EXPECT_EQ(rows[0].received, static_cast<std::int64_t>(Song().size()));
  EXPECT_EQ(rows[0].total, static_cast<std::int64_t>(Song().size()));
  EXPECT_TRUE(rows[0].succeeded);
  EXPECT_EQ(rows[0].outcome, "完成"_gbk);

  // The window: titled 下载, the row's name, a full bar, 打开文件夹 instead of 取消.
  const DownloadsWindowLook look = LookOfDownloadsWindow(*box_);
  ASSERT_TRUE(look.exists);
  EXPECT_TRUE(look.shown);
  EXPECT_EQ(look.title, "下载"_gbk);
  ASSERT_EQ(look.rows.size(), 1u);
  const DownloadRowLook& row = look.rows[0];
  EXPECT_EQ(row.name, "歌.mp3"_gbk);
  EXPECT_EQ(row.outcome, "完成"_gbk);
  EXPECT_EQ(row.bytes, Text("300.0 KB / 300.0 KB"));
  EXPECT_EQ(row.bar, 1000);
  EXPECT_EQ(row.barMax, 1000);
  EXPECT_FALSE(row.busy);
  EXPECT_FALSE(row.cancelShown);
  EXPECT_TRUE(row.openShown);
  EXPECT_EQ(row.open, "打开文件夹"_gbk);
  EXPECT_NE(row.rate, Text());

  const fs::path picture = dir_ / "downloads.png";
  EXPECT_TRUE(SaveDownloadsWindowPicture(*box_, picture.string().c_str()));
  EXPECT_GT(fs::file_size(picture), 0u);
}

// Each failed row says why and leaves no file behind: a status of 400 or
// more, a body cut in the middle, a server that stops sending, a page.
TEST_F(BrowserBoxTest, FailedDownloadsSayWhyAndLeaveNoFile) {
  browser::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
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
    Text outcome;
    bool asked;
    bool partly;  // a part of the body arrived before it ended
  } cases[] = {
      {missing.Url("/a.mp3"), "失败：服务器返回 404"_gbk, false, false},
      {cut.Url("/a.mp3"), Platform().cutBody, true, true},
      {stalled.Url("/a.mp3"), "失败：超时"_gbk, true, false},
      {page.Url("/a.mp3"), "失败：该地址是网页，不是文件"_gbk, false, false},
  };
  std::size_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    asked_.clear();
    box_->SetAddress(Text::FromTrusted(c.address));
    ASSERT_TRUE(Finished(*box_, ++rows));
    const auto statuses = Downloads(*box_);
    ASSERT_EQ(statuses.size(), rows);
    EXPECT_FALSE(statuses.back().succeeded);
    EXPECT_EQ(statuses.back().outcome, c.outcome);
    if (c.partly) {
      EXPECT_GT(statuses.back().received, 0);
      EXPECT_EQ(statuses.back().total, 100000);
    }
    EXPECT_EQ(asked_.size(), c.asked ? 1u : 0u);
    ExpectEndedWithoutAFile(*box_, rows - 1, c.outcome);
    EXPECT_TRUE(Names(dir_).empty());
  }
}

// A NAME.part the program did not make survives a download of NAME, whether
// that succeeds or fails.
TEST_F(BrowserBoxTest, AForeignPartFileIsNeverTouched) {
  browser::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  LoopbackServer good(AudioReply(Song()));
  LoopbackServer cut(
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123456789");
  const std::string foreign = "somebody else's download, half done";
  Put(dir_ / "a.mp3.part", foreign);
  box_->SetAddress(Text::FromTrusted(cut.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  EXPECT_FALSE(Downloads(*box_)[0].succeeded);
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3.part"});
  EXPECT_EQ(Read(dir_ / "a.mp3.part"), foreign);

  box_->SetAddress(Text::FromTrusted(good.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 2));
  EXPECT_TRUE(Downloads(*box_)[1].succeeded);
  EXPECT_EQ(Names(dir_), (std::vector<fs::path>{"a.mp3", "a.mp3.part"}));
  EXPECT_EQ(Read(dir_ / "a.mp3"), Song());
  EXPECT_EQ(Read(dir_ / "a.mp3.part"), foreign);
}

TEST_F(BrowserBoxTest, AnExistingFileIsReplacedOnlyWithAgreement) {
  LoopbackServer server(AudioReply(Song()));
  Put(dir_ / "a.mp3", "the user's own");
  replace_ = false;
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  EXPECT_EQ(Downloads(*box_)[0].outcome, "失败：文件已存在"_gbk);
  EXPECT_EQ(Read(dir_ / "a.mp3"), "the user's own");
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3"});

  replace_ = true;
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 2));
  EXPECT_TRUE(Downloads(*box_)[1].succeeded);
  EXPECT_EQ(Read(dir_ / "a.mp3"), Song());
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3"});
}

TEST_F(BrowserBoxTest, CancellingTheDialogDropsTheLoadAndTheCancelButtonStopsADownload) {
  ASSERT_TRUE(window_->Load());
  accept_ = false;
  box_->SetAddress(Text::FromTrusted(trickling_.Url("/a.mp3")));
  ASSERT_TRUE(Until([&] { return asked_.size() == 1; }));
  ASSERT_TRUE(AllLoadsEnded(*box_));
  EXPECT_TRUE(Downloads(*box_).empty());
  EXPECT_FALSE(LookOfDownloadsWindow(*box_).exists);
  EXPECT_TRUE(Names(dir_).empty());

  accept_ = true;
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  DownloadRowLook row = LookOfDownloadsWindow(*box_).rows.at(0);
  EXPECT_EQ(row.outcome, Text());
  ASSERT_TRUE(row.cancelShown);
  EXPECT_EQ(row.cancel, "取消"_gbk);
  EXPECT_FALSE(row.openShown);
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3.part"});
  ASSERT_TRUE(PressDownloadButton(*box_, 0, DownloadButton::kCancel));
  ASSERT_TRUE(Finished(*box_, 1));
  EXPECT_FALSE(Downloads(*box_)[0].succeeded);
  EXPECT_EQ(Downloads(*box_)[0].outcome, "已取消"_gbk);
  ExpectEndedWithoutAFile(*box_, 0, "已取消"_gbk);
  EXPECT_TRUE(Names(dir_).empty());
  // A hidden button cannot be pressed.
  EXPECT_FALSE(PressDownloadButton(*box_, 0, DownloadButton::kCancel));
  EXPECT_FALSE(PressDownloadButton(*box_, 1, DownloadButton::kCancel));
}

TEST_F(BrowserBoxTest, ClosingTheWindowStopsRunningDownloadsAndRemovesTheirParts) {
  ASSERT_TRUE(window_->Load());
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3.part"});
  CloseWindow();
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(BrowserBoxTest, EveryAddressWrittenBringsTheClosedDownloadsWindowUp) {
  LoopbackServer server(AudioReply(Song()));
  ASSERT_TRUE(window_->Load());
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  ASSERT_TRUE(CloseDownloadsWindow(*box_));
  ASSERT_FALSE(LookOfDownloadsWindow(*box_).shown);
  accept_ = false;  // the user then cancels the dialog: the list is up all the same
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  EXPECT_TRUE(LookOfDownloadsWindow(*box_).shown);
  ASSERT_TRUE(Until([&] { return asked_.size() == 2; }));
  EXPECT_TRUE(LookOfDownloadsWindow(*box_).shown);
}

TEST_F(BrowserBoxTest, AWindowWithoutRunningDownloadsClosesWithoutAWord) {
  LoopbackServer server(AudioReply(Song()));
  ASSERT_TRUE(window_->Load());
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  testing::AskToClose(*window_);
  testing::Pump(50);
  EXPECT_TRUE(closeQuestions_.empty());
  EXPECT_FALSE(testing::IsShown(*window_));
}

TEST_F(BrowserBoxTest, ClosingTheWindowWhileADownloadRunsAsksFirst) {
  ASSERT_TRUE(window_->Load());
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  ASSERT_TRUE(CloseDownloadsWindow(*box_));

  // 继续下载: the window stays, the download goes on.
  stop_ = false;
  testing::AskToClose(*window_);
  testing::Pump(50);
  ASSERT_EQ(closeQuestions_.size(), 1u);
  EXPECT_EQ(closeQuestions_[0].title, "下载"_gbk);
  EXPECT_EQ(closeQuestions_[0].text, "还有 1 个下载未完成，退出将停止并删除它们。"_gbk);
  EXPECT_EQ(closeQuestions_[0].stop, "停止并退出"_gbk);
  EXPECT_EQ(closeQuestions_[0].keep, "继续下载"_gbk);
  EXPECT_TRUE(testing::IsShown(*window_));
  EXPECT_TRUE(LookOfDownloadsWindow(*box_).shown);  // the list is up to be seen
  EXPECT_FALSE(Downloads(*box_)[0].finished);
  EXPECT_EQ(Names(dir_), std::vector<fs::path>{"a.mp3.part"});

  // 停止并退出: the window goes, the download stops and its .part file goes.
  stop_ = true;
  testing::AskToClose(*window_);
  testing::Pump(50);
  EXPECT_EQ(closeQuestions_.size(), 2u);
  EXPECT_FALSE(testing::IsShown(*window_));
  if (Platform().closingStopsTheLoads) {
    EXPECT_EQ(ActiveLoads(*box_), 0);
    EXPECT_TRUE(Names(dir_).empty());
  }
  CloseWindow();
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(BrowserBoxTest, TheDialogWaitsUntilTheHandlerHasReturned) {
  LoopbackServer server(AudioReply("abc"));
  Button button(*window_, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk});
  std::size_t askedDuringHandler = 99;
  button.OnClicked([&] {
    box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
    // A handler that blocks a while after the answer has come, repainting as
    // a web request does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.requests().empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      KeepPainting();
    }
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      KeepPainting();
    }
    askedDuringHandler = asked_.size();
  });
  ASSERT_TRUE(testing::ShowActive(*window_));
  ASSERT_TRUE(testing::Click(button));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(askedDuringHandler, 0u);
  ASSERT_TRUE(Until([&] { return asked_.size() == 1; }));
  ASSERT_TRUE(Finished(*box_, 1));
  EXPECT_EQ(Read(dir_ / "a.mp3"), "abc");
}

// A file that answers while the save dialog is open waits for it: the
// dialog is never asked twice at once.
TEST_F(BrowserBoxTest, OneQuestionIsAskedAtATime) {
  LoopbackServer server(AudioReply("abc"));
  int open = 0, mostOpen = 0;
  SetSaveDialogRunner([&](const SaveDialogQuestion& q) {
    mostOpen = std::max(mostOpen, ++open);
    asked_.push_back(q);
    if (asked_.size() == 1) {
      box_->SetAddress(Text::FromTrusted(server.Url("/b.mp3")));
      testing::PumpUntil([&] { return server.requests().size() >= 2; }, 10000);
      testing::Pump(300);
    }
    --open;
    return SaveDialogAnswer{true, folder_ / q.fileName, false};
  });
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Until([&] { return asked_.size() == 2; }));
  EXPECT_EQ(mostOpen, 1);
  EXPECT_EQ(asked_[0].fileName, fs::path("a.mp3"));
  EXPECT_EQ(asked_[1].fileName, fs::path("b.mp3"));
  ASSERT_TRUE(AllLoadsEnded(*box_));
  EXPECT_EQ(Read(dir_ / "b.mp3"), "abc");
}

// Where the dialog starts the first time in a run is the platform's (the
// platforms' tests); from then on, where the user saved last.
TEST_F(BrowserBoxTest, TheDialogStartsWhereTheUserSavedLast) {
  LoopbackServer server(AudioReply("abc"));
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  fs::create_directory(dir_ / "later");
  folder_ = dir_ / "later";
  box_->SetAddress(Text::FromTrusted(server.Url("/b.mp3")));
  ASSERT_TRUE(Finished(*box_, 2));
  box_->SetAddress(Text::FromTrusted(server.Url("/c.mp3")));
  ASSERT_TRUE(Finished(*box_, 3));
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_NE(asked_[0].folder, fs::current_path());
  EXPECT_EQ(asked_[1].folder, dir_);
  EXPECT_EQ(asked_[2].folder, dir_ / "later");
  EXPECT_EQ(Read(dir_ / "later" / "c.mp3"), "abc");

  // A folder chosen last that has gone since is no start.
  fs::remove_all(dir_ / "later");
  box_->SetAddress(Text::FromTrusted(server.Url("/d.mp3")));
  ASSERT_TRUE(Finished(*box_, 4));
  ASSERT_EQ(asked_.size(), 4u);
  EXPECT_EQ(asked_[3].folder, asked_[0].folder);
}

TEST_F(BrowserBoxTest, AnOfflineBoxLoadsNothing) {
  LoopbackServer server(AudioReply(Song()));
  HtmlViewer box(*window_, "超文本浏览框2", {362, 8, 144, 48}, {.offline = true});
  box.SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  // A load would be running now: it starts at once and waits for the save
  // question's answer, which only this thread can give.
  EXPECT_EQ(ActiveLoads(box), 0);
  ASSERT_TRUE(AllLoadsEnded(box));
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(LookOfDownloadsWindow(box).exists);
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace qelvaro::gui::box_testing
