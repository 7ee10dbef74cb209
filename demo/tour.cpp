// The tour's journey, written once: the steps, the checks and what is said
// when one fails. What only a platform can do is in tour_platform.h.
#include "demo/tour.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/fatal_error.h"
#include "app/main_window.h"
#include "app/program.h"
#include "demo/tour_platform.h"
#include "platform/gui/browser_access.h"
#include "platform/gui/runtime.h"
#include "regex/regex_object.h"
#include "text/encodings.h"

namespace qelvaro::demo {
namespace {

constexpr int kPatienceMs = 60000;

int Fail(const std::string& why) {
  std::fprintf(stderr, "qelvaro-demo --tour: %s\n", why.c_str());
  return 1;
}

// The UTF-8 of a text of the program, for standard error.
std::string Utf8(const Text& t) {
  std::string s = AnsiToUtf8(t).str();
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::size_t FinishedDownloads(const gui::HtmlViewer& box) {
  const auto rows = gui::Downloads(box);
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.finished; }));
}

// Waits until the downloads window lists `count` finished downloads.
bool WaitForDownloads(const gui::HtmlViewer& box, std::size_t count) {
  const bool done = tour::WaitUntil([&] { return FinishedDownloads(box) >= count; }, kPatienceMs);
  tour::Settle();
  return done;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int RunTour(ProgramService& service, const std::string& dirName) {
  // Absolute now: the save dialog may change the current directory.
  const std::string dir = tour::MakeAbsoluteFolder(dirName);
  if (dir.empty()) return Fail("cannot make " + dirName);
  auto at = [&dir](const char* name) {
    return dir + static_cast<char>(std::filesystem::path::preferred_separator) + name;
  };
  std::vector<std::string> unwritten;
  auto picture = [&](const gui::窗口& window, const char* name) {
    tour::Settle();
    if (!gui::SaveWindowPicture(window, at(name).c_str())) unwritten.push_back(at(name));
  };

  // As start-up does.
  CreateSharedRegex();
  gui::RegisterExitHook(ReleaseGlobals);
  MainWindow window;
  if (!window.Load()) FatalError(0, WindowLoadFailure());
  tour::BringToFront(window.窗口);

  tour::DialogAnswerer answerer(at("04-save-dialog.png"), at("05-replace.png"));

  // The window as it opens.
  picture(window.窗口, "01-window.png");
  if (!unwritten.empty()) return Fail("cannot write the picture " + unwritten.front());

  // A search for the initial text.
  tour::Press(window.按钮1);
  if (window.超级列表框1.RowCount() == 0) return Fail("the search found nothing");
  picture(window.窗口, "02-search.png");

  // A click on the first result.
  if (!tour::ClickFirstRow(window.超级列表框1)) return Fail("cannot click the list's first row");
  if (!tour::WaitUntil([&] { return window.按钮2.Visible(); }, 20000)) {
    return Fail("the song's details did not show");
  }
  const std::string id = window.超级列表框1.Cell(0, 1).str();
  // The singer's picture is fetched by the same click; a moment to draw it.
  picture(window.窗口, "03-details.png");

  // 下载: saved where the dialog proposes; then the wait for the download.
  tour::Press(window.按钮2);
  if (!WaitForDownloads(window.超文本浏览框1, 1)) return Fail("the download did not finish in time");
  // 下载 again: the same name, and the file is there already.
  tour::Press(window.按钮2);
  const bool finished = WaitForDownloads(window.超文本浏览框1, 2);
  if (!gui::SaveDownloadsWindowPicture(window.超文本浏览框1, at("06-downloads.png").c_str())) {
    unwritten.push_back(at("06-downloads.png"));
  }
  if (!finished) return Fail("the second download did not finish in time");
  const tour::Answers& answers = answerer.answers();
  if (answers.saveDialogs != 2) return Fail("the save dialog did not show for each download");
  if (answers.replaceQuestions < 1) return Fail("the save dialog did not ask to replace the file");
  const auto rows = gui::Downloads(window.超文本浏览框1);
  for (const gui::DownloadStatus& row : rows) {
    if (!row.succeeded) return Fail("a download failed: " + Utf8(row.outcome));
  }
  if (!answers.unwrittenPicture.empty()) unwritten.push_back(answers.unwrittenPicture);
  if (!unwritten.empty()) return Fail("cannot write the picture " + unwritten.front());

  // The saved file holds what the service served.
  const std::filesystem::path saved = rows.back().path;
  const std::string bytes = ReadFile(saved);
  const std::string served = service.service().Mp3Bytes(id);
  if (served.empty() || bytes != served) {
    return Fail("the saved file differs from the MP3 the service served");
  }
  std::printf("qelvaro-demo --tour: %s (%zu bytes), the pictures in %s\n", Utf8(saved).c_str(),
              bytes.size(), dir.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace qelvaro::demo
