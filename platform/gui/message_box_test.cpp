#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include "platform/gui/controls.h"
#include "platform/gui/gui_test_support.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"
#include "text/fatal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

// What the last box looked like when it was shown.
struct SeenBox {
  int shown = 0;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  QStringList buttonTexts;
  bool buttonIcons = true;  // a button carries an icon
  bool windowIcon = true;   // the box's title bar has an icon
  Qt::WindowModality modality = Qt::NonModal;
  bool owned = true;
  bool waitCursor = true;
  QPoint centre, screenCentre;  // the box's frame, the screen's free area
};
SeenBox g_seen;

void Record(QMessageBox& box) {
  ++g_seen.shown;
  g_seen.title = box.windowTitle();
  g_seen.text = box.text();
  g_seen.icon = box.icon();
  g_seen.buttons.clear();
  g_seen.buttonTexts.clear();
  g_seen.buttonIcons = false;
  for (QAbstractButton* b : box.buttons()) {
    g_seen.buttons.append(box.standardButton(b));
    g_seen.buttonTexts.append(b->text());
    g_seen.buttonIcons = g_seen.buttonIcons || !b->icon().isNull();
  }
  g_seen.windowIcon = !box.windowIcon().isNull();
  g_seen.modality = box.windowModality();
  g_seen.owned = box.parent() != nullptr;
  const QCursor* cursor = QGuiApplication::overrideCursor();
  g_seen.waitCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
  // Where it shows.
  box.show();
  [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&box);
  g_seen.centre = box.frameGeometry().center();
  g_seen.screenCentre = box.screen()->availableGeometry().center();
  box.hide();
}

// A 16-pixel red square as a PNG file's bytes.
Bytes RedPng() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return Bytes(testing::ImageFile(image, "PNG"));
}

// A style that puts its stock icons on dialog buttons, as some desktops'
// styles do.
class ButtonIconsStyle final : public QProxyStyle {
 public:
  ButtonIconsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    previous_ = SetMessageBoxRunner(Record);
  }
  void TearDown() override { SetMessageBoxRunner(previous_); }
  MessageBoxRunner previous_ = nullptr;
};

TEST_F(MessageBoxTest, IsTaskModalWithoutOwnerOkOnlyNoIconUnderTheTitleGiven) {
  ShowMessage("请点击列表中的歌曲名字选择歌曲"_gbk, "提示"_gbk);
  EXPECT_EQ(g_seen.shown, 1);
  EXPECT_EQ(g_seen.title, QStringLiteral("提示"));
  EXPECT_EQ(g_seen.text, QStringLiteral("请点击列表中的歌曲名字选择歌曲"));
  EXPECT_EQ(g_seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(g_seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(g_seen.modality, Qt::ApplicationModal);
  EXPECT_FALSE(g_seen.owned);
}

// Under the C locale (the tests' main sets it), with a program window that
// has an icon open, and a style that would put icons on the buttons.
TEST_F(MessageBoxTest, HasOneButtonReadingOkInChineseNoIconAnywhereAndIsCentred) {
  const struct {
    const char* what;
    void (*show)(const Text&, const Text&);
    QString title;
    QMessageBox::Icon icon;
  } cases[] = {
      {"a message", ShowMessage, QStringLiteral("提示"), QMessageBox::NoIcon},
      {"the fatal report", ShowFatalReport, QStringLiteral("错误"), QMessageBox::Critical},
  };
  窗口 window("窗口", {.caption = "test", .width = 200, .height = 100, .icon = RedPng()});
  ASSERT_FALSE(NativeWidget(window)->windowIcon().isNull());
  ASSERT_TRUE(window.Load());
  QApplication::setStyle(new ButtonIconsStyle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = {};
    c.show("m", FromQString(c.title));
    EXPECT_EQ(g_seen.shown, 1);
    EXPECT_EQ(g_seen.title, c.title);
    EXPECT_EQ(g_seen.icon, c.icon);
    EXPECT_EQ(g_seen.buttonTexts, QStringList{QStringLiteral("确定")});
    EXPECT_FALSE(g_seen.buttonIcons);
    EXPECT_FALSE(g_seen.windowIcon);
    EXPECT_FALSE(g_seen.owned);
    EXPECT_LE((g_seen.centre - g_seen.screenCentre).manhattanLength(), 2)
        << g_seen.centre.x() << "," << g_seen.centre.y() << " on a screen centred at "
        << g_seen.screenCentre.x() << "," << g_seen.screenCentre.y();
  }
  SetXpLook(0);  // the run time's own style again
}

TEST_F(MessageBoxTest, ShowsItsTextAsPlainTextWithCrLfAndBareBreaks) {
  ShowMessage("<b>a</b>\r\nb\nc\rd", "t");
  EXPECT_EQ(g_seen.text, QStringLiteral("<b>a</b>\nb\nc\nd"));
}

TEST_F(MessageBoxTest, TheFatalReportHasTheErrorIconAndItsTitle) {
  ShowFatalReport(FatalReportText(0, "载入启动窗口失败"_gbk), FatalReportTitle());
  EXPECT_EQ(g_seen.title, QStringLiteral("错误"));
  EXPECT_EQ(g_seen.text, QStringLiteral("运行时出错!\n\n错误信息：载入启动窗口失败\n"));
  EXPECT_EQ(g_seen.icon, QMessageBox::Critical);
  EXPECT_EQ(g_seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

TEST_F(MessageBoxTest, ABoxShownByAHandlerHasTheArrowAndTheHandlerWaitsForIt) {
  窗口 window("窗口", testing::TestWindow());
  Button button(window, "按钮1", {195, 12, 64, 32}, {.caption = "x"});
  bool afterBox = false;
  button.OnClicked([&] {
    ShowMessage("m", "提示"_gbk);
    afterBox = g_seen.shown == 1;
  });
  ASSERT_TRUE(window.Load());
  QTest::mouseClick(NativeWidget(button), Qt::LeftButton);
  EXPECT_EQ(g_seen.shown, 1);
  EXPECT_FALSE(g_seen.waitCursor);
  EXPECT_TRUE(afterBox);
}

}  // namespace
}  // namespace qelvaro::gui
