// A caller scanning the virtual scanner's colour chart through the IO_ interface with no
// calibration files: gray, line art and colour at 100, 300 and 600 dpi and upscaled to 1200 dpi.
// The registration marks of the delivered page, once the block flip (or half-turn) is undone,
// must sit within one pixel of where the ideal scanner puts them, and colour pixels must come
// as blue, green, red.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/scanner_model.h"
#include "platform/global_memory.h"
#include "sim/ground_truth.h"
#include "sim/motor_model.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// One channel of a page, top line first, one value per pixel (1-bit pages as 0 or 255).
struct Plane {
  int width = 0;
  int height = 0;
  Bytes values;
  [[nodiscard]] int at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Window {
  int left, top, right, bottom;  // hundredths of an inch
};

struct Page {
  int mode = 0;
  int width = 0;
  int height = 0;
  uint32_t lineBytes = 0;
  Bytes data;                  // top line first, as the sheet passed the sensor
  uint64_t capturedLines = 0;  // raw lines the controller produced for the page
  // Distance the sheet moved per delivered line, in units of the nominal 1 / resolution. The
  // motor period is a truncated integer, so the sheet runs a little fast (under 0.3 %).
  double linePitchRatio = 1.0;
};

// The sheet's movement per delivered line from the registers the page start programmed.
double linePitchRatio(int resolution) {
  const auto r = sim::VirtualScanner::instance().registers();
  const sim::MotorRegisters motor = sim::motorRegistersOf(r);
  const double advance =
      sim::advancePerLineInches(motor, OstrelLibrary::instance().graph().model->timingFactor());
  return advance / OstrelLibrary::instance().scanState().upscaleFactor * resolution;
}

uint32_t lineBytesOf(int mode, uint32_t width) {
  return mode == 4 ? 3 * width : (mode == 2 || mode == 3) ? width / 8 : width;
}

// Undoes the block order: within each block the last scanned line comes first, and with the
// rotate flag every block is also turned by 180 degrees (pixels reversed, bit order reversed in
// line art, and colour pixels then read red, green, blue).
Page scanChart(int mode, int resolution, const Window& w, bool rotated, int brightness = 0) {
  quen::ScanParams record;
  record.brightness = static_cast<int16_t>(brightness);
  record.scanMode = static_cast<int16_t>(mode);
  record.resolution = static_cast<int16_t>(resolution);
  record.gamma = 10;
  record.highlight = 255;
  record.left = static_cast<int16_t>(w.left);
  record.top = static_cast<int16_t>(w.top);
  record.right = static_cast<int16_t>(w.right);
  record.bottom = static_cast<int16_t>(w.bottom);

  Page page;
  page.mode = mode;
  EXPECT_EQ(IO_StartScan(), 1);
  uint32_t width = 0, height = 0;
  EXPECT_EQ(IO_GetPageDimension(&record, &width, &height), 1);
  EXPECT_EQ(IO_StartScanPage(&record, &width, &height), 1);
  page.width = int(width);
  page.height = int(height);
  page.linePitchRatio = linePitchRatio(resolution);
  page.lineBytes = lineBytesOf(mode, width);
  page.data.resize(size_t(page.lineBytes) * height);
  constexpr uint32_t kLinesPerBlock = 64;
  Bytes block(size_t(kLinesPerBlock) * page.lineBytes);
  for (uint32_t done = 0; done < height;) {
    const uint32_t n = std::min(kLinesPerBlock, height - done);
    EXPECT_EQ(IO_GetImageBlock(block.data(), n, &record, width, height), int32_t(n));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* source = block.data() + size_t(n - 1 - i) * page.lineBytes;
      uint8_t* line = page.data.data() + size_t(done + i) * page.lineBytes;
      if (!rotated) {
        std::copy_n(source, page.lineBytes, line);
        continue;
      }
      // Reversing the bytes also turns the turned red, green, blue pixels back into blue,
      // green, red.
      for (uint32_t k = 0; k < page.lineBytes; ++k) line[k] = source[page.lineBytes - 1 - k];
      if (mode == 2 || mode == 3) {
        for (uint32_t k = 0; k < page.lineBytes; ++k) {
          uint8_t v = line[k], r = 0;
          for (int bit = 0; bit < 8; ++bit) r |= uint8_t(((v >> bit) & 1) << (7 - bit));
          line[k] = r;
        }
      }
    }
    done += n;
  }
  page.capturedLines = sim::VirtualScanner::instance().capturedLines();
  IO_EndScanPage();
  IO_EndScan();
  return page;
}

// Channel c of the page (colour: 0 = blue, 1 = green, 2 = red as delivered); line art as 0/255.
Plane planeOf(const Page& page, int channel) {
  Plane plane{page.width, page.height, Bytes(size_t(page.width) * size_t(page.height))};
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* line = page.data.data() + size_t(y) * page.lineBytes;
    for (int x = 0; x < page.width; ++x) {
      uint8_t v = 0;
      if (page.mode == 4) {
        v = line[3 * x + channel];
      } else if (page.mode == 2 || page.mode == 3) {
        v = ((line[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      } else {
        v = line[x];
      }
      plane.values[size_t(y) * size_t(page.width) + size_t(x)] = v;
    }
  }
  return plane;
}

Plane luminance(const Page& page) {
  if (page.mode != 4) return planeOf(page, 0);
  Plane b = planeOf(page, 0), g = planeOf(page, 1), r = planeOf(page, 2);
  for (size_t i = 0; i < b.values.size(); ++i) {
    b.values[i] = uint8_t((b.values[i] + g.values[i] + r.values[i]) / 3);
  }
  return b;
}

// Centroid of the dark pixels in a box around an expected position; the threshold halves the
// box's range, so it holds for calibrated and uncalibrated levels alike.
struct Point {
  double x = -1, y = -1;
};
Point darkCentroid(const Plane& plane, double cx, double cy, double radius) {
  const int x0 = std::max(0, int(cx - radius)), x1 = std::min(plane.width - 1, int(cx + radius));
  const int y0 = std::max(0, int(cy - radius)), y1 = std::min(plane.height - 1, int(cy + radius));
  int lo = 255, hi = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      lo = std::min(lo, plane.at(x, y));
      hi = std::max(hi, plane.at(x, y));
    }
  }
  if (hi - lo < 32) return {};
  const int threshold = (lo + hi) / 2;
  double sx = 0, sy = 0, count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (plane.at(x, y) < threshold) {
        sx += x;
        sy += y;
        count += 1;
      }
    }
  }
  if (count == 0) return {};
  return {sx / count, sy / count};
}

Page groundTruth(int mode, int resolution, const Window& w, int width, int height) {
  sim::GroundTruthRequest request;
  request.leftInches = w.left / 100.0;
  request.topInches = w.top / 100.0;
  request.widthPixels = width;
  request.heightPixels = height;
  request.dpi = resolution;
  request.mode = mode == 4   ? sim::GroundTruthMode::Colour
                 : mode == 1 ? sim::GroundTruthMode::Gray
                             : sim::GroundTruthMode::LineArt;
  Page truth;
  truth.mode = mode;
  truth.width = width;
  truth.height = height;
  truth.lineBytes = lineBytesOf(mode, uint32_t(width));
  const Bytes rgbOrGray = sim::renderGroundTruth(sim::Sheet::colourChart(), request);
  truth.data = rgbOrGray;
  if (mode == 4) {
    // The ideal scanner gives red, green, blue; put it in the delivered blue, green, red order.
    for (size_t i = 0; i + 2 < truth.data.size(); i += 3)
      std::swap(truth.data[i], truth.data[i + 2]);
  }
  return truth;
}

void writePgm(const Plane& plane, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << plane.width << " " << plane.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(plane.values.data()),
            std::streamsize(plane.values.size()));
}

const Window kUpperChart = {0, 0, 400, 300};  // three marks and the colour patches
const Window kTopStrip = {0, 0, 400, 170};    // two marks and the patches, for 1200 dpi

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        std::filesystem::temp_directory_path() / ("quen-engine-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    ::setenv("QUEN_SYSTEM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    OstrelLibrary::instance().tearDownGraph();
    sim::VirtualScanner::instance().disable();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void open(const char* model) {
    ASSERT_TRUE(sim::VirtualScanner::instance().enable(model));
    ASSERT_EQ(IO_HasScanner(model), 1);
    // The installation creates the model's data folder; it starts without calibration.
    std::filesystem::create_directories(OstrelLibrary::instance().graph().model->dataFolder());
    ASSERT_EQ(IO_IsCalibrationNeeded(), 1);
  }

  // What a caller does when IO_IsCalibrationNeeded answers 1: calibrate with the white card.
  void calibrate() {
    auto& scanner = sim::VirtualScanner::instance();
    scanner.removeSheet();
    scanner.insertSheet(sim::Sheet::calibrationCard());
    ASSERT_EQ(IO_CalibrateScanner(0), 1);
    ASSERT_EQ(IO_IsCalibrationNeeded(), 0);
    scanner.removeSheet();
  }

  // Scans the chart and checks every registration mark inside the window.
  void checkMarks(int mode, int resolution, const Window& window, bool rotated,
                  int brightness = 0) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << resolution << " dpi");
    auto& scanner = sim::VirtualScanner::instance();
    scanner.removeSheet();
    scanner.insertSheet(sim::Sheet::colourChart());
    const Page page = scanChart(mode, resolution, window, rotated, brightness);
    ASSERT_GT(page.width, 0);
    ASSERT_GT(page.height, 0);
    const Page truth = groundTruth(mode, resolution, window, page.width, page.height);
    const Plane scanned = luminance(page);
    const Plane ideal = luminance(truth);
    if (const char* dump = ::getenv("QUEN_ENGINE_DUMP")) {
      const std::string stem =
          std::string(dump) + "/chart-" + std::to_string(mode) + "-" + std::to_string(resolution);
      writePgm(scanned, stem + "-scan.pgm");
      writePgm(ideal, stem + "-truth.pgm");
    }
    const auto& layout = sim::chartLayout();
    const double radius = (layout.markDiameterInches / 2 + 0.05) * resolution;
    int marksSeen = 0;
    for (const auto& mark : layout.registrationMarks) {
      const double cx = (mark.xInches - window.left / 100.0) * resolution;
      const double cy = (mark.yInches - window.top / 100.0) * resolution;
      if (cx - radius < 0 || cy - radius < 0 || cx + radius >= page.width ||
          cy + radius >= page.height) {
        continue;
      }
      const Point expected = darkCentroid(ideal, cx, cy, radius);
      const Point found = darkCentroid(scanned, cx, cy, radius);
      ASSERT_GE(expected.x, 0) << "no mark in the ideal page at " << cx << "," << cy;
      EXPECT_NEAR(found.x, expected.x, 1.0) << "mark " << mark.xInches << "," << mark.yInches;
      EXPECT_NEAR(found.y, expected.y / page.linePitchRatio, 1.0)
          << "mark " << mark.xInches << "," << mark.yInches << ", sheet speed "
          << page.linePitchRatio;
      ++marksSeen;
    }
    EXPECT_GE(marksSeen, 2);
    if (mode == 4) checkPlaneOrder(page, window, resolution);
  }

  // The red, green and blue patches must be brightest in the delivered third, second and
  // first byte of a pixel.
  static void checkPlaneOrder(const Page& page, const Window& window, int resolution) {
    const auto& patches = sim::chartLayout().colourPatches;
    for (int p = 0; p < 3; ++p) {
      const auto& patch = patches[size_t(p)];
      const int cx =
          int((patch.xInches + patch.widthInches / 2 - window.left / 100.0) * resolution);
      const int cy =
          int((patch.yInches + patch.heightInches / 2 - window.top / 100.0) * resolution);
      if (cx >= page.width || cy >= page.height) continue;
      double sums[3] = {0, 0, 0};
      const int r = std::max(1, resolution / 20);
      for (int y = cy - r; y <= cy + r; ++y) {
        const uint8_t* line = page.data.data() + size_t(y) * page.lineBytes;
        for (int x = cx - r; x <= cx + r; ++x) {
          for (int c = 0; c < 3; ++c) sums[c] += line[3 * x + c];
        }
      }
      const int brightest = int(std::max_element(sums, sums + 3) - sums);
      // Red patch -> byte 2, green -> byte 1, blue -> byte 0.
      EXPECT_EQ(brightest, 2 - p) << "patch " << p << " sums " << sums[0] << "," << sums[1] << ","
                                  << sums[2];
    }
  }

 private:
  std::filesystem::path root_;
};

// The settings value the calibration-files fuzzer found: a gray page with it overflowed the
// LED-end arithmetic. Now the value is refused as damaged calibration data: the check asks
// for a calibration and the page does not start, even for a caller that skips the check.
TEST_F(EndToEnd, OverflowingLedEndIsDamagedDataNotAPage) {
  open("QuenScan M3");
  calibrate();
  const std::string settings =
      OstrelLibrary::instance().graph().model->dataFolder() + "quenusb.ini";
  for (const char* key : {"Auto GrayRed End", "Auto GrayGreen End"}) {
    SCOPED_TRACE(key);
    std::ifstream in(settings);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::string damaged = original;
    const auto at = damaged.find(std::string(key) + "=");
    ASSERT_NE(at, std::string::npos);
    const auto end = damaged.find('\n', at);
    damaged.replace(at, end - at, std::string(key) + "=2147483647");
    std::ofstream(settings, std::ios::trunc) << damaged;

    EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
    auto& scanner = sim::VirtualScanner::instance();
    scanner.insertSheet(sim::Sheet::colourChart());
    quen::ScanParams record;
    record.scanMode = 1;
    record.resolution = 300;
    record.right = 200;
    record.bottom = 200;
    EXPECT_EQ(IO_StartScan(), 1);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(IO_StartScanPage(&record, &width, &height), 0);
    IO_EndScanPage();
    IO_EndScan();
    scanner.removeSheet();
    std::ofstream(settings, std::ios::trunc) << original;
    EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
  }
}

TEST_F(EndToEnd, UncalibratedPagesHaveTheAnnouncedShape) {
  open("QuenScan M3");
  auto& scanner = sim::VirtualScanner::instance();
  struct Case {
    int mode, resolution;
    uint32_t rawLines;  // lines the controller captured
  };
  for (const Case& c : {Case{1, 300, 900}, Case{2, 600, 1800}, Case{4, 100, 300},
                        Case{4, 1200, 1800}, Case{1, 1200, 1800}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.resolution);
    scanner.removeSheet();
    scanner.insertSheet(sim::Sheet::colourChart());
    const Page page = scanChart(c.mode, c.resolution, kUpperChart, false);
    EXPECT_EQ(page.height, 3 * c.resolution);
    // A frame that ends on unchanged lines of a sheet still at the entry is followed past its
    // end until the sheet shows it moves: a patch of the chart does.
    EXPECT_GE(page.capturedLines, c.rawLines);
    EXPECT_LT(page.capturedLines, c.rawLines + c.resolution / 5);
    EXPECT_EQ(scanner.protocolErrors(), 0u);
  }
}

TEST_F(EndToEnd, ChartGeometryAndPlaneOrder) {
  open("QuenScan M3");
  calibrate();
  for (int mode : {1, 2, 4}) {
    for (int resolution : {100, 300, 600}) checkMarks(mode, resolution, kUpperChart, false);
    checkMarks(mode, 1200, kTopStrip, false);
  }
}

TEST_F(EndToEnd, UncalibratedChartKeepsItsGeometryAndPlaneOrder) {
  // No calibration files: the controller's shading memory passes the page through uncorrected.
  // Gray and colour pages go through the gamma curve, which lifts the dim uncalibrated white;
  // line art is cut at the middle level instead, and without stored LED times and gains its
  // white (about 116 of 255, less toward the far end of the light guide) lies below that. The
  // caller does what a user of an uncalibrated scanner does: raises the brightness, which lowers
  // the black-and-white threshold and lifts the front-end offset.
  constexpr int kLineArtBrightness = 50;
  open("QuenScan M3");
  for (int mode : {1, 2, 4}) {
    const int brightness = mode == 2 ? kLineArtBrightness : 0;
    for (int resolution : {100, 300, 600}) {
      checkMarks(mode, resolution, kUpperChart, false, brightness);
    }
    checkMarks(mode, 1200, kTopStrip, false, brightness);
  }
  ASSERT_EQ(IO_IsCalibrationNeeded(), 1);
}

TEST_F(EndToEnd, OffsetWindowKeepsTheMarksInPlace) {
  open("QuenScan M3");
  calibrate();
  checkMarks(1, 300, Window{150, 200, 400, 500}, false);
}

TEST_F(EndToEnd, TurnedBlocksOfACardScanner) {
  open("QuenScan M6");  // rotate flag set, card-wide sensor, gray calibration only
  calibrate();
  for (int mode : {1, 2}) checkMarks(mode, 300, Window{0, 0, 220, 300}, true);
}

// Blocks of a self-driven scan, each as handed to the callback.
struct SelfDrivenBlocks {
  std::vector<Bytes> blocks;
  std::vector<int32_t> lines;
};
SelfDrivenBlocks* gBlocks = nullptr;

int32_t OSTREL_CALL keepBlock(void* handle, int32_t lines, int32_t) {
  const auto* data = static_cast<const uint8_t*>(platform::globalLock(handle));
  gBlocks->blocks.emplace_back(data, data + platform::globalSize(handle));
  gBlocks->lines.push_back(lines);
  platform::globalUnlock(handle);
  return 0;
}

// The feed after a page stops as soon as the sheet is out, which it times from where the page's
// lines saw the sheet leave the entry: too short a run would leave the sheet in the exit
// rollers. Frames that end before the card, on its end and well past it, and a long photo.
TEST_F(EndToEnd, TheFeedAfterAPageTakesTheSheetOutOfTheExit) {
  open("QuenScan M3");
  calibrate();
  auto& scanner = sim::VirtualScanner::instance();
  const struct {
    sim::Sheet sheet;
    int bottom;
  } cases[] = {{sim::Sheet::sampleCard(), 100},
               {sim::Sheet::sampleCard(), 200},
               {sim::Sheet::sampleCard(), 350},
               {sim::Sheet::uniform(0.8, 4.0, 6.0), 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sheet.heightInches() << " in, frame " << c.bottom);
    scanner.removeSheet();
    scanner.insertSheet(c.sheet);
    const int ejected = scanner.ejectedSheets();
    const Page page = scanChart(4, 300, {0, 0, 350, c.bottom}, false);
    ASSERT_GT(page.height, 0);
    EXPECT_EQ(IO_FeedPage(), 1);
    IO_EndScanPage();
    EXPECT_EQ(scanner.ejectedSheets(), ejected + 1);
    EXPECT_FALSE(scanner.sheetInFeeder());
  }
}

TEST_F(EndToEnd, SelfDrivenScanDeliversThePageTopDownInBlocks) {
  open("QuenScan M3");
  calibrate();
  auto& scanner = sim::VirtualScanner::instance();
  scanner.insertSheet(sim::Sheet::colourChart());
  SelfDrivenBlocks received;
  gBlocks = &received;
  // Gray at 100 dpi over 4 x 3 inches in blocks of 64 lines: 300 lines, the last block 44.
  IO_Scan_New(1, 100, 300, 64, keepBlock, 0, 300, 0, 400);
  gBlocks = nullptr;
  ASSERT_EQ(received.lines, (std::vector<int32_t>{64, 64, 64, 64, 44}));
  // The sheet was fed out at the end.
  EXPECT_FALSE(scanner.sheetInFeeder());
  Page page;
  page.mode = 1;
  page.width = 400;
  page.lineBytes = 400;
  for (std::size_t b = 0; b < received.blocks.size(); ++b) {
    ASSERT_EQ(received.blocks[b].size(), 64u * 400u);
    // The valid lines of a short block are its last ones.
    const auto first = received.blocks[b].begin() + (64 - received.lines[b]) * 400;
    page.data.insert(page.data.end(), first, received.blocks[b].end());
  }
  page.height = 300;
  const Page truth = groundTruth(1, 100, kUpperChart, 400, 300);
  const Plane scanned = luminance(page), ideal = luminance(truth);
  for (const auto& mark : sim::chartLayout().registrationMarks) {
    if (mark.yInches > 2.8) continue;
    const Point expected = darkCentroid(ideal, mark.xInches * 100, mark.yInches * 100, 13);
    const Point found = darkCentroid(scanned, mark.xInches * 100, mark.yInches * 100, 13);
    EXPECT_NEAR(found.x, expected.x, 1.0);
    EXPECT_NEAR(found.y, expected.y, 1.0);
  }
}

}  // namespace
}  // namespace ostrel
