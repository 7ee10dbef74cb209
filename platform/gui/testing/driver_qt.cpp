// The GUI test driver over Qt: QTest's input, the widgets' own state.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

#include "platform/gui/qt_access.h"
#include "platform/gui/testing/driver.h"
#include "platform/gui/testing/driver_internal.h"

namespace qelvaro::gui::testing {

namespace {

// An empty Widget gives a null QWidget*, which the checked functions below turn into empty
// results.
QWidget* Q(Widget widget) { return static_cast<QWidget*>(widget.native()); }

// qobject_cast gives null when the list's native widget is not a QTreeView.
QTreeView* View(const ListView& list) { return qobject_cast<QTreeView*>(NativeWidget(list)); }

Colour FromQColor(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

// The widget a point of widget lies on (the deepest child there), and the
// point in its coordinates.
QWidget* Target(QWidget* widget, QPoint& at) {
  // childAt finds the deepest child under the point. The point is mapped into that child's
  // coordinates, so input lands on, for example, a list's viewport rather than the list's frame.
  QWidget* child = widget->childAt(at);
  if (child == nullptr) return widget;
  at = child->mapFrom(widget, at);
  return child;
}

// When no widget has the focus, keys still go to the active window. With neither, the caller sends
// nothing.
QWidget* FocusTarget() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus : QApplication::activeWindow();
}

// The switch covers every Key value. The final 0 is reached only for a value outside the enum.
int QtKey(Key key) {
  switch (key) {
    case Key::kTab: return Qt::Key_Tab;
    case Key::kEnter: return Qt::Key_Return;
    case Key::kSpace: return Qt::Key_Space;
    case Key::kEscape: return Qt::Key_Escape;
    case Key::kUp: return Qt::Key_Up;
    case Key::kDown: return Qt::Key_Down;
    case Key::kLeft: return Qt::Key_Left;
    case Key::kRight: return Qt::Key_Right;
    case Key::kHome: return Qt::Key_Home;
    case Key::kEnd: return Qt::Key_End;
    case Key::kBackspace: return Qt::Key_Backspace;
    case Key::kA: return Qt::Key_A;
    case Key::kC: return Qt::Key_C;
  }
  return 0;
}

using box_runner::g_real;
using box_runner::g_recorder;
// The runner that was replaced by the last Install. There is one slot, so installs must not nest
// more than one deep.
MessageBoxRunner g_previous = nullptr;

// The box is never executed; its settings are only read. okOnly needs exactly one button, and that
// button must be Ok. A window-modal box counts as not modal. With no recorder alive, the record is
// dropped.
void Record(QMessageBox& box) {
  RecordedBox seen;
  seen.text = FromQString(box.text());
  seen.title = FromQString(box.windowTitle());
  seen.owned = box.parent() != nullptr;
  seen.icon = box.icon() == QMessageBox::NoIcon     ? BoxIcon::kNone
              : box.icon() == QMessageBox::Critical ? BoxIcon::kError
                                                    : BoxIcon::kOther;
  const QList<QAbstractButton*> buttons = box.buttons();
  seen.okOnly = buttons.size() == 1 && box.standardButton(buttons.front()) == QMessageBox::Ok;
  seen.modal = box.windowModality() == Qt::ApplicationModal;
  if (g_recorder != nullptr) g_recorder->Add(std::move(seen));
}

// buttonIcons starts false and turns true if any visible button has an icon. Hidden buttons are
// skipped, so the captions match the screen. Centred means the Manhattan distance between the
// frame's centre and the work area's centre is at most 2: an offset of (1, 1) gives 2 and counts,
// (2, 1) gives 3 and does not. okEdge is the pixel at x = 0, half-way down the OK button.
ShownBox Look(QMessageBox& box) {
  ShownBox seen;
  seen.title = FromQString(box.windowTitle());
  seen.text = FromQString(box.text());
  seen.owned = box.parent() != nullptr;
  seen.buttonIcons = false;
  for (QAbstractButton* b : box.buttons()) {
    if (!b->isVisible()) continue;
    seen.buttons.push_back(FromQString(b->text()));
    seen.buttonIcons = seen.buttonIcons || !b->icon().isNull();
  }
  seen.windowIcon = !box.windowIcon().isNull();
  const QPoint centre = box.frameGeometry().center();
  const QPoint screen = box.screen()->availableGeometry().center();
  seen.centred = (centre - screen).manhattanLength() <= 2;
  seen.othersBlocked = box.isModal() && QApplication::activeModalWidget() == &box;
  const QCursor* cursor = QGuiApplication::overrideCursor();
  seen.waitCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
    seen.okEdge = PixelAt(Widget::FromNative(ok), 0, ok->height() / 2);
  }
  return seen;
}

// Runs the box for real; once it is up, looks at it and presses OK.
void ShowAndClose(QMessageBox& box) {
  // exec() blocks, so a timer owned by the box polls every 50 ms from inside the box's own loop.
  // Until the box is visible and exposed (checked with a zero wait), the tick returns. The timer
  // is stopped before looking, so a later tick cannot record the same box twice. done() then ends
  // exec(), and the timer is deleted after it returns.
  auto* poll = new QTimer(&box);
  QObject::connect(poll, &QTimer::timeout, &box, [&box, poll] {
    if (!box.isVisible() || !QTest::qWaitForWindowExposed(&box, 0)) return;
    poll->stop();
    if (g_real != nullptr) g_real->Add(Look(box));
    box.done(QMessageBox::Ok);
  });
  poll->start(50);
  box.exec();
  delete poll;
}

}  // namespace

Widget::Widget(const Control& control) : native_(NativeWidget(control)) {}

Widget Widget::FromNative(void* native) {
  Widget w;
  w.native_ = native;
  return w;
}

// If Load fails, nothing is waited for. Otherwise activation is only requested, and the result
// requires the window to become first exposed and then active within QTest's default wait.
bool ShowActive(窗口& window) {
  if (!window.Load()) return false;
  QWidget* w = NativeWidget(window);
  w->activateWindow();
  return QTest::qWaitForWindowExposed(w) && QTest::qWaitForWindowActive(w);
}

// The first processEvents makes sure events are dispatched at least once, even for ms = 0. qWait
// then keeps dispatching for ms.
void Pump(int ms) {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QTest::qWait(ms);
}

// qApp is the context, so the work runs on the GUI thread from whichever event loop is running
// when the time comes.
void RunLater(int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); }

// findChild searches only children, and recursively, so controls inside group boxes are found.
// That is why the top-level window's own name is checked first.
Widget Find(Widget topLevel, const char* name) {
  QWidget* top = Q(topLevel);
  if (top == nullptr) return {};
  const QString wanted = QString::fromUtf8(name);
  if (top->objectName() == wanted) return topLevel;
  return Widget::FromNative(top->findChild<QWidget*>(wanted));
}

std::string NameOf(Widget widget) {
  return Q(widget) == nullptr ? std::string() : Q(widget)->objectName().toStdString();
}

Widget ParentOf(Widget widget) {
  return Q(widget) == nullptr ? Widget() : Widget::FromNative(Q(widget)->parentWidget());
}

// isVisible holds only when the widget and all of its ancestors are shown.
bool IsShown(Widget widget) { return Q(widget) != nullptr && Q(widget)->isVisible(); }

// For a window, width() and height() exclude the frame, which gives the client area at (0, 0). For
// TestWindow that is {0, 0, 569, 478}. A child's geometry is relative to its parent.
Rect PlaceInParent(Widget widget) {
  const QWidget* w = Q(widget);
  if (w == nullptr) return {};
  if (w->isWindow()) return {0, 0, w->width(), w->height()};
  const QRect r = w->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

Rect FrameOnScreen(Widget window) {
  const QRect r = Q(window)->frameGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// This is the primary screen's area, which is not necessarily the screen the window is on.
Rect WorkArea() {
  const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// The window check comes first, so a window reports its title. A multi-line box's LF becomes CR
// LF, so "a\nb" reads as "a\r\nb".
Text ShownText(Widget widget) {
  QWidget* w = Q(widget);
  if (w == nullptr) return {};
  if (w->isWindow()) return FromQString(w->windowTitle());
  if (auto* line = qobject_cast<QLineEdit*>(w)) return FromQString(line->text());
  if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
    QString shown = multi->toPlainText();
    shown.replace(u'\n', QStringLiteral("\r\n"));
    return FromQString(shown);
  }
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return FromQString(button->text());
  if (auto* group = qobject_cast<QGroupBox*>(w)) return FromQString(group->title());
  return {};
}

// blockCount counts paragraphs, not wrapped screen lines: "a\nb" gives 2. A single-line box always
// gives 1.
int ShownLines(const EditBox& box) {
  if (auto* multi = qobject_cast<QPlainTextEdit*>(NativeWidget(box))) {
    return multi->document()->blockCount();
  }
  return 1;
}

bool HasSelectedText(const EditBox& box) {
  if (auto* multi = qobject_cast<QPlainTextEdit*>(NativeWidget(box))) {
    return multi->textCursor().hasSelection();
  }
  if (auto* line = qobject_cast<QLineEdit*>(NativeWidget(box))) return line->hasSelectedText();
  return false;
}

bool HasOwnIcon(Widget window) { return !Q(window)->windowIcon().isNull(); }

// visualRect is in viewport coordinates. Mapping to the view puts the row below the header in the
// same coordinates that ClickAt on the list takes.
Rect RowPlace(const ListView& list, int row) {
  QTreeView* view = View(list);
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  const QPoint origin = view->viewport()->mapTo(view, cell.topLeft());
  return {origin.x(), origin.y(), cell.width(), cell.height()};
}

Rect HeaderPlace(const ListView& list) {
  QTreeView* view = View(list);
  const QPoint origin = view->header()->mapTo(view, QPoint(0, 0));
  return {origin.x(), origin.y(), view->header()->width(), view->header()->height()};
}

// This reads the model's display data, not the drawn pixels.
Text ShownCell(const ListView& list, int row, int column) {
  return FromQString(View(list)->model()->index(row, column).data().toString());
}

Text ShownHeader(const ListView& list, int column) {
  return FromQString(View(list)->model()->headerData(column, Qt::Horizontal).toString());
}

int ShownColumnWidth(const ListView& list, int column) { return View(list)->columnWidth(column); }

// The whole widget is rendered for every pixel read. Use Grab for many pixels.
Colour PixelAt(Widget widget, int x, int y) {
  return FromQColor(Q(widget)->grab().toImage().pixelColor(x, y));
}

// Pixels are stored row by row, so (x, y) is at index y * width + x.
Picture Grab(Widget widget) {
  const QImage image = Q(widget)->grab().toImage();
  Picture picture{image.width(), image.height(), {}};
  picture.pixels.reserve(static_cast<std::size_t>(image.width() * image.height()));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) picture.pixels.push_back(FromQColor(image.pixelColor(x, y)));
  }
  return picture;
}

int FontHeight(Widget widget) { return QFontMetrics(Q(widget)->font()).height(); }

// cursorForPosition takes viewport coordinates. The block under (2, 2) is the paragraph at the
// top, counted in the same units as ShownLines.
int FirstShownLine(const EditBox& box) {
  if (auto* multi = qobject_cast<QPlainTextEdit*>(NativeWidget(box))) {
    return multi->cursorForPosition(QPoint(2, 2)).block().blockNumber();
  }
  return 0;
}

Colour ButtonFace() { return FromQColor(QApplication::palette().color(QPalette::Window)); }

// Only an application-wide override cursor counts; a cursor set on a single widget does not.
bool WaitCursorShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// The filter returns false, so each paint still reaches the widget; it is only counted.
struct PaintCounter::Hook final : QObject {
  explicit Hook(QWidget* w) : widget(w) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  QWidget* widget;
  int paints = 0;
};

// The filter sits on the widget until the destructor removes it, so the widget must outlive the
// counter.
PaintCounter::PaintCounter(Widget widget) : hook_(std::make_unique<Hook>(Q(widget))) {
  hook_->widget->installEventFilter(hook_.get());
}
PaintCounter::~PaintCounter() { hook_->widget->removeEventFilter(hook_.get()); }
int PaintCounter::Count() const { return hook_->paints; }
void PaintCounter::Reset() { hook_->paints = 0; }
// update() only schedules a paint, and Qt may merge several requests into one. The count rises
// only once events are dispatched, for example by Pump.
void PaintCounter::Invalidate() { hook_->widget->update(); }

// QTest input is never refused here, so the result is always true.
bool ClickAt(Widget widget, int x, int y) {
  QPoint at(x, y);
  QWidget* target = Target(Q(widget), at);
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  return true;
}

// The sequence is press, release, a double-click event, then release, with the double-click sent
// synchronously.
bool DoubleClickAt(Widget widget, int x, int y) {
  // What the window system delivers for a double click.
  QPoint at(x, y);
  QWidget* target = Target(Q(widget), at);
  QTest::mousePress(target, Qt::LeftButton, {}, at);
  QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  QMouseEvent second(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &second);
  QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  return true;
}

// click() emits the button's click at once, without going through input.
void PressInCode(const Button& button) { qobject_cast<QPushButton*>(NativeWidget(button))->click(); }

void PressKey(Key key, Modifier modifier) {
  const Qt::KeyboardModifiers modifiers = modifier == Modifier::kShift     ? Qt::ShiftModifier
                                          : modifier == Modifier::kControl ? Qt::ControlModifier
                                                                           : Qt::NoModifier;
  if (QWidget* target = FocusTarget()) {
    QTest::keyClick(target, static_cast<Qt::Key>(QtKey(key)), modifiers);
  }
}

// fromLatin1 maps each ASCII byte to the same character. Each character is sent as its own key
// click.
void TypeText(std::string_view ascii) {
  if (QWidget* target = FocusTarget()) {
    QTest::keyClicks(target, QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size())));
  }
}

// Success is judged by whether the focus actually moved. If the window is not active, setFocus may
// not take effect.
bool Focus(Widget widget) {
  Q(widget)->setFocus();
  return Q(widget)->hasFocus();
}

bool HasFocus(Widget widget) { return Q(widget) != nullptr && Q(widget)->hasFocus(); }

std::string FocusedName() {
  QWidget* focus = QApplication::focusWidget();
  return focus == nullptr ? std::string() : focus->objectName().toStdString();
}

// close() sends a close event, which the widget may refuse.
void AskToClose(Widget window) { Q(window)->close(); }

// The close box reaches a widget as the same close event.
void ClickCloseBox(Widget window) { AskToClose(window); }

Text ClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void ClearClipboard() { QGuiApplication::clipboard()->clear(); }

// Qt's box takes LF. The test expects "a\r\nb" to be recorded as "a", this break, then "b".
Text BoxLineBreak() { return Text("\n"); }

namespace box_runner {

// Install remembers the runner it replaced, and Restore puts that runner back.
void InstallRecordingRunner() { g_previous = SetMessageBoxRunner(Record); }
void InstallRealRunner() { g_previous = SetMessageBoxRunner(ShowAndClose); }
void RestoreBoxRunner() { SetMessageBoxRunner(g_previous); }

}  // namespace box_runner

}  // namespace qelvaro::gui::testing
