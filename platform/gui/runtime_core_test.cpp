// The run time's rules written once (runtime_core.h), without windows: what
// a control shows of a text, a message box's lines, the list's cell store
// and the picture box's frame timing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/runtime_core.h"
#include "text/gbk_literal.h"
#include "text/primitives.h"

namespace qelvaro::gui::internal {
namespace {

using std::chrono::milliseconds;

// Tests the run time's shared rules without any windows: what single-line and multi-line controls
// show of a text, how a message box joins its lines, the list's cell store, and which picture
// frame is due when. Each table-driven test runs its rows under SCOPED_TRACE, so a failing row
// names itself.
TEST(Display, ShowsNoBareBreaksAndCutsAfterTheCapCountingCharactersNotBytes) {
  // z is one character short of kDisplayCap, so only the character right after it is kept; the
  // cases expect a lead byte and its trail, or "\r\n" in multi-line, to count as one character.
  const std::string z(kDisplayCap - 1, 'z');
  const struct {
    const char* what;
    Text text;
    Text single;
    Text multi;
  } cases[] = {
      {"short", "a\r\nb\nc\rd", "abcd", "a\r\nbcd"},
      {"Chinese", "我\r\n的"_gbk, "我的"_gbk, "我\r\n的"_gbk},
      {"a two-byte character last", ConcatText(z, "我的"_gbk), ConcatText(z, "我"_gbk),
       ConcatText(z, "我"_gbk)},
      {"a break at the cap", ConcatText(z, "\r\nab"), ConcatText(z, "a"), ConcatText(z, "\r\n")},
      {"a lead byte without its trail is one character", ConcatText(z, "\x81", "\r\nb"),
       ConcatText(z, "\x81"), ConcatText(z, "\x81")},
      {"a lead byte with its trail is one", ConcatText(z, "\x81", "ab"), ConcatText(z, "\x81", "a"),
       ConcatText(z, "\x81", "a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SingleLineDisplay(c.text) == c.single);
    EXPECT_TRUE(MultiLineDisplay(c.text) == c.multi);
  }
}

TEST(Display, AMessageBoxBreaksItsLinesAtCrLfCrAndLfAlike) {
  // "\r\r\n" is read as a CR break and then a CRLF break, so "d\r\r\n" yields "d||": two
  // separators, and nothing after the last.
  EXPECT_EQ(BoxLines("a\r\nb\nc\rd\r\r\n", "|"), "a|b|c|d||");
  EXPECT_EQ(BoxLines("a\r\nb", "\r\n"), "a\r\nb");
  EXPECT_EQ(BoxLines("\n", "\n"), "\n");
}

TEST(CellStore, GivesBackEveryCellAsWrittenAcrossOverwritesAndCompaction) {
  // Two columns. Set refuses any row outside [0, Rows()) or column outside [0, 2), and Get returns
  // an empty Text there.
  CellStore cells(2);
  EXPECT_EQ(cells.Rows(), 0);
  EXPECT_EQ(cells.AppendRow(), 0);
  EXPECT_EQ(cells.AppendRow(), 1);
  EXPECT_TRUE(cells.Set(1, 1, "我的好兄弟"_gbk));
  for (auto [row, column] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}}) {
    EXPECT_FALSE(cells.Set(row, column, "x")) << row << "," << column;
    EXPECT_EQ(cells.Get(row, column), Text()) << row << "," << column;
  }
  EXPECT_EQ(cells.Get(1, 1), "我的好兄弟"_gbk);
  EXPECT_EQ(cells.Get(0, 0), Text());
  // Megabytes overwritten many times over: the dead texts are dropped and
  // the live ones stay whole.
  const Text big(std::string(300000, 'b'));
  // Forty 300000-byte overwrites of the same cell: only the last value of each cell may be read
  // back.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(cells.Set(0, 0, ConcatText(big, std::to_string(i))));
    ASSERT_TRUE(cells.Set(0, 1, Text(std::to_string(i))));
  }
  EXPECT_TRUE(cells.Get(0, 0) == ConcatText(big, "39"));
  EXPECT_EQ(cells.Get(0, 1), "39");
  EXPECT_EQ(cells.Get(1, 1), "我的好兄弟"_gbk);
  EXPECT_TRUE(cells.Set(0, 0, Text()));
  EXPECT_EQ(cells.Get(0, 0), Text());
}

TEST(FrameDue, PlaysByTheClockWithEveryFrameStayingAtLeastTheShortestTime) {
  // With "fast", both frames are held for 20 ms, the shortest time. At 25 ms that is frame 1 with
  // 15 ms left; at 45 ms the endless loop is back on frame 0 with 15 ms left.
  const std::vector<milliseconds> fast{milliseconds(0), milliseconds(5)};
  // With "slow", a round is 300 ms. At 1234 ms, 1234 mod 300 = 34 gives frame 0 with 66 ms left. A
  // loopCount of 0 stops on the last frame, and a negative elapsed time counts as 0.
  const std::vector<milliseconds> slow{milliseconds(100), milliseconds(200)};
  const struct {
    const char* what;
    const std::vector<milliseconds>& delays;
    int loopCount;
    int elapsed;
    std::size_t frame;
    std::optional<int> untilNext;
  } cases[] = {
      {"a frame asking nothing still shows", fast, -1, 0, 0, 20},
      {"the second frame after the shortest time", fast, -1, 25, 1, 15},
      {"for ever: round again", fast, -1, 45, 0, 15},
      {"the delays as asked", slow, 0, 150, 1, 150},
      {"played out: the last frame stays", slow, 0, 300, 1, std::nullopt},
      {"one loop more", slow, 1, 300, 0, 100},
      {"late: the frame due now", slow, -1, 1234, 0, 66},
      {"before it was set counts as the start", slow, 0, -50, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::PicturePlayback at = FrameDue(c.delays, c.loopCount, milliseconds(c.elapsed));
    EXPECT_EQ(at.frame, c.frame);
    ASSERT_EQ(at.untilNext.has_value(), c.untilNext.has_value());
    if (c.untilNext) {
      EXPECT_EQ(at.untilNext->count(), *c.untilNext);
    }
  }
  // A still picture never changes.
  const std::vector<milliseconds> still{milliseconds(0)};
  // A single frame, or no frames at all, never has a next change, even when looping forever.
  EXPECT_FALSE(FrameDue(still, -1, milliseconds(100)).untilNext.has_value());
  EXPECT_FALSE(FrameDue({}, -1, milliseconds(0)).untilNext.has_value());
}

}  // namespace
}  // namespace qelvaro::gui::internal
