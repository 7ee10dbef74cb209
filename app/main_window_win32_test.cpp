// The message box of a download without an address, as Win32 is asked for
// it: no owner, no icon, task-modal. Real windows, under Wine on a virtual
// display.

// Before any header that brings <windows.h>, which defines some of their
// names as macros.
#include "platform/codepage/codepage.h"
#include "platform/inet/inet.h"

#include "app/main_window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "app/program.h"
#include "app/service_hosts.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "regex/regex_object.h"
#include "testing/program/service_environment.h"

namespace qelvaro {
namespace {

using gui::NativeWindow;

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The message boxes shown, as MessageBoxW would have been asked for them;
// each is answered with OK at once.
std::vector<gui::MessageBoxRequest> g_boxes;
int RecordBox(const gui::MessageBoxRequest& request) {
  g_boxes.push_back(request);
  return IDOK;
}

// The window as it is created. The maker's site is out of reach here, so
// the notice box keeps its empty initial text (the notice itself is the
// notice's tests' matter).
class MainWindowWin32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CreateSharedRegex(); }
  static void TearDownTestSuite() { DestroySharedRegex(); }
  void SetUp() override {
    g_boxes.clear();
    previous_ = gui::SetMessageBoxRunner(RecordBox);
    platform::RouteHost(kMakerHost, "127.0.0.1", 9);
    ASSERT_TRUE(window.Load());
    top = NativeWindow(window.窗口);
    ASSERT_NE(top, nullptr);
    Pump();
  }
  void TearDown() override {
    gui::SetXpLook(0);
    gui::SetMessageBoxRunner(previous_);
    platform::RouteHost(kMakerHost, "127.0.0.1",
                        static_cast<std::uint16_t>(TestService().service().port()));
  }
  MainWindow window;
  HWND top = nullptr;
  gui::MessageBoxRunner previous_ = nullptr;
};

TEST_F(MainWindowWin32Test, DownloadWithoutAnAddressShowsATaskModalBoxWithoutOwnerOrIcon) {
  // 按钮2 is hidden until a song is shown; the handler is what it runs.
  window.按钮2.SetVisible(true);
  SendMessageW(NativeWindow(window.按钮2), BM_CLICK, 0, 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  const gui::MessageBoxRequest& box = g_boxes[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.title, L"提示");
  EXPECT_EQ(box.text, L"你没选择歌曲，无法下载，请先在列表选择歌曲。");
  EXPECT_EQ(box.flags & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.flags & MB_ICONMASK, 0u);
  EXPECT_EQ(box.flags & MB_MODEMASK, static_cast<UINT>(MB_TASKMODAL));
}

}  // namespace
}  // namespace qelvaro
