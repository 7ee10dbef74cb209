// The run time over Qt: the application object, the busy state's cursor and
// input block, message boxes, waking the GUI thread for posted work. The
// rules themselves are the core's (runtime_core.h).
#include "platform/gui/runtime.h"

#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/gui/look_internal.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime_core.h"
#include "platform/gui/runtime_internal.h"
#include "text/fatal.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {

namespace {

bool g_ready = false;            // InitializeRuntime has run
std::atomic<MessageBoxRunner> g_runner{nullptr};
std::atomic<ExitHook> g_exitHook{nullptr};

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// While a handler runs, the program's windows take no input. A modal box the
// handler shows is the exception: it takes input, and Qt's modality keeps it
// from every other window.
class InputBlock final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!HandlerRunning() || !IsInput(event->type())) return QObject::eventFilter(watched, event);
    return QApplication::activeModalWidget() == nullptr;
  }
};

// What Qt reports while the application object is being made. A fatal
// message there means the window system could not be opened.
Text g_startFailure;
QtMessageHandler g_previousHandler = nullptr;

void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) RaiseFatal(0, g_startFailure);
  if (g_previousHandler != nullptr) {
    g_previousHandler(type, context, message);
  } else {
    const QByteArray line = message.toUtf8() + '\n';
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.constData(), line.size());
  }
}

// Qt's own words (the file dialog, its replace question, standard buttons)
// in Simplified Chinese, as the program's own, whatever the locale.
void SpeakChinese() {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
  auto* translator = new QTranslator(qApp);
  if (translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;  // the words stay Qt's English ones
  }
}

// The program stores nothing, and Qt's file dialog keeps its state in Qt's
// own settings file. Those settings are pointed into the read-only resource
// tree, where no folder or file can be made: nothing is read, nothing written.
void StoreNoSettings() {
  const QString nowhere = QStringLiteral(":/qelvaro/no-settings");
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, nowhere);
    }
  }
  QSettings::setDefaultFormat(QSettings::IniFormat);
}

}  // namespace

void InitializeRuntime() {
  if (g_ready || QApplication::instance() == nullptr) return;
  SpeakChinese();
  StoreNoSettings();
  internal::ApplyLook(0);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  qApp->installEventFilter(new InputBlock(qApp));
  g_ready = true;
  internal::AcceptPostedWork(true);
}

int RunProgram(int argc, char** argv, int (*start)(), const Text& startFailure) {
  // QApplication keeps a reference to the count for its whole life.
  static int s_argc = 0;
  std::unique_ptr<QApplication> own;
  if (QApplication::instance() == nullptr) {
    s_argc = argc;
    g_startFailure = startFailure;
    g_previousHandler = qInstallMessageHandler(StartUpMessages);
    own = std::make_unique<QApplication>(s_argc, argv);
    qInstallMessageHandler(g_previousHandler);
  }
  InitializeRuntime();
  const int status = start();
  if (ExitHook hook = g_exitHook.exchange(nullptr)) hook();
  if (own != nullptr) {
    internal::AcceptPostedWork(false);
    own.reset();
    g_ready = false;
  }
  return status;
}

void RegisterExitHook(ExitHook hook) { g_exitHook.store(hook); }

void DropExitHook() { g_exitHook.store(nullptr); }

int RunMessageLoop() {
  QGuiApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}

void KeepPainting() {
  // The web layer calls this on any thread that waits (the browser box's
  // included); only the GUI thread's own state may be looked at.
  if (!internal::OnGuiThread() || !HandlerRunning()) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace internal {

bool OnGuiThread() {
  return g_ready && QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void ShowWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void EndWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

// With the input block still on: input that came meanwhile goes nowhere.
void DropInputOfHandler() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WakeGuiThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [] { RunPostedWork(); }, Qt::QueuedConnection);
  }
}

void ShowPlatformBox(const Text& text, const Text& title, bool errorIcon) {
  QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, ToQString(title),
                  ToQString(BoxLines(text, "\n")), QMessageBox::Ok, nullptr);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // One button reading 确定, whatever the translations, and no stock icon on
  // it, whatever the style.
  QAbstractButton* ok = box.button(QMessageBox::Ok);
  ok->setText(ToQString("确定"_gbk));
  ok->setIcon(QIcon());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(ok);
  RunMessageBox(box);
}

void RunMessageBox(QMessageBox& box) {
  // A box a handler shows has the arrow, not the handler's wait cursor.
  QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  if (MessageBoxRunner runner = g_runner.load()) {
    runner(box);
  } else {
    box.exec();
  }
  QGuiApplication::restoreOverrideCursor();
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QMargins frame;
  if (const QWindow* native = window->windowHandle()) frame = native->frameMargins();
  QRect placed(QPoint(0, 0), window->size().grownBy(frame));
  placed.moveCenter(screen->availableGeometry().center());
  // move() places the frame's top-left corner.
  window->move(placed.topLeft());
}

void CloseWhenHandlerEnds(QWidget* window) {
  CloseWhenHandlerEnds([window = QPointer<QWidget>(window)] {
    if (window) window->close();
  });
}

}  // namespace internal

MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner) { return g_runner.exchange(runner); }

bool SaveWindowPicture(const 窗口& window, const char* path) {
  QWidget* widget = NativeWidget(window);
  if (widget == nullptr || path == nullptr) return false;
  return widget->grab().toImage().save(QString::fromLocal8Bit(path), "PNG");
}

bool SaveDownloadsWindowPicture(const HtmlViewer& box, const char* path) {
  QWidget* widget = DownloadsWindow(box);
  if (widget == nullptr || path == nullptr) return false;
  return widget->grab().toImage().save(QString::fromLocal8Bit(path), "PNG");
}

}  // namespace qelvaro::gui
