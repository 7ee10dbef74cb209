#include "platform/browser/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/browser/naming.h"
#include "platform/browser/file_system.h"
#include "platform/browser/part_file.h"
#include "platform/browser/http_session.h"
#include "text/gbk_literal.h"

namespace qelvaro::browser {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAgent[] = "Mozilla/5.0 (X11; Linux x86_64) Qelvaro/0.1";
constexpr int kMaxRedirects = 10;
// What a page may take before the rest of it is left unread.
constexpr std::uint64_t kMaxPageBytes = std::uint64_t{8} << 20;
constexpr std::size_t kReadBytes = 256 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Failure FailureOf(HttpError error) {
  switch (error) {
    case HttpError::kNone:
      return Failure::kNone;
    case HttpError::kBadAddress:
      return Failure::kBadAddress;
    case HttpError::kCannotConnect:
      return Failure::kCannotConnect;
    case HttpError::kTimeout:
      return Failure::kTimeout;
    case HttpError::kConnectionLost:
      return Failure::kConnectionLost;
    case HttpError::kBadReply:
      return Failure::kBadReply;
    case HttpError::kRedirect:
      return Failure::kRedirect;
    case HttpError::kCertificate:
      return Failure::kCertificate;
    case HttpError::kCancelled:
      return Failure::kCancelled;
  }
  return Failure::kConnectionLost;
}

Failure FailureOfFile(FileError error) {
  switch (error) {
    case FileError::kNone:
      return Failure::kNone;
    case FileError::kDiskFull:
      return Failure::kDiskFull;
    case FileError::kExists:
      return Failure::kExists;
    case FileError::kInUse:
      return Failure::kInUse;
    case FileError::kCannotWrite:
      break;
  }
  return Failure::kCannotWrite;
}

std::string BaseName(const std::string& path) {
  return path.substr(file_system::NameStart(path));
}

// The save dialog's answer, shared with the callback the client holds, so
// that an answer after the load has gone lands somewhere harmless.
struct AnswerSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<SaveChoice> choice;
};

struct Job {
  DownloadId id = 0;
  std::string address;
  Engine::Mode mode = Engine::kReported;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};  // superseded, cancelled or shut down
  std::shared_ptr<AnswerSlot> slot = std::make_shared<AnswerSlot>();

  std::mutex mutex;  // guards the two below
  HttpRequest* request = nullptr;  // the one in use, for Stop to abort
  bool download = false;           // a file the user is asked about or gets

  // Ends the load promptly: its blocked call returns, its wait for an
  // answer ends.
  void Stop() {
    {
      std::lock_guard lock(mutex);
      StopLocked();
    }
    std::lock_guard lock(slot->mutex);
    slot->ready.notify_all();
  }
  // A new navigation drops a load that is not a download.
  void Supersede() {
    std::lock_guard lock(mutex);
    if (!download) StopLocked();
  }
  // Makes the request the one Stop aborts; false when the load is stopped.
  bool Use(HttpRequest& r) {
    std::lock_guard lock(mutex);
    if (stop) return false;
    request = &r;
    return true;
  }
  void Release() {
    std::lock_guard lock(mutex);
    request = nullptr;
  }
  // From now on a new navigation leaves the load alone.
  bool BecomeDownload() {
    std::lock_guard lock(mutex);
    if (stop) return false;
    download = true;
    return true;
  }

 private:
  void StopLocked() {
    stop = true;
    if (request != nullptr) request->Abort();
    request = nullptr;
  }
};

}  // namespace

struct Engine::State {
  State(Client& c, const EngineOptions& o) : client(c), options(o), session(kAgent) {}

  Client& client;
  const EngineOptions options;
  mutable std::mutex mutex;
  HttpSession session;  // closed by Shutdown once every load has ended
  std::vector<std::shared_ptr<Job>> jobs;
  bool shutDown = false;
  DownloadId nextId = 1;
};

namespace {

class Load {
 public:
  Load(Engine::State& state, Job& job) : state_(state), job_(job) {}
  void Run();

 private:
  // A load that fails before it became a download: a failed row, for a
  // reported load that nothing stopped.
  void ReportEarly(Outcome outcome) {
    if (job_.mode != Engine::kReported || job_.stop) return;
    state_.client.Started(job_.id, {ProposedFileName("", url_), "", std::nullopt});
    state_.client.Finished(job_.id, 0, outcome);
  }
  Outcome Fetch();
  void DropPage();
  void Save(std::optional<std::uint64_t> total);

  Engine::State& state_;
  Job& job_;
  std::string url_;
  HttpRequest request_;
};

// Asks for url_ and follows the redirects; url_ becomes the final address and
// request_ holds its answer. The rules every answer meets: a status of 400 or
// more and an answer without a single header line fail. (WinInet takes any
// reply without a status line, another protocol's greeting say, as HTTP/0.9
// and makes a status line up for it.)
Outcome Load::Fetch() {
  for (int hop = 0;; ++hop) {
    request_ = state_.session.Open(url_);
    if (!job_.Use(request_)) return {Failure::kCancelled};
    const HttpError error = request_.Send();
    job_.Release();
    if (error != HttpError::kNone) return {FailureOf(error)};
    const HttpHead& head = request_.head();
    if (!IsRedirectStatus(head.status) || !head.location || head.location->empty()) break;
    if (hop == kMaxRedirects) return {Failure::kRedirect};
    const std::string next = ResolveAddress(url_, *head.location);
    if (next.empty()) return {Failure::kRedirect};
    url_ = next;
  }
  const HttpHead& head = request_.head();
  if (head.status >= 400) return {Failure::kStatus, head.status};
  if (!head.hasHeaderLines) return {Failure::kBadReply};
  return {};
}

void Load::Run() {
  url_ = std::string(platform::TrimAscii(job_.address, " \t"));
  if (!state_.session.IsOpen()) {
    ReportEarly({Failure::kCannotConnect});
    return;
  }
  if (const Outcome outcome = Fetch(); outcome.failure != Failure::kNone) {
    ReportEarly(outcome);
    return;
  }
  const HttpHead& head = request_.head();
  if (IsPageAnswer(head.contentType, head.contentDisposition)) {
    // A page written as the address is no download; one loaded in the
    // background is read and dropped, as a hidden browser shows it.
    if (job_.mode == Engine::kReported) {
      ReportEarly({Failure::kPage});
    } else {
      DropPage();
    }
    return;
  }
  // A background load never asks anything.
  if (job_.mode != Engine::kReported) return;
  Save(head.contentLength);
}

void Load::DropPage() {
  std::vector<char> buffer(64 * 1024);
  std::uint64_t seen = 0;
  if (!job_.Use(request_)) return;
  while (seen < kMaxPageBytes) {
    const HttpRequest::Piece piece = request_.Read(buffer.data(), buffer.size());
    if (piece.error != HttpError::kNone || piece.bytes == 0) break;
    seen += piece.bytes;
  }
  job_.Release();
}

void Load::Save(std::optional<std::uint64_t> total) {
  if (!job_.BecomeDownload()) return;
  const std::string name = ProposedFileName(request_.head().contentDisposition, url_);

  // Where to save: the load waits for the answer (or for the end).
  const Clock::time_point asked = Clock::now();
  std::shared_ptr<AnswerSlot> slot = job_.slot;
  state_.client.AskSave({name, url_, request_.head().contentType, total},
                        [slot](const SaveChoice& choice) {
                          std::lock_guard lock(slot->mutex);
                          if (slot->choice) return;
                          slot->choice = choice;
                          slot->ready.notify_all();
                        });
  SaveChoice choice;
  {
    std::unique_lock lock(slot->mutex);
    slot->ready.wait(lock, [&] { return slot->choice.has_value() || job_.stop.load(); });
    if (job_.stop || !slot->choice->accepted || slot->choice->path.empty()) return;
    choice = *slot->choice;
  }
  // A connection left waiting this long for the dialog may have been given
  // up by the server: a body that then fails at once is asked for again.
  const bool waitedLong = Clock::now() - asked >= state_.options.resendAfter;

  // The file.
  const DownloadStart start{BaseName(choice.path), choice.path, total};
  FileError fileError = FileError::kNone;
  PartFile file = PartFile::Create(choice.path, choice.mayReplace, &fileError);
  state_.client.Started(job_.id, start);
  if (!file.IsOpen()) {
    state_.client.Finished(job_.id, 0, {FailureOfFile(fileError)});
    return;
  }

  // The body.
  std::vector<char> buffer(kReadBytes);
  std::uint64_t received = 0;
  Clock::time_point lastReport{};  // the first bytes are reported at once
  bool askedAgain = false;
  Outcome outcome;
  if (!job_.Use(request_)) outcome = {Failure::kCancelled};
  while (outcome.failure == Failure::kNone) {
    const HttpRequest::Piece piece = request_.Read(buffer.data(), buffer.size());
    if (piece.error != HttpError::kNone) {
      job_.Release();
      if (job_.stop) {
        outcome = {Failure::kCancelled};
      } else if (received == 0 && waitedLong && !askedAgain) {
        // The server gave up while the dialog was open: ask once more. The
        // new answer meets the first one's rules, and its length counts.
        askedAgain = true;
        outcome = Fetch();
        const HttpHead& head = request_.head();
        if (outcome.failure == Failure::kNone &&
            IsPageAnswer(head.contentType, head.contentDisposition)) {
          outcome = {Failure::kPage};
        }
        total = head.contentLength;
        if (outcome.failure == Failure::kNone && !job_.Use(request_)) {
          outcome = {Failure::kCancelled};
        }
      } else {
        outcome = {FailureOf(piece.error)};
      }
      continue;
    }
    if (piece.bytes == 0) break;  // the end of the body
    if (const FileError e = file.Write(buffer.data(), piece.bytes); e != FileError::kNone) {
      outcome = {FailureOfFile(e)};
      break;
    }
    received += piece.bytes;
    if (job_.stop) outcome = {Failure::kCancelled};
    const Clock::time_point now = Clock::now();
    if (now - lastReport >= kProgressEvery) {
      lastReport = now;
      state_.client.Progress(job_.id, received);
    }
  }
  job_.Release();
  request_ = HttpRequest();

  // Whole, or nothing.
  // Stopped is cancelled, however the read ended (WinInet ends a closed
  // request's body quietly).
  if (outcome.failure == Failure::kNone && job_.stop) outcome = {Failure::kCancelled};
  if (outcome.failure == Failure::kNone && total && received != *total) {
    outcome = {Failure::kIncomplete};
  }
  if (outcome.failure == Failure::kNone) {
    outcome = {FailureOfFile(file.Commit())};
  } else {
    file.Discard();
  }
  state_.client.Finished(job_.id, received, outcome);
}

}  // namespace

Text OutcomeText(const Outcome& outcome) {
  auto failed = [](const Text& reason) {
    return Text::FromTrusted("失败："_gbk.str() + reason.str());
  };
  switch (outcome.failure) {
    case Failure::kNone:
      return "完成"_gbk;
    case Failure::kStatus:
      return failed(Text::FromTrusted("服务器返回 "_gbk.str() + std::to_string(outcome.status)));
    case Failure::kConnectionLost:
      return failed("连接中断"_gbk);
    case Failure::kTimeout:
      return failed("超时"_gbk);
    case Failure::kDiskFull:
      return failed("磁盘已满"_gbk);
    case Failure::kCancelled:
      return "已取消"_gbk;  // the user's own choice, not a failure
    case Failure::kCannotConnect:
      return failed("无法连接服务器"_gbk);
    case Failure::kBadAddress:
      return failed("地址无效"_gbk);
    case Failure::kBadReply:
      return failed("服务器回答有误"_gbk);
    case Failure::kRedirect:
      return failed("重定向失败"_gbk);
    case Failure::kIncomplete:
      return failed("文件不完整"_gbk);
    case Failure::kCannotWrite:
      return failed("无法写入文件"_gbk);
    case Failure::kExists:
      return failed("文件已存在"_gbk);
    case Failure::kInUse:
      return failed("同名文件正在下载"_gbk);
    case Failure::kCertificate:
      return failed("证书无效"_gbk);
    case Failure::kPage:
      return failed("该地址是网页，不是文件"_gbk);
  }
  return failed(Text());
}

Engine::Engine(Client& client, EngineOptions options)
    : state_(std::make_shared<State>(client, options)) {}

Engine::~Engine() { Shutdown(); }

void Engine::Navigate(const std::string& address, Mode mode) {
  std::vector<std::shared_ptr<Job>> finished;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->shutDown) return;
    auto& jobs = state_->jobs;
    for (auto it = jobs.begin(); it != jobs.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = jobs.erase(it);
      } else {
        (*it)->Supersede();
        ++it;
      }
    }
    auto job = std::make_shared<Job>();
    job->id = state_->nextId++;
    job->address = address;
    job->mode = mode;
    std::shared_ptr<State> state = state_;
    job->thread = std::thread([state, raw = job.get()] {
      Load(*state, *raw).Run();
      raw->done = true;
    });
    jobs.push_back(std::move(job));
  }
  for (auto& job : finished) job->thread.join();
}

void Engine::Cancel(DownloadId id) {
  std::lock_guard lock(state_->mutex);
  for (auto& job : state_->jobs) {
    if (job->id == id) job->Stop();
  }
}

void Engine::Shutdown() {
  std::vector<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(state_->mutex);
    state_->shutDown = true;
    jobs = std::move(state_->jobs);
    state_->jobs.clear();
  }
  for (auto& job : jobs) job->Stop();
  for (auto& job : jobs) {
    if (job->thread.joinable()) job->thread.join();
  }
  std::lock_guard lock(state_->mutex);
  state_->session.Close();
}

int Engine::ActiveLoads() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(std::count_if(state_->jobs.begin(), state_->jobs.end(),
                                        [](const auto& job) { return !job->done; }));
}

}  // namespace qelvaro::browser
