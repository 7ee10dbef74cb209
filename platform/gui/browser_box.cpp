// The browser box's Qt side: the save dialog and the downloads window.
#include "platform/gui/browser_box.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <mutex>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "platform/browser/download_row.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "platform/gui/widgets_internal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {

namespace {

std::mutex g_runnerMutex;
SaveDialogRunner g_runner;

SaveDialogAnswer RunFileDialog(const SaveDialogQuestion& q) {
  // Qt's own dialog, in the program's language on every desktop; the
  // desktop's native one would speak the desktop's and keep a history.
  QFileDialog dialog(q.parent, ToQString("保存文件"_gbk), q.folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(q.fileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QString chosen = dialog.selectedFiles().value(0);
  if (chosen.isEmpty()) return {};
  // The dialog has asked before it let an existing file be chosen.
  return {true, chosen, QFileInfo::exists(chosen)};
}

SaveDialogAnswer AskUser(const SaveDialogQuestion& q) {
  SaveDialogRunner runner;
  {
    std::lock_guard lock(g_runnerMutex);
    runner = g_runner;
  }
  return runner ? runner(q) : RunFileDialog(q);
}

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The user's home folder: HOME, or where the system's account says when
// HOME is empty or names no folder; the root folder at worst, never the
// working folder.
QString HomeFolder() {
  const QString home = qEnvironmentVariable("HOME");
  if (IsFolder(home)) return QDir::cleanPath(home);
#ifndef _WIN32
  if (const passwd* account = ::getpwuid(::getuid())) {
    const QString recorded = QFile::decodeName(account->pw_dir);
    if (IsFolder(recorded)) return QDir::cleanPath(recorded);
  }
#endif
  return IsFolder(QDir::homePath()) ? QDir::homePath() : QDir::rootPath();
}

}  // namespace

SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  SaveDialogRunner previous = std::move(g_runner);
  g_runner = std::move(runner);
  return previous;
}

namespace internal {

using Clock = std::chrono::steady_clock;

// The downloads window: one row per download, newest last. Not modal; it
// does not keep the program running when the main window closes.
class DownloadsWindow final : public QWidget {
 public:
  DownloadsWindow(QWidget* parent, std::function<void(browser::DownloadId)> cancel)
      : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
        cancel_(std::move(cancel)) {
    setObjectName(QStringLiteral("下载"));
    setWindowTitle(ToQString("下载"_gbk));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    rows_ = new QVBoxLayout(inner);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(6);
    rows_->addStretch(1);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    resize(440, 170);
    // The rate of a download that waits for data falls to nothing.
    tick_.setInterval(500);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] {
      for (auto& [id, row] : entries_) {
        if (!row.status.finished) Sample(row);
      }
    });
    tick_.start();
  }

  void Add(browser::DownloadId id, const browser::DownloadStart& start) {
    Entry& e = entries_[id];
    e.status.fileName = FromUtf8(start.fileName);
    e.status.path = QFile::decodeName(QByteArray::fromStdString(start.path));
    e.status.total = start.total ? static_cast<qint64>(*start.total) : -1;
    e.started = Clock::now();

    e.frame = new QFrame();
    e.frame->setObjectName(QStringLiteral("download-%1").arg(id));
    e.frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(e.frame);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    e.name = new QLabel(e.status.fileName);
    e.name->setTextFormat(Qt::PlainText);
    e.name->setObjectName(QStringLiteral("name"));
    e.bar = new QProgressBar();
    e.bar->setObjectName(QStringLiteral("progress"));
    e.bar->setTextVisible(false);
    e.bar->setFixedHeight(12);
    e.bytes = new QLabel();
    e.bytes->setObjectName(QStringLiteral("bytes"));
    e.rate = new QLabel();
    e.rate->setObjectName(QStringLiteral("rate"));
    e.outcome = new QLabel();
    e.outcome->setObjectName(QStringLiteral("outcome"));
    e.outcome->setTextFormat(Qt::PlainText);
    e.cancel = new QPushButton(ToQString("取消"_gbk));
    e.cancel->setObjectName(QStringLiteral("cancel"));
    e.open = new QPushButton(ToQString("打开文件夹"_gbk));
    e.open->setObjectName(QStringLiteral("openFolder"));
    e.open->setVisible(false);
    grid->addWidget(e.name, 0, 0, 1, 3);
    grid->addWidget(e.cancel, 0, 3);
    grid->addWidget(e.open, 0, 3);
    grid->addWidget(e.bar, 1, 0, 1, 4);
    grid->addWidget(e.bytes, 2, 0);
    grid->addWidget(e.rate, 2, 1);
    grid->addWidget(e.outcome, 2, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    QObject::connect(e.cancel, &QPushButton::clicked, this, [this, id] { cancel_(id); });
    const QString folder = QFileInfo(e.status.path).absolutePath();
    QObject::connect(e.open, &QPushButton::clicked, this, [this, id, folder] {
      if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
      // No file manager took it: the row says so.
      const auto it = entries_.find(id);
      if (it == entries_.end()) return;
      it->second.outcome->setText(it->second.status.outcome + ToQString("，无法打开文件夹"_gbk));
    });
    rows_->insertWidget(rows_->count() - 1, e.frame);
    Sample(e);
    Show(e);
  }

  void Update(browser::DownloadId id, std::uint64_t received) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.status.finished) return;
    it->second.status.received = static_cast<qint64>(received);
    Sample(it->second);
    Show(it->second);
  }

  void Finish(browser::DownloadId id, std::uint64_t received, const browser::Outcome& outcome) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.status.finished) return;
    Entry& e = it->second;
    e.status.received = static_cast<qint64>(received);
    e.status.finished = true;
    e.status.succeeded = outcome.failure == browser::Failure::kNone;
    e.status.outcome = ToQString(browser::OutcomeText(outcome));
    e.finishedAt = Clock::now();
    Show(e);
  }

  std::vector<DownloadStatus> Statuses() const {
    std::vector<DownloadStatus> out;
    for (const auto& [id, e] : entries_) out.push_back(e.status);
    return out;
  }

  // The downloads that have not finished yet.
  int Running() const {
    int running = 0;
    for (const auto& [id, e] : entries_) running += e.status.finished ? 0 : 1;
    return running;
  }

 private:
  struct Entry {
    DownloadStatus status;
    Clock::time_point started;
    Clock::time_point finishedAt;
    browser::RateMeter rateMeter;
    QFrame* frame = nullptr;
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* bytes = nullptr;
    QLabel* rate = nullptr;
    QLabel* outcome = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* open = nullptr;
  };

  static void Sample(Entry& e) {
    e.rateMeter.Sample(Clock::now(), e.status.received);
    if (e.rate == nullptr) return;
    if (const std::optional<std::string> rate = e.rateMeter.Text()) {
      e.rate->setText(QString::fromStdString(*rate));
    }
  }

  static void Show(Entry& e) {
    const DownloadStatus& s = e.status;
    e.bytes->setText(QString::fromStdString(browser::BytesText(s.received, s.total)));
    if (!s.finished) {
      if (const std::optional<int> value = browser::BarValue(s.received, s.total)) {
        e.bar->setRange(0, 1000);
        e.bar->setValue(*value);
      } else {
        e.bar->setRange(0, 0);  // busy: the total is unknown
      }
      return;
    }
    e.outcome->setText(s.outcome);
    e.cancel->setVisible(false);
    e.open->setVisible(s.succeeded);
    e.bar->setRange(0, 1000);
    if (!s.succeeded) {
      // A failed or cancelled download left nothing: an empty bar, no rate.
      e.bar->setValue(0);
      e.rate->clear();
      return;
    }
    e.bar->setValue(1000);
    // The rate over the whole download.
    e.rate->setText(
        QString::fromStdString(browser::AverageRateText(s.received, e.finishedAt - e.started)));
  }

  std::function<void(browser::DownloadId)> cancel_;
  QVBoxLayout* rows_ = nullptr;
  std::map<browser::DownloadId, Entry> entries_;
  QTimer tick_;
};

namespace {

void Raise(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

bool MayCloseWindow(QWidget* window) {
  // BrowserWidget has no meta-object of its own: picked out by its C++ type.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    auto* browser = dynamic_cast<BrowserWidget*>(child);
    if (browser != nullptr && !browser->box->MayClose()) return false;
  }
  return true;
}

BrowserBox::BrowserBox(QWidget* owner) : owner_(owner), engine_(*this) {}

BrowserBox::~BrowserBox() {
  engine_.Shutdown();
  delete window_.data();
}

void BrowserBox::Navigate(const std::string& address, bool background) {
  // A download asked for by hand brings the list up again, closed or not.
  if (!background && window_) Raise(window_);
  engine_.Navigate(address, background ? browser::Engine::kBackground : browser::Engine::kReported);
}

bool BrowserBox::MayClose() {
  const int running = window_ ? window_->Running() : 0;
  if (running == 0) return true;
  Raise(window_);
  QMessageBox box(QMessageBox::NoIcon, ToQString("下载"_gbk),
                  ToQString("还有 "_gbk) + QString::number(running) +
                      ToQString(" 个下载未完成，退出将停止并删除它们。"_gbk),
                  QMessageBox::NoButton, window_);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* stop = box.addButton(ToQString("停止并退出"_gbk), QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(ToQString("继续下载"_gbk), QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  RunMessageBox(box);
  return box.clickedButton() == stop;
}

std::vector<DownloadStatus> BrowserBox::Statuses() const {
  return window_ ? window_->Statuses() : std::vector<DownloadStatus>{};
}

QWidget* BrowserBox::Window() const { return window_.data(); }

void BrowserBox::Post(std::function<void()> work) {
  {
    std::lock_guard lock(posted_->mutex);
    posted_->items.push_back(std::move(work));
  }
  // Queued to the box's widget: runs on the GUI thread, or never once the
  // widget has gone. Each call runs whatever is waiting, so a later call may
  // find the queue already empty.
  QMetaObject::invokeMethod(
      owner_,
      [posted = posted_] {
        std::vector<std::function<void()>> items;
        {
          std::lock_guard lock(posted->mutex);
          items.swap(posted->items);
        }
        for (std::function<void()>& item : items) item();
      },
      Qt::QueuedConnection);
}

void BrowserBox::AskSave(const browser::SaveQuestion& question,
                         std::function<void(const browser::SaveChoice&)> answer) {
  Post([this, q = question, a = std::move(answer)]() mutable {
    questions_.push_back({std::move(q), std::move(a)});
    AskNext();
  });
}

void BrowserBox::AskNext() {
  if (asking_ || questions_.empty()) return;
  if (HandlerRunning()) {
    // Not in the middle of a handler: ask once it has returned.
    QTimer::singleShot(50, owner_, [this] { AskNext(); });
    return;
  }
  Question next = std::move(questions_.front());
  questions_.pop_front();
  SaveDialogQuestion q;
  q.parent = owner_->window();
  q.folder = StartFolder();
  q.fileName = FromUtf8(next.question.proposedName);
  q.address = FromUtf8(next.question.address);

  asking_ = true;
  const QPointer<QObject> alive(owner_);
  const SaveDialogAnswer a = AskUser(q);
  if (!alive) {
    next.answer({});  // the box went while the dialog was open
    return;
  }
  asking_ = false;
  browser::SaveChoice choice;
  choice.accepted = a.accepted && !a.path.isEmpty();
  if (choice.accepted) lastFolder_ = QFileInfo(a.path).absolutePath();
  choice.path = QFile::encodeName(a.path).toStdString();
  choice.mayReplace = a.replace;
  next.answer(choice);
  if (!questions_.empty()) QTimer::singleShot(0, owner_, [this] { AskNext(); });
}

QString BrowserBox::StartFolder() const {
  // Remembered for the run only: a new run starts in the download folder.
  if (IsFolder(lastFolder_)) return lastFolder_;
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return IsFolder(downloads) ? downloads : HomeFolder();
}

DownloadsWindow* BrowserBox::OpenWindow() {
  if (!window_) {
    QWidget* main = owner_->window();
    window_ = new DownloadsWindow(main, [this](browser::DownloadId id) { engine_.Cancel(id); });
    // Beside the main window, where the screen has room.
    QRect placed(QPoint(0, 0), window_->size());
    placed.moveTopLeft(main->frameGeometry().topRight() + QPoint(8, 0));
    if (const QScreen* screen = main->screen()) {
      const QRect room = screen->availableGeometry();
      if (!room.contains(placed)) placed.moveTopRight(room.topRight());
    }
    window_->move(placed.topLeft());
  }
  Raise(window_);
  return window_;
}

void BrowserBox::Started(browser::DownloadId id, const browser::DownloadStart& start) {
  Post([this, id, start] { OpenWindow()->Add(id, start); });
}

void BrowserBox::Progress(browser::DownloadId id, std::uint64_t received) {
  Post([this, id, received] {
    if (window_) window_->Update(id, received);
  });
}

void BrowserBox::Finished(browser::DownloadId id, std::uint64_t received,
                          const browser::Outcome& outcome) {
  Post([this, id, received, outcome] {
    if (window_) window_->Finish(id, received, outcome);
  });
}

}  // namespace internal
}  // namespace qelvaro::gui
