/*
 * Checks where RunBoth runs its parts, which exception reaches the caller, and that
 * ScopedSplitFrom overrides SplitFrom only within its scope.
 */
#include "text/two_parts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace qelvaro::text_internal {
namespace {

TEST(RunBoth, RunsBothPartsTheFirstOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id firstRanOn;
  int second = 0;
  // The second part's thread is not checked: on one processor, or without a thread, it runs on the
  // caller too.
  RunBoth([&] { firstRanOn = std::this_thread::get_id(); }, [&] { second = 2; });
  EXPECT_EQ(firstRanOn, caller);
  EXPECT_EQ(second, 2);
}

TEST(RunBoth, AnExceptionOfEitherPartReachesTheCallerAfterBothEnded) {
  int firstDone = 0;
  EXPECT_THROW(RunBoth([&] { firstDone = 1; }, [] { throw std::runtime_error("second"); }),
               std::runtime_error);
  EXPECT_EQ(firstDone, 1);
  try {
    // The two parts throw different types, so the catch clause shows that first()'s exception won.
    RunBoth([] { throw std::logic_error("first"); }, [] { throw std::runtime_error("second"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::logic_error&) {
    // the first part's
  }
  // Only the first part throws. Whether second() is skipped or ran on its thread, first()'s
  // exception comes out.
  EXPECT_THROW(RunBoth([] { throw std::logic_error("first"); }, [] {}), std::logic_error);
}

TEST(SplitFrom, ATestsSettingHoldsWhileItLives) {
  const std::size_t own = SplitFrom();
  {
    const ScopedSplitFrom split(7);
    EXPECT_EQ(SplitFrom(), 7u);
  }
  // The destructor stores 0, which restores the machine's own value rather than some earlier test
  // value.
  EXPECT_EQ(SplitFrom(), own);
}

}  // namespace
}  // namespace qelvaro::text_internal
