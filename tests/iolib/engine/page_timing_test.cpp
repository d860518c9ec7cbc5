// Page timing arithmetic: exposure scaling, line period bounds and division, motor period,
// divider codes, clock scaling and offset codes, with values worked out by hand.
#include "iolib/engine/page_timing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace ostrel {
namespace {

// Only the span from LED start to LED end is multiplied, and the start is then added back.
// Contrast shifts the factor by 0.5 per 100 units, so 0 must give exactly 1.0 and leave the end at
// 500.
TEST(PageTiming, ContrastStretchesTheLitTimeOnly) {
  EXPECT_DOUBLE_EQ(contrastScale(0), 1.0);
  EXPECT_DOUBLE_EQ(contrastScale(100), 1.5);
  EXPECT_DOUBLE_EQ(contrastScale(-100), 0.5);
  EXPECT_EQ(scaleLedEnd(500, 10, 1.5), 745);  // 490 lit clocks become 735
  EXPECT_EQ(scaleLedEnd(500, 10, 1.0), 500);
  EXPECT_EQ(scaleLedEnd(0, 10, 1.5), -5);  // uncalibrated end: truncation toward zero
}

TEST(PageTiming, GrayEndsScaleOneLedOrTheChainOfThree) {
  // With green as the one nonzero end, the lit span is measured from the fourth argument, 310, and
  // the two zero ends stay 0 instead of being scaled.
  const GrayLedEnds single = scaleGrayLedEnds({0, 600, 0}, 10, 310, 0.5);
  EXPECT_EQ(single.red, 0);
  EXPECT_EQ(single.green, 455);  // 310 + 290 / 2
  EXPECT_EQ(single.blue, 0);

  // Lit lengths 290, 296, 296 become 435, 444, 444, chained with 4-clock gaps from red on.
  const GrayLedEnds chain = scaleGrayLedEnds({300, 600, 900}, 10, 310, 1.5);
  // Red starts at 10 and ends at 445. Green then starts at 449 and ends at 893, and blue runs from
  // 897 to 1341, so stretching one colour pushes back those after it.
  EXPECT_EQ(chain.red, 445);
  EXPECT_EQ(chain.green, 893);
  EXPECT_EQ(chain.blue, 1341);
}

// Stored ends come from a settings file: the largest a damaged file can hold must neither
// overflow (2147483647 + 4 was undefined) nor wrap to a negative time.
TEST(PageTiming, EndsFromADamagedFileSaturateInsteadOfOverflowing) {
  constexpr int32_t kMax = INT32_MAX;
  constexpr int32_t kMin = INT32_MIN;
  for (const GrayLedEnds stored : {GrayLedEnds{kMax, 600, 900}, GrayLedEnds{300, kMax, 900},
                                   GrayLedEnds{300, 600, kMax}, GrayLedEnds{kMax, kMax, kMax}}) {
    // Without stretching the chain is rebuilt as stored; stretched, it is computed without an
    // overflow (the sanitizer build checks every step).
    const GrayLedEnds same = scaleGrayLedEnds(stored, 10, 310, 1.0);
    EXPECT_EQ(same.red, stored.red);
    EXPECT_EQ(same.green, stored.green);
    EXPECT_EQ(same.blue, stored.blue);
    for (const double scale : {0.5, 1.5}) (void)scaleGrayLedEnds(stored, 10, 310, scale);
  }
  for (const double scale : {0.5, 1.0, 1.5})
    (void)scaleGrayLedEnds({kMin, kMax, kMin}, 10, 310, scale);
  EXPECT_EQ(scaleLedEnd(kMax, 10, 1.5), kMax);
  EXPECT_EQ(scaleLedEnd(kMin, 10, 1.5), kMin + 10);
  EXPECT_EQ(scaleGrayLedEnds({kMax, kMax, kMax}, 10, 310, 1.5).red, kMax);
}

TEST(PageTiming, LinePeriodFollowsTheLatestLedOrTheCalibratedClock) {
  // The latest of the three ends decides: 503 goes up to 512, a multiple of 16, and zero or
  // negative ends still give 16. A longer calibrated period such as 2600 is returned unrounded.
  EXPECT_EQ(linePeriodForLeds(500, 500, 503, 0), 512u);
  EXPECT_EQ(linePeriodForLeds(500, 500, 503, 2600), 2600u);
  EXPECT_EQ(linePeriodForLeds(0, 0, 0, 0), 16u);
  EXPECT_EQ(linePeriodForLeds(-5, -5, -5, 0), 16u);

  EXPECT_EQ(linePeriodLowerBound(true, 600, 1, false), 600u);
  // 600 x 12 x 3 = 21600: the false first flag brings in a factor of three. In the next case the
  // true last flag doubles 700 x 3 to 4200.
  EXPECT_EQ(linePeriodLowerBound(false, 600, 12, false), 21600u);
  EXPECT_EQ(linePeriodLowerBound(true, 700, 3, true), 4200u);
}

TEST(PageTiming, LongLinePeriodsAreDividedByAPowerOfTwo) {
  struct Case {
    uint32_t period, q, resolution;
    uint32_t dividedPeriod, divisor, dividedQ, effective;
  };
  const Case cases[] = {
      {16384, 2, 300, 16384, 0, 2, 300},  // at the limit: untouched
      {16386, 2, 300, 16386, 1, 2, 300},  // above the limit but below one step: m = 1
      {20000, 2, 300, 10000, 2, 1, 600}, {21600, 12, 50, 10800, 2, 6, 100},
      {40000, 8, 75, 10000, 4, 2, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    const auto d = divideLinePeriod(c.period, c.q, float(c.q), c.resolution);
    EXPECT_EQ(d.linePeriod, c.dividedPeriod);
    EXPECT_EQ(d.divisor, c.divisor);
    EXPECT_EQ(d.q, c.dividedQ);
    EXPECT_EQ(d.effectiveResolution, c.effective);
    // Divisor 0 means the period was left alone, so the expected value must avoid dividing by it.
    EXPECT_FLOAT_EQ(d.f, c.divisor ? float(c.q) / float(c.divisor) : float(c.q));
  }
  // Damaged values still give a representable divisor.
  EXPECT_EQ(divideLinePeriod(0xFFFFFFF0u, 1, 1.0f, 600).divisor, 1u << 31);
}

TEST(PageTiming, ClockScalingMarksDivisionsAndTwoThirdsResolutions) {
  struct Case {
    uint32_t optical, resolution, period, q;
    uint8_t mode, divisor;
  };
  // The two-thirds test uses the resolution after division and wins over the plain division mark:
  // 100 at 300 with period 20000 becomes 200, which gives 0xFE and 3 rather than 0xFF and 2.
  const Case cases[] = {
      {600, 300, 20000, 2, 0xFF, 2}, {600, 300, 3000, 2, 0, 0},     {600, 400, 3000, 1, 0xFE, 3},
      {600, 200, 20000, 3, 0xFE, 3},  // 200 x 2 = 400
      {300, 200, 3000, 1, 0xFE, 3},  {300, 100, 20000, 3, 0xFE, 3}, {600, 50, 21600, 12, 0xFF, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.optical << "/" << c.resolution << "/" << c.period);
    const auto scaling =
        clockScaling(c.optical, c.resolution, divideLinePeriod(c.period, c.q, 1.0f, c.resolution));
    EXPECT_EQ(scaling.mode, c.mode);
    EXPECT_EQ(scaling.divisor, c.divisor);
  }
}

TEST(PageTiming, MotorPeriodAndDividerCodes) {
  EXPECT_EQ(motorPeriod(600, 600, 3, 738), 366);   // 600 x 601 x 3 / 2952
  EXPECT_EQ(motorPeriod(600, 1800, 1, 738), 366);  // 600 x 1801 / 2952
  EXPECT_EQ(motorPeriod(600, 16384, 3, 300), 0xFFFF & (600 * 16385 * 3 / 1200));
  EXPECT_EQ(motorPeriod(600, 600, 3, 0), 0);

  // The code follows the ratio of optical to requested resolution: 600/400 and 300/200 are both
  // 1.5 and share code 1. The array order therefore has to match the code order.
  const uint32_t at600[] = {400, 300, 200, 150, 100, 75, 50};
  for (uint8_t i = 0; i < 7; ++i) EXPECT_EQ(horizontalDividerCode(600, at600[i]), i + 1);
  const uint32_t at300[] = {200, 150, 100, 75, 50};
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(horizontalDividerCode(300, at300[i]), i + 1);
  EXPECT_FALSE(horizontalDividerCode(600, 600));
  EXPECT_FALSE(horizontalDividerCode(600, 120));
  EXPECT_FALSE(horizontalDividerCode(300, 300));
  EXPECT_FALSE(horizontalDividerCode(300, 400));
}

TEST(PageTiming, OffsetCodesAreSignAndMagnitude) {
  struct Case {
    int brightness, stored;
    uint8_t code;
  };
  // Bit 5, worth 32, holds the sign and the five bits below it the magnitude. Brightness
  // contributes 31 per 100, cut toward zero, so -50 counts as -15.
  const Case cases[] = {
      {0, 3, 3},     {0, 35, 35},     // stored 35 means -3
      {100, 5, 31},  {100, 40, 23},   // 31 + 5 capped; 31 - 8
      {-50, 40, 55},                  // -15 - 8 = -23
      {-100, 0, 63}, {-100, 60, 63},  // -31, and -59 capped at magnitude 31
      {0, 32, 0},                     // minus zero is zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offsetCode(c.brightness, c.stored), c.code) << c.brightness << "/" << c.stored;
  }
}

}  // namespace
}  // namespace ostrel
