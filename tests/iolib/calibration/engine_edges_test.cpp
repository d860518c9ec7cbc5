// The engine's operations one by one on the virtual scanner: the order of the two-resolution
// mode, tone tables in the controller, and what FillCalibData loads from the data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/tone_curve.h"
#include "tests/iolib/calibration/virtual_calibration_fixture.h"

namespace calibration_test {
namespace {

using namespace ostrel;

// The graph of a model row of our own (another calibration mode), without the facade.
class EngineOnVirtualScanner : public VirtualCalibrationTest {
 protected:
  void build(const char* key, int calibrationMode,
             const sim::Sheet& sheet = sim::Sheet::calibrationCard()) {
    row_ = *findModelRow(key);
    row_.calibrationMode = calibrationMode;
    ASSERT_TRUE(scanner().enable(key));
    model_ = std::make_unique<ScannerModel>(row_, OstrelLibrary::instance().context());
    std::filesystem::create_directories(dataFolder());
    if (!sheet.empty()) scanner().insertSheet(sheet);
  }
  void TearDown() override {
    if (model_) {
      model_.reset();
      OstrelLibrary::instance().graph().model = nullptr;
    }
    VirtualCalibrationTest::TearDown();
  }
  static CalibrationEngine& engine() {
    return *OstrelLibrary::instance().graph().calibrationEngine;
  }
  static quen::ScanParams& params() {
    return OstrelLibrary::instance().graph().scanParamStore->params();
  }
  static std::filesystem::file_time_type written(const std::string& name) {
    return std::filesystem::last_write_time(dataFolder() + name);
  }
  static void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dataFolder() + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  ModelRow row_{};
  std::unique_ptr<ScannerModel> model_;
};

TEST_F(EngineOnVirtualScanner, BothResolutionsAreCalibrated600First) {
  build("QuenScan M3", kCalibrationModeBoth);
  ASSERT_EQ(engine().Calibrate(), 1);
  EXPECT_TRUE(lampOff());
  EXPECT_EQ(fileSize("PixOff6.dat"), 6u * 2496);
  EXPECT_EQ(fileSize("PixOff3.dat"), 6u * 1248);
  EXPECT_EQ(fileSize("PixGanG3.dat"), 2u * 1248);
  EXPECT_GT(setting("Shadding 600", kKeyAutoClkEnd), 0);
  EXPECT_GT(setting("Shadding 300", kKeyAutoClkEnd), 0);
  EXPECT_LE(written("PixGanG6.dat"), written("PixOff3.dat"));
}

TEST_F(EngineOnVirtualScanner, FailureAt600SkipsThe300Entry) {
  build("QuenScan M3", kCalibrationModeBoth, sim::Sheet::blackSheet());
  EXPECT_EQ(engine().Calibrate(), 0);
  EXPECT_TRUE(lampOff());
  EXPECT_EQ(setting("Shadding 300", kKeyLineOffsetR), -1);
  EXPECT_EQ(fileSize("PixOff3.dat"), 0u);
}

// From the lamp-on offset search on, a positioning engine finishes each step at both
// resolutions before the next step.
TEST_F(EngineOnVirtualScanner, PositioningEngineRunsEachStepAtBothResolutions) {
  build("QuenScan M1", kCalibrationModeBoth);
  ASSERT_EQ(engine().Calibrate(), 1);
  EXPECT_TRUE(lampOff());
  EXPECT_EQ(fileSize("PixOff3.dat"), 6u * 2592);
  EXPECT_LE(written("PixOffG3.dat"), written("PixGan6.dat"));
  EXPECT_LE(written("PixGan6.dat"), written("PixGanG3.dat"));
}

TEST_F(EngineOnVirtualScanner, ToneTablesFollowModeGammaAndTheFixGammaSwitch) {
  build("QuenScan M3", kCalibrationMode600);
  params().scanMode = 4;
  params().highlight = 255;
  params().shadow = 0;
  engine().FillGammaTbl(0, 1.8f, 1.8f, 1.8f);
  const ToneTable shaped = expandCurve(colourChannelCurve(false, 1.8f, 1.8f, 255, 0));
  for (int bank : {2, 6, 10}) {
    EXPECT_EQ(scanner().calibrationBank(bank), std::vector<uint8_t>(shaped.begin(), shaped.end()))
        << bank;
  }
  putSetting(kSectionMain, kKeyFixGamma, 1);
  engine().FillGammaTbl(0, 1.8f, 1.8f, 1.8f);
  const ToneTable identity = expandCurve(identityCurve());
  EXPECT_EQ(scanner().calibrationBank(6), std::vector<uint8_t>(identity.begin(), identity.end()));

  params().scanMode = 2;
  params().brightness = 10;
  engine().FillGammaTbl(0, 1.0f, 1.0f, 1.0f);
  const std::vector<uint8_t> step = scanner().calibrationBank(10);
  ASSERT_EQ(step.size(), kToneTableSize);
  EXPECT_EQ(step[1887], 0);
  EXPECT_EQ(step[1888], 255);
}

TEST_F(EngineOnVirtualScanner, GrayEngineTakesItsCurveFromTheGammaSection) {
  build("Business Card", kCalibrationMode600);
  params().scanMode = 1;
  const ToneTable identity = expandCurve(identityCurve());
  const std::vector<uint8_t> identityBytes(identity.begin(), identity.end());
  engine().FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(scanner().calibrationBank(10), identityBytes);
  putSetting(kSectionGamma, "By1", 100);
  engine().FillGammaTbl(0, 1.0f, 1.0f, 1.0f);
  const std::vector<uint8_t> curve = scanner().calibrationBank(10);
  ASSERT_EQ(curve.size(), kToneTableSize);
  EXPECT_NEAR(curve[63 * 16], 100, 1);
  EXPECT_NE(scanner().calibrationBank(2), curve);  // one bank only
}

// The search captures with the registers as the steps before left them: here the colour
// captures of the exposure step.
TEST_F(EngineOnVirtualScanner, FirstLineSearchStopsAtADarkLineOrAfterAHundred) {
  build("QuenScan M3", kCalibrationMode600, sim::Sheet::uniform(0.92, 4.5, 3.0));
  engine().PrepareCalibration();
  ASSERT_EQ(engine().LineOffset(), 1);
  ASSERT_EQ(engine().LineGain(), 1);
  EXPECT_EQ(engine().FindFirstLine(), 100);
  scanner().removeSheet();
  EXPECT_EQ(engine().FindFirstLine(), 0);  // the dark roller shows at once
}

// The four-channel models start a capture their own way: after the register block the motor is
// held and the controller stopped twice before the start, and only then are lines read.
TEST_F(EngineOnVirtualScanner, FourChannelCapturesStopTwiceBeforeTheStart) {
  build("QuenScan M7", kCalibrationMode600);
  scanner().clearPacketLog();
  ASSERT_EQ(engine().Calibrate(), 1);
  // The single-register writes between the last block write and the first read of each capture
  // (the register block of a capture is followed by the address and tail blocks).
  std::vector<std::vector<std::pair<int, int>>> starts;
  std::vector<std::pair<int, int>> current;
  bool afterBlock = false;
  for (const sim::PacketLogEntry& entry : scanner().packetLog()) {
    if (entry.kind == sim::PacketLogEntry::Kind::Write && entry.count > 1) {
      afterBlock = true;
      current.clear();
    } else if (entry.kind == sim::PacketLogEntry::Kind::Write && afterBlock) {
      current.emplace_back(entry.reg, entry.values.at(0));
    } else if (entry.kind == sim::PacketLogEntry::Kind::ReadRequest && afterBlock) {
      starts.push_back(current);
      afterBlock = false;
    }
  }
  ASSERT_FALSE(starts.empty());
  const std::vector<std::pair<int, int>> expected = {{69, 0}, {7, 0}, {7, 0}, {7, 3}};
  for (const auto& start : starts) {
    ASSERT_GE(start.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start.end() - long(expected.size())));
  }
}

TEST_F(EngineOnVirtualScanner, FourthSourceTablesGoToTheGrayBanks) {
  build("QuenScan M7", kCalibrationMode600, sim::Sheet());
  auto& p = params();
  p.left = 0;
  p.right = 3072 * 100 / 600;
  OstrelLibrary::instance().scanState().scanResolution = 600;
  std::vector<uint8_t> dark(2 * 3072), gain(2 * 3072);
  for (std::size_t i = 0; i < dark.size(); i += 2) {
    dark[i] = static_cast<uint8_t>(i % 7);
    gain[i] = 0x41;
    gain[i + 1] = static_cast<uint8_t>(i);
  }
  writeFile("PxOffGF6.dat", dark);
  writeFile("PixGanF6.dat", gain);
  putSetting("Shadding 600", kKeyLineOffsetF, 5);
  engine().FillFCalibData();
  EXPECT_EQ(scanner().calibrationBank(8), dark);
  EXPECT_EQ(scanner().calibrationBank(9), gain);
  EXPECT_EQ(scanner().registers()[58], 0);  // the registers go out with the page programming

  putSetting(kSectionMain, kKeyPixelGainF, 0);
  writeFile("PixGanF6.dat", dark);
  engine().FillFCalibData();
  std::vector<uint8_t> unity(2 * 3072);
  fillEntries(unity, kUnityGain);
  EXPECT_EQ(scanner().calibrationBank(9), unity);
}

// Calibration data as FillCalibData meets it in the data folder: tables a calibration could
// have measured (dark levels [level, 0], gains from 15355 up) and the results it stores.
class LoadingCalibration : public EngineOnVirtualScanner {
 protected:
  static constexpr std::size_t kWidth = 2496;  // the A6 sensor at 600 dpi
  void SetUp() override {
    EngineOnVirtualScanner::SetUp();
    build("QuenScan M3", kCalibrationMode600);
    // A window of the whole line at the optical resolution: the tables load unchanged.
    params().scanMode = 4;
    params().left = 0;
    params().right = static_cast<int16_t>(kWidth * 100 / 600);
    OstrelLibrary::instance().scanState().scanResolution = 600;
    for (const char* key : {kKeyLineOffsetR, kKeyLineOffsetG, kKeyLineOffsetB, kKeyLineGainR,
                            kKeyLineGainG, kKeyLineGainB}) {
      putSetting("Shadding 600", key, 8);
    }
    for (const char* key : {kKeyAutoRedEnd, kKeyAutoGreenEnd, kKeyAutoBlueEnd, kKeyAutoGrayRedEnd,
                            kKeyAutoGrayGreenEnd, kKeyAutoGrayBlueEnd, kKeyAutoClkEnd}) {
      putSetting("Shadding 600", key, 900);
    }
  }
  // Gains first, first + 1, ...; dark levels (first + i) % 100 + 1 in the high byte.
  static std::vector<uint8_t> table(uint16_t first, bool dark = false) {
    std::vector<uint8_t> bytes(2 * kWidth);
    for (std::size_t i = 0; i < kWidth; ++i) {
      const auto v = dark ? static_cast<uint16_t>(((first + i) % 100 + 1) << 8)
                          : static_cast<uint16_t>(first + i);
      bytes[2 * i] = static_cast<uint8_t>(v >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
    }
    return bytes;
  }
  static std::vector<uint8_t> darkTable(uint16_t first) { return table(first, true); }
  static std::vector<uint8_t> planes(uint16_t first, bool dark = false) {
    std::vector<uint8_t> all;
    for (int c = 0; c < 3; ++c) {
      const auto one = table(static_cast<uint16_t>(first + (dark ? 30 : 1000) * c), dark);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }
  static void writeCalibration(uint16_t dark, uint16_t gain) {
    writeFile("PixOff6.dat", planes(dark, true));
    writeFile("PixGan6.dat", planes(gain));
    writeFile("PixOffG6.dat", darkTable(static_cast<uint16_t>(dark + 7)));
    writeFile("PixGanG6.dat", table(static_cast<uint16_t>(gain + 500)));
  }
};

TEST_F(LoadingCalibration, ColourTablesReachTheirBanks) {
  writeCalibration(10, 16000);
  engine().FillCalibData();
  EXPECT_FALSE(engine().storedCalibrationRefused());
  EXPECT_EQ(scanner().calibrationBank(0), darkTable(10));
  EXPECT_EQ(scanner().calibrationBank(8), darkTable(70));
  EXPECT_EQ(scanner().calibrationBank(5), table(17000));

  putSetting(kSectionMain, kKeyPixelGain, 0);
  engine().FillCalibData();
  std::vector<uint8_t> unity(2 * kWidth);
  fillEntries(unity, kUnityGain);
  for (int bank : {1, 5, 9}) EXPECT_EQ(scanner().calibrationBank(bank), unity) << bank;
}

// A short or damaged file is no calibration: nothing of it reaches the controller, the page
// start refuses, and the facade's check asks for a calibration.
TEST_F(LoadingCalibration, ShortDarkFileCountsAsMissing) {
  writeCalibration(10, 16000);
  engine().FillCalibData();
  writeFile("PixOff6.dat", std::vector<uint8_t>(99, 0x77));
  writeFile("PixGan6.dat", planes(20000));
  engine().FillCalibData();
  EXPECT_TRUE(engine().storedCalibrationRefused());
  EXPECT_EQ(scanner().calibrationBank(0), darkTable(10));
  EXPECT_EQ(scanner().calibrationBank(1), table(16000));

  // The same through the flat interface.
  model_.reset();
  OstrelLibrary::instance().graph().model = nullptr;
  ASSERT_EQ(IO_HasScanner("QuenScan M3"), 1);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
  writeFile("PixOff6.dat", std::vector<uint8_t>(100, 0));
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1) << "a hundred bytes are no table";
  writeCalibration(20, 16500);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
}

TEST_F(LoadingCalibration, GrayScanWithoutGrayDarkFileLoadsNothing) {
  writeCalibration(10, 16000);
  engine().FillCalibData();
  params().scanMode = 1;
  std::filesystem::remove(dataFolder() + "PixOffG6.dat");
  writeFile("PixOff6.dat", planes(40, true));
  engine().FillCalibData();
  EXPECT_TRUE(engine().storedCalibrationRefused());
  EXPECT_EQ(scanner().calibrationBank(0), darkTable(10));
  EXPECT_EQ(scanner().calibrationBank(8), darkTable(70));
  // With the gray files, the gray tables go to the blue banks and red and green are cleared.
  writeFile("PixOffG6.dat", darkTable(40));
  writeFile("PixGanG6.dat", table(15500));
  engine().FillCalibData();
  EXPECT_EQ(scanner().calibrationBank(8), darkTable(40));
  EXPECT_EQ(scanner().calibrationBank(9), table(15500));
  EXPECT_EQ(scanner().calibrationBank(0), std::vector<uint8_t>(2 * kWidth, 0));
}

}  // namespace
}  // namespace calibration_test
