// The list's contract on real windows, through the test driver: its cells,
// and the click event after every left click, with the selection the click
// left.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

using namespace testing;  // NOLINT: the driver is this file's vocabulary

// Where the platforms differ: Qt's list takes the whole row as the row, so
// a click in the second column selects it; Win32's list without full-row
// selection takes only the first column as the row, so such a click selects
// nothing, and the event still comes (docs/windows.md).
#ifdef _WIN32
constexpr int kSecondColumnClickSelects = -1;
#else
constexpr int kSecondColumnClickSelects = 2;
#endif

// A list like the result list, with three rows, and a record of the current
// selection at every click event.
class ListClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const int row = list.AppendRow();
      list.SetCell(row, 0, Text("song " + std::to_string(i)));
      list.SetCell(row, 1, Text(std::to_string(100 + i)));
    }
    list.OnClicked([this] { clicks.push_back(list.CurrentSelection()); });
    ASSERT_TRUE(ShowActive(window));
    ASSERT_TRUE(Focus(list));
  }

  // A point in the row's cell of the column (0: 0 to 159, 1: 160 to 259).
  void ClickRow(int row, int column = 0) {
    const Rect cell = RowPlace(list, row);
    ASSERT_TRUE(ClickAt(list, cell.x + (column == 0 ? 40 : 200), cell.y + cell.height / 2));
  }

  窗口 window{"窗口", TestWindow()};
  ListView list{window, "超级列表框1", {0, 56, 264, 416},
                {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}}};
  std::vector<int> clicks;
};

TEST_F(ListClickTest, AClickOnARowRaisesTheEventWithThatRowSelected) {
  ClickRow(1);
  ClickRow(2);
  ClickRow(0);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 0}));
}

TEST_F(ListClickTest, AClickInTheSecondColumnRaisesTheEvent) {
  ClickRow(0);
  ClickRow(2, 1);
  EXPECT_EQ(clicks, (std::vector<int>{0, kSecondColumnClickSelects}));
}

TEST_F(ListClickTest, AClickOnEmptySpaceRaisesTheEventWithNoRowSelected) {
  ClickRow(2);
  ASSERT_TRUE(ClickAt(list, 40, PlaceInParent(list).height - 10));
  EXPECT_EQ(clicks, (std::vector<int>{2, -1}));
  EXPECT_EQ(list.CurrentSelection(), -1);
}

TEST_F(ListClickTest, ArrowKeysMoveTheSelectionAndRaiseNothing) {
  ClickRow(0);
  ASSERT_TRUE(HasFocus(list));
  PressKey(Key::kDown);
  PressKey(Key::kDown);
  EXPECT_EQ(list.CurrentSelection(), 2);
  PressKey(Key::kUp);
  EXPECT_EQ(list.CurrentSelection(), 1);
  EXPECT_EQ(clicks, (std::vector<int>{0}));
}

TEST_F(ListClickTest, TypingAnInitialSelectsTheNextRowWithItAndRaisesNothing) {
  ClickRow(0);
  TypeText("s");
  EXPECT_EQ(list.CurrentSelection(), 1);
  TypeText("x");  // no row begins with it
  EXPECT_EQ(list.CurrentSelection(), 1);
  EXPECT_EQ(clicks, (std::vector<int>{0}));
}

TEST_F(ListClickTest, ADoubleClickRaisesTheEventOnce) {
  const Rect cell = RowPlace(list, 1);
  ASSERT_TRUE(DoubleClickAt(list, cell.x + 40, cell.y + cell.height / 2));
  EXPECT_EQ(clicks, (std::vector<int>{1}));
}

TEST_F(ListClickTest, AClickOnTheHeaderRaisesNothingAndSortsNothing) {
  const Rect header = HeaderPlace(list);
  ASSERT_TRUE(ClickAt(list, header.x + 180, header.y + header.height / 2));
  ASSERT_TRUE(ClickAt(list, header.x + 180, header.y + header.height / 2));
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(list.Cell(0, 0), "song 0");
  EXPECT_EQ(list.Cell(2, 1), "102");
  EXPECT_EQ(ShownCell(list, 0, 0), "song 0");
  EXPECT_EQ(ShownCell(list, 2, 1), "102");
}

TEST(ListView, CellsGiveBackTheirTextAndNothingOutsideTheRows) {
  窗口 window("窗口", TestWindow());
  ListView list(window, "list", {0, 0, 264, 200}, {.columns = {{"a", 160}, {"b", 100}}});
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.CurrentSelection(), -1);
  EXPECT_EQ(list.AppendRow(), 0);
  EXPECT_EQ(list.AppendRow(), 1);
  EXPECT_EQ(list.Cell(1, 0), Text());  // new rows have empty cells
  list.SetCell(1, 0, "我的好兄弟"_gbk);
  list.SetCell(1, 1, "MUSIC\n1");
  list.SetCell(5, 0, "ignored");
  list.SetCell(0, 2, "ignored");
  EXPECT_EQ(list.Cell(1, 0), "我的好兄弟"_gbk);
  EXPECT_EQ(list.Cell(1, 1), "MUSIC\n1");
  for (auto [row, column] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {5, 0}}) {
    EXPECT_EQ(list.Cell(row, column), Text()) << row << "," << column;
  }
  EXPECT_EQ(list.RowCount(), 2);
  EXPECT_EQ(ShownRows(list), 2);
  // What the list shows: the text without its line breaks.
  EXPECT_EQ(ShownCell(list, 1, 0), "我的好兄弟"_gbk);
  EXPECT_EQ(ShownCell(list, 1, 1), "MUSIC1");
  EXPECT_EQ(ShownHeader(list, 0), "a");
  EXPECT_EQ(ShownHeader(list, 1), "b");
  EXPECT_EQ(ShownColumnWidth(list, 0), 160);
  EXPECT_EQ(ShownColumnWidth(list, 1), 100);
}

// A long search appends rows inside its handler: they show whenever the
// window repaints meanwhile, drawn as rows appended outside a handler are.
TEST(ListView, RowsAppendedInsideAHandlerShowWhenTheWindowRepaints) {
  窗口 window("窗口", TestWindow());
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "go"});
  const ListView::Settings settings{.columns = {{"a", 160}, {"b", 100}}};
  // Away from where the mouse rests after the other tests and at the start.
  ListView during(window, "during", {300, 380, 264, 90}, settings);
  ListView outside(window, "outside", {0, 56, 264, 90}, settings);
  ListView empty(window, "empty", {0, 160, 264, 90}, settings);
  const auto fill = [](ListView& list) {
    for (int i = 0; i < 3; ++i) {
      const int row = list.AppendRow();
      list.SetCell(row, 0, Text("song " + std::to_string(i)));
      list.SetCell(row, 1, Text(std::to_string(100 + i)));
    }
  };
  ASSERT_TRUE(ShowActive(window));
  ASSERT_TRUE(Focus(button));
  fill(outside);
  Pump();
  const Picture expected = Grab(outside);
  Picture shown;
  button.OnClicked([&] {
    fill(during);
    KeepPainting();
    shown = Grab(during);
  });
  PressInCode(button);
  // The rows below the header (the header may show the mouse over it).
  const Rect header = HeaderPlace(during);
  const auto rows = [&](const Picture& p) {
    const auto top = static_cast<std::ptrdiff_t>((header.y + header.height) * p.width);
    return std::vector<Colour>(p.pixels.begin() + top, p.pixels.end());
  };
  const std::vector<Colour> written = rows(expected);
  ASSERT_NE(written, rows(Grab(empty)));
  ASSERT_EQ(shown.pixels.size(), expected.pixels.size());
  EXPECT_TRUE(rows(shown) == written);
  EXPECT_EQ(ShownRows(during), 3);
}

}  // namespace
}  // namespace qelvaro::gui
