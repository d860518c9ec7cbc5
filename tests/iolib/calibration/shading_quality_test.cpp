// What the calibration is for: a uniform white sheet scanned after calibration has even columns.
// Colour and gray at 300 and 600 dpi; the same scans with the shading tables switched off show
// the sensor's own unevenness (light-guide falloff, bow and pixel scatter).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "iolib/api/settings_file.h"
#include "sim/physics_constants.h"
#include "tests/iolib/calibration/virtual_calibration_fixture.h"

namespace calibration_test {
namespace {

struct ScanCase {
  int mode;  // 4 colour, 1 gray
  int resolution;
};

// Scans a window well inside a white sheet; one vector of bytes per line.
std::vector<std::vector<uint8_t>> scanWhite(const ScanCase& c, uint32_t& width) {
  quen::ScanParams record;
  record.scanMode = static_cast<int16_t>(c.mode);
  record.resolution = static_cast<int16_t>(c.resolution);
  record.gamma = 10;
  record.highlight = 255;
  // Nearly the whole sensor: 0 to 4.1 inch of its 4.16.
  record.left = 0;
  record.right = 410;
  record.top = 40;
  record.bottom = 140;
  std::vector<std::vector<uint8_t>> lines;
  EXPECT_EQ(IO_StartScan(), 1);
  uint32_t height = 0;
  EXPECT_EQ(IO_GetPageDimension(&record, &width, &height), 1);
  EXPECT_EQ(IO_StartScanPage(&record, &width, &height), 1);
  const uint32_t lineBytes = c.mode == 4 ? 3 * width : width;
  constexpr uint32_t kBlock = 32;
  std::vector<uint8_t> block(size_t(kBlock) * lineBytes);
  for (uint32_t done = 0; done < height;) {
    const uint32_t n = std::min(kBlock, height - done);
    EXPECT_EQ(IO_GetImageBlock(block.data(), n, &record, width, height), int32_t(n));
    for (uint32_t i = 0; i < n; ++i) {
      lines.emplace_back(block.begin() + i * lineBytes, block.begin() + (i + 1) * lineBytes);
    }
    done += n;
  }
  IO_EndScanPage();
  IO_EndScan();
  return lines;
}

// Standard deviation of the column means over their mean, over the central 90 % of the width;
// the largest of the channels.
double columnNonUniformity(const std::vector<std::vector<uint8_t>>& lines, uint32_t width,
                           int channels) {
  double worst = 0;
  const uint32_t first = width / 20;
  const uint32_t last = width - width / 20;
  for (int ch = 0; ch < channels; ++ch) {
    std::vector<double> means;
    for (uint32_t x = first; x < last; ++x) {
      double sum = 0;
      for (const auto& line : lines) sum += line[size_t(x) * channels + ch];
      means.push_back(sum / double(lines.size()));
    }
    double mean = 0;
    for (double m : means) mean += m;
    mean /= double(means.size());
    double var = 0;
    for (double m : means) var += (m - mean) * (m - mean);
    const double deviation = std::sqrt(var / double(means.size()));
    worst = std::max(worst, mean > 0 ? deviation / mean : 1.0);
  }
  return worst;
}

class ShadingQuality : public VirtualCalibrationTest {
 protected:
  double measure(const ScanCase& c) {
    scanner().insertSheet(sim::Sheet::uniform(sim::physics::kCalibrationWhite, 4.5, 2.2));
    uint32_t width = 0;
    const auto lines = scanWhite(c, width);
    IO_FeedPage();
    if (lines.empty() || width == 0) return 1.0;
    return columnNonUniformity(lines, width, c.mode == 4 ? 3 : 1);
  }
};

TEST_F(ShadingQuality, CalibratedColumnsAreEvenAndUncalibratedOnesAreNot) {
  connect("QuenScan M3");
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  const ScanCase cases[] = {{4, 300}, {4, 600}, {1, 300}, {1, 600}};
  double calibrated[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const ScanCase& c = cases[i];
    calibrated[i] = measure(c);
    std::printf("calibrated   %s %d dpi: column non-uniformity %.3f %%\n",
                c.mode == 4 ? "colour" : "gray  ", c.resolution, 100 * calibrated[i]);
    EXPECT_LT(calibrated[i], 0.01) << c.mode << " " << c.resolution;
  }
  // The same front end, but the shading tables loaded as no correction.
  putSetting(ostrel::kSectionMain, ostrel::kKeyPixelOffset, 0);
  putSetting(ostrel::kSectionMain, ostrel::kKeyPixelGain, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    const ScanCase& c = cases[i];
    const double uncalibrated = measure(c);
    std::printf("uncalibrated %s %d dpi: column non-uniformity %.3f %%\n",
                c.mode == 4 ? "colour" : "gray  ", c.resolution, 100 * uncalibrated);
    // The light guide's falloff from its LED end, the bow and the pixel scatter of the sensor
    // leave the uncorrected columns well over 5 % apart, even after the tone curve.
    EXPECT_GT(uncalibrated, 0.05) << c.mode << " " << c.resolution;
  }
}

}  // namespace
}  // namespace calibration_test
