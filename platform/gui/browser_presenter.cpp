// The browser box's behaviour, the same on every platform.
#include "platform/gui/browser_presenter.h"

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/gui/runtime.h"
#include "platform/gui/runtime_core.h"
#include "text/gbk_literal.h"

namespace qelvaro::gui {

namespace {

namespace fs = std::filesystem;

// Guards both runner globals: the setters swap a runner under this lock, and Installed copies one
// under it, so a runner that opens a dialog runs without the mutex held.
std::mutex g_runnerMutex;
SaveDialogRunner g_saveRunner;
CloseQuestionRunner g_closeRunner;

// Gives a copy of the runner taken under the lock; an empty copy tells the caller to use the
// platform's own dialog or message box.
template <typename Runner>
Runner Installed(const Runner& runner) {
  std::lock_guard lock(g_runnerMutex);
  return runner;
}

// Concatenates the two texts' bytes unchanged, so both must already be in the same code page.
Text Joined(const Text& a, const Text& b) { return Text::FromTrusted(a.str() + b.str()); }

// The engine speaks of files in UTF-8 on Windows and in the file system's
// own bytes elsewhere: what a path holds as UTF-8 on Windows and as its
// bytes elsewhere.
fs::path PathOf(const std::string& engineBytes) {
  // A failed conversion gives an empty path: AskNext then proposes no file name, and Started
  // stores an empty name and path in the row.
  try {
    return fs::path(std::u8string(engineBytes.begin(), engineBytes.end()));
  } catch (const std::exception&) {
    return {};  // not UTF-8 (Windows)
  }
}
// The reverse of PathOf; a path that cannot be converted gives an empty string, which AskNext
// sends as the chosen path.
std::string EngineBytesOf(const fs::path& path) {
  try {
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return {};
  }
}

// The error_code overload reports a missing or unreadable folder as false instead of throwing; an
// empty path is rejected before any file system call.
bool IsFolder(const fs::path& path) {
  std::error_code failed;
  return !path.empty() && fs::is_directory(path, failed);
}

// The folder a chosen file is in.
fs::path FolderOf(const fs::path& file) {
  // A relative choice is first made absolute against the current directory, so "song.mp3" gives
  // that directory; if that fails, the bare name's parent is empty.
  std::error_code failed;
  const fs::path absolute = fs::absolute(file, failed);
  return (failed ? file : absolute).parent_path();
}

}  // namespace

// Returns the runner it replaces so a caller can put it back; installing an empty runner, as the
// tests do with {}, makes AskNext call RunSaveDialog.
SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  SaveDialogRunner previous = std::move(g_saveRunner);
  g_saveRunner = std::move(runner);
  return previous;
}

CloseQuestionRunner SetCloseQuestionRunner(CloseQuestionRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  CloseQuestionRunner previous = std::move(g_closeRunner);
  g_closeRunner = std::move(runner);
  return previous;
}

// These test-seam functions reach the presenter through PresenterOf and only read or drive what it
// already holds.
std::vector<DownloadStatus> Downloads(const HtmlViewer& box) {
  return internal::PresenterOf(box).Statuses();
}

int ActiveLoads(const HtmlViewer& box) { return internal::PresenterOf(box).ActiveLoads(); }

DownloadsWindowLook LookOfDownloadsWindow(const HtmlViewer& box) {
  const internal::DownloadsView* window = internal::PresenterOf(box).Window();
  // Before the first download there is no window, so the look is default-constructed.
  return window != nullptr ? window->Look() : DownloadsWindowLook{};
}

bool PressDownloadButton(const HtmlViewer& box, std::size_t row, DownloadButton button) {
  internal::DownloadsView* window = internal::PresenterOf(box).Window();
  return window != nullptr && window->Press(row, button);
}

bool CloseDownloadsWindow(const HtmlViewer& box) {
  internal::DownloadsView* window = internal::PresenterOf(box).Window();
  // A window object that exists but reports itself closed is left alone and gives false, so Close
  // is never called twice.
  if (window == nullptr || !window->Look().exists) return false;
  window->Close();
  return true;
}

namespace internal {

// Members are built in declaration order, so engine_ starts last, after alive_, rows_ and window_
// exist; it is also destroyed first.
BrowserPresenter::BrowserPresenter(BrowserHost& host) : host_(host), engine_(*this) {}

BrowserPresenter::~BrowserPresenter() { Shutdown(); }

// The flag drops first, so every report already queued for the GUI thread is skipped; then the
// engine stops its loads and joins their threads.
void BrowserPresenter::Shutdown() {
  *alive_ = false;
  engine_.Shutdown();
}

void BrowserPresenter::Navigate(const std::string& address, bool background) {
  // A download asked for by hand brings the list up again, closed or not.
  if (!background && window_ != nullptr) window_->Raise();
  engine_.Navigate(address, background ? browser::Engine::kBackground : browser::Engine::kReported);
}

// Counts unfinished rows: two rows with one finished give running 1 and the text "还有 1 个下载未完成…".
// Without a window there were never any downloads, so closing is allowed.
bool BrowserPresenter::MayClose() {
  int running = 0;
  for (const Row& row : rows_) running += row.status.finished ? 0 : 1;
  if (running == 0 || window_ == nullptr) return true;
  window_->Raise();
  const CloseQuestion question{
      "下载"_gbk,
      Joined(Joined("还有 "_gbk, Text::FromTrusted(std::to_string(running))),
             " 个下载未完成，退出将停止并删除它们。"_gbk),
      "停止并退出"_gbk,
      "继续下载"_gbk,
  };
  const CloseQuestionRunner runner = Installed(g_closeRunner);
  return runner ? runner(question) : RunCloseQuestion(question, *window_);
}

std::vector<DownloadStatus> BrowserPresenter::Statuses() const {
  std::vector<DownloadStatus> out;
  out.reserve(rows_.size());
  for (const Row& row : rows_) out.push_back(row.status);
  return out;
}

// The lambda holds its own share of alive_, so the flag outlives the presenter and the check keeps
// work that captured this from running after Shutdown.
void BrowserPresenter::Post(std::function<void()> work) {
  PostToGuiThread([alive = alive_, work = std::move(work)] {
    if (*alive) work();
  });
}

void BrowserPresenter::AskSave(const browser::SaveQuestion& question,
                               std::function<void(const browser::SaveChoice&)> answer) {
  // The question is copied because the engine's reference need not outlive this call; the queue
  // itself is touched only on the GUI thread.
  Post([this, q = question, a = std::move(answer)]() mutable {
    questions_.push_back({std::move(q), std::move(a)});
    AskNext();
  });
}

// asking_ keeps to one dialog at a time; while a handler runs, the host retries in 50 ms, and the
// retry checks alive itself.
void BrowserPresenter::AskNext() {
  if (asking_ || questions_.empty()) return;
  if (HandlerRunning()) {
    // Not in the middle of a handler: ask once it has returned.
    host_.AskAgainSoon([this, alive = alive_] {
      if (*alive) AskNext();
    });
    return;
  }
  Question next = std::move(questions_.front());
  questions_.pop_front();
  SaveDialogQuestion q;
  q.parent = host_.TopLevel();
  q.folder = StartFolder();
  q.fileName = PathOf(next.question.proposedName);
  q.address = next.question.address;

  // Set before the modal dialog, whose own message loop may run posted AskSave work; that work
  // then only queues its question.
  asking_ = true;
  const std::shared_ptr<bool> alive = alive_;
  const SaveDialogRunner runner = Installed(g_saveRunner);
  const SaveDialogAnswer a = runner ? runner(q) : RunSaveDialog(q);
  // Only locals are used here, since the presenter may already be destroyed; asking_ stays set.
  if (!*alive) {
    next.answer({});  // the box went while the dialog was open
    return;
  }
  asking_ = false;
  browser::SaveChoice choice;
  // A choice counts only with a non-empty path, and only then is its folder remembered; a cancel
  // keeps the previous start folder.
  choice.accepted = a.accepted && !a.path.empty();
  if (choice.accepted) lastFolder_ = FolderOf(a.path);
  choice.path = EngineBytesOf(a.path);
  choice.mayReplace = a.replace;
  next.answer(choice);
  // The next question goes through the queue again instead of recursing, so it too waits for any
  // running handler.
  if (!questions_.empty()) Post([this] { AskNext(); });
}

fs::path BrowserPresenter::StartFolder() const {
  // Remembered for the run only: a new run starts in the download folder.
  if (IsFolder(lastFolder_)) return lastFolder_;
  const fs::path downloads = DownloadFolder();
  return IsFolder(downloads) ? downloads : HomeFolder();
}

DownloadsView& BrowserPresenter::OpenWindow() {
  // Made once and kept even after the user closes it; Raise shows it again.
  if (window_ == nullptr) window_ = host_.MakeDownloadsWindow(*this);
  window_->Raise();
  return *window_;
}

// A linear search; rows are never removed, so a row's position is its index in the window.
BrowserPresenter::Row* BrowserPresenter::Find(browser::DownloadId id) {
  for (Row& row : rows_) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

void BrowserPresenter::Started(browser::DownloadId id, const browser::DownloadStart& start) {
  Post([this, id, start] {
    // The window opens before the row is added, so Sample and Show always find window_ set; an
    // unknown total is stored as -1.
    DownloadsView& window = OpenWindow();
    Row& row = rows_.emplace_back();
    row.id = id;
    row.status.fileName = PathOf(start.fileName);
    row.status.path = PathOf(start.path);
    row.status.total = start.total ? static_cast<std::int64_t>(*start.total) : -1;
    row.started = Clock::now();
    window.AddRow(start.fileName);
    Sample(rows_.size() - 1);
    Show(rows_.size() - 1);
  });
}

void BrowserPresenter::Progress(browser::DownloadId id, std::uint64_t received) {
  Post([this, id, received] {
    Row* row = Find(id);
    if (row == nullptr || row->status.finished) return;
    row->status.received = static_cast<std::int64_t>(received);
    // Valid because Find returns a pointer into rows_ and nothing was added since.
    const auto index = static_cast<std::size_t>(row - rows_.data());
    Sample(index);
    Show(index);
  });
}

void BrowserPresenter::Finished(browser::DownloadId id, std::uint64_t received,
                                const browser::Outcome& outcome) {
  Post([this, id, received, outcome] {
    Row* row = Find(id);
    // A report for an unknown or finished row is ignored, so a late Progress cannot undo Finished.
    if (row == nullptr || row->status.finished) return;
    row->status.received = static_cast<std::int64_t>(received);
    row->status.finished = true;
    row->status.succeeded = outcome.failure == browser::Failure::kNone;
    row->status.outcome = browser::OutcomeText(outcome);
    row->finishedAt = Clock::now();
    Show(static_cast<std::size_t>(row - rows_.data()));
  });
}

void BrowserPresenter::Sample(std::size_t index) {
  Row& row = rows_[index];
  // The meter may have no rate to show yet; the row's rate cell is then left as it was.
  row.rateMeter.Sample(Clock::now(), row.status.received);
  if (const std::optional<std::string> rate = row.rateMeter.Text()) {
    window_->ShowRate(index, *rate);
  }
}

void BrowserPresenter::Show(std::size_t index) {
  const Row& row = rows_[index];
  const DownloadStatus& s = row.status;
  DownloadRowView view;
  view.bytes = browser::BytesText(s.received, s.total);
  view.finished = s.finished;
  view.succeeded = s.succeeded;
  if (!s.finished) {
    view.bar = browser::BarValue(s.received, s.total);
  } else if (s.succeeded) {
    // A finished success shows a full bar, 1000 out of 1000.
    view.bar = 1000;
    view.outcome = s.outcome;
    // The rate over the whole download.
    view.rate = browser::AverageRateText(s.received, row.finishedAt - row.started);
  } else {
    // A failed or cancelled download left nothing: an empty bar, no rate.
    view.bar = 0;
    view.outcome = s.outcome;
  }
  window_->ShowRow(index, view);
}

void BrowserPresenter::Tick() {
  // The rate of a download that waits for data falls to nothing.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Finished rows are skipped: their rate is the whole-download average set once by Show.
    if (!rows_[i].status.finished) Sample(i);
  }
}

void BrowserPresenter::CancelPressed(std::size_t index) {
  // The row changes only when the engine's Finished report arrives for that download.
  if (index < rows_.size()) engine_.Cancel(rows_[index].id);
}

void BrowserPresenter::OpenFolderPressed(std::size_t index) {
  if (index >= rows_.size() || window_ == nullptr) return;
  const DownloadStatus& s = rows_[index].status;
  // Opens the folder holding the saved file; if no file manager takes it, the row's outcome gets a
  // note appended.
  if (window_->OpenFolder(FolderOf(s.path))) return;
  // No file manager took it: the row says so.
  window_->ShowOutcome(index, Joined(s.outcome, "，无法打开文件夹"_gbk));
}

}  // namespace internal
}  // namespace qelvaro::gui
