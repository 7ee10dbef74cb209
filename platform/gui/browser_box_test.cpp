// The browser box as a control: its settings, loading when the address is
// written, the save dialog's seam and the downloads window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gui/controls.h"
#include "platform/gui/gui_test_support.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"
#include "platform/inet/inet.h"
#include "platform/inet/inet_test_servers.h"
#include "testing/loopback_server.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {
namespace {

namespace fs = std::filesystem;
using qelvaro::testing::ClosedLoopbackPort;
using platform::testing::HttpServer;
using testing::TestWindow;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the event loop until pred holds (at most 30 s).
template <typename Pred>
bool Until(Pred pred) {
  return QTest::qWaitFor(pred, 30000);
}

// Runs the event loop until every load of the box has ended, then delivers
// what they reported.
bool AllLoadsEnded(const HtmlViewer& box) {
  if (!Until([&] { return ActiveLoads(box) == 0; })) return false;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return true;
}

// The rows of a downloads window, oldest first.
QList<QWidget*> Rows(QWidget* window) {
  QList<QWidget*> rows =
      window->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^download-\\d+$")));
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) {
    return a->objectName().mid(9).toULongLong() < b->objectName().mid(9).toULongLong();
  });
  return rows;
}

// What a row shows once its download has ended without its file: the
// outcome, no rate, an empty bar (not a busy one), neither button.
void ExpectEndedWithoutAFile(QWidget* row, const QString& outcome) {
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->findChild<QLabel*>("outcome")->text(), outcome);
  EXPECT_EQ(row->findChild<QLabel*>("rate")->text(), QString());
  const auto* bar = row->findChild<QProgressBar*>("progress");
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(row->findChild<QPushButton*>("cancel")->isHidden());
  EXPECT_TRUE(row->findChild<QPushButton*>("openFolder")->isHidden());
}

// Sets an environment variable (or unsets it, for null) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value == nullptr) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Answers every message box with the button of the given text, and keeps
// what it asked.
struct SeenQuestion {
  int shown = 0;
  QString title, text;
  QStringList buttons;
  QWidget* parent = nullptr;
};
SeenQuestion g_question;
QString g_answer;
void Answer(QMessageBox& box) {
  ++g_question.shown;
  g_question.title = box.windowTitle();
  g_question.text = box.text();
  g_question.parent = box.parentWidget();
  g_question.buttons.clear();
  for (QAbstractButton* b : box.buttons()) g_question.buttons.append(b->text());
  for (QAbstractButton* b : box.buttons()) {
    if (b->text() == g_answer) b->click();
  }
}

// Receives the "open folder" requests instead of the desktop.
class FolderOpener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

class BrowserBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("browser_box_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Nothing of these tests reaches beyond this machine.
    platform::RouteHost("www.qelvaro.example", "127.0.0.1", ClosedLoopbackPort());
    http_.server.Get("/song.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(50000, 's'), "audio/mpeg");
    });
    http_.server.Get("/other.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'o'), "audio/mpeg");
    });
    http_.server.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
      ++pages_;
      res.set_content("<html></html>", "text/html");
    });
    http_.server.Get("/cut.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "audio/mpeg",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // half way: the end
                                 static const std::string piece(512 * 1024, 'c');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    http_.server.Get("/slow.mp3", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "audio/mpeg",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                   std::unique_lock lock(mutex_);
                                   released_.wait_for(lock, std::chrono::seconds(20),
                                                      [this] { return release_; });
                                   if (!release_) return false;
                                 }
                                 static const std::string piece(64 * 1024, 'w');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    http_.Start();
    SetSaveDialogRunner([this](const SaveDialogQuestion& q) {
      questions_.push_back(q);
      return SaveDialogAnswer{answer_, QString::fromStdString((dir_ / q.fileName.toStdString()).string()),
                              false};
    });
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    SetSaveDialogRunner({});
    platform::ClearRoutes();
    fs::remove_all(dir_);
  }
  std::string At(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(http_.port()) + path;
  }

  fs::path dir_;
  bool answer_ = true;
  std::vector<SaveDialogQuestion> questions_;
  std::atomic<int> pages_{0};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  HttpServer http_;
};

TEST_F(BrowserBoxTest, IsCreatedWithItsSettingsAndLoadsItsAddressInTheBackground) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {.address = At("/page.html").c_str()});
  EXPECT_FALSE(box.Offline());
  EXPECT_TRUE(box.Silent());
  EXPECT_EQ(box.GetFontSize(), HtmlViewer::FontSize::kMedium);
  EXPECT_EQ(box.Address().str(), At("/page.html"));
  EXPECT_FALSE(box.Visible());
  // The start page is loaded and, once its load has ended, shows nothing.
  ASSERT_TRUE(Until([&] { return pages_ == 1; }));
  ASSERT_TRUE(AllLoadsEnded(box));
  EXPECT_EQ(DownloadsWindow(box), nullptr);

  // A page written as the address is no file: a failed row says so.
  box.SetAddress(At("/page.html").c_str());
  EXPECT_EQ(box.Address().str(), At("/page.html"));
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  EXPECT_EQ(pages_, 2);
  EXPECT_FALSE(Downloads(box)[0].succeeded);
  EXPECT_EQ(Downloads(box)[0].outcome, QStringLiteral("失败：该地址是网页，不是文件"));
  EXPECT_TRUE(questions_.empty());
  ExpectEndedWithoutAFile(Rows(DownloadsWindow(box)).value(0),
                          QStringLiteral("失败：该地址是网页，不是文件"));
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return Downloads(box).size() == 2 && Downloads(box)[1].finished; }));
  EXPECT_TRUE(Downloads(box)[1].succeeded);
}

TEST_F(BrowserBoxTest, AFileIsSavedWhereTheDialogSaysAndListedAsDone) {
  FolderOpener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].fileName, QStringLiteral("song.mp3"));
  EXPECT_EQ(questions_[0].parent, NativeWidget(window));
  const DownloadStatus row = Downloads(box)[0];
  EXPECT_TRUE(row.succeeded);
  EXPECT_EQ(row.outcome, QStringLiteral("完成"));
  EXPECT_EQ(row.fileName, QStringLiteral("song.mp3"));
  EXPECT_EQ(row.received, 50000);
  EXPECT_EQ(row.total, 50000);
  EXPECT_EQ(Read(dir_ / "song.mp3"), std::string(50000, 's'));

  QWidget* list = DownloadsWindow(box);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(list->isWindow());
  EXPECT_FALSE(list->isModal());
  EXPECT_FALSE(list->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(list->windowTitle(), QStringLiteral("下载"));
  EXPECT_EQ(list->findChild<QLabel*>("outcome")->text(), QStringLiteral("完成"));
  EXPECT_EQ(list->findChild<QLabel*>("bytes")->text(), QStringLiteral("48.8 KB / 48.8 KB"));
  EXPECT_EQ(list->findChild<QProgressBar*>("progress")->value(), 1000);
  EXPECT_TRUE(list->findChild<QPushButton*>("cancel")->isHidden());
  auto* open = list->findChild<QPushButton*>("openFolder");
  ASSERT_FALSE(open->isHidden());
  EXPECT_EQ(open->text(), QStringLiteral("打开文件夹"));
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
  QTest::mouseClick(open, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(fs::path(opener.opened[0].toLocalFile().toStdString()), fs::canonical(dir_));
  EXPECT_EQ(list->findChild<QLabel*>("outcome")->text(), QStringLiteral("完成"));
  // Offscreen, nothing opens folders: the row says so.
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(list->findChild<QLabel*>("outcome")->text(), QStringLiteral("完成，无法打开文件夹"));
  EXPECT_EQ(Downloads(box)[0].outcome, QStringLiteral("完成"));

  const std::string picture = (dir_ / "downloads.png").string();
  EXPECT_TRUE(SaveDownloadsWindowPicture(box, picture.c_str()));
  EXPECT_GT(fs::file_size(picture), 0u);
}

TEST_F(BrowserBoxTest, TheRealDialogIsAFileDialogProposingTheName) {
  SetSaveDialogRunner({});
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  QString proposed;
  const QString target = QString::fromStdString((dir_ / "chosen.mp3").string());
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answer.stop();
    proposed = dialog->selectedFiles().value(0);
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog
  });
  answer.start();
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  EXPECT_TRUE(proposed.endsWith(QStringLiteral("/song.mp3"))) << proposed.toStdString();
  EXPECT_TRUE(Downloads(box)[0].succeeded);
  EXPECT_EQ(Read(dir_ / "chosen.mp3"), std::string(50000, 's'));
}

TEST_F(BrowserBoxTest, CancellingTheDialogDropsTheLoadAndTheCancelButtonStopsADownload) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  answer_ = false;
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return questions_.size() == 1; }));
  ASSERT_TRUE(AllLoadsEnded(box));
  EXPECT_EQ(DownloadsWindow(box), nullptr);
  EXPECT_TRUE(fs::is_empty(dir_));

  answer_ = true;
  box.SetAddress(At("/slow.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].received > 0; }));
  EXPECT_EQ(DownloadsWindow(box)->findChild<QLabel*>("outcome")->text(), QString());
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));
  auto* cancel = DownloadsWindow(box)->findChild<QPushButton*>("cancel");
  ASSERT_FALSE(cancel->isHidden());
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return Downloads(box)[0].finished; }));
  EXPECT_FALSE(Downloads(box)[0].succeeded);
  EXPECT_EQ(Downloads(box)[0].outcome, QStringLiteral("已取消"));
  ExpectEndedWithoutAFile(Rows(DownloadsWindow(box)).value(0), QStringLiteral("已取消"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(BrowserBoxTest, ClosingTheWindowStopsRunningDownloadsAndRemovesTheirParts) {
  {
    窗口 window("窗口", TestWindow());
    HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
    ASSERT_TRUE(window.Load());
    box.SetAddress(At("/slow.mp3").c_str());
    ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].received > 0; }));
    EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(BrowserBoxTest, ADownloadCutHalfWayShowsNoRateAndAnEmptyBar) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  box.SetAddress(At("/cut.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  const DownloadStatus row = Downloads(box)[0];
  EXPECT_FALSE(row.succeeded);
  EXPECT_EQ(row.outcome, QStringLiteral("失败：连接中断"));
  EXPECT_GT(row.received, 0);
  EXPECT_EQ(row.total, 1 << 20);
  ExpectEndedWithoutAFile(Rows(DownloadsWindow(box)).value(0), QStringLiteral("失败：连接中断"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(BrowserBoxTest, EveryAddressWrittenBringsTheClosedDownloadsWindowUp) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  QWidget* list = DownloadsWindow(box);
  ASSERT_TRUE(list->close());
  ASSERT_FALSE(list->isVisible());
  answer_ = false;  // the user then cancels the dialog: the list is up all the same
  box.SetAddress(At("/song.mp3").c_str());
  EXPECT_TRUE(list->isVisible());
  ASSERT_TRUE(Until([&] { return questions_.size() == 2; }));
  EXPECT_TRUE(list->isVisible());
}

TEST_F(BrowserBoxTest, ClosingTheMainWindowWhileADownloadRunsAsksFirst) {
  const MessageBoxRunner previous = SetMessageBoxRunner(Answer);
  g_question = {};
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());
  QWidget* main = NativeWidget(window);
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  // Nothing runs: the window closes as ever, without a word.
  EXPECT_TRUE(main->close());
  EXPECT_EQ(g_question.shown, 0);
  main->show();

  box.SetAddress(At("/slow.mp3").c_str());
  ASSERT_TRUE(Until([&] { return Downloads(box).size() == 2 && Downloads(box)[1].received > 0; }));
  DownloadsWindow(box)->close();

  // "继续下载": the window stays, the download goes on.
  g_answer = QStringLiteral("继续下载");
  EXPECT_FALSE(main->close());
  EXPECT_EQ(g_question.shown, 1);
  EXPECT_EQ(g_question.title, QStringLiteral("下载"));
  EXPECT_EQ(g_question.text, QStringLiteral("还有 1 个下载未完成，退出将停止并删除它们。"));
  EXPECT_EQ(g_question.buttons, (QStringList{QStringLiteral("停止并退出"), QStringLiteral("继续下载")}));
  EXPECT_EQ(g_question.parent, DownloadsWindow(box));
  EXPECT_TRUE(DownloadsWindow(box)->isVisible());  // the list is up to be seen
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(Downloads(box)[1].finished);
  EXPECT_TRUE(fs::exists(dir_ / "slow.mp3.part"));

  // "停止并退出": the window closes and the loop ends.
  g_answer = QStringLiteral("停止并退出");
  QTimer::singleShot(0, main, [main] { main->close(); });
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(g_question.shown, 2);
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(DownloadsWindow(box)->isVisible());
  SetMessageBoxRunner(previous);
}

TEST_F(BrowserBoxTest, TheDialogWaitsUntilTheHandlerHasReturned) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  Button button(window, "按钮2", {241, 95, 48, 48}, {.caption = "下载"_gbk});
  std::size_t askedDuringHandler = 99;
  button.OnClicked([&] {
    box.SetAddress(At("/song.mp3").c_str());
    // A handler that blocks a while, repainting as a web request does.
    for (int i = 0; i < 30; ++i) {
      QTest::qSleep(10);
      KeepPainting();
    }
    askedDuringHandler = questions_.size();
  });
  ASSERT_TRUE(window.Load());
  QTest::mouseClick(NativeWidget(button), Qt::LeftButton);
  EXPECT_EQ(askedDuringHandler, 0u);
  ASSERT_TRUE(Until([&] { return questions_.size() == 1; }));
}

TEST_F(BrowserBoxTest, TheDialogStartsInTheDownloadFolderElseHomeThenWhereChosenLast) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const QString accountHome = QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir));
  const struct {
    const char* what;
    const char* home;  // HOME; null: not set
    bool downloads;    // HOME/Downloads exists
    QString folder;
  } cases[] = {
      {"a download folder", home.c_str(), true, QString::fromStdString((home / "Downloads").string())},
      {"no download folder", home.c_str(), false, QString::fromStdString(home.string())},
      {"an empty HOME", "", false, accountHome},
      {"no HOME", nullptr, false, accountHome},
  };
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home / "Downloads");
    if (c.downloads) fs::create_directories(home / "Downloads");
    ScopedEnv env("HOME", c.home);
    questions_.clear();
    窗口 window("窗口", TestWindow());
    HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
    ASSERT_TRUE(window.Load());
    // Two downloads in one run: the second starts where the first was saved.
    box.SetAddress(At("/song.mp3").c_str());
    ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
    box.SetAddress(At("/other.mp3").c_str());
    ASSERT_TRUE(Until([&] { return Downloads(box).size() == 2 && Downloads(box)[1].finished; }));
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_EQ(questions_[0].folder, c.folder);
    EXPECT_NE(questions_[0].folder, QDir::currentPath());
    EXPECT_EQ(fs::path(questions_[1].folder.toStdString()), dir_);
  }
}

// The file dialog under the C locale: its words, its replace question and
// their buttons in Chinese; it stores nothing in the home folder.
TEST_F(BrowserBoxTest, TheRealDialogSpeaksChineseAsksBeforeReplacingAndStoresNothing) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  ScopedEnv env("HOME", home.c_str());
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  ScopedEnv noData("XDG_DATA_HOME", nullptr);
  {
    std::ofstream(dir_ / "song.mp3") << "old";
  }
  SetSaveDialogRunner({});
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
  ASSERT_TRUE(window.Load());

  QStringList dialogWords, questionWords;
  QString startFolder;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr && dialogWords.isEmpty()) {
      startFolder = dialog->directory().absolutePath();
      for (auto* label : dialog->findChildren<QLabel*>()) dialogWords.append(label->text());
      for (auto* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
        dialogWords.append(button->text());
      }
      dialog->selectFile(QString::fromStdString((dir_ / "song.mp3").string()));
      QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    } else if (auto* question = qobject_cast<QMessageBox*>(modal);
               question != nullptr && questionWords.isEmpty()) {
      questionWords.append(question->text());
      for (auto* button : question->buttons()) questionWords.append(button->text());
      question->button(QMessageBox::Yes)->click();
    }
  });
  look.start();
  box.SetAddress(At("/song.mp3").c_str());
  ASSERT_TRUE(Until([&] { return !Downloads(box).empty() && Downloads(box)[0].finished; }));
  look.stop();

  EXPECT_EQ(startFolder, QString::fromStdString(home.string()));
  EXPECT_THAT(dialogWords, ::testing::IsSupersetOf({QStringLiteral("查找范围："),
                                                    QStringLiteral("文件名称(&N)："),
                                                    QStringLiteral("文件类型："),
                                                    QStringLiteral("保存(&S)"),
                                                    QStringLiteral("取消")}));
  EXPECT_THAT(questionWords, ::testing::ElementsAre(QStringLiteral("song.mp3 已存在。\n您想要替换它吗？"),
                                                    QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")));
  EXPECT_TRUE(Downloads(box)[0].succeeded);
  EXPECT_EQ(Read(dir_ / "song.mp3"), std::string(50000, 's'));
  // Nothing of the dialog was kept in the home folder.
  EXPECT_TRUE(fs::is_empty(home)) << fs::directory_iterator(home)->path();
}

TEST_F(BrowserBoxTest, AnOfflineBoxLoadsNothing) {
  窗口 window("窗口", TestWindow());
  HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {.offline = true});
  box.SetAddress(At("/song.mp3").c_str());
  // A load would be running now: it starts at once and waits for the save
  // question's answer, which only this thread can give.
  EXPECT_EQ(ActiveLoads(box), 0);
  ASSERT_TRUE(AllLoadsEnded(box));
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(DownloadsWindow(box), nullptr);
}

}  // namespace
}  // namespace qelvaro::gui

#include "browser_box_test.moc"
