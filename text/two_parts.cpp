/*
 * Decides when a conversion is split and runs its two parts. SplitFrom gives the threshold: a
 * test's nonzero setting if there is one, else 1 MiB on a machine with several processors, else
 * the largest size_t. RunBoth starts the second part on a new thread while the first runs on the
 * caller's. When no thread is started, the second runs on the caller afterwards, unless the first
 * threw. Exceptions are rethrown only after both parts are done.
 */
#include "text/two_parts.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace qelvaro::text_internal {
namespace {

constexpr std::size_t kSplitFrom = 1024 * 1024;

// 0 means no test's setting is in force.
std::atomic<std::size_t> testSplitFrom{0};

bool SeveralProcessors() {
  static const bool several = std::thread::hardware_concurrency() > 1;
  return several;
}

}  // namespace

std::size_t SplitFrom() {
  const std::size_t set = testSplitFrom.load(std::memory_order_relaxed);
  if (set != 0) return set;
  // The largest size_t as the threshold, so on one processor nothing is split.
  return SeveralProcessors() ? kSplitFrom : static_cast<std::size_t>(-1);
}

void SetSplitFrom(std::size_t bytes) { testSplitFrom.store(bytes, std::memory_order_relaxed); }

void RunBoth(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr secondError;
  std::thread thread;
  if (SeveralProcessors()) {
    try {
      thread = std::thread([&second, &secondError] {
        try {
          second();
        } catch (...) {
          secondError = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread: second() runs here below.
    }
  }
  std::exception_ptr firstError;
  try {
    first();
  } catch (...) {
    firstError = std::current_exception();
  }
  // A joinable thread means second() is running there. Otherwise it runs here, but only if first()
  // did not throw.
  if (thread.joinable()) {
    thread.join();
  } else if (!firstError) {
    try {
      second();
    } catch (...) {
      secondError = std::current_exception();
    }
  }
  // When both parts threw, first()'s exception is the one that comes out, and second()'s is
  // dropped.
  if (firstError) std::rethrow_exception(firstError);
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace qelvaro::text_internal
