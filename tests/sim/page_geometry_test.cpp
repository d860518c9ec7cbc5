// Pages driven through the registers the way the scan engine programs them: square pixels at
// every programmed resolution, the chart's registration marks where they belong at 600, 300 and
// 150 dpi in colour and gray, and the same bytes for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sim/motor_model.h"
#include "tests/sim/virtual_scanner_fixture.h"

namespace sim_test {
namespace {

// The page programming's motor registers for one resolution (line period, clock scaling,
// motor period), computed as the scan engine does.
struct Programmed {
  sim::MotorRegisters motor;
  // The resolution asked for, even where clock scaling makes the registers work at a multiple of
  // it.
  int resolution;
};

// Works out the line period first, since the motor period follows from it. A colour line has three
// phases and a gray one has one, so gray needs three times the lower bound per phase. Gray at 50
// dpi from 600 with fastStep 600 gives 600 * 12 * 3 = 21600, which replaces a calibrated 2600.
Programmed programPage(int optical, int resolution, bool colour, uint32_t calibratedPeriod,
                       int fastStep, int timingFactor, int calibrationMode) {
  // q drops the fraction and f keeps it: 600 / 400 gives q = 1 and f = 1.5. The cases further down
  // make up for that difference.
  int q = optical / resolution;
  float f = float(optical) / float(resolution);
  uint32_t v = calibratedPeriod;
  uint32_t bound = colour ? uint32_t(fastStep * q) : uint32_t(fastStep * q * 3);
  if ((calibrationMode == 1 || calibrationMode == 3) && resolution < 300) bound *= 2;
  v = std::max(v, bound);
  int m = 0;
  int effective = resolution;
  if (v > 16384) {
    // Picks a power of two that brings the period back into range. 21600 gives k = 1 and m = 2, so
    // 10800; 43200 gives k = 2 and m = 4, again 10800. The ratios are divided by m too, so that
    // the paper advance per line stays right.
    const uint32_t k = v / 16388;
    m = 1 << k;
    q /= m;
    f /= float(m);
    effective = resolution * m;
    v /= uint32_t(m);
  }
  const uint32_t b = colour ? 3 : 1;
  // Motor period at the optical resolution. The product is formed in 64 bits and narrowed only
  // after the division. For the gray 50 dpi case: 600 * 10801 / (738 * 4) = 2195.
  const auto p = uint16_t(uint64_t(optical) * (v + 1) * b / (uint64_t(timingFactor) * 4));
  sim::MotorRegisters r;
  r.linePeriod = v;
  r.phases = b;
  if (effective != resolution) {
    r.clockScaleMode = 0xFF;
    r.clockScale = uint8_t(m);
  }
  // The ratio is 1.5 here, which q has cut to 1, so the clock scaling has to supply the missing
  // factor.
  if ((effective == 400 && optical == 600) || (effective == 200 && optical == 300)) {
    r.clockScaleMode = 0xFE;
    r.clockScale = 3;
  }
  // Dividing by m can bring q down to 0, hence the lower limit of 1.
  r.motorPeriod = uint32_t(p / std::max(1, q));
  // Must come last, because it replaces the scaling set above and divides by the exact ratio
  // instead. On a 300-dpi sensor at 200 dpi with line period 3200 and timing factor 300, p is 2400
  // and the motor period 2400 / 1.5 = 1600.
  if ((calibrationMode == 1 || calibrationMode == 3) && colour && resolution <= 300) {
    r.clockScaleMode = 0;
    r.clockScale = 0;
    r.motorPeriod = uint32_t(float(p) / f);
  }
  return {r, resolution};
}

TEST(MotorRelation, PageProgrammingGivesSquarePixelsAtEveryResolution) {
  struct Model {
    const char* name;
    int optical, timingFactor, fastStep, calibrationMode;
    uint32_t linePeriod;
  };
  // The last row repeats the first model's numbers with calibration mode 3, which no other row
  // reaches.
  const Model models[] = {
      {"QuenScan M3", 600, 738, 600, 2, 2600},        {"QuenScan M1", 600, 738, 700, 2, 5300},
      {"QuenScan M7", 600, 270, 450, 2, 3200},        {"Business Card", 600, 600, 350, 2, 1400},
      {"DockPort", 600, 618, 350, 2, 1400},           {"QuenScan M10", 300, 300, 700, 1, 3200},
      {"calibration mode 3", 600, 738, 600, 3, 2600},
  };
  for (const Model& model : models) {
    for (int resolution : {50, 75, 100, 150, 200, 300, 400, 600}) {
      if (resolution > model.optical || (model.optical == 300 && resolution == 400)) continue;
      for (bool colour : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << model.name << " " << resolution << " dpi " << (colour ? "colour" : "gray"));
        const Programmed page =
            programPage(model.optical, resolution, colour, model.linePeriod, model.fastStep,
                        model.timingFactor, model.calibrationMode);
        // Pixels are square when one line advances the paper by 1 / resolution inch, so the
        // product with the resolution should be 1.
        const double advance = sim::advancePerLineInches(page.motor, model.timingFactor);
        // Only the integer truncation of the motor period is left: below 1 / M relative.
        EXPECT_NEAR(advance * resolution, 1.0, 1.0 / page.motor.motorPeriod + 1e-3);
      }
    }
  }
}

TEST(MotorRelation, ClockScalingCasesOfThePageProgramming) {
  // Gray at 50 dpi on the A6 model needs a line period above 16384: halved with 0xFF, 2.
  const Programmed gray50 = programPage(600, 50, false, 2600, 600, 738, 2);
  EXPECT_EQ(gray50.motor.clockScaleMode, 0xFF);
  EXPECT_EQ(gray50.motor.clockScale, 2);
  EXPECT_EQ(gray50.motor.linePeriod, 10800u);
  // 400 dpi on a 600-dpi sensor runs the motor at 3/2 with 0xFE, 3.
  const Programmed colour400 = programPage(600, 400, true, 2600, 600, 738, 2);
  EXPECT_EQ(colour400.motor.clockScaleMode, 0xFE);
  EXPECT_NEAR(sim::advancePerLineInches(colour400.motor, 738) * 400, 1.0, 2e-3);
  // The motor period is 2195 / 6 = 365 here, so truncation may cost up to 1 / 365, about 0.0027.
  // At 400 dpi it is 1585, which allows the tighter limit above.
  EXPECT_NEAR(sim::advancePerLineInches(gray50.motor, 738) * 50, 1.0, 3e-3);
}

// Centroid of the dark mark near an expected position (pixel coordinates of the image).
std::pair<double, double> markCentre(const std::vector<uint8_t>& image, int width, int height,
                                     double x, double y, double radius) {
  // The window is cut off at the image borders, so a mark near an edge can be measured without
  // reading outside the image.
  const int x0 = std::max(0, int(x - radius)), x1 = std::min(width - 1, int(x + radius));
  const int y0 = std::max(0, int(y - radius)), y1 = std::min(height - 1, int(y + radius));
  int lo = 255, hi = 0;
  for (int j = y0; j <= y1; ++j) {
    for (int i = x0; i <= x1; ++i) {
      lo = std::min<int>(lo, image[size_t(j) * size_t(width) + size_t(i)]);
      hi = std::max<int>(hi, image[size_t(j) * size_t(width) + size_t(i)]);
    }
  }
  double sx = 0, sy = 0, sw = 0;
  for (int j = y0; j <= y1; ++j) {
    for (int i = x0; i <= x1; ++i) {
      // Weights run from 0 for the brightest pixel in the window to 1 for the darkest, whatever
      // the exposure. With hi = 220 and lo = 20, a pixel of 120 counts 0.5.
      double w = double(hi - image[size_t(j) * size_t(width) + size_t(i)]) / std::max(1, hi - lo);
      // Drops faint background noise, which would pull the centroid towards the middle of the
      // window. In the same example a pixel of 205 has weight 0.075 and is left out.
      if (w < 0.1) continue;
      w = std::min(w, 1.0);
      sx += w * i;
      sy += w * j;
      sw += w;
    }
  }
  // A window of one even level leaves sw at 0 and the result is NaN, which fails the EXPECT_NEAR
  // checks, so a missing mark cannot pass.
  return {sx / sw, sy / sw};
}

class ChartPageTest : public VirtualScannerTest,
                      public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ChartPageTest, RegistrationMarksLandWithinOnePixel) {
  const auto [resolution, colour] = GetParam();
  const sim::ChartLayout& layout = sim::chartLayout();
  scanner().insertSheet(sim::Sheet::colourChart());
  PageRequest request;
  request.resolution = resolution;
  request.colour = colour;
  // Line periods for which the motor period comes out exact at 600, 300 and 150 dpi.
  request.linePeriod = colour ? 2951 : 7379;
  request.widthPixels = int(layout.widthInches * resolution);
  const CaptureConfig config = pageConfig(request);
  const int lines = int(layout.heightInches * resolution);
  ASSERT_TRUE(startCapture(driver(), config));
  const Bytes raw = readLines(driver(), config, lines);
  // Each plane of a line carries two bytes besides its pixels. The size is checked first because
  // the loops below cut planes out of raw by position.
  ASSERT_EQ(raw.size(), size_t(lines) * size_t(config.planes) * size_t(planeBytes(config) + 2));
  const int width = planeBytes(config);
  ASSERT_EQ(width, request.widthPixels);
  for (int plane = 0; plane < config.planes; ++plane) {
    std::vector<uint8_t> image;
    for (int line = 0; line < lines; ++line) {
      const Bytes p = planeOf(raw, config, line, plane);
      image.insert(image.end(), p.begin(), p.end());
    }
    for (const sim::ChartLayout::Point& mark : layout.registrationMarks) {
      SCOPED_TRACE(testing::Message()
                   << "plane " << plane << " mark " << mark.xInches << "," << mark.yInches);
      // Pixel i covers i to i + 1 and has its centre at i + 0.5. A mark one inch in at 300 dpi is
      // therefore expected at 299.5.
      const double x = mark.xInches * resolution - 0.5;
      const double y = mark.yInches * resolution - 0.5;
      // A radius of 0.9 diameters takes in the whole mark with some paper around it, which
      // markCentre needs for its bright level.
      const auto [cx, cy] =
          markCentre(image, width, lines, x, y, 0.9 * layout.markDiameterInches * resolution);
      EXPECT_NEAR(cx, x, 1.0);
      EXPECT_NEAR(cy, y, 1.0);
    }
  }
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ResolutionsAndModes, ChartPageTest,
                         testing::Combine(testing::Values(600, 300, 150), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // parts are joined directly, as in 600Colour.
                           return std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Colour" : "Gray");
                         });

using DeterminismTest = VirtualScannerTest;

Bytes scanChart(sim::VirtualScanner& scanner, RegisterDriver& driver) {
  scanner.insertSheet(sim::Sheet::colourChart());
  PageRequest request;
  request.resolution = 300;
  request.widthPixels = 1200;
  const CaptureConfig config = pageConfig(request);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(startCapture(driver, config));
  return readLines(driver, config, 600);
}

TEST_F(DeterminismTest, SameSeedSameBytesOtherSeedOtherNoise) {
  const Bytes first = scanChart(scanner(), driver());
  // Switching off and on restarts the noise from the seed. A second scan without this would not be
  // a fair comparison.
  scanner().disable();
  enable("QuenScan M3", sim::kDefaultSeed);
  const Bytes second = scanChart(scanner(), driver());
  scanner().disable();
  enable("QuenScan M3", 12345);
  const Bytes third = scanChart(scanner(), driver());
  // Two failed scans would both be empty and compare equal, so this comes before the comparison.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_NE(first, third);
}

TEST_F(DeterminismTest, RealTimeServesTheSameBytes) {
  scanner().insertSheet(sim::Sheet::sampleCard());
  PageRequest request;
  request.resolution = 150;
  request.widthPixels = 300;
  const CaptureConfig config = pageConfig(request);
  ASSERT_TRUE(startCapture(driver(), config));
  const Bytes fast = readLines(driver(), config, 20);
  scanner().disable();
  enable("QuenScan M3");
  scanner().setRealTime(true);
  scanner().insertSheet(sim::Sheet::sampleCard());
  ASSERT_TRUE(startCapture(driver(), config));
  const Bytes paced = readLines(driver(), config, 20);
  // Pacing is turned off before the checks, because a failing ASSERT would return and skip it.
  scanner().setRealTime(false);
  ASSERT_FALSE(fast.empty());
  EXPECT_EQ(fast, paced);
}

}  // namespace
}  // namespace sim_test
