// Private to platform/gui: the run time's rules that are the same on every
// platform, written once over a few routines each platform supplies.
//
// Owns: the busy state while a handler runs (one at a time, the wait
// cursor, input dropped, a close asked for meanwhile carried out when it
// returns, blocked waits giving up on such a close), what a control shows of
// a text (the display cap, the line breaks), a message box's lines and its
// fallback to standard error off the GUI thread, the list's cell store and
// the work posted to the GUI thread, and the picture box's frame timing by
// the clock. Does not own: anything that draws or
// talks to the window system (controls_qt.cpp, runtime_qt.cpp,
// controls_win32.cpp, runtime_win32.cpp, ...).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/picture/picture.h"
#include "text/text.h"

namespace qelvaro::gui::internal {

// ---- What each platform supplies ------------------------------------------------

// Whether the calling thread is the GUI thread of a started run time.
bool OnGuiThread();
// The busy state's face: the wait cursor over the program's windows while a
// handler runs, and the input that arrived meanwhile dropped once it ends.
void ShowWaitCursor();
void EndWaitCursor();
void DropInputOfHandler();
// Tells the GUI thread to run the posted work (RunPostedWork) from its event
// loop; any thread calls it. Does nothing once the run time has ended.
void WakeGuiThread();
// Shows a message box on the GUI thread: its text with lines broken as
// BoxLines gives them, the title, the error icon or none, 确定 only.
void ShowPlatformBox(const Text& text, const Text& title, bool errorIcon);

// ---- The busy state -----------------------------------------------------------------

// Runs an event's handler as the run time requires: not at all while another
// handler runs; otherwise with the wait cursor shown and the program's
// windows taking no input until it returns. Input that arrived meanwhile is
// dropped when it ends, then a close asked for meanwhile is carried out. An
// empty handler does nothing.
void RunHandler(const Handler& handler);

// For a window's close box while a handler runs: the handler's blocked
// waits give up at once (KeepPaintingWhileWaiting) and close runs as soon as
// the handler has returned. Does nothing outside a handler.
void CloseWhenHandlerEnds(std::function<void()> close);

// ---- What a control shows --------------------------------------------------------

// A control shows at most this many characters of a text (a field of
// megabytes from the network would stall the window); it keeps and gives
// back the whole text written.
inline constexpr std::size_t kDisplayCap = 16384;

// What a single-line box, a label, a button or a list cell shows: the text
// without its CR and LF, cut after kDisplayCap characters.
Text SingleLineDisplay(const Text& text);
// What a multi-line box shows: lines break at CR LF only (kept as CR LF); a
// bare CR or LF shows as nothing. Cut after kDisplayCap characters, each
// CR LF counting as one.
Text MultiLineDisplay(const Text& text);

// A message box's text with its lines broken by lineBreak: CR LF, a bare CR
// and a bare LF each break the line.
Text BoxLines(const Text& text, std::string_view lineBreak);

// ---- The list's cells --------------------------------------------------------------

// The texts of a list's cells exactly as written: code page 936, packed
// back to back in large blocks, and per cell only where it lies (12 bytes),
// so a row costs little more than its texts. Texts overwritten are dead
// weight until they outweigh the live ones; then the live ones move into
// fresh blocks.
class CellStore {
 public:
  explicit CellStore(int columns) : columns_(columns < 0 ? 0 : columns) {}
  // Adds a row of empty cells; gives its index.
  int AppendRow();
  // False (and nothing stored) when the row or the column does not exist.
  bool Set(int row, int column, const Text& text);
  // Empty when the row or the column does not exist.
  Text Get(int row, int column) const;
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

 private:
  struct Where {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  bool Has(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_;
  }
  std::size_t At(int row, int column) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }
  std::string_view View(const Where& w) const;
  Where Store(std::string_view text);
  void Compact();

  int columns_;
  int rows_ = 0;
  std::vector<Where> cells_;         // row by row, columns_ each
  std::vector<std::string> blocks_;  // texts back to back; a full block never moves
  std::uint64_t live_ = 0, dead_ = 0;  // bytes of texts in use / overwritten
};

// ---- The picture box's frames ------------------------------------------------------

// The shortest time a frame of an animation stays, whatever its file asks,
// so that no picture keeps the GUI thread busy. (GIF frames asking 10 ms or
// less get 100 ms from the decoder before this, as browsers do.)
inline constexpr std::chrono::milliseconds kShortestFrame{20};

// The frame of an animation due `elapsed` after it was set, by the clock,
// and the time until the next one (none once it no longer changes): frames
// with these delays, each staying at least kShortestFrame, played
// 1 + loopCount times (for ever when -1), then the last one stays. A still
// picture (fewer than two frames) shows frame 0 for good.
platform::PicturePlayback FrameDue(std::span<const std::chrono::milliseconds> delays,
                                   int loopCount, std::chrono::milliseconds elapsed);

// ---- Work posted to the GUI thread ---------------------------------------------

// Runs work on the GUI thread from its event loop (KeepPainting inside a
// handler included), in the order posted. Any thread may post; work posted
// before the run time starts or after it has ended is dropped.
void PostToGuiThread(std::function<void()> work);
// On the GUI thread: runs the work posted so far.
void RunPostedWork();
// The run time has started (work is taken from now on) or ended.
void AcceptPostedWork(bool accept);

}  // namespace qelvaro::gui::internal
