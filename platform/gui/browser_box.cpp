// The browser box's Qt side: the downloads window's widgets, the file dialog
// and the close question.
#include "platform/gui/browser_box.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

#include "platform/gui/qt_access.h"
#include "platform/gui/runtime_internal.h"
#include "platform/gui/widgets_internal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui::internal {

namespace {

namespace fs = std::filesystem;

// Decodes the path's native bytes with Qt's file-name encoding; PathOf below encodes the same way,
// so a path taken through both comes back with its bytes.
QString QStringOf(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }
fs::path PathOf(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// An empty string is turned down before QFileInfo is asked, so an empty HOME counts as no folder.
bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// Shown first, so that a hidden or closed window is visible before it is raised and given focus.
void Raise(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

// The downloads window's widgets.
class DownloadsWindow final : public DownloadsView {
 public:
  // The window has a parent but is its own top-level window. It is kept out of the
  // quit-on-last-close count, so it alone never keeps the program running.
  DownloadsWindow(QWidget* parent, DownloadsEvents& events)
      : events_(events),
        window_(new QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)) {
    window_->setObjectName(QStringLiteral("下载"));
    window_->setWindowTitle(ToQString("下载"_gbk));
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    auto* scroll = new QScrollArea(window_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    layout_ = new QVBoxLayout(inner);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(6);
    // The stretch stays the last item: AddRow inserts each row before it, so the rows gather at
    // the top.
    layout_->addStretch(1);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(window_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    window_->resize(440, 170);
    // Ticks every 500 ms for as long as the window lives; the timer and its connection both belong
    // to window_ and go with it.
    auto* tick = new QTimer(window_);
    tick->setInterval(500);
    QObject::connect(tick, &QTimer::timeout, window_, [this] { events_.Tick(); });
    tick->start();
  }
  // If the parent has already deleted the window, the QPointer reads null and nothing is deleted
  // twice.
  ~DownloadsWindow() override { delete window_.data(); }
  DownloadsWindow(const DownloadsWindow&) = delete;
  DownloadsWindow& operator=(const DownloadsWindow&) = delete;

  QWidget* widget() const { return window_.data(); }

  void Raise() override {
    if (window_) internal::Raise(window_);
  }

  // The row's index is the row count before the append. The button lambdas capture it, so the
  // third row reports index 2 and is named "download-2".
  void AddRow(const std::string& fileName) override {
    if (!window_) return;
    const std::size_t index = rows_.size();
    Row& e = rows_.emplace_back();
    e.frame = new QFrame();
    e.frame->setObjectName(QStringLiteral("download-%1").arg(index));
    e.frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(e.frame);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    e.name = new QLabel(QString::fromStdString(fileName));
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
    // Shares the cancel button's cell; ShowRow hides cancel when the row finishes, so at most one
    // of the two shows.
    grid->addWidget(e.open, 0, 3);
    grid->addWidget(e.bar, 1, 0, 1, 4);
    grid->addWidget(e.bytes, 2, 0);
    grid->addWidget(e.rate, 2, 1);
    grid->addWidget(e.outcome, 2, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    // window_ is the connection's context, so a click can never reach events_ after the window is
    // gone.
    QObject::connect(e.cancel, &QPushButton::clicked, window_, [this, index] { events_.CancelPressed(index); });
    QObject::connect(e.open, &QPushButton::clicked, window_, [this, index] { events_.OpenFolderPressed(index); });
    // count() - 1 is the stretch's place: with two rows the count is 3, and the new frame goes in
    // at 2.
    layout_->insertWidget(layout_->count() - 1, e.frame);
  }

  void ShowRow(std::size_t index, const DownloadRowView& view) override {
    Row* e = At(index);
    if (e == nullptr) return;
    e->bytes->setText(QString::fromStdString(view.bytes));
    // A range of 0..0 makes Qt draw a busy bar. Otherwise the value is in thousandths, so 500
    // shows half full.
    if (!view.bar) {
      e->bar->setRange(0, 0);  // busy: the total is unknown
    } else {
      e->bar->setRange(0, 1000);
      e->bar->setValue(*view.bar);
    }
    // A running row ends here. Only a finished one gets its outcome and final rate, and it swaps
    // cancel for open-folder when it succeeded.
    if (!view.finished) return;
    e->outcome->setText(ToQString(view.outcome));
    e->cancel->setVisible(false);
    e->open->setVisible(view.succeeded);
    e->rate->setText(QString::fromStdString(view.rate));
  }

  void ShowRate(std::size_t index, const std::string& rate) override {
    if (Row* e = At(index)) e->rate->setText(QString::fromStdString(rate));
  }

  void ShowOutcome(std::size_t index, const Text& outcome) override {
    if (Row* e = At(index)) e->outcome->setText(ToQString(outcome));
  }

  // Reports false when no desktop handler took the URL; the caller can then say so in the row.
  bool OpenFolder(const fs::path& folder) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QStringOf(folder)));
  }

  // A snapshot of the window's words and states; a default look, with exists false, once the
  // window is gone.
  DownloadsWindowLook Look() const override {
    DownloadsWindowLook look;
    if (!window_) return look;
    look.exists = true;
    look.shown = window_->isVisible();
    look.title = FromQString(window_->windowTitle());
    for (const Row& e : rows_) {
      DownloadRowLook row;
      row.name = FromQString(e.name->text());
      row.bytes = FromQString(e.bytes->text());
      row.rate = FromQString(e.rate->text());
      row.outcome = FromQString(e.outcome->text());
      // A bar that was never given a value reports a negative value, so it reads as 0.
      row.bar = e.bar->value() < 0 ? 0 : e.bar->value();
      row.barMax = e.bar->maximum();
      row.busy = e.bar->minimum() == 0 && e.bar->maximum() == 0;
      // isHidden reflects the button's own flag, so it stays true to the row even while the whole
      // window is closed.
      row.cancelShown = !e.cancel->isHidden();
      row.cancel = FromQString(e.cancel->text());
      row.openShown = !e.open->isHidden();
      row.open = FromQString(e.open->text());
      look.rows.push_back(row);
    }
    return look;
  }

  bool Press(std::size_t index, DownloadButton button) override {
    Row* e = At(index);
    if (e == nullptr) return false;
    // Any button other than kCancel means the open-folder button.
    QPushButton* pressed = button == DownloadButton::kCancel ? e->cancel : e->open;
    // A hidden button counts as not there, so pressing it is refused rather than clicked.
    if (pressed->isHidden()) return false;
    // click() emits clicked, so the press takes the same connection as a mouse click.
    pressed->click();
    return true;
  }

  void Close() override {
    if (window_) window_->close();
  }

 private:
  // Its widgets belong to the frame, and the frame to the window. The pointers hold only while
  // window_ does, which At checks.
  struct Row {
    QFrame* frame = nullptr;
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* bytes = nullptr;
    QLabel* rate = nullptr;
    QLabel* outcome = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* open = nullptr;
  };

  // A row whose widgets are still there.
  Row* At(std::size_t index) { return window_ && index < rows_.size() ? &rows_[index] : nullptr; }

  DownloadsEvents& events_;
  // Turns null if Qt deletes the window along with its parent; every method checks it first.
  QPointer<QWidget> window_;
  QVBoxLayout* layout_ = nullptr;
  std::vector<Row> rows_;
};

}  // namespace

bool MayCloseWindow(QWidget* window) {
  // BrowserWidget has no meta-object of its own: picked out by its C++ type.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    auto* browser = dynamic_cast<BrowserWidget*>(child);
    // The first box that refuses stops the walk, so the boxes after it are not asked.
    if (browser != nullptr && !browser->box->presenter().MayClose()) return false;
  }
  return true;
}

BrowserPresenter& PresenterOf(const HtmlViewer& box) {
  // Assumes the viewer's native widget is a BrowserWidget.
  return static_cast<BrowserWidget*>(NativeWidget(box))->box->presenter();
}

// The presenter gets *this while the box is still being built; owner_ is declared first, so it is
// already set.
BrowserBox::BrowserBox(QWidget* owner) : owner_(owner), presenter_(*this) {}

BrowserBox::~BrowserBox() = default;

QWidget* BrowserBox::Window() const {
  // Relies on every view the presenter holds having come from MakeDownloadsWindow.
  const auto* window = static_cast<const DownloadsWindow*>(presenter_.Window());
  return window != nullptr ? window->widget() : nullptr;
}

void BrowserBox::AskAgainSoon(std::function<void()> work) {
  // Runs after 50 ms. owner_ is the context, so the work is dropped if the owner is destroyed
  // first.
  QTimer::singleShot(50, owner_, std::move(work));
}

void* BrowserBox::TopLevel() { return owner_->window(); }

SaveDialogAnswer RunSaveDialog(const SaveDialogQuestion& q) {
  // Qt's own dialog, in the program's language on every desktop; the
  // desktop's native one would speak the desktop's and keep a history.
  QFileDialog dialog(static_cast<QWidget*>(q.parent), ToQString("保存文件"_gbk), QStringOf(q.folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(QStringOf(q.fileName));
  // A cancelled dialog, like an empty choice below, yields a default answer.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QString chosen = dialog.selectedFiles().value(0);
  if (chosen.isEmpty()) return {};
  // The dialog has asked before it let an existing file be chosen.
  return {true, PathOf(chosen), QFileInfo::exists(chosen)};
}

bool RunCloseQuestion(const CloseQuestion& q, DownloadsView& window) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(q.title), ToQString(q.text), QMessageBox::NoButton,
                  static_cast<DownloadsWindow&>(window).widget());
  box.setTextFormat(Qt::PlainText);
  // Application-modal, so no window can be closed again while the question is open.
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* stop = box.addButton(ToQString(q.stop), QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(ToQString(q.keep), QMessageBox::RejectRole);
  // Keep is both the default and the escape button: Enter and Esc go on downloading.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  RunMessageBox(box);
  // Closing the box without a button leaves no stop click, so the downloads are kept.
  return box.clickedButton() == stop;
}

fs::path DownloadFolder() {
  // Qt returns an empty string when it cannot find a download folder, and that gives an empty
  // path.
  return PathOf(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

// The user's home folder: HOME, or where the system's account says when
// HOME is empty or names no folder; the root folder at worst, never the
// working folder.
fs::path HomeFolder() {
  const QString home = qEnvironmentVariable("HOME");
  if (IsFolder(home)) return PathOf(QDir::cleanPath(home));
  // getpwuid can return null, for example for an account with no entry; that case falls through to
  // the last resort.
  if (const passwd* account = ::getpwuid(::getuid())) {
    const QString recorded = QFile::decodeName(account->pw_dir);
    if (IsFolder(recorded)) return PathOf(QDir::cleanPath(recorded));
  }
  // The root folder is the last resort, so the working folder is never the answer.
  return PathOf(IsFolder(QDir::homePath()) ? QDir::homePath() : QDir::rootPath());
}

std::unique_ptr<DownloadsView> BrowserBox::MakeDownloadsWindow(DownloadsEvents& events) {
  // The main window is the parent, so the downloads window is destroyed with it.
  QWidget* main = owner_->window();
  auto window = std::make_unique<DownloadsWindow>(main, events);
  QWidget* widget = window->widget();
  // Beside the main window, where the screen has room.
  QRect placed(QPoint(0, 0), widget->size());
  // Placed 8 px right of the main frame. If the frame's rightmost column is 999, the 440-wide
  // window spans 1007 to 1446. That does not fit a screen 1440 wide, so the window moves to the
  // screen's top-right corner.
  placed.moveTopLeft(main->frameGeometry().topRight() + QPoint(8, 0));
  if (const QScreen* screen = main->screen()) {
    const QRect room = screen->availableGeometry();
    if (!room.contains(placed)) placed.moveTopRight(room.topRight());
  }
  // Only the position is set; the window is not shown here.
  widget->move(placed.topLeft());
  return window;
}

}  // namespace qelvaro::gui::internal
