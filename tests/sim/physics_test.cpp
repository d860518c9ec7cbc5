// The controller's signal chain, measured through registers: dark level against offset codes,
// white level against LED exposure and gain codes, the shading unit with its banks and the bits
// of register 66, tone tables, 1-bit output, plane order and trailers, and every divider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/afe.h"
#include "sim/physics_constants.h"
#include "tests/sim/virtual_scanner_fixture.h"

namespace sim_test {
namespace {

namespace physics = sim::physics;

class PhysicsTest : public VirtualScannerTest {
 protected:
  // Puts a sheet in and steps it forward until `inches` of it have passed the sensor line.
  void placeSheet(sim::Sheet sheet, double inches = 0.5) {
    scanner().insertSheet(std::move(sheet));
    const int stepsPerInch = 4 * scanner().model()->timingFactor;
    const long steps = std::lround((inches - scanner().sheetPositionInches()) * stepsPerInch);
    ASSERT_TRUE(driver().write16(72, 600));
    ASSERT_TRUE(driver().write16(76, uint16_t(std::labs(steps))));
    ASSERT_TRUE(driver().write(7, steps >= 0 ? 5 : 6));
    ASSERT_TRUE(driver().write(7, 0));
  }
  // Captures `lines` lines with the sheet standing still; returns the raw data.
  Bytes capture(const CaptureConfig& config, int lines) {
    EXPECT_TRUE(startCapture(driver(), config));
    Bytes raw = readLines(driver(), config, lines);
    EXPECT_EQ(raw.size(), size_t(lines) * size_t(config.planes) * size_t(planeBytes(config) + 2));
    EXPECT_TRUE(driver().write(7, 0));
    return raw;
  }
  double planeMean(const CaptureConfig& config, int plane, int lines = 16) {
    const Bytes raw = capture(config, lines);
    return mean(averagePlane(raw, config, lines, plane));
  }
};

// Mean of floor(x + noise) over many samples is about x - 0.5.
double expectedLevel(double counts, uint8_t gainCode) {
  return sim::afeGain(gainCode) * counts - 0.5;
}

TEST_F(PhysicsTest, DarkLevelFollowsTheSignMagnitudeOffsetCode) {
  struct Row {
    uint8_t code;
    double offsetCounts;
  };
  const double meanDark = (physics::kDarkMinCounts + physics::kDarkMaxCounts) / 2;
  const Row rows[] = {{0, 0}, {10, 5}, {31, 15.5}, {32, 0}, {33, -0.5}, {40, -4}};
  CaptureConfig config;
  config.lamp = 0;
  config.gain = {40, 40, 40};
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.code));
    config.offset = {row.code, row.code, row.code};
    const double level = planeMean(config, 0);
    const double counts = meanDark + row.offsetCounts;
    if (counts > 1.0) {
      const double expected = expectedLevel(counts, 40);
      EXPECT_NEAR(level, expected, 0.03 * expected + 0.6);
    } else {
      EXPECT_LT(level, 1.0);  // pulled below zero: the output clips at 0
    }
  }
}

TEST_F(PhysicsTest, WhiteLevelFollowsExposureAndGainCode) {
  placeSheet(sim::Sheet::calibrationCard());
  struct Row {
    int plane;
    uint16_t on, off, linePeriod;
    uint8_t gain;
  };
  const Row rows[] = {
      {0, 10, 500, 2600, 1},   {1, 10, 500, 2600, 1},  {2, 10, 500, 2600, 1},  // initial A6 times
      {1, 10, 990, 2600, 1},                                                   // doubled exposure
      {1, 10, 500, 2600, 12},  {2, 10, 500, 2600, 33},                         // both gain pieces
      {0, 10, 900, 600, 1},     // clipped to the line period
      {0, 700, 900, 600, 1},    // LED starts after the line ends
      {1, 10, 1500, 2600, 40},  // saturates
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "plane " << row.plane << " " << row.on << "/" << row.off
                                    << " period " << row.linePeriod << " gain " << int(row.gain));
    CaptureConfig config;
    config.linePeriod = row.linePeriod;
    config.led[size_t(row.plane * 2)] = row.on;
    config.led[size_t(row.plane * 2 + 1)] = row.off;
    config.gain = {row.gain, row.gain, row.gain};
    const double exposure =
        std::max(0, std::min<int>(row.off, row.linePeriod) - std::min<int>(row.on, row.linePeriod));
    const double signal = physics::kCalibrationWhite * physics::kLedIntensity[row.plane] * exposure;
    const double expected = std::min(255.0, expectedLevel(signal + 2.0, row.gain));
    EXPECT_NEAR(planeMean(config, row.plane), expected, 0.02 * expected + 0.8);
  }
}

TEST_F(PhysicsTest, InitialTimesGiveTheRangeTheExposurePassesStartFrom) {
  placeSheet(sim::Sheet::calibrationCard());
  CaptureConfig config;
  const Bytes raw = capture(config, 8);
  double level[3];
  for (int plane = 0; plane < 3; ++plane) {
    level[plane] = mean(averagePlane(raw, config, 8, plane));
    EXPECT_GE(level[plane], 90);
    EXPECT_LE(level[plane], 130);
  }
  // The channels differ by up to about a fifth.
  const double lowest = *std::min_element(level, level + 3);
  const double highest = *std::max_element(level, level + 3);
  EXPECT_GT(highest / lowest, 1.1);
  EXPECT_LT(highest / lowest, 1.45);
}

TEST_F(PhysicsTest, LightFallsOffAlongTheGuideAndBowsAcrossTheLine) {
  placeSheet(sim::Sheet::calibrationCard());
  CaptureConfig config;
  const Bytes raw = capture(config, 32);
  for (int plane = 0; plane < 3; ++plane) {
    SCOPED_TRACE(plane);
    const std::vector<double> line = averagePlane(raw, config, 32, plane);
    const size_t n = line.size();
    // The LED end of the light guide is about a third brighter than the far end.
    const double ledEnd = mean(line, 0, 100);
    const double farEnd = mean(line, n - 100, n);
    EXPECT_GT(ledEnd / farEnd, 1.3);
    EXPECT_LT(ledEnd / farEnd, 1.8);
    // On top of that the bow lifts the middle above the quarter points.
    const double middle = mean(line, n / 2 - 50, n / 2 + 50);
    const double quarters =
        (mean(line, n / 4 - 50, n / 4 + 50) + mean(line, 3 * n / 4 - 50, 3 * n / 4 + 50)) / 2;
    EXPECT_GT(middle / quarters, 1.02);
    EXPECT_LT(middle / quarters, 1.12);
  }
}

TEST_F(PhysicsTest, ShadingUnitAppliesDarkAndGainBanksByRegister66Bits) {
  placeSheet(sim::Sheet::calibrationCard());
  // Green: dark entry 20 levels, gain x1.5. Red: the banks as they come up at power-on, which
  // correct nothing.
  Bytes dark(2 * 2496), gain(2 * 2496);
  for (size_t i = 0; i < dark.size(); i += 2) {
    dark[i] = 20;
    gain[i] = 0x60;
  }
  ASSERT_TRUE(driver().loadBank(4, dark));
  ASSERT_TRUE(driver().loadBank(5, gain));
  CaptureConfig config;
  config.linePeriod = 700;
  const auto levels = [&](uint8_t shading) {
    config.shading = shading;
    const Bytes raw = capture(config, 16);
    return std::pair{mean(averagePlane(raw, config, 16, 0)),
                     mean(averagePlane(raw, config, 16, 1))};
  };
  const auto [rawRed, rawGreen] = levels(0x00);
  struct Row {
    uint8_t bits;
    double red, green;
  };
  const Row rows[] = {
      {0x04, rawRed, rawGreen - 20},
      {0x02, rawRed, rawGreen * 1.5},
      {0x06, rawRed, (rawGreen - 20) * 1.5},
      {0x26, rawRed, (rawGreen - 20) * 1.5},  // and the power-on tone tables are straight ramps
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.bits));
    const auto [red, green] = levels(row.bits);
    EXPECT_NEAR(red, row.red, 1.5);
    EXPECT_NEAR(green, row.green, 1.5);
  }
}

TEST_F(PhysicsTest, ShadingEntriesAreIndexedByOutputPixelAfterTheDivider) {
  placeSheet(sim::Sheet::calibrationCard());
  // Gain x1.0 for the first 624 entries, x0.5 beyond; with divider /2 the window has 1248
  // output pixels, so the change falls in its middle.
  Bytes gain(2 * 2496);
  for (size_t j = 0; j < 2496; ++j) gain[2 * j] = j < 624 ? 0x40 : 0x20;
  ASSERT_TRUE(driver().loadBank(9, gain));
  CaptureConfig config;
  config.divider = 2;
  config.shading = 0x02;
  const std::vector<double> blue = averagePlane(capture(config, 16), config, 16, 2);
  ASSERT_EQ(blue.size(), 1248u);
  EXPECT_NEAR(mean(blue, 600, 620) / mean(blue, 630, 650), 2.0, 0.1);
}

TEST_F(PhysicsTest, ToneTablesMapTheTwelveBitLevelPerChannel) {
  placeSheet(sim::Sheet::calibrationCard());
  Bytes inverted(4096), identity(4096), step(4096);
  for (int j = 0; j < 4096; ++j) {
    inverted[size_t(j)] = uint8_t(255 - j / 16);
    identity[size_t(j)] = uint8_t(j / 16);
    step[size_t(j)] = j >= 16 * 40 ? 200 : 7;
  }
  ASSERT_TRUE(driver().loadBank(2, inverted));
  ASSERT_TRUE(driver().loadBank(6, identity));
  ASSERT_TRUE(driver().loadBank(10, step));
  CaptureConfig config;
  config.shading = 0x00;
  const Bytes plain = capture(config, 16);
  config.shading = 0x20;
  const Bytes toned = capture(config, 16);
  for (int plane = 0; plane < 3; ++plane) {
    SCOPED_TRACE(plane);
    const std::vector<double> before = averagePlane(plain, config, 16, plane);
    const std::vector<double> after = averagePlane(toned, config, 16, plane);
    const double expected = plane == 0 ? 255 - mean(before) : plane == 1 ? mean(before) : 200.0;
    EXPECT_NEAR(mean(after), expected, 0.6);
  }
}

TEST_F(PhysicsTest, OneBitOutputPacksFirstPixelHighestWithWhiteAsOne) {
  // Sixteen 600-dpi columns: W B W W B B B W | W W W W B B B B, then the dark backing.
  const bool white[16] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  Bytes rgb;
  for (bool w : white) rgb.insert(rgb.end(), 3, w ? 235 : 8);
  placeSheet(sim::Sheet("columns", 16.0 / 600, 4.0, 16, 1, rgb));
  CaptureConfig config;
  config.planes = 1;
  config.lamp = 3;
  config.led = {10, 300, 310, 600, 610, 900};
  config.linePeriod = 1000;
  config.eightBit = false;
  config.windowEnd =
      uint16_t(config.windowStart + 2499);  // not a multiple of 8: the rest is dropped
  const Bytes raw = capture(config, 4);
  ASSERT_EQ(planeBytes(config), 312);
  for (int line = 0; line < 4; ++line) {
    const Bytes plane = planeOf(raw, config, line, 0);
    EXPECT_EQ(plane[0], 0xB1);
    EXPECT_EQ(plane[1], 0xF0);
    EXPECT_EQ(plane[2], 0x00);
    EXPECT_EQ(raw[size_t(line) * 314 + 312], 0);  // trailer
    EXPECT_EQ(raw[size_t(line) * 314 + 313], 0);
  }
}

TEST_F(PhysicsTest, ColourPlanesComeRedGreenBlueEachWithItsTrailer) {
  struct Row {
    const char* name;
    uint8_t r, g, b;
    int brightPlane;
  };
  const Row rows[] = {{"red", 230, 8, 8, 0}, {"green", 8, 230, 8, 1}, {"blue", 8, 8, 230, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scanner().removeSheet();
    placeSheet(sim::Sheet(row.name, 8.7, 4.0, 1, 1, {row.r, row.g, row.b}));
    CaptureConfig config;
    config.windowEnd = uint16_t(config.windowStart + 100);
    const Bytes raw = capture(config, 2);
    ASSERT_EQ(raw.size(), 2u * 3u * 102u);
    for (int line = 0; line < 2; ++line) {
      for (int plane = 0; plane < 3; ++plane) {
        const size_t at = (size_t(line) * 3 + size_t(plane)) * 102;
        const double level = mean(std::vector<double>(raw.begin() + std::ptrdiff_t(at),
                                                      raw.begin() + std::ptrdiff_t(at + 100)));
        if (plane == row.brightPlane) {
          EXPECT_GT(level, 60);
        } else {
          EXPECT_LT(level, 10);
        }
        EXPECT_EQ(raw[at + 100], 0);
        EXPECT_EQ(raw[at + 101], 0);
      }
    }
  }
}

TEST_F(PhysicsTest, EveryDividerBoxAveragesTheWindow) {
  // Left 2 inches black, then white: at 600 dpi the edge is at window pixel 1200.
  placeSheet(sim::Sheet("half", 8.7, 4.0, 87, 1, [] {
    Bytes rgb;
    for (int x = 0; x < 87; ++x) rgb.insert(rgb.end(), 3, x < 20 ? 8 : 235);
    return rgb;
  }()));
  struct Row {
    uint8_t code;
    double factor;
  };
  const Row rows[] = {{0, 1}, {1, 1.5}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 8}, {7, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.code));
    CaptureConfig config;
    config.divider = row.code;
    config.windowEnd = uint16_t(config.windowStart + 2400);
    const std::vector<double> blue = averagePlane(capture(config, 8), config, 8, 2);
    ASSERT_EQ(blue.size(), size_t(std::lround(2400 / row.factor)));
    // The edge: output pixel 1200 / factor is the first white one.
    const auto firstWhite = size_t(std::lround(1200 / row.factor));
    EXPECT_LT(blue[firstWhite - 1], 20);
    EXPECT_GT(blue[firstWhite], 60);
    EXPECT_NEAR(mean(blue, 0, firstWhite - 1),
                mean(averagePlane(capture({}, 8), {}, 8, 2), 0, 1100), 1.5);
  }
}

TEST_F(PhysicsTest, HalfResolutionModeAveragesPixelPairs) {
  placeSheet(sim::Sheet::calibrationCard());
  CaptureConfig full;
  full.windowEnd = uint16_t(full.windowStart + 1000);
  CaptureConfig half = full;
  half.register11 = 9;
  half.windowStart = 11;
  half.windowEnd = 11 + 500;
  const std::vector<double> a = averagePlane(capture(full, 16), full, 16, 1);
  const std::vector<double> b = averagePlane(capture(half, 16), half, 16, 1);
  ASSERT_EQ(b.size(), 500u);
  EXPECT_NEAR(mean(a), mean(b), 1.0);
}

TEST_F(PhysicsTest, FourthLightSourceTakesTheGreenSlotOnFourSourceModels) {
  scanner().disable();
  enable("QuenScan M7");
  placeSheet(sim::Sheet::calibrationCard());
  CaptureConfig config;
  config.windowEnd = uint16_t(config.windowStart + 3072);
  const double green = planeMean(config, 1);
  config.register90 = 150;
  const double fourth = planeMean(config, 1);
  const double signal = physics::kCalibrationWhite * 490;
  EXPECT_NEAR(
      fourth / green,
      (signal * physics::kFourthLedIntensity + 2) / (signal * physics::kLedIntensity[1] + 2), 0.03);
}

}  // namespace
}  // namespace sim_test
