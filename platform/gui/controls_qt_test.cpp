// How the Qt widgets are set up to meet the controls' contract (the shared
// suite checks the contract itself on both platforms): window flags, the
// widgets' properties, the list's highlight, Qt styles and the picture
// box's frame steps. Linux only; controls_win32_test.cpp is Windows' answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>

#include <string_view>

#include "platform/gui/controls.h"
#include "platform/gui/gui_test_support.h"
#include "platform/gui/picture_source.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"
#include "platform/gui/testing/driver.h"
#include "platform/gui/widgets_internal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

using testing::ShowActive;
using testing::TestWindow;

// qobject_cast yields null for a single-line box, so Multi is meant only for multi-line ones.
QPlainTextEdit* Multi(const EditBox& box) { return qobject_cast<QPlainTextEdit*>(NativeWidget(box)); }

// The fixed size shows up as equal minimum and maximum sizes. The flags show only the hints the
// window asked for.
TEST(QtWindow, IsAFixedSizeWindowWithACloseBoxOnly) {
  窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478});
  QWidget* w = NativeWidget(window);
  ASSERT_TRUE(window.Load());
  EXPECT_EQ(w->size(), QSize(569, 478));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
}

// The label's position inside the window adds the group's origin to its own: (273+7, 57+16) =
// (280, 73).
TEST(QtWidgets, LabelsButtonsAndGroupBoxesAreThePlainQtOnes) {
  窗口 window("窗口", TestWindow());
  GroupBox group(window, "分组框1", {273, 57, 295, 415}, {.caption = "歌曲信息"_gbk});
  Label label(group, "标签4", {7, 16, 168, 24}, {.caption = "歌曲名"_gbk});
  Button button(group, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk});
  ASSERT_TRUE(window.Load());
  EXPECT_EQ(NativeWidget(label)->parentWidget(), NativeWidget(group));
  EXPECT_EQ(NativeWidget(label)->mapTo(NativeWidget(window), QPoint(0, 0)), QPoint(280, 73));
  EXPECT_EQ(qobject_cast<QGroupBox*>(NativeWidget(group))->title(), QStringLiteral("歌曲信息"));
  auto* l = qobject_cast<QLabel*>(NativeWidget(label));
  EXPECT_EQ(l->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_FALSE(l->wordWrap());
  // A QLabel takes no focus by default, and the setup keeps it that way.
  EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
  auto* b = qobject_cast<QPushButton*>(NativeWidget(button));
  EXPECT_EQ(b->text(), QStringLiteral("下载"));
  EXPECT_FALSE(b->isDefault());
  EXPECT_FALSE(b->autoDefault());
}

// Neither box sets scrollBars, so both get ScrollBarAlwaysOff. The address box keeps the default
// border, while the notice turns its border off.
TEST(QtEditBox, ReadOnlyAndDisabledBoxesHaveTheirFramesAndNoScrollBars) {
  窗口 window("窗口", TestWindow());
  EditBox address(window, "编辑框4", {7, 98, 232, 45},
                  {.text = "http://h/resource/p", .multiLine = true, .readOnly = true});
  EditBox notice(window, "编辑框7", {281, 9, 272, 47},
                 {.text = "notice", .multiLine = true, .border = false, .enabled = false,
                  .buttonFaceBackground = true});
  ASSERT_TRUE(ShowActive(window));
  EXPECT_EQ(Multi(address)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(Multi(address)->frameShape(), QFrame::NoFrame);
  QPlainTextEdit* w = Multi(notice);
  EXPECT_EQ(w->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(w->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(w->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(w->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // The background blends with the window.
  EXPECT_EQ(w->palette().color(QPalette::Disabled, QPalette::Base),
            NativeWidget(window)->palette().color(QPalette::Window));

  // A long notice is cut off at the bottom without scrolling.
  notice.SetText("1\r\n2\r\n3\r\n4\r\n5");
  // The five CRLF-separated lines become five blocks once CRLF is turned into "\n".
  EXPECT_EQ(w->document()->blockCount(), 5);
  EXPECT_FALSE(w->verticalScrollBar()->isVisible());
  EXPECT_EQ(w->verticalScrollBar()->value(), 0);
  // The point just above the viewport's bottom lies before the fifth block, so the last line is
  // cut off rather than scrolled into view.
  EXPECT_LT(w->cursorForPosition(QPoint(2, w->viewport()->height() - 1)).block().blockNumber(), 4);
}

// Three rows are added and then row 1 is clicked. x = 120 lies in the first column (0 to 160) and
// x = 240 in the second (160 to 260).
TEST(QtListView, OnlyTheFirstColumnOfTheSelectedRowIsHighlightedWhileFocused) {
  窗口 window("窗口", TestWindow());
  ListView list(window, "超级列表框1", {0, 56, 264, 416},
                {.columns = {{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}});
  for (int i = 0; i < 3; ++i) list.SetCell(list.AppendRow(), 0, Text("song " + std::to_string(i)));
  ASSERT_TRUE(ShowActive(window));
  auto* view = qobject_cast<QTreeView*>(NativeWidget(list));
  EXPECT_FALSE(view->isSortingEnabled());
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
  view->setFocus();
  const int y = view->visualRect(view->model()->index(1, 0)).center().y();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(40, y));
  ASSERT_TRUE(view->hasFocus());
  const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor base = view->palette().color(QPalette::Active, QPalette::Base);
  QImage shown = view->viewport()->grab().toImage();
  const QPoint first(120, y);  // right of the text, same cell
  const QPoint second(240, y);
  EXPECT_TRUE(testing::Near(shown.pixelColor(first), highlight)) << shown.pixelColor(first).name().toStdString();
  EXPECT_EQ(shown.pixelColor(second), base);

  // Without the focus the selection is not drawn, though it stays.
  QWidget other(NativeWidget(window));
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.setFocus();
  ASSERT_FALSE(view->hasFocus());
  shown = view->viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(first), base);
  // The selection itself is untouched: row 1 is still reported.
  EXPECT_EQ(list.CurrentSelection(), 1);
}

// The sunken border is checked at the middle of the left edge (Dark then Shadow) and of the right
// edge (Light), for both schemes. Scheme 0 is restored afterwards for the tests that follow.
TEST(QtXpLook, TheListKeepsItsSunkenBorderInTheSystemColours) {
  窗口 window("窗口", TestWindow());
  ListView list(window, "超级列表框1", {0, 150, 264, 200}, {.columns = {{"h", 160}}});
  ASSERT_TRUE(window.Load());
  QWidget* w = NativeWidget(list);
  for (int scheme : {0, 1}) {
    SetXpLook(scheme);
    const QPalette& system = w->palette();
    EXPECT_EQ(testing::PixelAt(w, 0, w->height() / 2), system.color(QPalette::Dark));
    EXPECT_EQ(testing::PixelAt(w, 1, w->height() / 2), system.color(QPalette::Shadow));
    EXPECT_EQ(testing::PixelAt(w, w->width() - 1, w->height() / 2), system.color(QPalette::Light));
  }
  SetXpLook(0);
}

// A style that puts its stock icons on dialog buttons, as some desktops'
// styles do: the run time's boxes still have none.
class ButtonIconsStyle final : public QProxyStyle {
 public:
  // Built over Fusion; only the dialog-button icon hint is changed.
  ButtonIconsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

TEST(QtMessageBoxes, AStyleWithButtonIconsPutsNoneOnTheBoxes) {
  QApplication::setStyle(new ButtonIconsStyle);
  // Both message functions must show exactly one box, with a single button and no icons at all.
  for (auto show : {ShowMessage, ShowFatalReport}) {
    testing::RealMessageBoxes boxes;
    show("m", "t");
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().buttons, std::vector<Text>{"确定"_gbk});
    EXPECT_FALSE(boxes.Last().buttonIcons);
    EXPECT_FALSE(boxes.Last().windowIcon);
  }
  SetXpLook(0);  // the run time's own style again
}

// The handler's close() is refused while the handler runs, so closed becomes false. Once the
// handler returns, the queued close hides the window.
TEST(QtBusy, ACloseDuringAHandlerIsRefusedUntilItReturns) {
  窗口 window("窗口", TestWindow());
  Button first(window, "按钮1", {195, 12, 64, 32}, {.caption = "1"});
  ASSERT_TRUE(ShowActive(window));
  bool closed = true;
  first.OnClicked([&] { closed = NativeWidget(window)->close(); });
  QTest::mouseClick(NativeWidget(first), Qt::LeftButton);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(NativeWidget(window)->isVisible());
}

// The bytes that TestDecoder recognises.
Bytes TwoFrames() { return Bytes(std::string_view("two frames")); }

QImage Filled(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Stands in for the picture library: one animation of two frames.
PictureFrames TestDecoder(std::span<const std::uint8_t> bytes) {
  PictureFrames out;
  if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == "two frames") {
    out.frames = {{Filled(Qt::red), 20}, {Filled(Qt::blue), 20}};
    out.loopCount = -1;
  }
  return out;
}

TEST(QtPicBox, AnAnimatedPictureStepsThroughItsFrames) {
  // The previous decoder is kept and restored at the end, so other tests get their own again.
  const PictureSource previous = SetPictureSource(TestDecoder);
  窗口 window("窗口", TestWindow());
  PicBox box(window, "图片框1", {30, 161, 240, 240}, {});
  ASSERT_TRUE(window.Load());
  box.SetPicture(TwoFrames());
  auto* widget = static_cast<internal::PicWidget*>(NativeWidget(box));
  EXPECT_EQ(widget->CurrentFrame(), 0u);
  // Pixel (0, 0) shows the first frame's colour, because the image is drawn from the top-left
  // corner.
  EXPECT_EQ(testing::Grabbed(widget).pixelColor(0, 0), QColor(Qt::red));
  // Frames follow one another (the wait is generous: the machine may be busy).
  EXPECT_TRUE(QTest::qWaitFor([&] { return widget->CurrentFrame() == 1; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return widget->CurrentFrame() == 0; }, 10000));
  // Empty bytes clear the frames, and HasPicture turns false.
  box.SetPicture(Bytes());
  EXPECT_FALSE(box.HasPicture());
  SetPictureSource(previous);
}

}  // namespace
}  // namespace qelvaro::gui
