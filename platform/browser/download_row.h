// What a row of the browser box's downloads window shows, as plain values
// that both windowing sides (Qt, Win32) put into their own controls: amounts,
// the bar's position and the rate.
//
// Owns: the words and numbers of a row. Does not own: the row's controls or
// when they change (platform/gui/browser_box*.cpp), the outcome's words
// (engine.h's OutcomeText).
//
// Example:
//   AmountText(12096)                  == "11.8 KB"
//   BytesText(1024, 2048)              == "1.0 KB / 2.0 KB"
//   BarValue(512, 1024)                == 500   (of 1000)
//   BarValue(512, -1)                  == std::nullopt (busy: total unknown)
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace qelvaro::browser {

// "512 B", "11.8 KB", "3.2 MB", "1.0 GB", "2.0 TB".
std::string AmountText(double bytes);

// received, and " / " and the total when it is known (above 0).
std::string BytesText(std::int64_t received, std::int64_t total);

// The bar's position out of 1000; nullopt while the total is unknown (a busy
// bar).
std::optional<int> BarValue(std::int64_t received, std::int64_t total);

// The rate over the whole of a finished download ("4.4 MB/s"); empty when
// nothing was received or no time passed.
std::string AverageRateText(std::int64_t received, std::chrono::steady_clock::duration took);

// The rate of a running download over its last three seconds, so that a
// download that waits for data falls to nothing.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // Notes what had been received at `now`.
  void Sample(Clock::time_point now, std::int64_t received);
  // "15.5 MB/s"; nullopt while the samples kept span 50 ms or less (the
  // rate shown stays as it was).
  std::optional<std::string> Text() const;

 private:
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

}  // namespace qelvaro::browser
