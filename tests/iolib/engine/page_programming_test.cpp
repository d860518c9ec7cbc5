// Page programming: the register image and the packet sequence of a page start, three pages
// worked out by hand in full and a table of pages over modes, resolutions and both optical
// resolutions; the initial load; and the page geometry that feeds it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_test_graph.h"

namespace ostrel {
namespace {

using engine_test::EngineGraph;
using engine_test::Event;
using engine_test::pageRecord;

// Runs IO_GetPageDimension and IO_StartScanPage as a caller does; returns the events of the
// page start alone.
struct StartedPage {
  uint32_t width = 0, height = 0;
  int32_t result = 0;
  std::vector<Event> events;
};
StartedPage startPage(EngineGraph& g, const quen::ScanParams& record) {
  StartedPage page;
  EXPECT_EQ(g.device().GetPageDimension(&record, &page.width, &page.height), 1);
  g.log.clear();
  page.result = g.device().StartScanPage(&record, &page.width, &page.height);
  page.events = g.log;
  return page;
}

// The packets of every page start, around the two calls into the calibration engine and the
// final 120-byte run of registers 8 to 127.
std::vector<Event> pageStartSequence(float gamma, const std::vector<uint8_t>& run) {
  using namespace engine_test;
  return {
      write(7, 0),  write(24, 24),          write(7, 0x20),   write(23, 3),  write(24, 7),
      write(7, 0),  gammaCall(gamma),       calibDataCall(),  write(24, 24), write(7, 0x20),
      write(25, 6), writeRun(3, {0, 0, 0}), writeRun(8, run), write(7, 0),   write(7, 3),
  };
}

std::vector<uint8_t> zeros(std::size_t count) { return std::vector<uint8_t>(count, 0); }

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PageProgramming, UncalibratedColourPageAt300Dpi) {
  // QuenScan M3, optical 600, timing factor 738, fast step 600; no settings file. Colour ends 0
  // give a line period of 16, raised to 600 x Q (Q = 2) = 1200. Motor period 600 x 1201 x 3 /
  // 2952 = 732, halved to 366. Divider code 2 for 300 dpi; window 23 .. 23 + 1320.
  EngineGraph g("QuenScan M3");
  const auto page = startPage(g, pageRecord(4, 300));
  EXPECT_EQ(page.width, 660u);
  EXPECT_EQ(page.height, 1080u);
  EXPECT_EQ(page.result, 1);
  const std::vector<uint8_t> run = concat({
      {10, 26, 0, 13, 0, 37, 0, 24, 1, 0, 4, 0, 0, 0, 0},           // 8-22
      {3, 7, 0, 0, 1, 1, 2, 0, 23, 0x04, 0xB0, 0, 23, 0x05, 0x3F},  // 23-37
      {21, 0, 0, 2, 11, 184},                                       // 38-43
      {0, 10, 1, 244, 0, 10, 1, 244, 0, 10, 1, 244},                // 44-55 LED times
      {0, 0, 0, 1, 1, 1, 0, 0, 64, 0, 38, 0, 0, 19},                // 56-69
      {0x01, 0x6E, 0x02, 0x58, 0, 0, 0, 0, 144, 1, 0, 0, 11, 208, 0, 9, 2, 22, 1, 238, 22, 1},
      zeros(36),  // 92-127
  });
  ASSERT_EQ(run.size(), 120u);
  EXPECT_EQ(page.events, pageStartSequence(1.8f, run));
  EXPECT_EQ(g.image()[7], 0x20);
}

TEST(PageProgramming, GrayPageAt50DpiDividesTheLinePeriod) {
  // The gray bound 600 x 12 x 3 = 21600 exceeds 16384: m = 2, Q = 6, line period 10800,
  // registers 67-68 = 0xFF, 2. Motor period 600 x 10801 / 2952 = 2195, / 6 = 365. The
  // uncalibrated single gray LED ends at 0, so green is programmed 310 .. 0.
  EngineGraph g("QuenScan M3");
  const auto page = startPage(g, pageRecord(1, 50));
  EXPECT_EQ(page.width, 108u);
  EXPECT_EQ(page.height, 180u);
  const std::vector<uint8_t> run = concat({
      {10, 31, 0, 13, 0, 37, 0, 24, 1, 0, 4, 0, 0, 0, 0},
      {3, 7, 0, 0, 1, 1, 2, 0, 23, 0x2A, 0x30, 0, 23, 0x05, 0x27},  // period 10800, end 1319
      {20, 0, 0, 3, 11, 184},
      {0, 10, 1, 44, 1, 54, 0, 0, 2, 98, 3, 132},
      {0, 0, 0, 1, 1, 1, 0, 0, 64, 0, 38, 0xFF, 2, 19},
      {0x01, 0x6D, 0x02, 0x58, 0, 0, 0, 0, 144, 1, 0, 0, 11, 208, 0, 9, 2, 22, 1, 238, 22, 1},
      zeros(36),
  });
  EXPECT_EQ(page.events, pageStartSequence(1.8f, run));
  EXPECT_EQ(g.table().grayGreenOff(), 0);
}

TEST(PageProgramming, CalibratedColourPageAt400DpiWithWindowContrastAndOffsets) {
  // Calibrated ends red 1200, green 1100, blue 1000, gray chain 400/800/1200, clock end 1500,
  // offsets R 35 (-3), G 5, B 0; contrast 20 (x 1.1), brightness 10 (+3), gamma 20 (2.8).
  // Colour ends 1319, 1209, 1099 become the colour off times; the gray chain is 439, 443..878,
  // 882..1317. Period 1319 -> 1328 < clock end 1500. Motor 600 x 1501 x 3 / 2952 = 915, Q = 1.
  // 400 dpi: divider code 1 and the two-thirds scaling 0xFE, 3. Window from 23 + 60 = 83 to
  // 683; top margin 300. Offset codes 0, 8, 3.
  EngineGraph g("QuenScan M3");
  g.setSection(kKeyAutoRedEnd, 1200);
  g.setSection(kKeyAutoGreenEnd, 1100);
  g.setSection(kKeyAutoBlueEnd, 1000);
  g.setSection(kKeyAutoGrayRedEnd, 400);
  g.setSection(kKeyAutoGrayGreenEnd, 800);
  g.setSection(kKeyAutoGrayBlueEnd, 1200);
  g.setSection(kKeyAutoClkEnd, 1500);
  g.setSection(kKeyLineOffsetR, 35);
  g.setSection(kKeyLineOffsetG, 5);
  quen::ScanParams record = pageRecord(4, 400, 10, 110, 50, 150);
  record.contrast = 20;
  record.brightness = 10;
  record.gamma = 20;
  const auto page = startPage(g, record);
  EXPECT_EQ(page.width, 400u);
  EXPECT_EQ(page.height, 400u);
  const std::vector<uint8_t> run = concat({
      {10, 25, 0, 13, 0, 37, 0, 24, 1, 0, 4, 0, 0, 0, 0},
      {3, 7, 0, 0, 1, 1, 2, 0, 23, 0x05, 0xDC, 0, 83, 0x02, 0xAB},
      {21, 0, 0, 2, 11, 184},
      {0, 10, 0x05, 0x27, 0, 10, 0x04, 0xB9, 0, 10, 0x04, 0x4B},
      {0, 8, 3, 1, 1, 1, 0, 0, 64, 0, 38, 0xFE, 3, 19},
      {0x03, 0x93, 0x02, 0x58, 0x01, 0x2C, 0, 0, 144, 1, 0, 0, 11, 208, 0, 9, 2, 22, 1, 238, 22, 1},
      zeros(36),
  });
  EXPECT_EQ(page.events, pageStartSequence(2.8f, run));
  const LedTimes gray = g.table().grayLedTimes();
  EXPECT_EQ(gray, (LedTimes{10, 439, 443, 878, 882, 1317}));
}

// Registers of a table of uncalibrated pages over the default window (0..220 x 0..360).
struct TableCase {
  const char* model;
  int mode, resolution;
  uint32_t width, height, sensorWidth;
  int scanResolution, upscale;
  uint8_t reg9, reg38, reg41;
  uint16_t linePeriod;
  uint8_t reg67, reg68;
  uint16_t motor, windowEnd;
};

// clang-format off
const TableCase kTable[] = {
    {"QuenScan M3", 1, 50, 108, 180, 1296, 50, 1, 31, 20, 3, 10800, 0xFF, 2, 365, 1319},
    {"QuenScan M3", 1, 75, 164, 270, 1312, 75, 1, 30, 20, 3, 14400, 0x00, 0, 365, 1335},
    {"QuenScan M3", 1, 100, 220, 360, 1320, 100, 1, 29, 20, 3, 10800, 0x00, 0, 365, 1343},
    {"QuenScan M3", 1, 150, 328, 540, 1312, 150, 1, 28, 20, 3, 7200, 0x00, 0, 365, 1335},
    {"QuenScan M3", 1, 200, 440, 720, 1320, 200, 1, 27, 20, 3, 5400, 0x00, 0, 365, 1343},
    {"QuenScan M3", 1, 300, 660, 1080, 1320, 300, 1, 26, 20, 3, 3600, 0x00, 0, 365, 1343},
    {"QuenScan M3", 1, 400, 880, 1440, 1320, 400, 1, 25, 20, 3, 1800, 0xFE, 3, 366, 1343},
    {"QuenScan M3", 1, 600, 1320, 2160, 1320, 600, 1, 24, 20, 3, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 1, 1200, 2640, 4320, 1320, 600, 2, 24, 20, 3, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 2, 50, 96, 180, 1152, 50, 1, 7, 20, 3, 10800, 0xFF, 2, 365, 1181},
    {"QuenScan M3", 2, 75, 160, 270, 1280, 75, 1, 6, 20, 3, 14400, 0x00, 0, 365, 1309},
    {"QuenScan M3", 2, 100, 192, 360, 1152, 100, 1, 5, 20, 3, 10800, 0x00, 0, 365, 1181},
    {"QuenScan M3", 2, 150, 320, 540, 1280, 150, 1, 4, 20, 3, 7200, 0x00, 0, 365, 1309},
    {"QuenScan M3", 2, 200, 416, 720, 1248, 200, 1, 3, 20, 3, 5400, 0x00, 0, 365, 1277},
    {"QuenScan M3", 2, 300, 640, 1080, 1280, 300, 1, 2, 20, 3, 3600, 0x00, 0, 365, 1309},
    {"QuenScan M3", 2, 400, 864, 1440, 1296, 400, 1, 1, 20, 3, 1800, 0xFE, 3, 366, 1325},
    {"QuenScan M3", 2, 600, 1312, 2160, 1312, 600, 1, 0, 20, 3, 1800, 0x00, 0, 366, 1341},
    {"QuenScan M3", 2, 1200, 2624, 4320, 1312, 600, 2, 0, 20, 3, 1800, 0x00, 0, 366, 1341},
    {"QuenScan M3", 3, 50, 108, 180, 1296, 50, 1, 7, 20, 3, 10800, 0xFF, 2, 365, 1319},
    {"QuenScan M3", 3, 100, 220, 360, 1320, 100, 1, 5, 20, 3, 10800, 0x00, 0, 365, 1343},
    {"QuenScan M3", 3, 300, 660, 1080, 1320, 300, 1, 2, 20, 3, 3600, 0x00, 0, 365, 1343},
    {"QuenScan M3", 3, 600, 1320, 2160, 1320, 600, 1, 0, 20, 3, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 3, 1200, 2640, 4320, 1320, 600, 2, 0, 20, 3, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 4, 50, 108, 180, 1296, 50, 1, 31, 21, 2, 7200, 0x00, 0, 365, 1319},
    {"QuenScan M3", 4, 75, 164, 270, 1312, 75, 1, 30, 21, 2, 4800, 0x00, 0, 365, 1335},
    {"QuenScan M3", 4, 100, 220, 360, 1320, 100, 1, 29, 21, 2, 3600, 0x00, 0, 365, 1343},
    {"QuenScan M3", 4, 150, 328, 540, 1312, 150, 1, 28, 21, 2, 2400, 0x00, 0, 366, 1335},
    {"QuenScan M3", 4, 200, 440, 720, 1320, 200, 1, 27, 21, 2, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 4, 300, 660, 1080, 1320, 300, 1, 26, 21, 2, 1200, 0x00, 0, 366, 1343},
    {"QuenScan M3", 4, 400, 880, 1440, 1320, 400, 1, 25, 21, 2, 600, 0xFE, 3, 366, 1343},
    {"QuenScan M3", 4, 600, 1320, 2160, 1320, 600, 1, 24, 21, 2, 600, 0x00, 0, 366, 1343},
    {"QuenScan M3", 4, 1200, 2640, 4320, 1320, 600, 2, 24, 21, 2, 600, 0x00, 0, 366, 1343},
    {"QuenScan M3", 64, 50, 108, 180, 1296, 50, 1, 31, 20, 3, 10800, 0xFF, 2, 365, 1319},
    {"QuenScan M3", 64, 150, 328, 540, 1312, 150, 1, 28, 20, 3, 7200, 0x00, 0, 365, 1335},
    {"QuenScan M3", 64, 400, 880, 1440, 1320, 400, 1, 25, 20, 3, 1800, 0xFE, 3, 366, 1343},
    {"QuenScan M3", 64, 600, 1320, 2160, 1320, 600, 1, 24, 20, 3, 1800, 0x00, 0, 366, 1343},
    {"QuenScan M3", 64, 1200, 2640, 4320, 1320, 600, 2, 24, 20, 3, 1800, 0x00, 0, 366, 1343},
    // 300-dpi sensor, calibrated at 300 dpi: doubled bound below 300 dpi, 400 dpi scanned at
    // 200 and doubled, colour at and below 300 dpi timed by F instead of the clock scaling.
    {"QuenScan M9", 1, 50, 108, 180, 648, 50, 1, 29, 20, 3, 12600, 0xFF, 2, 1050, 652},
    {"QuenScan M9", 1, 100, 220, 360, 660, 100, 1, 27, 20, 3, 12600, 0x00, 0, 1050, 664},
    {"QuenScan M9", 1, 200, 440, 720, 660, 200, 1, 25, 20, 3, 4200, 0xFE, 3, 1050, 664},
    {"QuenScan M9", 1, 300, 660, 1080, 660, 300, 1, 24, 20, 3, 2100, 0x00, 0, 525, 664},
    {"QuenScan M9", 1, 400, 880, 1440, 660, 200, 2, 25, 20, 3, 2100, 0xFE, 3, 525, 664},
    {"QuenScan M9", 1, 600, 1320, 2160, 660, 300, 2, 24, 20, 3, 2100, 0x00, 0, 525, 664},
    {"QuenScan M9", 2, 150, 320, 540, 640, 150, 1, 2, 20, 3, 8400, 0x00, 0, 1050, 650},
    {"QuenScan M9", 2, 400, 832, 1440, 624, 200, 2, 1, 20, 3, 2100, 0xFE, 3, 525, 634},
    {"QuenScan M9", 4, 50, 108, 180, 648, 50, 1, 29, 21, 2, 8400, 0x00, 0, 1050, 652},
    {"QuenScan M9", 4, 100, 220, 360, 660, 100, 1, 27, 21, 2, 4200, 0x00, 0, 1050, 664},
    {"QuenScan M9", 4, 200, 440, 720, 660, 200, 1, 25, 21, 2, 1400, 0x00, 0, 700, 664},
    {"QuenScan M9", 4, 300, 660, 1080, 660, 300, 1, 24, 21, 2, 700, 0x00, 0, 525, 664},
    {"QuenScan M9", 4, 400, 880, 1440, 660, 200, 2, 25, 21, 2, 700, 0xFE, 3, 525, 664},
    {"QuenScan M9", 4, 600, 1320, 2160, 660, 300, 2, 24, 21, 2, 700, 0x00, 0, 525, 664},
};
// clang-format on

TEST(PageProgramming, TableOfPages) {
  for (const auto& c : kTable) {
    SCOPED_TRACE(testing::Message() << c.model << " mode " << c.mode << " at " << c.resolution);
    EngineGraph g(c.model);
    ASSERT_EQ(g.device().StartScan(), 1);
    const auto page = startPage(g, pageRecord(c.mode, c.resolution));
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    EXPECT_EQ(g.state().scanResolution, c.scanResolution);
    EXPECT_EQ(g.state().upscaleFactor, c.upscale);
    const RegisterImage& r = g.image();
    EXPECT_EQ(r[9], c.reg9);
    EXPECT_EQ(r[38], c.reg38);
    EXPECT_EQ(r[41], c.reg41);
    EXPECT_EQ(r.get16(32), c.linePeriod);
    EXPECT_EQ(r[67], c.reg67);
    EXPECT_EQ(r[68], c.reg68);
    EXPECT_EQ(r.get16(70), c.motor);
    EXPECT_EQ(r.get16(36), c.windowEnd);
    // The run that reaches the controller is the image.
    ASSERT_GE(page.events.size(), 2u);
    const Event& run = page.events[page.events.size() - 3];
    ASSERT_EQ(run.bytes.size(), 120u);
    EXPECT_TRUE(std::equal(run.bytes.begin(), run.bytes.end(), r.data() + 8));
    if (c.mode == 64) {
      // The fourth source lights only in the green slot.
      for (int reg : {44, 45, 46, 47, 52, 53, 54, 55}) EXPECT_EQ(r[reg], 0) << reg;
    }
    if (c.upscale > 1) {
      const std::size_t planes = c.mode == 4 ? 3 : 1;
      EXPECT_EQ(g.engine().upscaleLineBytes(), planes * c.sensorWidth + 1024);
    }
  }
}

TEST(PageProgramming, CalibrationModeBothTimesColourByTheRatioAtAndBelow300) {
  // A 600-dpi model calibrated at both resolutions: below 300 dpi the bound doubles and colour
  // pages at or below 300 dpi drop the clock scaling for P / F.
  EngineGraph g("QuenScan M3", [](ModelRow& row) { row.calibrationMode = kCalibrationModeBoth; });
  startPage(g, pageRecord(4, 50));
  // Bound 600 x 12 x 2 = 14400, no division; P = 600 x 14401 x 3 / 2952 = 8781; F = 12.
  EXPECT_EQ(g.image().get16(32), 14400);
  EXPECT_EQ(g.image().get16(70), 731);
  EXPECT_EQ(g.image()[67], 0);
  startPage(g, pageRecord(1, 200));
  // Gray: 600 x 3 x 3 x 2 = 10800, P = 600 x 10801 / 2952 = 2195, / Q 3.
  EXPECT_EQ(g.image().get16(32), 10800);
  EXPECT_EQ(g.image().get16(70), 731);
}

TEST(PageProgramming, SwitchesOfTheSettingsFile) {
  EngineGraph g("QuenScan M3");
  g.settings().writeInt(kSectionMain, kKeyMotorSw, 0);
  g.setSection(kKeyTestProgram, 1);
  const auto page = startPage(g, pageRecord(1, 300, 0, 220, 100, 200));
  EXPECT_EQ(g.image()[69], 0);
  EXPECT_EQ(g.image().get16(74), 600);  // still programmed, then overwritten
  const std::vector<Event> tail(page.events.end() - 4, page.events.end());
  EXPECT_EQ(tail, (std::vector<Event>{engine_test::write(74, 0), engine_test::write(75, 0),
                                      engine_test::write(7, 0), engine_test::write(7, 3)}));
}

TEST(PageProgramming, ConstructionLoadsAndClearsTheController) {
  EngineGraph g("QuenScan M3");
  g.log.clear();
  ScanEngine9831 engine(g.context(), 738, 600);
  using namespace engine_test;
  ASSERT_EQ(g.log.size(), 13u);
  const std::vector<Event> reset = {write(7, 0),  write(24, 24), write(7, 0x20),
                                    write(23, 3), write(24, 7),  write(7, 0)};
  EXPECT_EQ(std::vector<Event>(g.log.begin(), g.log.begin() + 6), reset);
  EXPECT_EQ(g.log[6], write(24, 24));
  EXPECT_EQ(g.log[7], write(7, 0x20));
  EXPECT_EQ(g.log[8], write(25, 6));
  // 8..94 with the initial values, the table's window and LED times, lamp off, motor period
  // 738 x 2.54 = 1874, fast step 600.
  const std::vector<uint8_t> run = concat({
      {10, 24, 0, 13, 0, 37, 0, 24, 1, 0, 4, 0, 0, 0, 0},
      {3, 7, 0, 0, 1, 1, 2, 0, 21, 0x0A, 0x28, 0, 23, 0x09, 0xD5},
      {21, 0, 0, 0, 11, 184},
      {0, 10, 1, 244, 0, 10, 1, 244, 0, 10, 1, 244},
      {0, 0, 0, 1, 1, 1, 0, 0, 64, 0, 38, 0, 0, 19},
      {0x07, 0x52, 0x02, 0x58, 0, 0, 0, 0, 144, 1, 0, 0, 11, 208, 0, 9, 2, 22, 1, 238, 22, 9},
      {0, 0, 0},
  });
  EXPECT_EQ(g.log[9], writeRun(8, run));
  EXPECT_EQ(g.log[10], writeRun(3, {0, 0, 0}));
  EXPECT_EQ(g.log[11], writeRun(92, zeros(36)));
  EXPECT_EQ(g.log[12], write(7, 0));
  EXPECT_EQ(g.state().scanResolution, 600);
}

TEST(PageProgramming, AlternateLoadUsesOnlyTheGreenSlot) {
  EngineGraph g("QuenScan M7");  // A5 table with a fourth source 10 .. 500
  g.engine().LoadRegistersAlt();
  const RegisterImage& r = g.image();
  EXPECT_EQ(std::vector<uint8_t>(r.data() + 44, r.data() + 56),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 10, 1, 244, 0, 0, 0, 0}));
}

// Two graphs side by side, as two owners would hold them: each engine programs the register
// image of its own scan state and sends it through its own transport only.
TEST(PageProgramming, EachGraphKeepsItsOwnRegisterImage) {
  struct OwnGraph {
    explicit OwnGraph(ResolutionTableKind kind) : table(makeResolutionTable(kind)) {
      graph.transport = &transport;
      graph.resolutionTable = table.get();
    }
    std::vector<Event> log;
    engine_test::RecordingTransport transport{log};
    std::unique_ptr<ResolutionTable> table;
    DeviceGraph graph;
    ScanState state;
  };
  const auto bytes = [](const RegisterImage& r) {
    return std::vector<uint8_t>(r.data(), r.data() + RegisterImage::kSize);
  };
  OwnGraph a4(ResolutionTableKind::A4);
  OwnGraph a5(ResolutionTableKind::A5);
  ScanEngine9831 first({a4.graph, a4.state}, 738, 600);
  ScanEngine9831 second({a5.graph, a5.state}, 738, 600);
  EXPECT_NE(a4.state.registers.get16(36), a5.state.registers.get16(36));  // their windows

  const std::vector<uint8_t> before = bytes(a4.state.registers);
  a4.log.clear();
  a5.log.clear();
  second.LoadRegistersAlt();
  EXPECT_EQ(bytes(a4.state.registers), before);
  EXPECT_TRUE(a4.log.empty());
  EXPECT_FALSE(a5.log.empty());
  EXPECT_EQ(std::vector<uint8_t>(a5.state.registers.data() + 44, a5.state.registers.data() + 56),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 10, 1, 244, 0, 0, 0, 0}));
}

TEST(PageGeometry, ScanResolutionUpscaleAndWidth) {
  struct Case {
    const char* model;
    int mode, resolution, right;
    uint32_t width, height, sensorWidth;
    int scanResolution, upscale;
  };
  const Case cases[] = {
      {"QuenScan M3", 4, 300, 220, 660, 1080, 1320, 300, 1},
      {"QuenScan M3", 2, 1200, 220, 2624, 4320, 1312, 600, 2},  // alignment 64
      {"QuenScan M9", 1, 400, 220, 880, 1440, 660, 200, 2},
      {"QuenScan M3", 1, 100, 900, 848, 360, 5088, 100, 1},  // right clamped to 850
      {"QuenScan M3", 1, 300, -10, 0, 1080, 0, 300, 1},      // far edge before near edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.resolution << " right " << c.right);
    EngineGraph g(c.model);
    uint32_t width = 0, height = 0;
    const auto record = pageRecord(c.mode, c.resolution, 0, c.right);
    ASSERT_EQ(g.device().GetPageDimension(&record, &width, &height), 1);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(g.state().scanResolution, c.scanResolution);
    EXPECT_EQ(g.state().upscaleFactor, c.upscale);
    g.log.clear();
    g.device().StartScanPage(&record, &width, &height);
    // The window end tells the sensor width the page was programmed with (line art adds 6).
    EXPECT_EQ(g.image().get16(36) - g.image().get16(34), c.sensorWidth + (c.mode == 2 ? 6u : 0u));
  }
}

TEST(PageGeometry, UpscaleFactorResetsForTheNextPage) {
  EngineGraph g("QuenScan M3");
  uint32_t width = 0, height = 0;
  const auto fine = pageRecord(4, 1200);
  g.device().GetPageDimension(&fine, &width, &height);
  EXPECT_EQ(g.state().upscaleFactor, 2);
  const auto normal = pageRecord(4, 300);
  g.device().GetPageDimension(&normal, &width, &height);
  EXPECT_EQ(g.state().upscaleFactor, 1);
  EXPECT_EQ(g.state().scanResolution, 300);
}

TEST(PageGeometry, PreviewRecomputesTheGeometryUntilTheNextDimensionCall) {
  EngineGraph g("QuenScan M3");
  uint32_t width = 0, height = 0;
  const auto fine = pageRecord(4, 1200);
  g.device().GetPageDimension(&fine, &width, &height);
  EXPECT_EQ(g.device().GetPreviewResolution(0), 75);
  // Preview at 75 dpi without a dimension call: width rounded to 8, no upscaling.
  const auto preview = pageRecord(1, 75, 0, 217);
  ASSERT_EQ(g.device().StartScanPage(&preview, &width, &height), 1);
  EXPECT_EQ(width, 160u);  // 162 rounded down to a multiple of 8
  EXPECT_EQ(height, 270u);
  EXPECT_EQ(g.state().upscaleFactor, 1);
  EXPECT_EQ(g.state().scanResolution, 75);
  EXPECT_EQ(g.image().get16(36) - g.image().get16(34), 1280);
  // The flag stays until the next dimension call.
  const auto again = pageRecord(1, 100, 0, 220);
  g.device().StartScanPage(&again, &width, &height);
  EXPECT_EQ(width, 216u);
  g.device().GetPageDimension(&again, &width, &height);
  EXPECT_EQ(width, 220u);
}

TEST(PageGeometry, PageWithoutResolutionIsRefused) {
  EngineGraph g("QuenScan M3");
  uint32_t width = 7, height = 7;
  const auto none = pageRecord(1, 0);
  EXPECT_EQ(g.device().GetPageDimension(&none, &width, &height), 0);
  EXPECT_EQ(width, 7u);
  g.state().scanResolution = 0;
  EXPECT_EQ(g.engine().StartPage(&none, &width, &height, 100), 0);
}

}  // namespace
}  // namespace ostrel
