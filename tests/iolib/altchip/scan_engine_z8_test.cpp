// The alternate controller's scan engine on the virtual ZT Z8: calibration captures and files,
// page windows, the software correction and the reversed block, and the failure paths.
#include "iolib/altchip/scan_engine_z8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "common/scan_params.h"
#include "iolib/altchip/sci_commands.h"
#include "iolib/altchip/z8_family_state.h"
#include "iolib/altchip/zt_transport.h"
#include "iolib/api/device_graph.h"
#include "sim/physics_constants.h"
#include "tests/iolib/altchip/z8_test_support.h"

namespace ostrel {
namespace {

using sim::z8::ScanWindow;

quen::ScanParams page(int16_t resolution, int16_t widthHundredths, int16_t heightHundredths) {
  quen::ScanParams params;
  params.scanMode = 1;
  params.resolution = resolution;
  params.left = 0;
  params.top = 0;
  params.right = widthHundredths;
  params.bottom = heightHundredths;
  return params;
}

// Replaces any existing content. A failure to open or write is not reported, so a test would
// notice it only through its later checks.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class ScanEngineZ8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_ = std::make_unique<ZtTransport>(owner_.family);
    ASSERT_EQ(transport_->IsConnected(), 1);
    // Connecting may send commands of its own; clearing the log afterwards leaves only what the
    // engine sends.
    env_.z8().controller().clearLogs();
  }

  // The windows the engine programmed, in order.
  std::vector<ScanWindow> windows() {
    std::vector<ScanWindow> found;
    for (const auto& record : env_.z8().controller().commandLog()) {
      // Windows the controller refused are left out, so the list holds only those that took
      // effect.
      if (record.code() != zt::kCmdSetScanWindow || record.status != 0) continue;
      const auto& p = record.packet;
      // Words are little-endian: the bytes 0x40 and 0x05 at offset 8 read as 0x0540, or 1344 input
      // pixels.
      auto at = [&](std::size_t i) { return static_cast<uint16_t>(p[i] | p[i + 1] << 8); };
      ScanWindow w;
      w.startOffset = at(6);
      w.inputPixels = at(8);
      w.inputLines = at(4);
      w.modeWord = at(10);
      w.resolution = at(12);
      w.lineBytes = at(16);
      w.outputLines = at(18);
      w.lampFlags = p[21];
      w.lineResolution = at(22);
      w.word24 = at(24);
      found.push_back(w);
    }
    return found;
  }

  // What the controller delivers for sensor pixel x over a reflectance, without noise.
  uint8_t noiselessRaw(uint32_t x, double reflectance) {
    // Uses the exposure and front-end settings the controller holds at the moment of the call, so
    // call it only after the engine has programmed them. The noise source is needed just to fill
    // the parameter, as the noise level passed is 0.
    auto& controller = env_.z8().controller();
    sim::z8::NoiseSource unused(0);
    return sim::z8::toLevel(controller.sensor().sample(x, reflectance, true, controller.exposure(),
                                                       controller.frontEnd(), unused, 0.0));
  }

  // Scans the page and returns its lines in scan order (the block comes out reversed).
  std::vector<uint8_t> scanPage(const quen::ScanParams& params, uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (engine_.StartPage(&params, &width, &height, 0) != 1) return {};
    std::vector<uint8_t> block(std::size_t{width} * height);
    const uint16_t got =
        engine_.ReadBlock(block.data(), static_cast<uint16_t>(height), &params, width, height, 0);
    engine_.Stop();
    if (got != height) return {};
    std::reverse(block.begin(), block.end());
    return block;
  }

  // The order of these members matters: they are destroyed in reverse, so the engine and the
  // transport go before the family they were given, and the simulated environment goes last.
  z8_test::Z8Environment env_;
  z8_test::OwnedFamily owner_;
  std::unique_ptr<ZtTransport> transport_;
  ScanEngineZ8 engine_{owner_.family};
};

TEST_F(ScanEngineZ8Test, CalibrationStoresDarkAndWhiteLinesWithDiagnostics) {
  ASSERT_EQ(engine_.EngineCalibrate(), 1);

  const auto w = windows();
  ASSERT_EQ(w.size(), 3u) << "dark, one lamp line, white";
  // All three captures share one geometry, the full 1344 pixels from offset 0 at 600 dpi; they
  // differ in lamp and line count.
  for (const ScanWindow& window : w) {
    EXPECT_EQ(window.startOffset, 0);
    EXPECT_EQ(window.inputPixels, 1344);
    EXPECT_EQ(window.lineBytes, 1344);
    EXPECT_EQ(window.modeWord, 0xE083);
    EXPECT_EQ(window.resolution, 600);
    EXPECT_EQ(window.lineResolution, 600);
    EXPECT_EQ(window.word24, 8);
  }
  EXPECT_TRUE(w[0].lampOff());
  EXPECT_EQ(w[0].inputLines, 512);
  EXPECT_FALSE(w[1].lampOff());
  EXPECT_EQ(w[1].inputLines, 1);
  EXPECT_FALSE(w[2].lampOff());
  EXPECT_EQ(w[2].outputLines, 512);
  // These are the settings left on the controller when calibration ends, and the white expectation
  // below is computed from them.
  const auto& frontEnd = env_.z8().controller().frontEnd().codes;
  EXPECT_EQ(std::vector<uint8_t>(frontEnd.begin(), frontEnd.end()),
            (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));
  const auto& exposure = env_.z8().controller().exposure().times;
  EXPECT_EQ(std::vector<uint16_t>(exposure.begin(), exposure.end()),
            (std::vector<uint16_t>{4, 75, 4, 145, 4, 75}));

  const auto dark = z8_test::Z8Environment::readBytes(ScanEngineZ8::darkFilePath());
  const auto white = z8_test::Z8Environment::readBytes(ScanEngineZ8::whiteFilePath());
  ASSERT_EQ(dark.size(), 1344u);
  ASSERT_EQ(white.size(), 1344u);
  const auto& sensor = env_.z8().controller().sensor();
  auto& controller = env_.z8().controller();
  sim::z8::NoiseSource unused(0);
  for (uint32_t x = 0; x < 1344; ++x) {
    // The truncated mean of 512 lines sits within a count of the pixel's level.
    const double expectedDark = sensor.dark(x) * sim::z8::gainFactor(1);
    // The dark expectation takes the gain for code 1, while this one runs the whole sensor model
    // over a reflectance of 0.92. The tolerance of 1.15 allows up to one count for truncation and
    // a little for the noise that averaging leaves.
    const double expectedWhite =
        sensor.sample(x, 0.92, true, controller.exposure(), controller.frontEnd(), unused, 0.0);
    ASSERT_NEAR(dark[x], expectedDark, 1.15) << x;
    ASSERT_NEAR(white[x], expectedWhite, 1.15) << x;
  }

  // Diagnostic lists: one "%03u" value per line.
  std::ifstream list(env_.onDriveC("ZT_Z8_Oft.txt"));
  std::string first;
  std::getline(list, first);
  char expected[8];
  // A level is at most 255, so three digits and the terminator fit the buffer.
  std::snprintf(expected, sizeof expected, "%03u", dark[0]);
  EXPECT_EQ(first, expected);
  for (const char* name : {"ZT_Z8_Oft.txt", "ZT_Z8_Gan.txt", "ZT_Z8line.txt"}) {
    std::ifstream in(env_.onDriveC(name));
    // Counting line ends, not values, also proves that the last value is followed by one.
    const auto lines =
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    EXPECT_EQ(lines, 1344) << name;
  }
}

TEST_F(ScanEngineZ8Test, PageDeliversTheCorrectedBlockReversed) {
  // Dark and white lines chosen by hand, so that every branch of the correction shows: raw
  // at or below dark, a white entry of 0, a quotient above 255. Entry x is sensor pixel x,
  // and the page starts at sensor pixel 10: pixel j of the page is entry 10 + j.
  std::vector<uint8_t> dark(1344, 20), white(1344, 200);
  dark[15] = 250;                                   // the raw level is below this dark level: 0
  white[16] = 0;                                    // a pixel that saw no light while calibrating
  white[17] = 100;                                  // brighter than its white: limited to 255
  for (uint32_t x = 0; x < 10; ++x) dark[x] = 240;  // left of the page: must not be used
  writeFile(ScanEngineZ8::darkFilePath(), dark);
  writeFile(ScanEngineZ8::whiteFilePath(), white);
  env_.z8().controller().setNoiseSigma(0.0);
  // Reflectance falls along the page and across it, so that a block in the wrong order or
  // with pixels in the wrong order shows.
  env_.z8().setTarget([](uint32_t x, uint32_t y) { return 0.9 - 0.0002 * x - 0.001 * y; });

  const quen::ScanParams params = page(600, 200, 2);  // 2 inches by 12 lines
  uint32_t width = 0, height = 0;
  ASSERT_EQ(engine_.StartPage(&params, &width, &height, 0), 1);
  EXPECT_EQ(width, 1200u) << "the frame; the window's padding is cut";
  EXPECT_EQ(height, 12u);
  const auto w = windows();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].startOffset, 10);
  EXPECT_EQ(w[0].inputPixels, 1216);
  EXPECT_EQ(w[0].modeWord, 0xE083);
  EXPECT_FALSE(w[0].lampOff());

  const std::size_t lines = 12, n = width * lines;
  std::vector<uint8_t> block(n, 0xCD);
  ASSERT_EQ(
      engine_.ReadBlock(block.data(), static_cast<uint16_t>(lines), &params, width, height, 0),
      lines);
  for (std::size_t k = 0; k < n; ++k) {
    const uint32_t line = static_cast<uint32_t>(k / width);
    const uint32_t x = 10 + static_cast<uint32_t>(k % width);
    const uint8_t raw = noiselessRaw(x, 0.9 - 0.0002 * x - 0.001 * line);
    uint32_t expected = 0;
    if (raw > dark[x]) {
      const uint32_t lifted = (raw - dark[x]) * 255u;
      expected = white[x] == 0 ? (lifted & 0xFF) : std::min(lifted / white[x], 255u);
    }
    ASSERT_EQ(block[n - 1 - k], expected) << "line " << line << " sensor pixel " << x;
  }
  EXPECT_EQ(block[n - 1 - 5], 0);
  EXPECT_EQ(block[n - 1 - 7], 255);
}

// A flat sheet comes out flat at every resolution and frame position: each delivered pixel is
// corrected with the calibration of the sensor pixels it covers, not with the entry of its
// own index.
TEST_F(ScanEngineZ8Test, AFlatSheetComesOutFlatAtEveryResolution) {
  ASSERT_EQ(engine_.EngineCalibrate(), 1);
  constexpr double kSheet = 0.8;
  env_.z8().setTarget([](uint32_t, uint32_t) { return kSheet; });
  const double expectedLevel = 255.0 * kSheet / sim::physics::kCalibrationWhite;
  struct Case {
    int16_t resolution;
    int16_t left;  // hundredths of an inch
    uint16_t startOffset;
  };
  for (const Case c : {Case{100, 0, 10}, Case{150, 0, 10}, Case{200, 0, 10}, Case{300, 0, 10},
                       Case{600, 0, 10}, Case{150, 20, 130}, Case{300, 5, 40}}) {
    SCOPED_TRACE(testing::Message() << c.resolution << " dpi from " << c.left);
    // Two inches across from the left edge stay within the calibrated line.
    quen::ScanParams params = page(c.resolution, static_cast<int16_t>(c.left + 200), 50);
    params.left = c.left;
    env_.z8().controller().clearLogs();
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> image = scanPage(params, width, height);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(windows().at(0).startOffset, c.startOffset);
    // Only the pixels the frame asked for: the padding to whole transfers is cut by the host.
    const uint32_t used = static_cast<uint32_t>(200 * c.resolution / 100);
    ASSERT_LE(used, width);
    std::vector<double> columns(used, 0.0), rows(height, 0.0);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < used; ++x) {
        const double v = image[std::size_t{y} * width + x];
        columns[x] += v / height;
        rows[y] += v / used;
      }
    }
    const auto [columnMin, columnMax] = std::minmax_element(columns.begin(), columns.end());
    const auto [rowMin, rowMax] = std::minmax_element(rows.begin(), rows.end());
    EXPECT_LT(*columnMax - *columnMin, 4.0) << "stripes across the page";
    EXPECT_LT(*rowMax - *rowMin, 1.0);
    EXPECT_NEAR((*rowMin + *rowMax) / 2, expectedLevel, 4.0) << "level of the sheet";
  }
}

// Gray bands keep their levels at every resolution: the correction neither washes them out
// nor shifts them.
TEST_F(ScanEngineZ8Test, GrayBandsKeepTheirLevels) {
  ASSERT_EQ(engine_.EngineCalibrate(), 1);
  // Eight bands a quarter inch (150 sensor pixels) wide from the page's left edge, from
  // reflectance 0.1 to 0.8.
  env_.z8().setTarget([](uint32_t x, uint32_t) {
    return x < 10 ? 0.9 : 0.1 * (1 + std::min<uint32_t>((x - 10) / 150, 7));
  });
  for (const int16_t resolution : {100, 150, 300, 600}) {
    SCOPED_TRACE(testing::Message() << resolution << " dpi");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> image = scanPage(page(resolution, 200, 20), width, height);
    ASSERT_FALSE(image.empty());
    const double pixelsPerBand = 0.25 * resolution;
    for (uint32_t band = 0; band < 8; ++band) {
      // The middle half of the band, away from pixels that straddle its edges.
      const auto first = static_cast<uint32_t>((band + 0.25) * pixelsPerBand);
      const auto last = static_cast<uint32_t>((band + 0.75) * pixelsPerBand);
      double sum = 0.0;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = first; x < last; ++x) sum += image[std::size_t{y} * width + x];
      }
      const double mean = sum / (height * (last - first));
      const double expected = 255.0 * 0.1 * (1 + band) / sim::physics::kCalibrationWhite;
      EXPECT_NEAR(mean, expected, 4.0) << "band " << band;
    }
  }
}

// Every offered resolution and frame: the page is as wide and as long as the frame, and the
// content stays in place. The window's whole transfers may reach past the sensor's end; the
// window then starts left of the frame (or is read at a multiple of the resolution), and the
// page is still cut to the frame.
TEST_F(ScanEngineZ8Test, EveryFrameComesOutItsOwnSizeWithTheContentInPlace) {
  ASSERT_EQ(engine_.EngineCalibrate(), 1);
  // Two dark lines 0.05 inch wide, 1.00 and 3.50 inches from the scan area's left edge.
  static constexpr int16_t kLines[] = {100, 350};
  env_.z8().setTarget([](uint32_t x, uint32_t) {
    for (const int16_t at : kLines) {
      const uint32_t first = ScanEngineZ8::kPageStartOffset + at * 6u;
      if (x >= first && x < first + 30) return 0.05;
    }
    return 0.92;
  });
  struct Frame {
    const char* name;
    int16_t left, right;  // hundredths of an inch
  };
  constexpr Frame kFrames[] = {
      {"full width", 0, 416}, {"from one inch", 100, 416}, {"narrow", 320, 370}};
  for (int16_t resolution = 50; resolution <= 600; resolution += 50) {
    for (const Frame& frame : kFrames) {
      SCOPED_TRACE(testing::Message() << resolution << " dpi, " << frame.name);
      quen::ScanParams params = page(resolution, frame.right, 20);
      params.left = frame.left;
      env_.z8().controller().clearLogs();
      uint32_t width = 0, height = 0;
      const std::vector<uint8_t> image = scanPage(params, width, height);
      ASSERT_FALSE(image.empty());
      EXPECT_EQ(width, static_cast<uint32_t>((frame.right - frame.left) * resolution / 100));
      EXPECT_EQ(height, static_cast<uint32_t>(20 * resolution / 100));
      const ScanWindow window = windows().at(0);
      EXPECT_LE(window.startOffset + window.inputPixels, 2560) << "the window stays on the sensor";

      // Each line starts at its distance from the frame's left edge.
      std::vector<double> column(width, 0.0);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) column[x] += image[std::size_t{y} * width + x];
      }
      std::vector<int> found;
      for (uint32_t x = 0; x < width; ++x) {
        const bool dark = column[x] / height < 128;
        const bool darkBefore = x > 0 && column[x - 1] / height < 128;
        if (dark && !darkBefore) found.push_back(static_cast<int>(x));
      }
      std::vector<int> expected;
      for (const int16_t at : kLines) {
        if (at >= frame.left && at < frame.right) {
          expected.push_back((at - frame.left) * resolution / 100);
        }
      }
      ASSERT_EQ(found.size(), expected.size());
      for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1) << i;
    }
  }
}

// Missing files do not make the page fail: it starts and reads in full, but black. Tables of plain
// zeros would not give this under the formula above, since raw 100 would become 25500 & 0xFF =
// 156.
TEST_F(ScanEngineZ8Test, WithoutCalibrationFilesEveryPixelIsZero) {
  const quen::ScanParams params = page(600, 100, 5);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(engine_.StartPage(&params, &width, &height, 0), 1);
  std::vector<uint8_t> block(width * height, 0xCD);
  ASSERT_EQ(
      engine_.ReadBlock(block.data(), static_cast<uint16_t>(height), &params, width, height, 0),
      height);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0; }));
}

// The calibration covers the first 1344 sensor pixels; a frame reaching past them still comes
// out whole: those pixels take the calibration's last entry, never black.
TEST_F(ScanEngineZ8Test, PixelsPastTheCalibratedLineTakeItsLastEntry) {
  std::vector<uint8_t> dark(1344, 20), white(1344, 200);
  dark.back() = 10;
  white.back() = 150;
  writeFile(ScanEngineZ8::darkFilePath(), dark);
  writeFile(ScanEngineZ8::whiteFilePath(), white);
  env_.z8().controller().setNoiseSigma(0.0);
  env_.z8().setTarget([](uint32_t, uint32_t) { return 0.5; });
  auto expectedAt = [&](uint32_t x) {
    const uint32_t entry = std::min<uint32_t>(x, 1343);
    const uint8_t raw = noiselessRaw(x, 0.5);
    return raw <= dark[entry] ? 0u : std::min((raw - dark[entry]) * 255u / white[entry], 255u);
  };
  // The whole scan area (4.16 inches) at 600 dpi: 2496 pixels, lines of 2496; and 3 inches,
  // whose lines (1856) are wider than any fixed table of 1500 entries.
  for (const int16_t frame : {416, 300}) {
    SCOPED_TRACE(frame);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> image = scanPage(page(600, frame, 2), width, height);
    ASSERT_FALSE(image.empty());
    ASSERT_GT(width, 1500u);
    for (uint32_t j = 0; j < width; ++j) {
      ASSERT_EQ(image[j], expectedAt(10 + j)) << "pixel " << j;
      ASSERT_GT(image[j], 100) << "pixel " << j;
    }
  }
}

TEST_F(ScanEngineZ8Test, WindowIsMeasuredInSensorPixelsAtEveryResolution) {
  // A dark bar 1.5 inches from the window's start, 0.1 inch wide. At 300 dpi it must show in
  // a 2-inch page at pixels 450-480, as it does at 600 dpi at pixels 900-960.
  ASSERT_EQ(engine_.EngineCalibrate(), 1);
  env_.z8().setTarget([](uint32_t x, uint32_t) {
    const uint32_t fromStart = x - 10;
    return fromStart >= 900 && fromStart < 960 ? 0.05 : 0.92;
  });
  struct Case {
    int16_t resolution;
    uint32_t width, height, barBegin, barEnd;
    uint16_t inputPixels;
  };
  for (const Case c : {Case{600, 1200, 600, 900, 960, 1216}, Case{300, 600, 300, 450, 480, 1278}}) {
    SCOPED_TRACE(c.resolution);
    const quen::ScanParams params = page(c.resolution, 200, 100);
    uint32_t width = 0, height = 0;
    env_.z8().controller().clearLogs();
    ASSERT_EQ(engine_.StartPage(&params, &width, &height, 0), 1);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(windows().at(0).inputPixels, c.inputPixels);
    EXPECT_EQ(windows().at(0).inputLines, 600) << "one inch of sensor lines";
    EXPECT_EQ(windows().at(0).resolution, c.resolution);
    std::vector<uint8_t> block(width * height);
    ASSERT_EQ(
        engine_.ReadBlock(block.data(), static_cast<uint16_t>(height), &params, width, height, 0),
        height);
    // Last line of the block, back in scan order.
    std::vector<uint8_t> line(block.begin(), block.begin() + width);
    std::reverse(line.begin(), line.end());
    for (uint32_t p = 20; p + 20 < std::min<uint32_t>(width, 1300); ++p) {
      const bool inBar = p >= c.barBegin && p < c.barEnd;
      const bool nearEdge =
          (p + 2 >= c.barBegin && p <= c.barBegin + 1) || (p + 2 >= c.barEnd && p <= c.barEnd + 1);
      if (nearEdge) continue;
      if (inBar) {
        ASSERT_LT(line[p], 40) << p;
      } else {
        ASSERT_GT(line[p], 200) << p;
      }
    }
    engine_.Stop();
  }
}

TEST_F(ScanEngineZ8Test, AFailedCaptureKeepsThePreviousCalibration) {
  writeFile(ScanEngineZ8::darkFilePath(), std::vector<uint8_t>(1344, 3));
  writeFile(ScanEngineZ8::whiteFilePath(), std::vector<uint8_t>(1344, 210));
  // 100 lines fall short of the 512 that a dark or white capture asks for.
  env_.z8().controllerFaults().linesBeforeStall = 100;  // the white capture cannot finish
  EXPECT_EQ(engine_.EngineCalibrate(), 0);
  EXPECT_EQ(z8_test::Z8Environment::readBytes(ScanEngineZ8::darkFilePath()),
            std::vector<uint8_t>(1344, 3));
  EXPECT_EQ(z8_test::Z8Environment::readBytes(ScanEngineZ8::whiteFilePath()),
            std::vector<uint8_t>(1344, 210));
  // A failed capture is reported through the return value alone; message boxes appear for files
  // that cannot be created, as the next test shows.
  EXPECT_TRUE(env_.boxes().empty());
}

TEST_F(ScanEngineZ8Test, AWhiteFileThatCannotBeWrittenLeavesTheOldPair) {
  writeFile(ScanEngineZ8::darkFilePath(), std::vector<uint8_t>(1344, 3));
  // A folder where the white file belongs: it cannot be created.
  std::filesystem::create_directories(ScanEngineZ8::whiteFilePath());
  // The capture itself succeeds here and only the storing fails. The old dark file must survive,
  // because a new dark line beside an old white one would be a mismatched pair.
  EXPECT_EQ(engine_.EngineCalibrate(), 0);
  ASSERT_EQ(env_.boxes().size(), 1u);
  EXPECT_EQ(env_.boxes()[0].text, ScanEngineZ8::whiteFilePath());
  EXPECT_EQ(env_.boxes()[0].caption, "create gan File Error");
  EXPECT_EQ(z8_test::Z8Environment::readBytes(ScanEngineZ8::darkFilePath()),
            std::vector<uint8_t>(1344, 3));

  // The roles are swapped: a folder now blocks the dark file, and no white file may appear without
  // its partner. The empty folder from the first half is removed like a file.
  std::filesystem::remove(ScanEngineZ8::whiteFilePath());
  std::filesystem::remove(ScanEngineZ8::darkFilePath());
  std::filesystem::create_directories(ScanEngineZ8::darkFilePath());
  EXPECT_EQ(engine_.EngineCalibrate(), 0);
  // The box from the first half is still in the list, so the newest one is checked.
  EXPECT_EQ(env_.boxes().back().caption, "create oft File Error");
  EXPECT_FALSE(std::filesystem::exists(ScanEngineZ8::whiteFilePath()));
}

TEST_F(ScanEngineZ8Test, PageFailsWhenTheControllerRefusesOrNeverGetsReady) {
  const quen::ScanParams params = page(600, 100, 10);
  uint32_t width = 0, height = 0;
  // The window command is answered with a bad-parameter status, and the page must not start.
  env_.z8().controllerFaults().forcedStatus[zt::kCmdSetScanWindow] = {sim::z8::kStatusBadParameter,
                                                                      1};
  EXPECT_EQ(engine_.StartPage(&params, &width, &height, 0), 0);
  EXPECT_EQ(owner_.family.state().lastStatus, 0);

  env_.z8().controllerFaults().notReadyQueries = -1;
  EXPECT_EQ(engine_.StartPage(&params, &width, &height, 0), 0);
  // Giving up on the wait is not enough: the engine must also end the scan, or the controller
  // would stay in it and block the next page.
  EXPECT_EQ(env_.z8().controller().commandLog().back().code(), zt::kCmdSetEndScan);
  EXPECT_FALSE(env_.z8().controller().scanning());

  // Frames the controller cannot take: nothing is sent.
  env_.z8().controller().clearLogs();
  // Each frame has one field out of range, such as a resolution of 601 or a size of 2401, and must
  // be turned down before any command goes out.
  for (const quen::ScanParams& bad : {page(0, 100, 10), page(601, 100, 10), page(600, 0, 10),
                                      page(600, 2401, 10), page(600, 100, 2401)}) {
    EXPECT_EQ(engine_.StartPage(&bad, &width, &height, 0), 0);
  }
  EXPECT_TRUE(env_.z8().controller().commandLog().empty());
}

TEST_F(ScanEngineZ8Test, ReadBlockFailsOnAStalledReadOrANarrowBuffer) {
  const quen::ScanParams params = page(600, 100, 10);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(engine_.StartPage(&params, &width, &height, 0), 1);
  std::vector<uint8_t> block(width * height);
  // Both refusals come before the fault is set and must leave the page usable, since the read of
  // two lines further down still succeeds.
  EXPECT_EQ(engine_.ReadBlock(block.data(), 2, &params, width - 4, height, 0), 0)
      << "the caller's lines are narrower than the window's";
  EXPECT_EQ(
      engine_.ReadBlock(block.data(), static_cast<uint16_t>(height + 1), &params, width, height, 0),
      0)
      << "more lines than the page has";
  // With three lines left before the stall, the first read of two succeeds, the second finds only
  // one and the third none. A partial block counts as a failure and answers 0, not 1.
  env_.z8().controllerFaults().linesBeforeStall = 3;
  EXPECT_EQ(engine_.ReadBlock(block.data(), 2, &params, width, height, 0), 2);
  EXPECT_EQ(engine_.ReadBlock(block.data(), 2, &params, width, height, 0), 0) << "short";
  EXPECT_EQ(engine_.ReadBlock(block.data(), 2, &params, width, height, 0), 0) << "stalled";
}

// Stands outside the fixture because its setup insists on a connection. The scanner is made absent
// before the transport is built, and the refusal must leave neither a file nor a message box.
TEST(ScanEngineZ8NoDevice, CalibrationRefusesWithoutAnOpenedDevice) {
  z8_test::Z8Environment env;
  env.z8().setPresent(false);
  z8_test::OwnedFamily owner;
  ZtTransport transport(owner.family);
  ScanEngineZ8 engine(owner.family);
  EXPECT_EQ(engine.EngineCalibrate(), 0);
  EXPECT_FALSE(std::filesystem::exists(ScanEngineZ8::darkFilePath()));
  EXPECT_TRUE(env.boxes().empty());
}

}  // namespace
}  // namespace ostrel
