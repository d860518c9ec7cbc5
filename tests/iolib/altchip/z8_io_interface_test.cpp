// "ZT Z8" through the library's IO_ interface on the virtual controller: calibration writes
// its files, a following page comes out corrected and reversed, and an absent device is
// reported without any message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/scan_params.h"
#include "iolib/altchip/scan_engine_z8.h"
#include "iolib/altchip/sci_commands.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "platform/paths.h"
#include "tests/iolib/altchip/z8_test_support.h"

namespace ostrel {
namespace {

constexpr char kModelKey[] = "ZT Z8";

quen::ScanParams page(int16_t resolution, int16_t right, int16_t bottom) {
  quen::ScanParams params;
  params.scanMode = 1;
  params.resolution = resolution;
  params.right = right;
  params.bottom = bottom;
  return params;
}

class Z8IoInterface : public ::testing::Test {
 protected:
  void SetUp() override { tearDownGraph(); }
  void TearDown() override { tearDownGraph(); }

  // The card stays in after calibrating: this scanner has no paper sensor to wait on.
  static void keepCardIn() {
    std::filesystem::create_directories(platform::windowsDirectory() + "/twain_32/ZTZ8");
    ASSERT_TRUE(SettingsFile::forModel(OstrelLibrary::instance().graph().model)
                    .writeInt(kSectionTest, kKeyCalib, 1));
  }

  // One page through the exports; the block as delivered.
  static std::vector<uint8_t> scanPage(const quen::ScanParams& params, uint32_t& width,
                                       uint32_t& height) {
    EXPECT_EQ(IO_StartScan(), 1);
    EXPECT_EQ(IO_GetPageDimension(&params, &width, &height), 1);
    EXPECT_EQ(IO_StartScanPage(&params, &width, &height), 1);
    std::vector<uint8_t> block(static_cast<std::size_t>(width) * height, 0xCD);
    EXPECT_EQ(IO_GetImageBlock(block.data(), height, &params, width, height),
              static_cast<int32_t>(height));
    IO_EndScanPage();
    IO_EndScan();
    return block;
  }

  z8_test::Z8Environment env_;
};

TEST_F(Z8IoInterface, CalibrationThenAPageCorrectedAndReversed) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  EXPECT_EQ(env_.z8().controller().firmwareLog().at(0).image.size(), 1024u);
  keepCardIn();
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(z8_test::Z8Environment::readBytes(ScanEngineZ8::darkFilePath()).size(), 1344u);
  EXPECT_EQ(z8_test::Z8Environment::readBytes(ScanEngineZ8::whiteFilePath()).size(), 1344u);
  for (const char* name : {"ZT_Z8_Oft.txt", "ZT_Z8_Gan.txt", "ZT_Z8line.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(env_.onDriveC(name))) << name;
  }

  // A white sheet with a black strip along its first 100 sensor pixels.
  env_.z8().setTarget([](uint32_t x, uint32_t) { return x < 10 + 100 ? 0.03 : 0.92; });
  const quen::ScanParams params = page(600, 200, 50);
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> block = scanPage(params, width, height);
  ASSERT_EQ(width, 1216u);
  ASSERT_EQ(height, 300u);
  for (uint32_t line = 0; line < height; ++line) {
    const uint8_t* row = block.data() + static_cast<std::size_t>(line) * width;
    // Reversed: the strip that was scanned first ends every delivered line.
    for (uint32_t p = 0; p + 104 < width; ++p) ASSERT_GT(row[p], 215) << line << "," << p;
    for (uint32_t p = width - 96; p < width; ++p) ASSERT_LT(row[p], 20) << line << "," << p;
  }
}

TEST_F(Z8IoInterface, WithoutCalibrationFilesEveryPixelIsZero) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> block = scanPage(page(300, 150, 30), width, height);
  EXPECT_EQ(width, 512u);
  EXPECT_EQ(height, 90u);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0; }));
}

// The host unloads in the middle of a page, so the controller is still scanning it when a new
// graph opens the device. The new graph has programmed no window: a block asked of it before
// its first page is refused, not filled from the old page's leftover lines.
TEST_F(Z8IoInterface, ARebuiltGraphKeepsNothingOfTheOldPage) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  const quen::ScanParams params = page(600, 200, 50);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(IO_StartScan(), 1);
  ASSERT_EQ(IO_GetPageDimension(&params, &width, &height), 1);
  ASSERT_EQ(IO_StartScanPage(&params, &width, &height), 1);
  tearDownGraph();
  ASSERT_TRUE(env_.z8().controller().scanning());

  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  const uint64_t served = env_.z8().controller().bytesServed();
  std::vector<uint8_t> block(static_cast<std::size_t>(width) * 10, 0xCD);
  EXPECT_EQ(IO_GetImageBlock(block.data(), 10, &params, width, 10), 0);
  EXPECT_EQ(env_.z8().controller().bytesServed(), served) << "nothing was read from the device";
}

TEST_F(Z8IoInterface, NoDevicePresent) {
  env_.z8().setPresent(false);
  EXPECT_EQ(IO_HasScanner(kModelKey), 0);
  EXPECT_TRUE(env_.boxes().empty());
  EXPECT_EQ(OstrelLibrary::instance().scanState().deviceHandleMarker, kInvalidDeviceHandle);
  EXPECT_EQ(IO_StartScan(), 0);
  // A scanner that does not answer is a scanner fault, not a wrong calibration sheet.
  EXPECT_EQ(IO_CalibrateScanner(0), -1);
  ASSERT_NE(OstrelLibrary::instance().graph().calibrationEngine, nullptr);
  EXPECT_EQ(OstrelLibrary::instance().graph().calibrationEngine->Calibrate(), 0);
  EXPECT_FALSE(std::filesystem::exists(ScanEngineZ8::darkFilePath()));

  // Plugged in later: the next IO_HasScanner finds it and loads the firmware.
  env_.z8().setPresent(true);
  EXPECT_EQ(IO_HasScanner(kModelKey), 1);
  EXPECT_NE(OstrelLibrary::instance().scanState().deviceHandleMarker, kInvalidDeviceHandle);
  EXPECT_EQ(IO_StartScan(), 1);
}

}  // namespace
}  // namespace ostrel
