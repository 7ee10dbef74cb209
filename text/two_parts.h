// Large conversions done in two parts at the same time.
//
// Owns: running the two parts of one conversion side by side (the second on
// a thread of its own) and the input size from which a conversion is split.
// Does not own: where an input may be split, which each conversion finds for
// itself so that the two parts together give exactly the one-piece result,
// nor the conversions.
#pragma once

#include <cstddef>
#include <functional>

namespace qelvaro::text_internal {

// Inputs of at least this many bytes are worth splitting: below it starting
// a thread costs more than the second processor saves. On a machine with one
// processor nothing is worth splitting unless a test has said otherwise.
//   SplitFrom() == 1024 * 1024  (two or more processors, no test's setting)
std::size_t SplitFrom();

// Sets SplitFrom() for tests, so that small inputs are split too; 0 brings
// back the machine's own value.
//   SetSplitFrom(1);  // every input of two bytes or more may be split
void SetSplitFrom(std::size_t bytes);

// Sets SplitFrom() while it lives (tests).
class ScopedSplitFrom {
 public:
  explicit ScopedSplitFrom(std::size_t bytes) { SetSplitFrom(bytes); }
  ~ScopedSplitFrom() { SetSplitFrom(0); }
  ScopedSplitFrom(const ScopedSplitFrom&) = delete;
  ScopedSplitFrom& operator=(const ScopedSplitFrom&) = delete;
};

// Runs first() on this thread and second() on a thread of its own and returns
// when both have returned. second() runs here after first() when no thread can
// be started or the machine has one processor (and then not at all should
// first() throw). An exception of either is thrown here once both have ended
// (first()'s when both threw).
//   int a = 0, b = 0;
//   RunBoth([&] { a = 1; }, [&] { b = 2; });  // a == 1 && b == 2
void RunBoth(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace qelvaro::text_internal
