// The offset search step, the gain curve, window statistics and the line-period rules.
#include "iolib/calibration/front_end_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

// Checks the arithmetic behind the front-end settings: offset codes, gain codes, brightness
// statistics, LED times and line periods. The functions take plain numbers, so no device is
// needed. The offset tests feed one code variable back into stepOffset, which changes it in place
// and returns true when the search ends. Codes 0 to 31 mean 0 to 31 and codes 32 to 63 mean 0 to
// -31, so zero has two codes; the helper here undoes that coding for comparisons.
int signedOffset(uint16_t code) { return code < 32 ? code : -(code - 32); }

// Both ends of the band count as inside, so 400 and 1000 each finish at once.
TEST(StepOffset, LevelInsideTheBandFinishesWithoutChange) {
  for (uint16_t start : {0, 17, 32, 45, 63}) {
    uint16_t code = start;
    EXPECT_TRUE(stepOffset(400, 400, 1000, code));
    EXPECT_EQ(code, start);
    EXPECT_TRUE(stepOffset(1000, 400, 1000, code));
    EXPECT_EQ(code, start);
  }
}

// Steps are two codes wide, so 0 reaches 30 in fifteen passes. Another full step would land on 32,
// a zero offset again, so the sixteenth pass is cut to 31 and ends the search although the line is
// still too dark.
TEST(StepOffset, AllDarkLineClimbsByTwoToThirtyThenStopsAtThirtyOne) {
  uint16_t code = 0;
  std::vector<uint16_t> seen;
  bool finished = false;
  for (int pass = 0; pass < 32 && !finished; ++pass) {
    finished = stepOffset(0, 400, 1000, code);
    seen.push_back(code);
  }
  EXPECT_TRUE(finished);
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[14], 30);
  EXPECT_EQ(seen[15], 31);
}

TEST(StepOffset, TooBrightFromZeroCrossesToThirtyThreeAndStopsAtSixtyThree) {
  uint16_t code = 0;
  std::vector<uint16_t> seen;
  bool finished = false;
  for (int pass = 0; pass < 32 && !finished; ++pass) {
    finished = stepOffset(5000, 400, 1000, code);
    seen.push_back(code);
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(seen.front(), 33);
  EXPECT_EQ(seen[1], 35);
  EXPECT_EQ(seen.back(), 63);
}

struct Crossing {
  uint16_t from;
  bool tooDark;
  uint16_t to;
};

TEST(StepOffset, CrossingsAroundZero) {
  // Read as offsets: 1 too bright goes to 32 (1 to 0), 32 too bright goes to 34 (0 to -2), and 33
  // too dark goes to 0 (-1 to 0).
  const Crossing cases[] = {
      {1, false, 32}, {0, false, 33}, {32, false, 34}, {33, false, 35},
      {33, true, 0},  {32, true, 1},  {34, true, 32},  {35, true, 33},
  };
  for (const Crossing& c : cases) {
    uint16_t code = c.from;
    EXPECT_FALSE(stepOffset(c.tooDark ? 0 : 5000, 400, 1000, code));
    EXPECT_EQ(code, c.to) << "from " << c.from << (c.tooDark ? " too dark" : " too bright");
  }
}

// Whatever the code, a step keeps it a valid 6-bit code and moves the offset the requested way,
// unless the channel is saturated and the search ends there.
TEST(StepOffset, EveryCodeMovesTheRequestedWayAndStaysInRange) {
  for (uint16_t start = 0; start <= 63; ++start) {
    for (bool tooDark : {true, false}) {
      uint16_t code = start;
      const bool finished = stepOffset(tooDark ? 0 : 5000, 400, 1000, code);
      ASSERT_LE(code, 63) << start;
      if (finished) {
        EXPECT_EQ(code, tooDark ? 31 : 63) << start;
      } else if (tooDark) {
        // The comparison is strict, so swapping one zero code for the other, 32 for 0, would count
        // as no movement and fail.
        EXPECT_GT(signedOffset(code), signedOffset(start)) << start;
      } else {
        EXPECT_LT(signedOffset(code), signedOffset(start)) << start;
      }
    }
  }
}

TEST(GainToCode, FollowsTheTwoPiecesOfTheCurveAndStaysSixBit) {
  // From 1.0 to 3.0 the code rises by 15 per unit of gain (1, 16, 31); from 4.0 to 8.96 it rises
  // only from 38 to 62, about 5 per unit. Factors beyond the ends are held at 0 and 63.
  const std::pair<float, uint16_t> cases[] = {
      {1.0f, 1},         {4.0f, 38},  {0.90f, 0},   {3.0f, 31}, {2.0f, 16},
      {224.0f / 25, 62}, {10.0f, 63}, {100.0f, 63}, {0.5f, 0},  {0.0f, 0},
  };
  for (const auto& [factor, code] : cases) EXPECT_EQ(gainToCode(factor), code) << factor;
}

TEST(WindowStats, MaximumAverageAndFirstWindowBelowThreshold) {
  // Windows of 4: sums 40 (all 10s), then a dip to 8 (2 + 2 + 2 + 2), a deeper dip to 0.
  std::vector<uint8_t> plane = {10, 10, 10, 10, 2, 2, 2, 2, 10, 10, 10, 10, 0, 0, 0, 0, 60};
  // The threshold is compared with a window's sum, not its average. The window slides by one
  // pixel, so 10 + 10 + 10 + 2 = 32 comes before the dip; it averages 8 but does not count as
  // below 10.
  const WindowStatsResult stats = windowStats(plane.data(), 4, 10, static_cast<int>(plane.size()));
  EXPECT_EQ(stats.maxAverage, 15u);  // the last window, 0 + 0 + 0 + 60
  EXPECT_EQ(stats.lowSum, 8u);       // frozen at the first window below 10, not the later 0
}

TEST(WindowStats, WithoutWindowBelowThresholdTheSmallestSumIsKept) {
  std::vector<uint8_t> plane = {9, 9, 7, 7, 9, 9, 200, 200};
  const WindowStatsResult stats = windowStats(plane.data(), 2, 5, 8);
  EXPECT_EQ(stats.lowSum, 14u);
  EXPECT_EQ(stats.maxAverage, 200u);
}

TEST(WindowStats, FewerPixelsThanOneWindowGiveNoStatistics) {
  std::vector<uint8_t> plane(50, 200);
  const WindowStatsResult stats = windowStats(plane.data(), 100, 400, 50);
  EXPECT_EQ(stats.maxAverage, 0u);
  EXPECT_EQ(stats.lowSum, 0u);
}

TEST(Exposure, OffTimeScalesTheLedTimeToTheWhiteTarget) {
  EXPECT_EQ(exposedOffTime(10, 500, 224), 500);
  // Only the lit time is scaled, not the switch-on time: level 112 is half of 224, so the 490
  // between 10 and 500 doubles to 980 and ends at 990.
  EXPECT_EQ(exposedOffTime(10, 500, 112), 990);
  EXPECT_EQ(exposedOffTime(10, 500, 200), 10 + 490 * 224 / 200);
}

TEST(LinePeriod, RoundsDownToEightPlusSixteenAndRespectsTheTableMinimum) {
  // 2005 rounds down to 2000, then 16 is added. The last argument is the cap, and 0 means no cap.
  EXPECT_EQ(linePeriodFor(2005, 1000, 10000, 0).clocks, 2016);
  const LinePeriod raised = linePeriodFor(1984, 2600, 10000, 0);
  EXPECT_EQ(raised.clocks, 2600);
  EXPECT_FALSE(raised.capped);
  EXPECT_FALSE(raised.tooLong);
  // 9992 + 16 = 10008 passes the limit of 10000, while 9968 + 16 = 9984 stays within it.
  EXPECT_TRUE(linePeriodFor(9992, 2600, 10000, 0).tooLong);
  EXPECT_FALSE(linePeriodFor(9984 - 16, 2600, 10000, 0).tooLong);
}

TEST(LinePeriod, CapScalesTheOffTimesDownAndLimitsThePeriod) {
  const LinePeriod period = linePeriodFor(3990, 2600, 10000, 3000);  // 3984 + 16 = 4000
  ASSERT_TRUE(period.capped);
  EXPECT_EQ(period.clocks, 3000);
  EXPECT_FLOAT_EQ(period.capRatio, 4000.0f / 3000.0f);
  EXPECT_EQ(cappedOffTime(3990, period.capRatio), 2992);
  EXPECT_EQ(cappedOffTime(1500, period.capRatio), 1125);
  EXPECT_FALSE(linePeriodFor(2900, 2600, 10000, 3000).capped);
}

TEST(GrayLedTimes, EachLedShinesAThirdOfItsColourTimeInTurn) {
  // The lit times 490, 790 and 301 become 163, 263 and 100, with a gap of 4 between LEDs: red 10
  // to 173, green 177 to 440, blue 444 to 544.
  const GrayLedTimes gray = grayTimesFromColour(10, 10, 500, 10, 800, 10, 311);
  EXPECT_EQ(gray.redOn, 10);
  EXPECT_EQ(gray.redOff, 10 + 490 / 3);
  EXPECT_EQ(gray.greenOn, gray.redOff + 4);
  EXPECT_EQ(gray.greenOff, gray.greenOn + 790 / 3);
  EXPECT_EQ(gray.blueOn, gray.greenOff + 4);
  EXPECT_EQ(gray.blueOff, gray.blueOn + 301 / 3);
}

}  // namespace
}  // namespace ostrel
