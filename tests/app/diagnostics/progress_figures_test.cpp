// The progress figures the front ends show: amounts, rates, durations and
// the time left.
#include "app/diagnostics/progress_figures.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltr_test {
namespace {

using veltr::FormatBytes;
using veltr::FormatDuration;
using veltr::FormatRate;
using veltr::MeasureProgress;

TEST(ProgressFigures, AmountsRatesAndDurationsInWords) {
  EXPECT_EQ(FormatBytes(100), "100 B");
  EXPECT_EQ(FormatBytes(1024), "1.00 KiB");
  EXPECT_EQ(FormatBytes(13107200), "12.5 MiB");
  EXPECT_EQ(FormatBytes(uint64_t{3} << 40), "3.00 TiB");
  EXPECT_EQ(FormatRate(3'200'000), "3.20 MB/s");
  EXPECT_EQ(FormatDuration(6600), "0:07");
  EXPECT_EQ(FormatDuration(754'000), "12:34");
  EXPECT_EQ(FormatDuration(3'723'000), "1:02:03");
}

TEST(ProgressFigures, RateOnceTimeHasPassedAndTimeLeftWhileUnderWay) {
  // A quarter of 4 MiB in two seconds: six seconds left.
  const veltr::ProgressFigures quarter = MeasureProgress(0.25, 1048576, 2000);
  EXPECT_DOUBLE_EQ(quarter.Fraction, 0.25);
  ASSERT_TRUE(quarter.BytesPerSecond.has_value());
  EXPECT_DOUBLE_EQ(*quarter.BytesPerSecond, 524288.0);
  EXPECT_EQ(quarter.MillisecondsLeft, 6000u);
  // No time has passed: neither a rate nor an estimate.
  EXPECT_FALSE(MeasureProgress(0.5, 4096, 0).BytesPerSecond.has_value());
  EXPECT_FALSE(MeasureProgress(0.5, 4096, 0).MillisecondsLeft.has_value());
  // Nothing done yet, or all done: nothing left to estimate.
  EXPECT_FALSE(MeasureProgress(0, 0, 500).MillisecondsLeft.has_value());
  EXPECT_FALSE(MeasureProgress(0, 0, 500).BytesPerSecond.has_value());
  EXPECT_FALSE(MeasureProgress(1, 4096, 500).MillisecondsLeft.has_value());
  // A share beyond the ends is held to them; one that is not a number is 0.
  EXPECT_DOUBLE_EQ(MeasureProgress(1.5, 4096, 500).Fraction, 1.0);
  EXPECT_DOUBLE_EQ(MeasureProgress(std::numeric_limits<double>::quiet_NaN(), 4096, 500).Fraction,
                   0.0);
}

}  // namespace
}  // namespace veltr_test
