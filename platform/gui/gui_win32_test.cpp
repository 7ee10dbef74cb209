// The GUI run time over Win32, checked through the platform's own calls.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/win32_access.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

窗口::Settings TestWindow() { return {.caption = "test", .width = 569, .height = 478}; }

TEST(Window, IsAFixedWindowWithSystemMenuAndCloseBoxOnly) {
  窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478});
  HWND w = NativeWindow(window);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  ASSERT_TRUE(window.Load());
  EXPECT_TRUE(IsWindowVisible(w));
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 569);
  EXPECT_EQ(client.bottom, 478);
}

}  // namespace
}  // namespace qelvaro::gui
