// Card finishing on real scans of the virtual scanner: random insertions of the business card,
// the ID card and the 4 x 6 in photo (turned within +-5 degrees where the feed path is wide
// enough, moved across it), each scanned at 300 dpi in colour, gray and line art through the
// IO_ interface with the page ending at the sheet, then found, turned straight and cropped.
// Against where the virtual scanner put each sheet: every crop edge within 1 pixel, the
// residual angle under 0.1 degree, and no pixel of the card outside the result.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/card_finish.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "sim/ground_truth.h"
#include "sim/motor_model.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

namespace {

using ostrel::OstrelLibrary;
using quen::finish::FinishedPage;
using quen::finish::Layout;

constexpr int kDpi = 300;
constexpr double kPathWidthInches = 4.16;  // the A6 sensor's usable width

struct Scan {
  uint32_t width = 0, height = 0, lineBytes = 0;
  std::vector<uint8_t> data;  // top row first
  double pitchRatio = 1;      // sheet travel per row, in 1 / kDpi
};

Scan scanPage(int mode) {
  quen::ScanParams record;
  record.scanMode = int16_t(mode);
  record.resolution = kDpi;
  record.gamma = 10;
  record.highlight = 255;
  record.right = 416;
  record.bottom = 687;
  record.trimEdge = 1;
  Scan scan;
  EXPECT_EQ(IO_StartScan(), 1);
  EXPECT_EQ(IO_GetPageDimension(&record, &scan.width, &scan.height), 1);
  EXPECT_EQ(IO_StartScanPage(&record, &scan.width, &scan.height), 1);
  const auto r = sim::VirtualScanner::instance().registers();
  const sim::MotorRegisters motor = sim::motorRegistersOf(r);
  scan.pitchRatio =
      sim::advancePerLineInches(motor, OstrelLibrary::instance().graph().model->timingFactor()) *
      kDpi;
  scan.lineBytes = mode == 4 ? 3 * scan.width : mode == 2 ? scan.width / 8 : scan.width;
  std::vector<uint8_t> block(size_t(scan.lineBytes) * 100);
  uint32_t rows = 0;
  while (rows < scan.height) {
    const uint32_t n = std::min(100u, scan.height - rows);
    const int got = int16_t(IO_GetImageBlock(block.data(), n, &record, scan.width, scan.height));
    if (got <= 0) {
      EXPECT_EQ(got, -5) << "the page did not end with its sheet";
      break;
    }
    for (int i = 0; i < got; ++i) {
      const uint8_t* row = block.data() + size_t(got - 1 - i) * scan.lineBytes;
      scan.data.insert(scan.data.end(), row, row + scan.lineBytes);
    }
    rows += uint32_t(got);
    if (uint32_t(got) < n) break;
  }
  scan.height = rows;
  IO_EndScanPage();
  IO_EndScan();
  return scan;
}

class CardFinishFidelity : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("quen-card-fidelity-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
    auto& scanner = sim::VirtualScanner::instance();
    ASSERT_TRUE(scanner.enable("QuenScan M3"));
    ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
    std::filesystem::create_directories(OstrelLibrary::instance().graph().model->dataFolder());
    scanner.insertSheet(sim::Sheet::calibrationCard());
    ASSERT_EQ(IO_CalibrateScanner(0), 1);
    scanner.removeSheet();
  }
  void TearDown() override {
    ostrel::OstrelLibrary::instance().tearDownGraph();
    sim::VirtualScanner::instance().disable();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  std::filesystem::path root_;
};

TEST_F(CardFinishFidelity, RandomInsertionsComeOutStraightAndCroppedToTheCard) {
  const sim::Sheet sheets[] = {sim::Sheet::sampleCard(), sim::Sheet::idCard(), sim::Sheet::photo()};
  const char* const names[] = {"business card", "ID card", "photo"};
  std::mt19937 random(20270104);
  constexpr int kInsertions = 51;
  double worstEdge = 0, worstAngle = 0, worstLoss = 0;
  int pages = 0;
  for (int n = 0; n < kInsertions; ++n) {
    const int kind = n % 3;
    const sim::Sheet& sheet = sheets[kind];
    // As far as +-5 degrees, where the sheet still fits between the guides.
    double maxAngle = 5;
    while (maxAngle > 0 && sheet.placed({0, maxAngle}).pathWidthInches() > kPathWidthInches - 0.02)
      maxAngle -= 0.05;
    const double angle = std::uniform_real_distribution<double>(-maxAngle, maxAngle)(random);
    const double room = kPathWidthInches - sheet.placed({0, angle}).pathWidthInches();
    const double offset =
        std::uniform_real_distribution<double>(0.01, std::max(0.01, room - 0.01))(random);
    const sim::Sheet placed = sheet.placed({offset, angle});
    for (int mode : {4, 1, 2}) {
      SCOPED_TRACE(testing::Message() << names[kind] << " at " << offset << " in, " << angle
                                      << " degrees, mode " << mode);
      auto& scanner = sim::VirtualScanner::instance();
      scanner.removeSheet();
      scanner.insertSheet(placed);
      const Scan scan = scanPage(mode);
      ASSERT_GT(scan.height, 0u);
      const quen::finish::PageView view{scan.data.data(), std::ptrdiff_t(scan.lineBytes),
                                        scan.width, scan.height,
                                        mode == 4   ? Layout::Rgb24
                                        : mode == 1 ? Layout::Gray8
                                                    : Layout::Bits1};
      FinishedPage out;
      ASSERT_TRUE(quen::finish::finishPage(view, {}, out));
      ++pages;
      // The sheet's corners on the page, at the page's real line pitch.
      auto truth = sim::sheetCornersOnPage(placed, 0, 0, kDpi);
      for (auto& c : truth) c.y /= scan.pitchRatio;
      const double trueAngle =
          std::atan2(truth[1].y - truth[0].y, truth[1].x - truth[0].x) * 180 / std::acos(-1.0);
      const double residual = std::abs(out.card.angleDegrees - trueAngle);
      EXPECT_LT(residual, 0.1);
      worstAngle = std::max(worstAngle, residual);
      // The true corners in the result's frame: each side of the card (the mean of
      // its two corners) within a pixel of the result's edge, and no corner further
      // outside it than half a pixel (no card pixel's centre falls outside).
      double x[4], y[4];
      for (int i = 0; i < 4; ++i) {
        const double dx = truth[size_t(i)].x - out.origin.x, dy = truth[size_t(i)].y - out.origin.y;
        x[i] = dx * out.xAxis.x + dy * out.xAxis.y;
        y[i] = dx * out.yAxis.x + dy * out.yAxis.y;
        const double outside = std::max({-x[i], x[i] - out.width, -y[i], y[i] - out.height});
        EXPECT_LE(outside, 0.5) << "corner " << i << " lost";
        worstLoss = std::max(worstLoss, outside);
      }
      const double sides[4] = {(x[0] + x[3]) / 2, (x[1] + x[2]) / 2 - out.width, (y[0] + y[1]) / 2,
                               (y[2] + y[3]) / 2 - out.height};
      for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(sides[i]), 1.0) << "side " << i;
        worstEdge = std::max(worstEdge, std::abs(sides[i]));
      }
    }
  }
  std::printf(
      "card finishing: %d pages of %d insertions, worst edge %.2f px, worst residual angle "
      "%.3f deg, worst corner beyond the result %.2f px\n",
      pages, kInsertions, worstEdge, worstAngle, worstLoss);
}

}  // namespace
