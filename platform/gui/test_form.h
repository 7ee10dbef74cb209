// A form like the program's for the GUI tests: a window with a label, edit
// boxes, buttons, the list, a group box and the controls inside it, in the
// program's places. Not the program's window (app/ tests that one).
#pragma once

#include <gtest/gtest.h>

#include "platform/gui/controls.h"
#include "platform/gui/testing/driver.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui::testing {

class FormTest : public ::testing::Test {
 protected:
  窗口 window{"窗口", TestWindow()};
  Label 标签1{window, "标签1", {6, 16, 64, 24}, {.caption = "歌曲名字："_gbk}};
  EditBox 编辑框1{window, "编辑框1", {68, 16, 122, 24}, {.text = "我的好兄弟"_gbk}};
  Button 按钮1{window, "按钮1", {195, 12, 64, 32}, {.caption = "搜索"_gbk}};
  ListView 超级列表框1{window, "超级列表框1", {0, 56, 264, 416},
                       {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}}};
  EditBox 编辑框7{window, "编辑框7", {281, 9, 272, 47},
                  {.multiLine = true, .border = false, .enabled = false,
                   .buttonFaceBackground = true}};
  EditBox 编辑框2{window, "编辑框2", {288, 8, 80, 20}, {.visible = false}};
  GroupBox 分组框1{window, "分组框1", {273, 57, 295, 415}, {.caption = "歌曲信息"_gbk}};
  Label 标签2{分组框1, "标签2", {7, 74, 80, 24}, {.caption = "歌曲下载地址："_gbk, .visible = false}};
  EditBox 编辑框4{分组框1, "编辑框4", {7, 98, 232, 45},
                  {.multiLine = true, .readOnly = true, .visible = false}};
  Button 按钮2{分组框1, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk, .visible = false}};
  PicBox 图片框1{分组框1, "图片框1", {30, 161, 240, 240}, {.visible = false}};
};

}  // namespace qelvaro::gui::testing
