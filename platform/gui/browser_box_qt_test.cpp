// The browser box's Qt side: its downloads window as a window of Qt's, the
// open-folder button through the desktop's services, Qt's own file dialog
// and where it starts in a run, the close question as a message box.
#include "platform/gui/browser_box_test_fixture.h"

#include <gmock/gmock.h>

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "platform/gui/qt_access.h"
#include "platform/gui/runtime.h"

namespace qelvaro::gui::box_testing {
namespace {

using qelvaro::testing::LoopbackServer;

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
  QString title, text, defaultButton;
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
  g_question.defaultButton = box.defaultButton() != nullptr ? box.defaultButton()->text() : QString();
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

using BrowserBoxQtTest = BrowserBoxTest;

TEST_F(BrowserBoxQtTest, TheDownloadsWindowIsAWindowOfItsOwnWhoseButtonOpensTheFolder) {
  LoopbackServer server(AudioReply(Song()));
  ASSERT_TRUE(window_->Load());
  box_->SetAddress(Text::FromTrusted(server.Url("/song.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].fileName, fs::path("song.mp3"));
  EXPECT_EQ(asked_[0].parent, NativeWidget(*window_));

  QWidget* list = DownloadsWindow(*box_);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(list->isWindow());
  EXPECT_FALSE(list->isModal());
  EXPECT_FALSE(list->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(list->windowTitle(), QStringLiteral("下载"));
  auto* open = list->findChild<QPushButton*>("openFolder");
  ASSERT_FALSE(open->isHidden());
  FolderOpener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
  QTest::mouseClick(open, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(fs::path(opener.opened[0].toLocalFile().toStdString()), fs::canonical(dir_));
  EXPECT_EQ(list->findChild<QLabel*>("outcome")->text(), QStringLiteral("完成"));
  // Offscreen, nothing opens folders: the row says so.
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(list->findChild<QLabel*>("outcome")->text(), QStringLiteral("完成，无法打开文件夹"));
  EXPECT_EQ(LookOfDownloadsWindow(*box_).rows.at(0).outcome, "完成，无法打开文件夹"_gbk);
  EXPECT_EQ(Downloads(*box_)[0].outcome, "完成"_gbk);
}

TEST_F(BrowserBoxQtTest, TheRealDialogIsAFileDialogProposingTheName) {
  SetSaveDialogRunner({});
  LoopbackServer server(AudioReply(Song()));
  ASSERT_TRUE(window_->Load());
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
  box_->SetAddress(Text::FromTrusted(server.Url("/song.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  EXPECT_TRUE(proposed.endsWith(QStringLiteral("/song.mp3"))) << proposed.toStdString();
  EXPECT_TRUE(Downloads(*box_)[0].succeeded);
  EXPECT_EQ(Read(dir_ / "chosen.mp3"), Song());
}

// The first question of a run starts in the download folder, else in the
// home folder: HOME, else the system account's, never the working folder.
TEST_F(BrowserBoxQtTest, TheDialogStartsInTheDownloadFolderElseHomeThenWhereChosenLast) {
  LoopbackServer server(AudioReply(Song()));
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const fs::path accountHome = QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir)).toStdString();
  const struct {
    const char* what;
    const char* home;  // HOME; null: not set
    bool downloads;    // HOME/Downloads exists
    fs::path folder;
  } cases[] = {
      {"a download folder", home.c_str(), true, home / "Downloads"},
      {"no download folder", home.c_str(), false, home},
      {"an empty HOME", "", false, accountHome},
      {"no HOME", nullptr, false, accountHome},
  };
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home / "Downloads");
    if (c.downloads) fs::create_directories(home / "Downloads");
    ScopedEnv env("HOME", c.home);
    asked_.clear();
    窗口 window("窗口", testing::TestWindow());
    HtmlViewer box(window, "超文本浏览框1", {362, 8, 144, 48}, {});
    ASSERT_TRUE(window.Load());
    // Two downloads in one run: the second starts where the first was saved.
    box.SetAddress(Text::FromTrusted(server.Url("/song.mp3")));
    ASSERT_TRUE(Finished(box, 1));
    box.SetAddress(Text::FromTrusted(server.Url("/other.mp3")));
    ASSERT_TRUE(Finished(box, 2));
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[0].folder, c.folder);
    EXPECT_NE(asked_[0].folder, fs::current_path());
    EXPECT_EQ(asked_[1].folder, dir_);
  }
}

// The file dialog under the C locale: its words, its replace question and
// their buttons in Chinese; it stores nothing in the home folder.
TEST_F(BrowserBoxQtTest, TheRealDialogSpeaksChineseAsksBeforeReplacingAndStoresNothing) {
  LoopbackServer server(AudioReply(Song()));
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  ScopedEnv env("HOME", home.c_str());
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  ScopedEnv noData("XDG_DATA_HOME", nullptr);
  Put(dir_ / "song.mp3", "old");
  SetSaveDialogRunner({});
  ASSERT_TRUE(window_->Load());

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
  box_->SetAddress(Text::FromTrusted(server.Url("/song.mp3")));
  ASSERT_TRUE(Finished(*box_, 1));
  look.stop();

  EXPECT_EQ(startFolder, QString::fromStdString(home.string()));
  EXPECT_THAT(dialogWords, ::testing::IsSupersetOf({QStringLiteral("查找范围："),
                                                    QStringLiteral("文件名称(&N)："),
                                                    QStringLiteral("文件类型："),
                                                    QStringLiteral("保存(&S)"),
                                                    QStringLiteral("取消")}));
  EXPECT_THAT(questionWords, ::testing::ElementsAre(QStringLiteral("song.mp3 已存在。\n您想要替换它吗？"),
                                                    QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")));
  EXPECT_TRUE(Downloads(*box_)[0].succeeded);
  EXPECT_EQ(Read(dir_ / "song.mp3"), Song());
  // Nothing of the dialog was kept in the home folder.
  EXPECT_TRUE(fs::is_empty(home)) << fs::directory_iterator(home)->path();
}

// The real question: a message box over the downloads window, whose buttons
// read 停止并退出 and 继续下载 (the default); stopping ends the message loop.
TEST_F(BrowserBoxQtTest, TheRealCloseQuestionIsAMessageBoxOverTheDownloadsWindow) {
  SetCloseQuestionRunner({});
  const MessageBoxRunner previous = SetMessageBoxRunner(Answer);
  g_question = {};
  ASSERT_TRUE(window_->Load());
  QWidget* main = NativeWidget(*window_);
  ASSERT_NO_FATAL_FAILURE(StartADownloadThatRuns());
  DownloadsWindow(*box_)->close();

  g_answer = QStringLiteral("继续下载");
  EXPECT_FALSE(main->close());
  EXPECT_EQ(g_question.shown, 1);
  EXPECT_EQ(g_question.title, QStringLiteral("下载"));
  EXPECT_EQ(g_question.text, QStringLiteral("还有 1 个下载未完成，退出将停止并删除它们。"));
  EXPECT_EQ(g_question.buttons, (QStringList{QStringLiteral("停止并退出"), QStringLiteral("继续下载")}));
  EXPECT_EQ(g_question.defaultButton, QStringLiteral("继续下载"));
  EXPECT_EQ(g_question.parent, DownloadsWindow(*box_));
  EXPECT_TRUE(DownloadsWindow(*box_)->isVisible());
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(Downloads(*box_)[0].finished);

  // "停止并退出": the window closes and the loop ends.
  g_answer = QStringLiteral("停止并退出");
  QTimer::singleShot(0, main, [main] { main->close(); });
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(g_question.shown, 2);
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(DownloadsWindow(*box_)->isVisible());
  SetMessageBoxRunner(previous);
}

}  // namespace
}  // namespace qelvaro::gui::box_testing

#include "browser_box_qt_test.moc"
