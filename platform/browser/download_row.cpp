/*
 * Turns byte counts and times into the texts and the bar position of a download row. AmountText
 * scales a count by 1024 into a unit, and BytesText, AverageRateText and RateMeter::Text all build
 * on it. BarValue gives a position in thousandths. RateMeter keeps (time, received) samples that
 * Sample appends and trims, and Text measures the rate between the oldest and the newest sample
 * kept.
 */
#include "platform/browser/download_row.h"

#include <algorithm>
#include <cstdio>

namespace qelvaro::browser {

std::string AmountText(double bytes) {
  char text[64];
  // Counts below 1024 are printed as whole bytes, with any fraction cut off.
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  const char* units[] = {"KB", "MB", "GB", "TB"};
  int unit = 0;
  bytes /= 1024;
  // The count is divided at most three more times, so amounts past 1024 TB stay in TB. For
  // example, 12096 / 1024 = 11.81 gives "11.8 KB".
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  return text;
}

std::string BytesText(std::int64_t received, std::int64_t total) {
  const std::string shown = AmountText(static_cast<double>(received));
  return total > 0 ? shown + " / " + AmountText(static_cast<double>(total)) : shown;
}

std::optional<int> BarValue(std::int64_t received, std::int64_t total) {
  if (total <= 0) return std::nullopt;
  // Receiving more than the total is held at 1000, and a negative count is held at 0.
  return static_cast<int>(std::clamp<std::int64_t>(received * 1000 / total, 0, 1000));
}

std::string AverageRateText(std::int64_t received, std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  if (received <= 0 || seconds <= 0) return {};
  return AmountText(static_cast<double>(received) / seconds) + "/s";
}

void RateMeter::Sample(Clock::time_point now, std::int64_t received) {
  samples_.emplace_back(now, received);
  // At least two samples are always kept. Older ones are dropped only while they lie more than 3 s
  // before now, so a stalled download soon measures between two samples with equal counts.
  while (samples_.size() > 2 && now - samples_.front().first > std::chrono::seconds(3)) {
    samples_.pop_front();
  }
}

std::optional<std::string> RateMeter::Text() const {
  if (samples_.size() < 2) return std::nullopt;
  const double seconds =
      std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
  // Spans of 50 ms or less are too short to give a steady rate: samples 10 ms apart give nullopt.
  if (seconds <= 0.05) return std::nullopt;
  const double bytes = static_cast<double>(samples_.back().second - samples_.front().second);
  return AmountText(bytes / seconds) + "/s";
}

}  // namespace qelvaro::browser
