#include "demo/tour.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/fatal_error.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/gui/browser_access.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"
#include "regex/regex_object.h"

namespace qelvaro::demo {
namespace {

constexpr int kPatienceMs = 60000;

int Fail(const std::string& why) {
  std::fprintf(stderr, "qelvaro-demo --tour: %s\n", why.c_str());
  return 1;
}

// Lets the window draw and the box report, for a moment.
void Settle(int ms = 100) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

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

void Press(const gui::Button& button) {
  auto* w = static_cast<QPushButton*>(gui::NativeWidget(button));
  Click(w, w->rect().center());
}

bool Picture(const gui::窗口& window, const QString& path) {
  Settle();
  return gui::SaveWindowPicture(window, QFile::encodeName(path).constData());
}

// Answers the real dialogs as a person does: the save dialog with 保存 where
// it proposes, the question whether to replace the file with 是. The first
// time each shows, it is pictured first.
class DialogAnswerer {
 public:
  DialogAnswerer(QString saveDialogPicture, QString replacePicture)
      : pictures_{std::move(saveDialogPicture), std::move(replacePicture)} {
    poll_.setInterval(50);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
    poll_.start();
  }
  int saveDialogs = 0;
  int replaceQuestions = 0;

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == seen_) return;
    seen_ = modal;
    // A moment for the dialog to lay itself out and list the folder; the
    // answer is given from the event loop, not from inside this poll.
    const QPointer<QWidget> dialog(modal);
    QTimer::singleShot(500, [this, dialog] {
      if (dialog) Answer(dialog);
    });
  }
  void Answer(QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
      if (saveDialogs++ == 0) files->grab().save(pictures_[0], "PNG");
      static_cast<QDialog*>(files)->accept();  // 保存 (public in QDialog)
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      if (replaceQuestions++ == 0) box->grab().save(pictures_[1], "PNG");
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    }
  }
  QString pictures_[2];
  QPointer<QWidget> seen_;
  QTimer poll_;
};

// Waits until the downloads window lists `count` finished downloads.
bool WaitForDownloads(const gui::HtmlViewer& box, std::size_t count) {
  QElapsedTimer waited;
  waited.start();
  auto done = [&] {
    const auto rows = gui::Downloads(box);
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) {
             return r.finished;
           })) >= count;
  };
  while (!done() && waited.elapsed() < kPatienceMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  Settle();
  return done();
}

}  // namespace

int RunTour(ProgramService& service, const std::string& dirName) {
  const QString dir = QDir(QString::fromLocal8Bit(dirName.c_str())).absolutePath();
  if (!QDir().mkpath(dir)) return Fail("cannot make " + dirName);
  auto at = [&dir](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };

  // As start-up does.
  CreateSharedRegex();
  gui::RegisterExitHook(ReleaseGlobals);
  MainWindow window;
  if (!window.Load()) FatalError(0, WindowLoadFailure());

  DialogAnswerer answerer(at("04-save-dialog.png"), at("05-replace.png"));

  // Step 1: the window as it opens.
  if (!Picture(window.窗口, at("01-window.png"))) return Fail("cannot write the pictures");

  // Step 2: search for the initial text.
  Press(window.按钮1);
  if (window.超级列表框1.RowCount() == 0) return Fail("the search found nothing");
  Picture(window.窗口, at("02-search.png"));

  // Step 3: click the first result.
  auto* list = static_cast<QTreeView*>(gui::NativeWidget(window.超级列表框1));
  Click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
  if (!window.按钮2.Visible()) return Fail("the song's details did not show");
  const std::string id = window.超级列表框1.Cell(0, 1).str();
  Picture(window.窗口, at("03-details.png"));

  // Step 4: press 下载, save where the dialog proposes, wait for the download.
  Press(window.按钮2);
  if (!WaitForDownloads(window.超文本浏览框1, 1)) return Fail("the download did not finish in time");
  // Step 5: press 下载 again: the same name, and the file is there already.
  Press(window.按钮2);
  const bool finished = WaitForDownloads(window.超文本浏览框1, 2);
  gui::SaveDownloadsWindowPicture(window.超文本浏览框1, QFile::encodeName(at("06-downloads.png")));
  if (!finished) return Fail("the second download did not finish in time");
  if (answerer.saveDialogs != 2) return Fail("the save dialog did not show for each download");
  if (answerer.replaceQuestions < 1) return Fail("the save dialog did not ask to replace the file");
  for (const gui::DownloadStatus& row : gui::Downloads(window.超文本浏览框1)) {
    if (!row.succeeded) return Fail("a download failed: " + gui::ToQString(row.outcome).toStdString());
  }
  const QString saved = QFile::decodeName(gui::Downloads(window.超文本浏览框1).back().path.c_str());

  // Step 6: the file holds what the service served.
  QFile file(saved);
  if (!file.open(QIODevice::ReadOnly)) return Fail("cannot read " + saved.toStdString());
  const QByteArray bytes = file.readAll();
  const std::string served = service.service().Mp3Bytes(id);
  if (served.empty() || bytes.toStdString() != served) {
    return Fail("the saved file differs from the MP3 the service served");
  }
  std::printf("qelvaro-demo --tour: %s (%lld bytes), the pictures in %s\n",
              saved.toUtf8().constData(), static_cast<long long>(bytes.size()),
              dir.toUtf8().constData());
  return 0;
}

}  // namespace qelvaro::demo
