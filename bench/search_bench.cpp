// The song search as one process runs it: DecodePage of the fetched page,
// Create with the result pattern, MatchCount and SubMatchText for every
// title and id, on search pages of 2 000 and 20 000 results (about 0.8 and
// 8 MB), next to DecodePage alone on the same page in the same run. Then the
// same pipeline over a page of unclosed result prefixes on one line (about
// 1 MB), and appending 20 000 rows to a result list that already holds
// 100 000, next to appending them to an empty one (offscreen).
//
// The stages of the pipeline are timed on their own as well (GbkToUtf16 of
// the decoded page, Create, the SubMatchText calls), to show where the time
// goes. Every benchmark warms up first: fresh memory is slow on small VMs.
// Each runs five times and the summary takes the fastest run of each, so
// that another tenant's burst on a shared machine does not decide a ratio.
//
// The peer: the same search as a Python tool does it (peer_search.py, path
// from QELVARO_PEER_SEARCH in the environment or in the build), started by
// this program on the same page written to a temporary file, after the
// benchmarks so that the two do not share the processor. The summary puts
// its best time next to ours, with the ratio and the megabytes (10^6 bytes)
// of page per second, and ends with the ratios against the targets.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/handlers.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_access.h"
#include "regex/regex_object.h"
#include "text/encodings.h"
#include "text/gbk_literal.h"

namespace {

using namespace qelvaro;

// Titles and singers of the page: some Chinese, some ASCII, some with
// character references, as a search page lists them.
const char* const kTitles[] = {"我的好兄弟", "Summer Rain", "后来的我们", "Rock &amp; Roll Tonight",
                               "月亮代表我的心", "Hello, World", "一路向北", "Café Lights"};
const char* const kSingers[] = {"高远", "Lily Chen", "苏晴", "Blue Harbor", "王一帆", "周子航"};

// The percent-escapes of a UTF-8 text, as the page's links carry names.
std::string Escaped(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A search page in UTF-8 with `results` results, one list item per line,
// about 300 bytes each, about a tenth of the bytes Chinese.
std::string SearchPage(int results) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
      "<title>我的好兄弟 - 歌曲搜索 - 音乐盒</title>\n</head>\n<body>\n"
      "<p class=\"tip\">共找到 <b>" + std::to_string(results) + "</b> 首相关的歌曲</p>\n"
      "<ul class=\"m_list\">\n";
  for (int i = 0; i < results; ++i) {
    const std::string id = std::to_string(1000000 + i * 7);
    const std::string title = kTitles[i % 8];
    const std::string singer = kSingers[i % 6];
    page += "<li><input type=\"checkbox\" name=\"musicid\" value=\"MUSIC_" + id + "\">"
            "<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/" + id +
            "/\" title=\"" + title + "\" target=\"_blank\">" + title + "</a></p>"
            "<p class=\"s_name\"><a href=\"http://www.music.example/geshou/" + Escaped(singer) +
            "/\" title=\"" + singer + "\" target=\"_blank\">" + singer + "</a></p>"
            "<p class=\"m_play\"><a href=\"javascript:;\" onclick=\"play('MUSIC_" + id +
            "')\">试听</a></p></li>\n";
  }
  page += "</ul>\n<div class=\"page\"><span class=\"current\">1</span></div>\n</body>\n</html>\n";
  return page;
}

// About `bytes` of unclosed result prefixes on one line: every one of them
// starts a match that never finds its closing quote.
std::string BacktrackingPage(std::size_t bytes) {
  const std::string prefix =
      "<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/123/\" title=\"ab";
  std::string page = "<html><body><ul><li>";
  while (page.size() < bytes) page += prefix;
  return page + "</li></ul></body></html>\n";
}

const Text& Page(int results) {
  static std::map<int, Text> pages;
  auto [it, added] = pages.try_emplace(results);
  if (added) it->second = results > 0 ? Text(SearchPage(results)) : Text(BacktrackingPage(1 << 20));
  return it->second;
}

// The search's own steps after the page has come in, as SearchSongs takes
// them with the program's two globals: the page text replaces the last one,
// the one regex object is created anew over it, and the rows' texts are made.
std::int32_t Pipeline(const Text& body) {
  static Text pageText;
  static RegexObject regex;
  Text page = DecodePage(body);
  pageText = Text();
  pageText = std::move(page);
  regex.Create(ResultPattern(), pageText);
  const std::int32_t n = regex.MatchCount();
  for (std::int32_t i = 1; i <= n; ++i) {
    benchmark::DoNotOptimize(regex.SubMatchText(i, 2));
    benchmark::DoNotOptimize(regex.SubMatchText(i, 1));
  }
  return n;
}

void Finish(benchmark::State& state, const Text& page) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_DecodePage(benchmark::State& state) {
  const Text& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodePage(page));
  Finish(state, page);
}

void BM_Pipeline(benchmark::State& state) {
  const Text& page = Page(static_cast<int>(state.range(0)));
  std::int32_t n = 0;
  for (auto _ : state) n = Pipeline(page);
  state.counters["matches"] = n;
  Finish(state, page);
}

void BM_GbkToUtf16(benchmark::State& state) {
  const Text page = DecodePage(Page(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf16(page));
  Finish(state, page);
}

void BM_Create(benchmark::State& state) {
  const Text page = DecodePage(Page(static_cast<int>(state.range(0))));
  RegexObject re;
  for (auto _ : state) benchmark::DoNotOptimize(re.Create(ResultPattern(), page));
  Finish(state, page);
}

void BM_SubMatchTexts(benchmark::State& state) {
  const Text page = DecodePage(Page(static_cast<int>(state.range(0))));
  RegexObject re;
  re.Create(ResultPattern(), page);
  const std::int32_t n = re.MatchCount();
  for (auto _ : state) {
    for (std::int32_t i = 1; i <= n; ++i) {
      benchmark::DoNotOptimize(re.SubMatchText(i, 2));
      benchmark::DoNotOptimize(re.SubMatchText(i, 1));
    }
  }
  state.counters["calls"] = 2.0 * n;
  Finish(state, page);
}

// 20 000 rows of two cells appended to a list like the result list that
// already holds range(0) rows; the deferred layout of the view is counted.
void BM_AppendRows(benchmark::State& state) {
  const int held = static_cast<int>(state.range(0));
  std::vector<Text> titles, ids;
  for (int i = 0; i < 20000; ++i) {
    titles.push_back(Gbk(kTitles[i % 8]));
    ids.push_back(Text(std::to_string(1000000 + i)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<gui::窗口>("窗口", gui::窗口::Settings{"bench", 569, 478});
    auto list = std::make_unique<gui::ListView>(
        *window, "超级列表框1", gui::Rect{0, 56, 264, 416},
        gui::ListView::Settings{{{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}});
    window->Load();
    for (int i = 0; i < held; ++i) {
      const int row = list->AppendRow();
      list->SetCell(row, 0, titles[i % 20000]);
      list->SetCell(row, 1, ids[i % 20000]);
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (int i = 0; i < 20000; ++i) {
      const int row = list->AppendRow();
      list->SetCell(row, 0, titles[i]);
      list->SetCell(row, 1, ids[i]);
    }
    QCoreApplication::processEvents();
    state.PauseTiming();
    list.reset();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

constexpr int kBacktracking = 0;  // the page argument of the backtracking page

constexpr int kRepetitions = 5;

// Five runs of a benchmark, shown as their mean, median, spread and minimum.
void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(kRepetitions)
      ->DisplayAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

BENCHMARK(BM_DecodePage)->Arg(2000)->Arg(20000)->MinWarmUpTime(0.5)->Apply(Repeated);
BENCHMARK(BM_Pipeline)->Arg(2000)->Arg(20000)->Arg(kBacktracking)->MinWarmUpTime(0.5)
    ->Apply(Repeated);
BENCHMARK(BM_GbkToUtf16)->Arg(20000)->MinWarmUpTime(0.5)->Apply(Repeated);
BENCHMARK(BM_Create)->Arg(20000)->MinWarmUpTime(0.5)->Apply(Repeated);
BENCHMARK(BM_SubMatchTexts)->Arg(20000)->MinWarmUpTime(0.5)->Apply(Repeated);
BENCHMARK(BM_AppendRows)->Arg(0)->Arg(100000)->Iterations(5)->Apply(Repeated);

// Collects the fastest real time per iteration by benchmark and argument,
// for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      // Every benchmark here counts in milliseconds.
      times_[run.run_name.function_name][std::stoi(run.run_name.args)] =
          run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double Ms(const char* name, int arg) { return times_[name][arg]; }

  void PrintRatio(const char* what, double top, double bottom, double target) {
    const double r = bottom > 0 ? top / bottom : 0;
    std::printf("%-52s %8.2f ms / %8.2f ms = %5.2f   target <= %.2f: %s\n", what, top, bottom, r,
                target, r > 0 && r <= target ? "met" : "MISSED");
  }

 private:
  std::map<std::string, std::map<int, double>> times_;
};


// What the peer printed for one page: its best time and the matches it found.
struct PeerRun {
  double ms = 0;
  long rows = 0;
};

// Where peer_search.py is: the environment's QELVARO_PEER_SEARCH, else the
// path the build was configured with.
std::string PeerScript() {
  if (const char* path = std::getenv("QELVARO_PEER_SEARCH"); path != nullptr && *path != '\0') {
    return path;
  }
  return QELVARO_PEER_SEARCH;
}

// Writes the page to a temporary file, runs the peer on it with python3
// (best of `reps` runs, over the same site host as the result pattern) and
// reads its line "rows=N best_s=S MBps=M"; nullopt when it cannot be run.
std::optional<PeerRun> RunPeer(const Text& page, int reps) {
  const std::string script = PeerScript();
  if (access(script.c_str(), R_OK) != 0) return std::nullopt;
  char path[] = "/tmp/qelvaro-search-page-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  const std::string_view bytes = page.view();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::optional<PeerRun> run;
  if (written == bytes.size()) {
    const std::string command = "python3 '" + script + "' '" + path + "' " + std::to_string(reps) +
                                " www.music.example";
    if (FILE* out = popen(command.c_str(), "r")) {
      char line[256] = {};
      double seconds = 0;
      long rows = 0;
      while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::sscanf(line, "rows=%ld best_s=%lf", &rows, &seconds) == 2 && seconds > 0) {
          run = PeerRun{seconds * 1000, rows};
        }
      }
      if (pclose(out) != 0) run.reset();
    }
  }
  unlink(path);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  gui::InitializeRuntime();
  for (int results : {2000, 20000, kBacktracking}) Page(results);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::map<int, double> ratios;
  std::printf("\nSummary (real time per run, the fastest of %d):\n", kRepetitions);
  std::printf("%-30s %10s %10s %8s %10s %10s\n", "whole search, same page", "peer ms", "ours ms",
              "ratio", "peer MB/s", "ours MB/s");
  for (int results : {2000, 20000}) {
    const double mb = static_cast<double>(Page(results).size()) / 1e6;
    const double ours = reporter.Ms("BM_Pipeline", results);
    if (ours <= 0) continue;  // not run (--benchmark_filter)
    const std::optional<PeerRun> peer = RunPeer(Page(results), kRepetitions);
    char what[80];
    std::snprintf(what, sizeof what, "%d results (%.1f MB)", results, mb);
    if (!peer) {
      std::printf("%-30s %10s %10.2f %8s %10s %10.0f   peer not run: set QELVARO_PEER_SEARCH "
                  "to peer_search.py (python3 needed)\n",
                  what, "-", ours, "-", "-", mb / (ours / 1000));
      continue;
    }
    const std::int32_t rows = Pipeline(Page(results));
    std::printf("%-30s %10.2f %10.2f %8.2f %10.0f %10.0f   rows: peer %ld, ours %d%s\n", what,
                peer->ms, ours, ours > 0 ? peer->ms / ours : 0, mb / (peer->ms / 1000),
                mb / (ours / 1000), peer->rows, rows, peer->rows == rows ? "" : " DIFFER");
    ratios[results] = ours > 0 ? peer->ms / ours : 0;
  }
  std::printf("\n");
  for (int results : {2000, 20000}) {
    char what[80];
    std::snprintf(what, sizeof what, "peer / ours, %d results", results);
    const auto it = ratios.find(results);
    const double r = it == ratios.end() ? 0 : it->second;
    std::printf("%-52s %8.2f   target >= %.2f: %s\n", what, r, 10.0, r >= 10.0 ? "met" : "MISSED");
  }
  const double mbps = static_cast<double>(Page(20000).size()) / 1e6 /
                      (reporter.Ms("BM_Pipeline", 20000) / 1000);
  std::printf("%-52s %8.0f   target >= %.0f: %s\n", "MB of page per second, 20 000 results", mbps,
              1000.0, mbps >= 1000.0 ? "met" : "MISSED");
  const double perMb2k = reporter.Ms("BM_Pipeline", 2000) / (Page(2000).size() / double(1 << 20));
  const double perMb20k = reporter.Ms("BM_Pipeline", 20000) / (Page(20000).size() / double(1 << 20));
  reporter.PrintRatio("pipeline per MB, 20 000 vs 2 000 results (linear)", perMb20k, perMb2k, 1.25);
  reporter.PrintRatio("backtracking page (1 MB) / pipeline, 20 000 results",
                      reporter.Ms("BM_Pipeline", kBacktracking), reporter.Ms("BM_Pipeline", 20000),
                      1.0);
  reporter.PrintRatio("append 20 000 rows to 100 000 / to an empty list",
                      reporter.Ms("BM_AppendRows", 100000), reporter.Ms("BM_AppendRows", 0), 2.0);
  benchmark::Shutdown();
  return 0;
}
