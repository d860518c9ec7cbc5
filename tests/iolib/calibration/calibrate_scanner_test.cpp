// Calibration of every engine variant on the virtual scanner through IO_CalibrateScanner: what
// it stores, and that IO_IsCalibrationNeeded follows the stored data.
#include <gtest/gtest.h>

#include "iolib/api/settings_file.h"
#include "tests/iolib/calibration/virtual_calibration_fixture.h"

namespace calibration_test {
namespace {

using namespace ostrel;

struct VariantCase {
  const char* model;
  std::size_t width;  // pixels of the calibrated entry
  int fileNumber;
  const char* section;
  bool gray;  // one channel: gray tables copied to the colour names
  bool fourthSource;
};

std::ostream& operator<<(std::ostream& out, const VariantCase& c) { return out << c.model; }

class CalibrateScanner : public VirtualCalibrationTest,
                         public ::testing::WithParamInterface<VariantCase> {};

TEST_P(CalibrateScanner, StoresCodesTimesAndShadingFilesAndTurnsTheLampOff) {
  const VariantCase& c = GetParam();
  connect(c.model);
  if (c.fourthSource) {
    // These scanners do not draw the card in for calibration: it has to be under the sensor
    // already. 700 steps of 1/1080 inch take it from the entry past the sensor line.
    IO_Step(700, 450);
  }
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_TRUE(lampOff());
  EXPECT_EQ(IO_IsCalibrationNeeded(), 0);

  const std::string n = std::to_string(c.fileNumber);
  if (c.gray) {
    EXPECT_EQ(fileSize("PixOffG" + n + ".dat"), 2 * c.width);
    EXPECT_EQ(fileSize("PixGanG" + n + ".dat"), 2 * c.width);
    const FileContents files = dataFiles();
    EXPECT_EQ(files.at("PixOff" + n + ".dat"), files.at("PixOffG" + n + ".dat"));
    EXPECT_EQ(files.at("PixGan" + n + ".dat"), files.at("PixGanG" + n + ".dat"));
    for (const char* key : {kKeyLineOffsetB, kKeyLineGainB, kKeyLineGainMaxB, kKeyAutoGreenEnd,
                            kKeyAutoGrayGreenEnd, kKeyAutoClkEnd}) {
      EXPECT_GE(setting(c.section, key), 0) << key;
    }
  } else {
    EXPECT_EQ(fileSize("PixOff" + n + ".dat"), 6 * c.width);
    EXPECT_EQ(fileSize("PixGan" + n + ".dat"), 6 * c.width);
    EXPECT_EQ(fileSize("PixOffG" + n + ".dat"), 2 * c.width);
    EXPECT_EQ(fileSize("PixGanG" + n + ".dat"), 2 * c.width);
    for (const char* key :
         {kKeyLineOffsetR, kKeyLineOffsetG, kKeyLineOffsetB, kKeyLineGainR, kKeyLineGainG,
          kKeyLineGainB, kKeyLineGainMaxR, kKeyLineGainMaxG, kKeyLineGainMaxB, kKeyAutoRedEnd,
          kKeyAutoGreenEnd, kKeyAutoBlueEnd, kKeyAutoGrayRedEnd, kKeyAutoGrayGreenEnd,
          kKeyAutoGrayBlueEnd, kKeyAutoClkEnd}) {
      EXPECT_GE(setting(c.section, key), 0) << key;
    }
  }
  const int clk = setting(c.section, kKeyAutoClkEnd);
  EXPECT_GT(clk, 0);
  EXPECT_LE(clk, model().maxLinePeriod());
  for (const char* key : {kKeyLineOffsetB, kKeyLineGainB}) {
    EXPECT_LE(setting(c.section, key), 63) << key;
  }
  if (c.fourthSource) {
    const FileContents files = dataFiles();
    EXPECT_EQ(files.at("PxOffGF" + n + ".dat").size(), 2 * c.width);
    EXPECT_EQ(files.at("PixOffF" + n + ".dat"), files.at("PxOffGF" + n + ".dat"));
    EXPECT_EQ(files.at("PixGanF" + n + ".dat"), files.at("PxGanGF" + n + ".dat"));
    for (const char* key : {kKeyLineOffsetF, kKeyLineGainF, kKeyLineGainMaxF, kKeyAutoFourEnd,
                            kKeyAutoGrayFourEnd, kKeyAutoFourClkEnd}) {
      EXPECT_GE(setting(c.section, key), 0) << key;
    }
    // The colour gains keep the engine's fixed codes.
    EXPECT_EQ(setting(c.section, kKeyLineGainR), 25);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryVariant, CalibrateScanner,
    ::testing::Values(VariantCase{"QuenScan M3", 2496, 6, "Shadding 600", false, false},
                      VariantCase{"QuenScan M1", 5184, 6, "Shadding 600", false, false},
                      VariantCase{"QuenScan M4", 2496, 6, "Shadding 600", true, false},
                      VariantCase{"Business Card", 1344, 6, "Shadding 600", true, false},
                      VariantCase{"QuenScan M7", 3072, 6, "Shadding 600", false, true},
                      // The 300-dpi-only mode.
                      VariantCase{"QuenScan M9", 2592, 3, "Shadding 300", false, false}),
    [](const auto& info) {
      std::string name = info.param.model;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace calibration_test
