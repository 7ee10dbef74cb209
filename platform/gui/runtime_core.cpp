// The run time's rules that are the same on every platform, over the
// routines its platform supplies (runtime_core.h).
#include "platform/gui/runtime_core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/gui/runtime.h"
#include "text/encodings.h"

namespace qelvaro::gui {

namespace {

bool g_handlerRunning = false;
// What to do once the handler has returned, when a window was asked to
// close meanwhile.
std::function<void()> g_closeAsked;

// The length of the 936 character at i: a lead byte with a trail byte after
// it makes one character of two bytes.
std::size_t CharLength(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x81 || lead > 0xFE || i + 1 >= s.size()) return 1;
  const auto trail = static_cast<unsigned char>(s[i + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

void WriteUtf8ToStderr(const Text& title, const Text& report) {
  std::string line = AnsiToUtf8(title).str();
  while (!line.empty() && line.back() == '\0') line.pop_back();
  line += ": ";
  std::string body = AnsiToUtf8(report).str();
  while (!body.empty() && body.back() == '\0') body.pop_back();
  line += body;
  if (line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void ShowBox(const Text& text, const Text& title, bool errorIcon) {
  if (!internal::OnGuiThread()) {
    WriteUtf8ToStderr(title, text);
    return;
  }
  internal::ShowPlatformBox(text, title, errorIcon);
}

struct Posted {
  std::mutex mutex;
  std::vector<std::function<void()>> items;
  bool accepting = false;
};
Posted& ThePosted() {
  static Posted* posted = new Posted();  // lives to the end: threads may post late
  return *posted;
}

}  // namespace

bool HandlerRunning() { return g_handlerRunning; }

bool KeepPaintingWhileWaiting() {
  KeepPainting();
  return !(internal::OnGuiThread() && g_handlerRunning && g_closeAsked);
}

void KeepPaintingNowAndThen() {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point last{};
  const Clock::time_point now = Clock::now();
  if (now - last < std::chrono::milliseconds(40)) return;
  KeepPainting();
  last = Clock::now();
}

void ShowMessage(const Text& text, const Text& title) { ShowBox(text, title, false); }

void ShowFatalReport(const Text& report, const Text& title) { ShowBox(report, title, true); }

namespace internal {

void RunHandler(const Handler& handler) {
  if (!handler || g_handlerRunning) return;
  g_handlerRunning = true;
  ShowWaitCursor();
  handler();
  // Input that came while the handler ran is dropped, with the busy state
  // still on, instead of being acted on now.
  DropInputOfHandler();
  EndWaitCursor();
  g_handlerRunning = false;
  // A close asked for meanwhile is carried out now.
  if (std::function<void()> close = std::exchange(g_closeAsked, nullptr)) close();
}

void CloseWhenHandlerEnds(std::function<void()> close) {
  if (g_handlerRunning) g_closeAsked = std::move(close);
}

namespace {

// The text without bare CR and LF, cut after kDisplayCap characters; with
// keepCrLf, each CR LF stays and counts as one character.
Text Display(const Text& text, bool keepCrLf) {
  const std::string& s = text.str();
  std::string shown;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < kDisplayCap;) {
    if (keepCrLf && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      shown += "\r\n";
      ++chars;
      i += 2;
      continue;
    }
    const std::size_t n = CharLength(s, i);
    if (s[i] != '\r' && s[i] != '\n') {
      shown.append(s, i, n);
      ++chars;
    }
    i += n;
  }
  return Text(std::move(shown));
}

}  // namespace

Text SingleLineDisplay(const Text& text) { return Display(text, false); }

Text MultiLineDisplay(const Text& text) { return Display(text, true); }

Text BoxLines(const Text& text, std::string_view lineBreak) {
  const std::string& s = text.str();
  std::string shown;
  shown.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      shown += lineBreak;
    } else {
      shown += s[i];
    }
  }
  return Text(std::move(shown));
}

namespace {
// Texts go into blocks of this size; a longer one gets a block of its own.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
}  // namespace

std::string_view CellStore::View(const Where& w) const {
  if (w.length == 0) return {};
  return std::string_view(blocks_[w.block]).substr(w.offset, w.length);
}

CellStore::Where CellStore::Store(std::string_view text) {
  if (text.empty()) return {};
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockBytes, text.size()));
  }
  std::string& block = blocks_.back();
  const Where w{static_cast<std::uint32_t>(blocks_.size() - 1),
                static_cast<std::uint32_t>(block.size()), static_cast<std::uint32_t>(text.size())};
  block.append(text);  // within the capacity: the block never moves
  live_ += text.size();
  return w;
}

void CellStore::Compact() {
  std::vector<std::string> old;
  old.swap(blocks_);
  live_ = 0;
  dead_ = 0;
  for (Where& w : cells_) {
    const std::string_view text =
        w.length == 0 ? std::string_view() : std::string_view(old[w.block]).substr(w.offset, w.length);
    w = Store(text);
  }
}

int CellStore::AppendRow() {
  cells_.resize(cells_.size() + static_cast<std::size_t>(columns_));
  return rows_++;
}

bool CellStore::Set(int row, int column, const Text& text) {
  if (!Has(row, column)) return false;
  Where& w = cells_[At(row, column)];
  live_ -= w.length;
  dead_ += w.length;
  w = Store(text.view());
  if (dead_ > live_ + kBlockBytes) Compact();
  return true;
}

Text CellStore::Get(int row, int column) const {
  return Has(row, column) ? Text(View(cells_[At(row, column)])) : Text();
}

platform::PicturePlayback FrameDue(std::span<const std::chrono::milliseconds> delays,
                                   int loopCount, std::chrono::milliseconds elapsed) {
  // The library's playback over frames of these delays (no pixels needed).
  platform::Picture timing;
  timing.loopCount = loopCount;
  timing.frames.resize(delays.size());
  for (std::size_t i = 0; i < delays.size(); ++i) {
    timing.frames[i].delay = std::max(delays[i], kShortestFrame);
  }
  return platform::PictureFrameAt(timing, elapsed);
}

void PostToGuiThread(std::function<void()> work) {
  Posted& posted = ThePosted();
  bool wake = false;
  {
    std::lock_guard lock(posted.mutex);
    if (!posted.accepting) return;
    wake = posted.items.empty();
    posted.items.push_back(std::move(work));
  }
  if (wake) WakeGuiThread();
}

void RunPostedWork() {
  std::vector<std::function<void()>> items;
  {
    std::lock_guard lock(ThePosted().mutex);
    items.swap(ThePosted().items);
  }
  for (auto& work : items) work();
}

void AcceptPostedWork(bool accept) {
  std::lock_guard lock(ThePosted().mutex);
  ThePosted().accepting = accept;
  if (!accept) ThePosted().items.clear();
}

}  // namespace internal

}  // namespace qelvaro::gui
