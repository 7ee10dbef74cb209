// The tour's platform part on Qt: buttons and the list are clicked with
// mouse events, and the real dialogs (Qt's file dialog and its question
// whether to replace the file) are found as the application's modal widget
// and answered with their own buttons.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <utility>

#include "demo/tour_platform.h"
#include "platform/gui/qt_access.h"

namespace qelvaro::demo::tour {
namespace {

// A left click on a point of a widget, as the mouse makes it.
void Click(QWidget* w, QPoint at) {
  const QPointF local(at);
  const QPointF global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

}  // namespace

std::string MakeAbsoluteFolder(const std::string& dir) {
  if (dir.empty()) return {};
  const QString path = QDir(QString::fromLocal8Bit(dir.c_str())).absolutePath();
  if (!QDir().mkpath(path)) return {};
  return QFile::encodeName(path).toStdString();
}

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitUntil(const std::function<bool()>& done, int patienceMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < patienceMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return done();
}

void Press(const gui::Button& button) {
  auto* w = static_cast<QPushButton*>(gui::NativeWidget(button));
  Click(w, w->rect().center());
}

bool ClickFirstRow(const gui::ListView& control) {
  auto* list = static_cast<QTreeView*>(gui::NativeWidget(control));
  if (list == nullptr || list->model()->rowCount() == 0) return false;
  Click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
  return true;
}

// Offscreen, the window is the active one once shown.
void BringToFront(const gui::窗口&) {}

// The modal widget is polled; the answer is given a moment after it shows,
// from the event loop, not from inside the poll.
struct DialogAnswerer::State {
  State(QString saveDialog, QString replace) : pictures{std::move(saveDialog), std::move(replace)} {
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [this] { Look(); });
    poll.start();
  }
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == seen) return;
    seen = modal;
    // A moment for the dialog to lay itself out and list the folder.
    const QPointer<QWidget> dialog(modal);
    QTimer::singleShot(500, &poll, [this, dialog] {
      if (dialog) Answer(dialog);
    });
  }
  void Picture(QWidget* dialog, const QString& path) {
    if (!dialog->grab().save(path, "PNG")) answers.unwrittenPicture = QFile::encodeName(path).toStdString();
  }
  void Answer(QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
      if (answers.saveDialogs++ == 0) Picture(files, pictures[0]);
      static_cast<QDialog*>(files)->accept();  // 保存 (public in QDialog)
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      if (answers.replaceQuestions++ == 0) Picture(box, pictures[1]);
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    }
  }
  Answers answers;
  QString pictures[2];
  QPointer<QWidget> seen;
  QTimer poll;
};

DialogAnswerer::DialogAnswerer(std::string saveDialogPicture, std::string replacePicture)
    : state_(std::make_unique<State>(QFile::decodeName(saveDialogPicture.c_str()),
                                     QFile::decodeName(replacePicture.c_str()))) {}
DialogAnswerer::~DialogAnswerer() = default;
const Answers& DialogAnswerer::answers() const { return state_->answers; }

}  // namespace qelvaro::demo::tour
