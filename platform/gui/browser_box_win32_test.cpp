// The browser box's Win32 side: its downloads window as a window the main
// window owns, the platform's save dialog and where it starts in a run, the
// close question as a message box whose buttons the box names.
#include "platform/gui/browser_box_test_fixture.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gui/win32_access.h"

namespace qelvaro::gui::box_testing {
namespace {

using qelvaro::testing::LoopbackServer;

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

using BrowserBoxWin32Test = BrowserBoxTest;

TEST_F(BrowserBoxWin32Test, TheDownloadsWindowIsOwnedByTheMainWindow) {
  LoopbackServer server(AudioReply("abc"));
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  const HWND list = DownloadsWindow(*box_);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(TextOf(list), W("下载"_gbk));
  EXPECT_EQ(GetWindow(list, GW_OWNER), NativeWindow(*window_));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].parent, NativeWindow(*window_));
}

// The real question: a message box titled 下载 whose buttons read 停止并退出
// and 继续下载, the default; every window of the program waits for it.
TEST_F(BrowserBoxWin32Test, TheRealCloseQuestionNamesItsButtons) {
  SetCloseQuestionRunner({});
  ASSERT_TRUE(window_->Load());
  const HWND main = NativeWindow(*window_);
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  std::wstring text, yes, no;
  LONG_PTR yesStyle = 0, noStyle = 0;
  bool mainEnabled = true;
  std::atomic<bool> found{false};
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
      yesStyle = GetWindowLongPtrW(GetDlgItem(box, IDYES), GWL_STYLE);
      noStyle = GetWindowLongPtrW(GetDlgItem(box, IDNO), GWL_STYLE);
      mainEnabled = IsWindowEnabled(main) != FALSE;
      PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    }
  });
  SendMessageW(main, WM_CLOSE, 0, 0);
  answer.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(yes, W("停止并退出"_gbk));
  EXPECT_EQ(no, W("继续下载"_gbk));
  EXPECT_EQ(text, W("还有 1 个下载未完成，退出将停止并删除它们。"_gbk));
  // 继续下载 is the default button, 停止并退出 an ordinary one.
  EXPECT_EQ(noStyle & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(yesStyle & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_FALSE(mainEnabled);
  EXPECT_TRUE(IsWindow(main));
  EXPECT_FALSE(Downloads(*box_)[0].finished);
}

TEST_F(BrowserBoxWin32Test, TheDialogStartsInTheDownloadsFolder) {
  LoopbackServer server(AudioReply("abc"));
  PWSTR found = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &found)));
  const fs::path downloads = found;
  CoTaskMemFree(found);
  box_->SetAddress(Text::FromTrusted(server.Url("/a.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  ASSERT_EQ(asked_.size(), 1u);
  if (fs::is_directory(downloads)) {
    EXPECT_EQ(asked_[0].folder, downloads);
  }
}

// The real dialog: the platform's save dialog, titled 保存文件, proposing the
// name in the start folder; closed unanswered, the load is dropped.
TEST_F(BrowserBoxWin32Test, TheRealDialogIsThePlatformsSaveDialog) {
  SetSaveDialogRunner({});
  LoopbackServer server(AudioReply("abc", "attachment; filename=\"song.mp3\""));
  box_->SetAddress(Text::FromTrusted(server.Url("/x")));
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
  ASSERT_TRUE(AllLoadsEnded(*box_));
  closer.join();
  EXPECT_NE(dialog, nullptr);
  EXPECT_EQ(proposed, L"song.mp3");
  EXPECT_TRUE(Downloads(*box_).empty());
  EXPECT_TRUE(Names(dir_).empty());
}

}  // namespace
}  // namespace qelvaro::gui::box_testing
