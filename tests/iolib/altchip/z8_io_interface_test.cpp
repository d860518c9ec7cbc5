// "ZT Z8" through the library's IO_ interface on the virtual controller: calibration writes
// its files and ends without a jam (the scanner has no paper sensor to wait on), the stored
// calibration is judged by those files, a following page comes out corrected and reversed in
// gray and in line art, and an absent device is reported without any message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/scan_params.h"
#include "iolib/altchip/scan_engine_z8.h"
#include "iolib/altchip/sci_commands.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/library_owner.h"
#include "iolib/api/ostrel_api.h"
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
  void SetUp() override { OstrelLibrary::instance().tearDownGraph(); }
  void TearDown() override { OstrelLibrary::instance().tearDownGraph(); }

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
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
  // The feed that ends a calibration has no sensor to watch: done, not a jam.
  EXPECT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(IO_FeedPage(), 1);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
  EXPECT_EQ(IO_IsCapableOf(1000), 0) << "the sensor reads gray only";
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
  ASSERT_EQ(width, 1200u) << "the frame, not the window's whole transfers";
  ASSERT_EQ(height, 300u);
  for (uint32_t line = 0; line < height; ++line) {
    const uint8_t* row = block.data() + static_cast<std::size_t>(line) * width;
    // Reversed: the strip that was scanned first ends every delivered line.
    for (uint32_t p = 0; p + 104 < width; ++p) ASSERT_GT(row[p], 215) << line << "," << p;
    for (uint32_t p = width - 96; p < width; ++p) ASSERT_LT(row[p], 20) << line << "," << p;
  }
}

TEST_F(Z8IoInterface, LineArtIsTheCorrectedGrayAtHalfLevel) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  env_.z8().setTarget([](uint32_t x, uint32_t) { return x < 10 + 128 ? 0.03 : 0.92; });
  quen::ScanParams params = page(600, 200, 10);
  params.scanMode = quen::kScanModeLineArt;
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> block = scanPage(params, width, height);
  ASSERT_EQ(width, 1184u) << "the library's line-art page: the frame in whole 32 pixels";
  ASSERT_EQ(height, 60u);
  // One bit per pixel, set for white; the block is as long as the page in bits, no more.
  const uint32_t lineBytes = width / 8;
  for (uint32_t line = 0; line < height; ++line) {
    const uint8_t* row = block.data() + static_cast<std::size_t>(line) * lineBytes;
    for (uint32_t b = 0; b + 17 < lineBytes; ++b) ASSERT_EQ(row[b], 0xFF) << line << "," << b;
    for (uint32_t b = lineBytes - 15; b < lineBytes; ++b) ASSERT_EQ(row[b], 0) << line << "," << b;
  }
  EXPECT_TRUE(std::all_of(block.begin() + std::size_t{lineBytes} * height, block.end(),
                          [](uint8_t v) { return v == 0xCD; }));
}

TEST_F(Z8IoInterface, DamagedCalibrationFilesAreNotACalibration) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  ASSERT_EQ(IO_IsCalibrationNeeded(), 0);
  std::filesystem::resize_file(ScanEngineZ8::whiteFilePath(), 100);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1) << "a short white line";
  std::filesystem::remove(ScanEngineZ8::whiteFilePath());
  EXPECT_EQ(IO_IsCalibrationNeeded(), 1) << "the dark line alone";
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
}

TEST_F(Z8IoInterface, WithoutCalibrationFilesEveryPixelIsZero) {
  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> block = scanPage(page(300, 150, 30), width, height);
  EXPECT_EQ(width, 448u);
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
  OstrelLibrary::instance().tearDownGraph();
  ASSERT_TRUE(env_.z8().controller().scanning());

  ASSERT_EQ(IO_HasScanner(kModelKey), 1);
  const uint64_t served = env_.z8().controller().bytesServed();
  std::vector<uint8_t> block(static_cast<std::size_t>(width) * 10, 0xCD);
  EXPECT_EQ(IO_GetImageBlock(block.data(), 10, &params, width, 10), 0);
  EXPECT_EQ(env_.z8().controller().bytesServed(), served) << "nothing was read from the device";
}

// The scanner is there but cannot start: the user is told of the firmware file, not asked
// whether the scanner is plugged in.
TEST_F(Z8IoInterface, AMissingFirmwareFileIsNamed) {
  std::filesystem::remove(z8_test::Z8Environment::firmwareFile());
  EXPECT_EQ(IO_HasScanner(kModelKey), 0);
  char text[512] = {};
  EXPECT_EQ(IO_GetDeviceProblem(text, sizeof text), OSTREL_PROBLEM_NOT_FOUND);
  EXPECT_NE(std::string(text).find("firmware file"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("orrin.usb is missing"), std::string::npos) << text;

  z8_test::Z8Environment::writeFirmware(z8_test::kFirmwareBytes);
  EXPECT_EQ(IO_HasScanner(kModelKey), 1);
  EXPECT_EQ(IO_GetDeviceProblem(text, sizeof text), OSTREL_PROBLEM_NONE) << text;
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
