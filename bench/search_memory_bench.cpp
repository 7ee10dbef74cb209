// The memory of one search of 1 000 000 results, as SearchSongs runs it on
// the real result list (offscreen): DecodePage of the page, Create with the
// result pattern, and a row of two cells appended for every match. Reports
// the peak the search adds to the process (the page as it arrived is
// counted before) and what every row of the list costs once the search is
// over, next to the bytes of its two texts.
//
// A plain program, not a Google Benchmark loop: one search, measured from the
// kernel's count of resident memory (VmRSS, and VmHWM reset through
// /proc/self/clear_refs right before the search).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/handlers.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_access.h"
#include "regex/regex_object.h"
#include "text/encodings.h"
#include "text/gbk_literal.h"

namespace {

using namespace qelvaro;

constexpr int kResults = 1000000;

const char* const kTitles[] = {"我的好兄弟", "Summer Rain", "后来的我们", "Rock &amp; Roll Tonight",
                               "月亮代表我的心", "Hello, World", "一路向北", "Café Lights"};

// A search page in UTF-8 with one result's markup per line and nothing else
// around it, so that the page is as small as a page of that many results
// can be (about 110 bytes a result).
std::string SearchPage(int results) {
  std::string page = "<html><body><ul class=\"m_list\">\n";
  for (int i = 0; i < results; ++i) {
    page += "<li><p class=\"m_name\"><a href=\"http://www.music.example/yinyue/";
    page += std::to_string(1000000 + i * 7);
    page += "/\" title=\"";
    page += kTitles[i % 8];
    page += "\" target=\"_blank\"></li>\n";
  }
  return page + "</ul></body></html>\n";
}

// A field of /proc/self/status in bytes (it counts kB).
long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return -1;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

double Mb(long long bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  gui::InitializeRuntime();

  auto window = std::make_unique<gui::窗口>("窗口", gui::窗口::Settings{"bench", 569, 478});
  auto list = std::make_unique<gui::ListView>(
      *window, "超级列表框1", gui::Rect{0, 56, 264, 416},
      gui::ListView::Settings{{{"歌曲名称"_gbk, 160}, {"歌曲ID"_gbk, 100}}});
  window->Load();
  QCoreApplication::processEvents();

  // The page as it arrived: in the process before the search starts.
  Text body(SearchPage(kResults));
  auto regex = std::make_unique<RegexObject>();
  const long long before = StatusBytes("VmRSS");
  const bool peakReset = ResetPeak();

  long long textBytes = 0;
  long long afterRows = 0;
  {
    Text page = DecodePage(body);
    regex->Create(ResultPattern(), page);
    const std::int32_t n = regex->MatchCount();
    const long long beforeRows = StatusBytes("VmRSS");
    for (std::int32_t i = 1; i <= n; ++i) {
      const int row = list->AppendRow();
      const Text title = regex->SubMatchText(i, 2);
      const Text id = regex->SubMatchText(i, 1);
      textBytes += title.size() + id.size();
      list->SetCell(row, 0, title);
      list->SetCell(row, 1, id);
    }
    QCoreApplication::processEvents();  // the view lays the rows out
    afterRows = StatusBytes("VmRSS") - beforeRows;
  }
  const long long peak = StatusBytes("VmHWM") - before;
  const int rows = list->RowCount();

  std::printf("search of %d results: page %.1f MB as it arrived, %d rows listed\n", kResults,
              Mb(body.size()), rows);
  if (!peakReset) std::printf("(peak not reset: /proc/self/clear_refs not writable)\n");
  std::printf("  peak memory the search adds:        %8.1f MB\n", Mb(peak));
  std::printf("  the list's rows, kept after it:      %8.1f MB\n", Mb(afterRows));
  std::printf("  per row:                             %8.1f bytes (its two texts: %.1f bytes)\n",
              static_cast<double>(afterRows) / rows, static_cast<double>(textBytes) / rows);
  list.reset();
  window.reset();
  return rows == kResults ? 0 : 1;
}
