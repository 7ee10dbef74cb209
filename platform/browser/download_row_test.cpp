/*
 * Checks the texts and the bar position of a download row, including what happens at the unit
 * boundaries, when the total is unknown and when the bar overflows. It also follows a RateMeter
 * through a short span, a steady second and a stall, and checks the average rate of a finished
 * download.
 */
#include "platform/browser/download_row.h"

#include <gtest/gtest.h>

namespace qelvaro::browser {
namespace {

using namespace std::chrono_literals;

TEST(DownloadRow, AmountsAndTheBar) {
  const struct {
    double bytes;
    const char* text;
  } amounts[] = {
      {0, "0 B"},          {512, "512 B"},           {1023, "1023 B"},
      {1024, "1.0 KB"},    {12096, "11.8 KB"},       {3.2 * 1024 * 1024, "3.2 MB"},
      {1 << 30, "1.0 GB"}, {2.0 * (1LL << 40), "2.0 TB"}, {4096.0 * (1LL << 40), "4096.0 TB"},
  };
  // Printing the input with each failure shows which row did not match.
  for (const auto& a : amounts) EXPECT_EQ(AmountText(a.bytes), a.text) << a.bytes;

  EXPECT_EQ(BytesText(1024, 2048), "1.0 KB / 2.0 KB");
  EXPECT_EQ(BytesText(1024, -1), "1.0 KB");
  EXPECT_EQ(BytesText(0, 0), "0 B");
  EXPECT_EQ(BarValue(512, 1024), 500);
  EXPECT_EQ(BarValue(0, 1024), 0);
  EXPECT_EQ(BarValue(2048, 1024), 1000);  // more than announced: full, no further
  EXPECT_EQ(BarValue(512, -1), std::nullopt);
  EXPECT_EQ(BarValue(512, 0), std::nullopt);
}

TEST(DownloadRow, RatesOverTheLastThreeSecondsAndOverTheWhole) {
  // The time point at zero is only a base; the meter uses only differences from it.
  const RateMeter::Clock::time_point t0{};
  RateMeter meter;
  EXPECT_EQ(meter.Text(), std::nullopt);
  meter.Sample(t0, 0);
  meter.Sample(t0 + 10ms, 1000);
  EXPECT_EQ(meter.Text(), std::nullopt);  // too short a span to say
  meter.Sample(t0 + 1s, 1024 * 1024);
  // A span of one second holding 1 MiB gives 1.0 MB/s.
  EXPECT_EQ(meter.Text(), "1.0 MB/s");
  // Waiting for data: after three seconds without bytes the rate falls to nothing.
  meter.Sample(t0 + 5s, 1024 * 1024);
  meter.Sample(t0 + 6s, 1024 * 1024);
  // Sampling at 5 s drops the samples at 0 and 10 ms, and sampling at 6 s drops the one at 1 s,
  // which leaves 5 s and 6 s with equal counts: 0 bytes over 1 s.
  EXPECT_EQ(meter.Text(), "0 B/s");

  // 3 MiB over 2 s is 1.5 MiB per second.
  EXPECT_EQ(AverageRateText(3 * 1024 * 1024, 2s), "1.5 MB/s");
  EXPECT_EQ(AverageRateText(0, 2s), "");
  EXPECT_EQ(AverageRateText(100, 0s), "");
}

}  // namespace
}  // namespace qelvaro::browser
