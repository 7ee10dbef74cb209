/*
 * Keeps the request bounds in force behind a mutex, starting from kRequestBounds, and writes them
 * onto a request handle as three options: total time, low-speed floor and body limit. The test
 * knobs replace or restore the figures under the same lock, and BoundRequest takes one copy per
 * call, so a change made meanwhile reaches only later requests.
 */
#include "web/request_bounds.h"

#include <mutex>

#include "web/request_bounds_testing.h"

namespace qelvaro::web_internal {
namespace {

struct Current {
  std::mutex mutex;
  RequestBounds bounds = kRequestBounds;
};

// A function-local static, built on first use.
Current& State() {
  static Current current;
  return current;
}

// Narrows the count to DWORD: 60 s becomes 60000.
platform::DWORD Milliseconds(std::chrono::milliseconds ms) {
  return static_cast<platform::DWORD>(ms.count());
}

}  // namespace

RequestBounds CurrentRequestBounds() {
  Current& c = State();
  std::lock_guard lock(c.mutex);
  return c.bounds;
}

void BoundRequest(platform::HINTERNET request) {
  const RequestBounds b = CurrentRequestBounds();
  const platform::DWORD total = Milliseconds(b.total);
  platform::InternetSetOptionA(request, platform::INTERNET_OPTION_TOTAL_TIMEOUT, &total,
                               sizeof total);
  // With the default figures this is 1024 bytes in every 30000 ms.
  const platform::INTERNET_LOW_SPEED_LIMIT floor{b.floorBytes, Milliseconds(b.floorPeriod)};
  platform::InternetSetOptionA(request, platform::INTERNET_OPTION_LOW_SPEED_LIMIT, &floor,
                               sizeof floor);
  platform::InternetSetOptionA(request, platform::INTERNET_OPTION_BODY_LIMIT, &b.maxBody,
                               sizeof b.maxBody);
}

}  // namespace qelvaro::web_internal

namespace qelvaro {

void SetRequestBoundsForTesting(const web_internal::RequestBounds& bounds) {
  auto& c = web_internal::State();
  std::lock_guard lock(c.mutex);
  c.bounds = bounds;
}

void ResetRequestBoundsForTesting() { SetRequestBoundsForTesting(web_internal::kRequestBounds); }

}  // namespace qelvaro
