/*
 * Drives the engine against local servers and checks what it reports and what it leaves on disk.
 * The fixture's httplib server serves a redirect that sets a cookie, a named song, a plain file, a
 * page, a 404 and a body held at a gate; LoopbackServer instances send raw replies, including cut,
 * stalled and non-HTTP ones. Recorder plays the client: it answers save questions from a folder
 * and keeps every question and row under one mutex, and tests block on its condition variable with
 * a bounded wait. Each test then compares outcomes, questions and the file names in its own
 * temporary folder.
 */
#include "platform/browser/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/test_files.h"
#include "platform/inet/inet_testing.h"
#include "testing/loopback_server.h"
#include "text/gbk_literal.h"

// After the internet layer's header: on Windows cpp-httplib brings in
// <windows.h>, whose macros would clash with its names.
#if QELVARO_ENGINE_TLS_TEST
#include "platform/inet/inet_test_certificates.h"
#endif
#include "platform/inet/inet_test_servers.h"

namespace qelvaro::browser {
namespace {

namespace fs = std::filesystem;
using platform::testing::HttpServer;
using qelvaro::testing::ClosedLoopbackPort;
using qelvaro::testing::LoopbackServer;
using qelvaro::testing::OkReply;
using qelvaro::testing::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Bound for every Recorder wait, so a lost callback fails the test rather than hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// WinInet ends a body cut short without an error: the download then fails as
// incomplete (its Content-Length), where our Linux layer reports the lost
// connection (docs/windows.md).
#ifdef _WIN32
constexpr bool kWinInet = true;
#else
// Picks the expected outcome where the platforms differ: a body cut short is kIncomplete under
// WinInet and kConnectionLost elsewhere.
constexpr bool kWinInet = false;
#endif

// Deterministic bytes whose value depends on position, so a dropped, repeated or reordered chunk
// changes the file. The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte
// 256 is (1792 + 1) & 0xFF = 1.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

using testing::Names;
using testing::Put;
using testing::Read;
using testing::U8;
using testing::U8Path;

// Records what the engine reports and answers its questions: with the folder
// (the proposed name in it), or with a refusal, at once or when told.
class Recorder final : public Client {
 public:
  // One per DownloadId, filled in by Started, Progress and Finished in turn; outcome stays empty
  // until Finished arrives.
  struct Row {
    DownloadStart start;
    std::uint64_t received = 0;
    std::optional<Outcome> outcome;
    int progressCalls = 0;
  };

  // How the questions are answered from now on.
  // name: the file's name in the folder, instead of the proposed one.
  void Answer(fs::path folder, bool refuse = false, bool hold = false, std::string name = {}) {
    // Affects only the questions asked after this call; questions already held keep the choice
    // they were built with.
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    refuse_ = refuse;
    hold_ = hold;
    name_ = std::move(name);
  }

  void AskSave(const SaveQuestion& question,
               std::function<void(const SaveChoice&)> answer) override {
    // The choice's path is the folder joined with the override name, or with the proposed name
    // when there is none; mayReplace is always false, so an existing file at that path is never
    // replaced.
    std::unique_lock lock(mutex_);
    questions_.push_back(question);
    SaveChoice choice{!refuse_,
                      U8(folder_ / U8Path(name_.empty() ? question.proposedName : name_)), false};
    // Held answers wait in held_ until ReleaseAnswers, which lets a test keep a load blocked in
    // its save wait.
    if (hold_) {
      held_.push_back([answer, choice] { answer(choice); });
    } else {
      // The engine's callback takes its own slot lock and wakes the load thread, so it runs
      // without the recorder's lock held.
      lock.unlock();
      answer(choice);
      lock.lock();
    }
    // Wakes WaitForQuestions, which counts questions_.
    changed_.notify_all();
  }
  void Started(DownloadId id, const DownloadStart& start) override {
    std::lock_guard lock(mutex_);
    // operator[] creates the row the first time an id is seen.
    rows_[id].start = start;
    changed_.notify_all();
  }
  void Progress(DownloadId id, std::uint64_t received) override {
    std::lock_guard lock(mutex_);
    rows_[id].received = received;
    ++rows_[id].progressCalls;
    changed_.notify_all();
  }
  void Finished(DownloadId id, std::uint64_t received, const Outcome& outcome) override {
    std::lock_guard lock(mutex_);
    rows_[id].received = received;
    rows_[id].outcome = outcome;
    changed_.notify_all();
  }

  // Waits (bounded) until pred holds over the rows and questions.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    // The predicate runs under mutex_ against the live rows and questions; returns false once
    // kPatience passes without it holding.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return pred(rows_, questions_); });
  }
  bool WaitForOutcomes(std::size_t n) {
    return WaitFor([n](const auto& rows, const auto&) {
      std::size_t done = 0;
      for (const auto& [id, row] : rows) done += row.outcome.has_value();
      return done >= n;
    });
  }
  bool WaitForQuestions(std::size_t n) {
    return WaitFor([n](const auto&, const auto& questions) { return questions.size() >= n; });
  }
  // Swapped out under the lock and run outside it, so the engine's callbacks never run while the
  // recorder's mutex is held.
  void ReleaseAnswers() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& a : held) a();
  }
  std::map<DownloadId, Row> Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  std::vector<SaveQuestion> Questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  std::vector<Outcome> Outcomes() const {
    std::vector<Outcome> out;
    // Rows is a map keyed by DownloadId, so outcomes come in id order, which is the order of the
    // navigations.
    for (const auto& [id, row] : Rows()) {
      if (row.outcome) out.push_back(*row.outcome);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  fs::path folder_;
  bool refuse_ = false;
  bool hold_ = false;
  std::string name_;
  std::vector<SaveQuestion> questions_;
  std::vector<std::function<void()>> held_;
  std::map<DownloadId, Row> rows_;
};

// A body that sends its first piece and then waits until the gate opens (or
// the client goes).
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True once open; false after `limit` without it.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class EngineTest : public ::testing::Test {
 protected:
  // Larger than the engine's 256 KiB read, so the body takes more than one read; the extra 17
  // keeps the size off a round boundary.
  static constexpr std::size_t kSongBytes = 300 * 1024 + 17;

  void SetUp() override {
    // Process id and test name keep concurrent runs and tests apart; remove_all clears anything a
    // crashed run left there.
    dir_ = fs::path(::testing::TempDir()) /
           ("engine_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    client_.Answer(dir_);

    auto& s = http_.server;
    // A relative Location with "..": resolved against /start it must give /music/song.mp3?v=1, and
    // the cookie set here must come back on that request.
    s.Get("/start", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "files/../music/song.mp3?v=1");
      res.set_header("Set-Cookie", "ticket=42; Path=/");
    });
    s.Get("/music/song.mp3", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        // Every request for the song adds one entry, so the list also shows how many times it was
        // asked for.
        songCookies_.push_back(req.get_header_value("Cookie"));
      }
      // The proposed name must come from filename*, not from the address's last segment.
      res.set_header("Content-Disposition", "attachment; filename*=UTF-8''%E6%AD%8C.mp3");
      res.set_content(Pattern(kSongBytes), "audio/mpeg");
    });
    s.Get("/plain.mp3", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Pattern(1000), "audio/mpeg");
    });
    s.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      ++pages_;
      // Counted so a test can see that a background load really read the page; 100000 bytes is
      // well under the engine's page cap.
      res.set_content(std::string(100000, 'p'), "text/html; charset=utf-8");
    });
    s.Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
      // An error status with an HTML body: Fetch checks the status before anything looks at the
      // content type, so this ends as kStatus, not kPage.
      res.status = 404;
      res.set_content("<h1>404</h1>", "text/html");
    });
    s.Get("/gated.mp3", [this](const httplib::Request&, httplib::Response& res) {
      // 4 MiB in 64 KiB pieces, an exact multiple, so n is always 64 KiB. Offset 0 is sent at
      // once; at offset 65536 the provider blocks on the gate, and after 20 s without it returns
      // false, which ends the response.
      constexpr std::size_t size = 4 * 1024 * 1024;
      res.set_content_provider(size, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 static const std::string piece = Pattern(64 * 1024);
                                 if (offset >= 64 * 1024 && !gate_.Wait(std::chrono::seconds(20))) {
                                   return false;
                                 }
                                 const std::size_t n = std::min(piece.size(), size - offset);
                                 return sink.write(piece.data(), n);
                               });
    });
    http_.Start();
  }
  void TearDown() override {
    // Opening the gate first releases any server thread still blocked in the gated provider; the
    // limits were possibly changed by SetTimeoutsForTesting.
    gate_.Open();
    platform::ResetLimitsForTesting();
    fs::remove_all(dir_);
  }
  std::string At(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(http_.port()) + path;
  }

  fs::path dir_;
  Recorder client_;
  Gate gate_;
  std::atomic<int> pages_{0};
  std::mutex mutex_;
  std::vector<std::string> songCookies_;
  // Declared after every member its handlers capture, so it is destroyed before gate_, pages_,
  // mutex_ and songCookies_.
  HttpServer http_;
};

TEST_F(EngineTest, AFileAfterARedirectIsSavedUnderItsProposedNameWithTheCookie) {
  Engine engine(client_);
  // The spaces around the address must be trimmed before it is used.
  engine.Navigate("  " + At("/start") + " ", Engine::kReported);
  ASSERT_TRUE(client_.WaitForOutcomes(1));
  const auto questions = client_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].proposedName, "歌.mp3");
  // The question carries the final address after the redirect, query string included.
  EXPECT_EQ(questions[0].address, At("/music/song.mp3?v=1"));
  EXPECT_EQ(questions[0].contentType, "audio/mpeg");
  EXPECT_EQ(questions[0].total, kSongBytes);

  const auto rows = client_.Rows();
  ASSERT_EQ(rows.size(), 1u);
  const Recorder::Row& row = rows.begin()->second;
  EXPECT_EQ(row.start.fileName, "歌.mp3");
  // The row's path is the one the recorder chose: the folder plus the proposed name.
  EXPECT_EQ(row.start.path, U8(dir_ / U8Path("歌.mp3")));
  EXPECT_EQ(row.outcome, Outcome{});
  EXPECT_EQ(row.received, kSongBytes);
  EXPECT_THAT(Names(dir_), ElementsAre("歌.mp3"));
  EXPECT_EQ(Read(dir_ / U8Path("歌.mp3")), Pattern(kSongBytes));
  std::lock_guard lock(mutex_);
  // Exactly one song request, and it carried the cookie the redirect set.
  EXPECT_THAT(songCookies_, ElementsAre("ticket=42"));
}

TEST_F(EngineTest, APageWrittenAsTheAddressFailsAndBackgroundLoadsShowNothing) {
  Engine engine(client_);
  // A reported page ends as kPage without a question, and its row has an empty path.
  engine.Navigate(At("/page"), Engine::kReported);
  ASSERT_TRUE(client_.WaitForOutcomes(1));
  EXPECT_THAT(client_.Outcomes(), ElementsAre(Outcome{Failure::kPage}));
  EXPECT_TRUE(client_.Rows().begin()->second.start.path.empty());

  Recorder background;
  Engine quiet(background);
  quiet.Navigate(At("/page"), Engine::kBackground);
  // Polls up to 3000 × 10 ms = 30 s until the background load has fetched the page and its thread
  // has ended.
  for (int i = 0; i < 3000 && (pages_ < 2 || quiet.ActiveLoads() > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A file, an error status and a closed port, all in the background: none may ask or report
  // anything.
  quiet.Navigate(At("/plain.mp3"), Engine::kBackground);
  quiet.Navigate(At("/missing.mp3"), Engine::kBackground);
  quiet.Navigate("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", Engine::kBackground);
  for (int i = 0; i < 3000 && quiet.ActiveLoads() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(quiet.ActiveLoads(), 0);
  // Two page hits: one from the reported load, one from the background load, which reads the page
  // before dropping it.
  EXPECT_EQ(pages_.load(), 2);
  EXPECT_THAT(client_.Questions(), IsEmpty());
  EXPECT_THAT(background.Questions(), IsEmpty());
  EXPECT_THAT(background.Rows(), IsEmpty());
  EXPECT_THAT(Names(dir_), IsEmpty());
}

TEST_F(EngineTest, ALoadThatFailsEndsAsAFailedDownloadAndLeavesNoFile) {
  // A 300 ms idle time lets the stalled case end as kTimeout quickly.
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  // Promises 100000 bytes, sends 10, then the connection ends.
  LoopbackServer cut("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123456789");
  LoopbackServer stalled([](const std::string&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123",
                 Reply::Then::kStall};
  });
  // Not an HTTP answer; the engine must reject it as kBadReply rather than treat it as a body.
  LoopbackServer garbage("SSH-2.0-OpenSSH_9.0\r\n\r\n");
  const auto raw = [](const LoopbackServer& s) { return s.Url("/a.mp3"); };
  // asked tells whether the load got as far as the save question; failures before that never ask
  // and leave an empty path in the row.
  const struct {
    std::string address;
    Outcome outcome;
    bool asked;
  } cases[] = {
      {At("/missing.mp3"), {Failure::kStatus, 404}, false},
      {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/a.mp3", {Failure::kCannotConnect}, false},
      {"ftp://127.0.0.1/a.mp3", {Failure::kBadAddress}, false},
      {"   ", {Failure::kBadAddress}, false},
      {raw(garbage), {Failure::kBadReply}, false},
      {raw(cut), {kWinInet ? Failure::kIncomplete : Failure::kConnectionLost}, true},
      {raw(stalled), {Failure::kTimeout}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A fresh client and engine per case; the engine's destructor at the end of each pass stops
    // and joins its load.
    Recorder client;
    client.Answer(dir_);
    Engine engine(client);
    engine.Navigate(c.address, Engine::kReported);
    ASSERT_TRUE(client.WaitForOutcomes(1));
    EXPECT_THAT(client.Outcomes(), ElementsAre(c.outcome));
    EXPECT_EQ(client.Questions().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(client.Rows().begin()->second.start.path.empty(), !c.asked);
    // A body that failed after the file was created must leave no .part behind.
    EXPECT_THAT(Names(dir_), IsEmpty());
  }
}

#if QELVARO_ENGINE_TLS_TEST
// The normal time-outs here: a TLS handshake may take longer than the short
// idle time of the test above.
TEST_F(EngineTest, ARefusedCertificateEndsAsAFailedDownloadThatSaysSo) {
  // A certificate no trusted authority signed.
  const platform::testing::Certificate identity =
      platform::testing::MakeCertificate("127.0.0.1", nullptr);
  ASSERT_TRUE(identity);
  platform::testing::BasicHttpServer<httplib::SSLServer> https(identity.cert, identity.key);
  ASSERT_TRUE(https.server.is_valid());
  std::atomic<int> hits{0};
  https.server.Get("/a.mp3", [&hits](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(Pattern(1000), "audio/mpeg");
  });
  https.Start();
  Engine engine(client_);
  engine.Navigate("https://127.0.0.1:" + std::to_string(https.port()) + "/a.mp3",
                  Engine::kReported);
  ASSERT_TRUE(client_.WaitForOutcomes(1));
  EXPECT_THAT(client_.Outcomes(), ElementsAre(Outcome{Failure::kCertificate}));
  EXPECT_EQ(OutcomeText(client_.Outcomes()[0]), "失败：证书无效"_gbk);
  EXPECT_THAT(client_.Questions(), IsEmpty());
  // The handshake fails, so no request ever reaches the handler.
  EXPECT_EQ(hits.load(), 0);
  EXPECT_THAT(Names(dir_), IsEmpty());
}
#endif  // QELVARO_ENGINE_TLS_TEST

// A NAME.part the program did not make (the user's file, another program's
// download) survives a download of NAME, whether that succeeds or fails.
TEST_F(EngineTest, AForeignPartFileSurvivesADownloadOfItsName) {
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  LoopbackServer cut("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n0123456789");
  const struct {
    std::string address;
    Outcome outcome;
    std::vector<std::string> names;  // afterwards
  } cases[] = {
      {At("/plain.mp3"), {}, {"a.mp3", "a.mp3.part"}},
      {cut.Url("/a.mp3"), {kWinInet ? Failure::kIncomplete : Failure::kConnectionLost},
       {"a.mp3.part"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A .part not made by the engine: the download must write to another name and leave this one
    // unchanged.
    Put(dir_ / "a.mp3.part", "somebody else's download, half done");
    Recorder client;
    // The file is named a.mp3 whatever name the server proposes.
    client.Answer(dir_, false, false, "a.mp3");
    Engine engine(client);
    engine.Navigate(c.address, Engine::kReported);
    ASSERT_TRUE(client.WaitForOutcomes(1));
    EXPECT_THAT(client.Outcomes(), ElementsAre(c.outcome));
    // Success leaves a.mp3 beside the foreign .part; failure leaves only the foreign .part.
    EXPECT_EQ(Names(dir_), c.names);
    EXPECT_EQ(Read(dir_ / "a.mp3.part"), "somebody else's download, half done");
    if (c.outcome == Outcome{}) {
      EXPECT_EQ(Read(dir_ / "a.mp3"), Pattern(1000));
    }
  }
}

// When the save dialog stayed open long and the body then fails before its
// first byte, the address is asked for once more; the second answer meets
// the rules of a first one: its redirects are followed, an error status, a
// page or a failure ends the download, and its own length is the one the
// body must match. A NAME.part and a file the engine did not make stay as
// they were; nothing of ours is left after a failure.
TEST_F(EngineTest, TheAnswerToAResendMeetsTheRulesOfTheFirst) {
  platform::SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  // 5000 bytes, so a second answer with this body has a length other than the first answer's
  // 100000.
  const std::string song = Pattern(5000);
  const std::string mp3 = OkReply(song, "Content-Type: audio/mpeg\r\n");
  // The head of a longer file, then silence: its body fails before a byte.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\n";
  const Reply stall{head, Reply::Then::kStall};
  // The same head, then the connection closes: the read fails here, where
  // WinInet ends the body quietly and nothing is asked again (docs/windows.md).
  const Reply closed{head, Reply::Then::kClose};
  // resendAfter of zero makes every dialog count as long; one hour makes none count.
  constexpr auto kAtOnce = std::chrono::milliseconds(0);
  constexpr auto kNever = std::chrono::hours(1);
  const struct {
    const char* name;
    std::chrono::milliseconds resendAfter;
    Reply first;  // the first answer for /a.mp3
    Reply again;  // the second
    Outcome outcome;
    int asked;  // requests for /a.mp3
  } cases[] = {
      {"a short dialog: no resend", kNever, stall, {mp3}, {Failure::kTimeout}, 1},
      {"another length", kAtOnce, stall, {mp3}, {}, 2},
      {"a redirect", kAtOnce, stall,
       {"HTTP/1.1 302 Found\r\nLocation: /b.mp3\r\nContent-Length: 0\r\n\r\n"}, {}, 2},
      {"an error page", kAtOnce, stall,
       {"HTTP/1.1 503 Busy\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<h1>busy</h1>"},
       {Failure::kStatus, 503}, 2},
      {"a page", kAtOnce, stall,
       {OkReply("<p>sign in</p>", "Content-Type: text/html; charset=utf-8\r\n")},
       {Failure::kPage}, 2},
      {"a second failure: asked once only", kAtOnce, stall, stall, {Failure::kTimeout}, 2},
      {"a closed connection", kAtOnce, closed, {mp3},
       kWinInet ? Outcome{Failure::kIncomplete} : Outcome{}, kWinInet ? 1 : 2},
  };
  const std::string theirs = "somebody else's download, half done";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put(dir_ / "a.mp3.part", theirs);
    Put(dir_ / "notes.txt", "mine");
    std::atomic<int> asked{0};
    // The first request for /a.mp3 gets c.first, every later one c.again; /b.mp3, the redirect's
    // target, always gets the song.
    LoopbackServer server([&](const std::string& request) -> Reply {
      if (request.starts_with("GET /b.mp3 ")) return {mp3};
      return ++asked == 1 ? c.first : c.again;
    });
    Recorder client;
    client.Answer(dir_, false, false, "a.mp3");
    // The case's resendAfter decides whether a body failing before its first byte is asked for
    // again.
    Engine engine(client, {c.resendAfter});
    engine.Navigate(server.Url("/a.mp3"), Engine::kReported);
    ASSERT_TRUE(client.WaitForOutcomes(1));
    EXPECT_THAT(client.Outcomes(), ElementsAre(c.outcome));
    // Counts requests for /a.mp3 only: 1 means no resend, 2 means exactly one.
    EXPECT_EQ(asked.load(), c.asked);
    const Recorder::Row row = client.Rows().begin()->second;
    // Whatever the second answer was, the row keeps the path the user chose.
    EXPECT_EQ(row.start.path, U8(dir_ / "a.mp3"));
    EXPECT_EQ(Read(dir_ / "a.mp3.part"), theirs);
    EXPECT_EQ(Read(dir_ / "notes.txt"), "mine");
    if (c.outcome == Outcome{}) {
      EXPECT_THAT(Names(dir_), ElementsAre("a.mp3", "a.mp3.part", "notes.txt"));
      // Success means the file holds the second answer's body, and its length is the one that
      // counted.
      EXPECT_TRUE(Read(dir_ / "a.mp3") == song);
      EXPECT_EQ(row.received, song.size());
    } else {
      EXPECT_THAT(Names(dir_), ElementsAre("a.mp3.part", "notes.txt"));
    }
  }
}

TEST_F(EngineTest, ARefusedQuestionDropsTheLoad) {
  // A refusal: the load must end without Started, Finished or a file.
  client_.Answer(dir_, /*refuse=*/true);
  Engine engine(client_);
  engine.Navigate(At("/plain.mp3"), Engine::kReported);
  ASSERT_TRUE(client_.WaitForQuestions(1));
  // Waits up to 30 s for the load's thread to end before checking that nothing was reported.
  for (int i = 0; i < 3000 && engine.ActiveLoads() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(client_.Rows(), IsEmpty());
  EXPECT_THAT(Names(dir_), IsEmpty());
}

TEST_F(EngineTest, DownloadsRunTogetherAndANewNavigationLeavesThemAlone) {
  Engine engine(client_);
  engine.Navigate(At("/gated.mp3"), Engine::kReported);
  ASSERT_TRUE(client_.WaitForQuestions(1));
  fs::create_directory(dir_ / "second");
  // The second download goes into a subfolder, so both can use the name gated.mp3.
  client_.Answer(dir_ / "second");
  engine.Navigate(At("/gated.mp3"), Engine::kReported);
  ASSERT_TRUE(client_.WaitForQuestions(2));
  // A navigation that must not stop either load, since both have become downloads.
  engine.Navigate(At("/page"), Engine::kBackground);
  // Both are under way, held at the gate. (Progress is reported at most
  // every 100 ms: the bytes seen last before the gate may be reported only
  // later; WinInet hands the body over 8 KiB at a time.)
  ASSERT_TRUE(client_.WaitFor([](const auto& rows, const auto&) {
    int partway = 0;
    for (const auto& [id, row] : rows) partway += row.received > 0 && !row.outcome;
    return partway == 2;
  }));
  // The first download's .part is in dir_; the second one's is inside "second".
  EXPECT_THAT(Names(dir_), ElementsAre("gated.mp3.part", "second"));
  gate_.Open();
  ASSERT_TRUE(client_.WaitForOutcomes(2));
  EXPECT_THAT(client_.Outcomes(), ElementsAre(Outcome{}, Outcome{}));
  EXPECT_EQ(Read(dir_ / "gated.mp3").size(), 4u * 1024 * 1024);
  EXPECT_EQ(Read(dir_ / "second" / "gated.mp3"), Read(dir_ / "gated.mp3"));
}

TEST_F(EngineTest, CancelAndShutdownRemoveThePartFiles) {
  Engine engine(client_);
  engine.Navigate(At("/gated.mp3"), Engine::kReported);
  // Waits until the first bytes are reported, so the cancel hits a running body.
  ASSERT_TRUE(client_.WaitFor([](const auto& rows, const auto&) {
    return !rows.empty() && rows.begin()->second.received > 0;
  }));
  const DownloadId first = client_.Rows().begin()->first;
  engine.Cancel(first);
  ASSERT_TRUE(client_.WaitForOutcomes(1));
  EXPECT_EQ(client_.Rows()[first].outcome, Outcome{Failure::kCancelled});
  // A cancelled download leaves no .part behind.
  EXPECT_THAT(Names(dir_), IsEmpty());

  // One running, one waiting for its answer: shutting down ends both.
  engine.Navigate(At("/gated.mp3"), Engine::kReported);
  // Two rows: the cancelled one and the new running one.
  ASSERT_TRUE(client_.WaitFor([](const auto& rows, const auto&) { return rows.size() == 2; }));
  fs::create_directory(dir_ / "later");
  // The third question's answer is held, so that load blocks waiting for it.
  client_.Answer(dir_ / "later", false, /*hold=*/true);
  engine.Navigate(At("/plain.mp3"), Engine::kReported);
  ASSERT_TRUE(client_.WaitForQuestions(3));
  // Must stop the running body and the load waiting for its answer, and join both threads before
  // it returns.
  engine.Shutdown();
  EXPECT_EQ(engine.ActiveLoads(), 0);
  // The answer lands in a slot nobody waits on any more; no file is created.
  client_.ReleaseAnswers();  // too late: nothing happens
  EXPECT_THAT(Names(dir_), ElementsAre("later"));
  EXPECT_THAT(Names(dir_ / "later"), IsEmpty());
  // After Shutdown, Navigate returns without starting a load, so no fourth question is asked.
  engine.Navigate(At("/plain.mp3"), Engine::kReported);  // after the end: nothing
  EXPECT_EQ(client_.Questions().size(), 3u);
}

// Checks the words against the ones the header lists for each outcome.
TEST(OutcomeText, SaysDoneOrWhyNot) {
  EXPECT_EQ(OutcomeText({}), "完成"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kStatus, 404}), "失败：服务器返回 404"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kConnectionLost}), "失败：连接中断"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kTimeout}), "失败：超时"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kDiskFull}), "失败：磁盘已满"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kCancelled}), "已取消"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kPage}), "失败：该地址是网页，不是文件"_gbk);
  EXPECT_EQ(OutcomeText({Failure::kCertificate}), "失败：证书无效"_gbk);
}

}  // namespace
}  // namespace qelvaro::browser
