// The production I/O library against the virtual scanner: its calibration converges on the
// model's physics, and a page of the chart comes back close to what an ideal scanner gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "common/scan_params.h"
#include "iolib/api/ostrel_api.h"
#include "platform/profile.h"
#include "sim/ground_truth.h"
#include "sim/virtual_scanner.h"

namespace sim_test {
namespace {

class DriverRoundTrip : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder of this process's own: ctest runs the tests of this program in parallel.
    root_ = std::filesystem::temp_directory_path() /
            ("quen_sim_round_trip_" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.string().c_str(), 1);
    ASSERT_TRUE(scanner().enable("QuenScan M3"));
    ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }
  static sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
  static std::filesystem::path root_;
};

std::filesystem::path DriverRoundTrip::root_;

TEST_F(DriverRoundTrip, CalibrationConvergesOnTheCard) {
  scanner().removeSheet();
  scanner().insertSheet(sim::Sheet::calibrationCard());
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(scanner().protocolErrors(), 0u);
  const std::string ini = (root_ / "windows" / "twain_32" / "Ostrel" / "quenusb.ini").string();
  for (const char* channel : {"R", "G", "B"}) {
    SCOPED_TRACE(channel);
    const int offset =
        platform::getProfileInt(ini, "Shadding 600", std::string("Line Offset ") + channel, -1);
    EXPECT_GE(offset, 2);  // the dark level needed lifting into its band
    EXPECT_LE(offset, 31);
    EXPECT_NEAR(
        platform::getProfileInt(ini, "Shadding 600", std::string("Line Gain MAX ") + channel, 0),
        224, 12);
  }
  // The exposure passes lengthened the LED times from their initial 500.
  EXPECT_GT(platform::getProfileInt(ini, "Shadding 600", "Auto Red End", 0), 600);
  EXPECT_GT(platform::getProfileInt(ini, "Shadding 600", "Auto Blue End", 0), 600);
}

TEST_F(DriverRoundTrip, ChartPageMatchesTheIdealScanner) {
  scanner().removeSheet();
  scanner().insertSheet(sim::Sheet::calibrationCard());
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  scanner().removeSheet();
  scanner().insertSheet(sim::Sheet::colourChart());
  quen::ScanParams params{};
  params.scanMode = 4;
  params.resolution = 300;
  params.gamma = 2;  // 0.2 + 0.8: gamma 1.0
  params.highlight = 255;
  params.bottom = 500;
  params.right = 400;
  ASSERT_EQ(IO_StartScan(), 1);
  uint32_t width = 0, height = 0;
  IO_GetPageDimension(&params, &width, &height);
  ASSERT_EQ(IO_StartScanPage(&params, &width, &height), 1);
  ASSERT_EQ(width, 1200u);
  ASSERT_EQ(height, 1500u);
  std::vector<uint8_t> block(size_t(width) * height * 3);
  ASSERT_EQ(IO_GetImageBlock(block.data(), height, &params, width, height), int32_t(height));
  IO_EndScanPage();
  IO_EndScan();
  EXPECT_EQ(scanner().protocolErrors(), 0u);

  std::array<uint8_t, 4096> tone{};
  const std::vector<uint8_t> loaded = scanner().calibrationBank(2);
  ASSERT_EQ(loaded.size(), tone.size());
  std::copy(loaded.begin(), loaded.end(), tone.begin());
  sim::GroundTruthRequest request;
  request.dpi = 300;
  request.widthPixels = int(width);
  request.heightPixels = int(height);
  request.toneTable = &tone;
  const std::vector<uint8_t> ideal = renderGroundTruth(sim::Sheet::colourChart(), request);
  // The block comes flipped top to bottom with pixels in blue, green, red order. Compare the
  // top inch, away from the small vertical drift the truncated motor period leaves further down.
  size_t close = 0, total = 0;
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int got = block[(size_t(height - 1 - y) * width + x) * 3 + size_t(2 - c)];
        const int want = ideal[(size_t(y) * width + x) * 3 + size_t(c)];
        close += std::abs(got - want) <= 6 ? 1 : 0;
        ++total;
      }
    }
  }
  EXPECT_GT(double(close) / double(total), 0.95);
}

}  // namespace
}  // namespace sim_test
