// Acquisition of one page into a BMP file: block sizes, early page ends, failures and the file
// left behind (or not).
#include "datasource/scan/acquisition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_error.h"
#include "datasource/scan/scan_profile.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "tests/datasource/standin/standin_control.h"
#include "tests/platform/temp_folder.h"

namespace {

// Stands in for the user at message boxes. Each request's text is stored before the hook runs, so
// the hook gets a count that starts at 1 and includes the current box. The hook can therefore
// change the scanner's state between a prompt and the routine's next look at it.
class Boxes : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    if (onBox) onBox(texts.size());
    return answerWith;
  }
  std::vector<std::string> texts;
  std::function<void(std::size_t shown)> onBox;
  platform::MessageBoxAnswer answerWith = platform::MessageBoxAnswer::Ok;
};

// Runs the page routine against a scripted I/O library and an answering message box responder.
// Tests change the control block, the parameters or the answers first, then call scan() and look
// at the code, the counters and the file.
class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::createDirectories(platform::windowsDirectory());
    io_.attach(platform::DynamicLibrary::load(QUEN_STANDIN_IO));
    ASSERT_TRUE(io_.loaded());
    library_ = platform::DynamicLibrary::load(QUEN_STANDIN_IO);
    // The control block lives inside the library, so this second handle reaches the state that the
    // calls through io_ use. It must stay loaded as long as control_ is used. The state outlives a
    // single fixture, hence the reset to defaults before each test.
    control_ = reinterpret_cast<StandinControlFunction>(library_->symbol("Standin_Control"))();
    *control_ = standin::Control{};
    previous_ = platform::setMessageBoxResponder(&boxes_);
    // The frame is in hundredths of an inch: at 300 dpi, 417 gives 1251 pixels and 687 gives 2061
    // rows. At three bytes a pixel a row takes 3753 bytes, padded to 3756 in the bitmap.
    params_.scanMode = 4;
    params_.resolution = 300;
    params_.right = 417;
    params_.bottom = 687;
    file_ = folder_ / "page.bmp";
  }
  // The responder is a member of the fixture, so it must be uninstalled before the fixture is
  // destroyed.
  void TearDown() override { platform::setMessageBoxResponder(previous_); }

  int scan(bool progress = true) {
    dunmere::AcquisitionContext context{io_, dialogs_, "Ostrel.INI",
                                        [this](uint16_t code) { conditionCode_ = code; }};
    return dunmere::scanbmpfile(context, nullptr, file_, params_, progress);
  }

  // The declaration order matters: root_ builds its path from folder_, and both exist before SetUp
  // asks for the Windows directory.
  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  dunmere::IoLibrary io_;
  std::unique_ptr<platform::DynamicLibrary> library_;
  standin::Control* control_ = nullptr;
  dunmere::HeadlessDialogs dialogs_;
  Boxes boxes_;
  platform::MessageBoxResponder* previous_ = nullptr;
  quen::ScanParams params_{};
  std::string file_;
  uint16_t conditionCode_ = 0;
};

TEST_F(AcquisitionTest, ColourPageInThirtyBlocksWithTheBufferSizeTraced) {
  ASSERT_EQ(scan(), dunmere::kScanSucceeded);
  EXPECT_EQ(dialogs_.lastProgressSetup().rowsPerBlock, 68);
  // 2061 / 30 rounds down to 68 rows a block. Thirty blocks cover 2040 rows, and the last 21 need
  // a thirty-first call.
  EXPECT_EQ(control_->blockCalls, 31);
  EXPECT_EQ(control_->feedPageCalls, 1);
  EXPECT_EQ(control_->endScanPageCalls, 1);
  EXPECT_EQ(platform::fileLength(file_), 54 + 3756 * 2061);
  std::string trace;
  ASSERT_TRUE(platform::readWholeFile(dunmere::traceFilePath(), trace));
  EXPECT_NE(trace.find("Fenwick.DS->buffersize=258037\n"), std::string::npos);
  // The first scanned row is the top row of the bottom-up bitmap: the last in the file.
  std::string image;
  ASSERT_TRUE(platform::readWholeFile(file_, image));
  EXPECT_EQ(static_cast<uint8_t>(image[image.size() - 3756]), standin::pixelByte(0, 0));
  EXPECT_EQ(static_cast<uint8_t>(image[54]), standin::pixelByte(2060, 0));
}

TEST_F(AcquisitionTest, ExactMultipleOfTheBlockHeightTakesOneRowLess) {
  // 68 rows per block at this size; a page of 68 x 30 rows is an exact multiple.
  control_->height = 68 * 30;
  // 2040 / 30 is 68, which divides the page without a remainder, so the block drops to 67 rows and
  // a short block is left over at the end.
  ASSERT_EQ(scan(), dunmere::kScanSucceeded);
  EXPECT_EQ(dialogs_.lastProgressSetup().rowsPerBlock, 67);
  // Without progress the page is asked for in one block, less one row.
  control_->blockCalls = 0;
  // The counter is cleared because both scans share one control block. One block of 2039 rows
  // leaves a single row, which takes the second call.
  ASSERT_EQ(scan(false), dunmere::kScanSucceeded);
  EXPECT_EQ(dialogs_.lastProgressSetup().rowsPerBlock, 68 * 30 - 1);
  EXPECT_EQ(control_->blockCalls, 2);
}

TEST_F(AcquisitionTest, ShortPageIsTrimmedAndKept) {
  control_->pageEndsAfterRows = 100;
  ASSERT_EQ(scan(), dunmere::kScanSucceeded);
  std::string image;
  ASSERT_TRUE(platform::readWholeFile(file_, image));
  ASSERT_EQ(image.size(), 54u + 3756u * 100);
  int32_t height;
  // Byte 22 of a BMP file holds the height, after the 14-byte file header and the info header's
  // size and width. It must be rewritten for a short page, since the full height is not known to
  // be wrong until the page ends.
  std::memcpy(&height, image.data() + 22, 4);
  EXPECT_EQ(height, 100);
  EXPECT_EQ(static_cast<uint8_t>(image[54 + 5]), standin::pixelByte(99, 5));
  EXPECT_EQ(static_cast<uint8_t>(image[54 + 99 * 3756 + 5]), standin::pixelByte(0, 5));
}

// Once starting the page has been tried, each failure must end the page exactly once and remove
// the file, even when the start itself was refused. Failures at the prompts before that point do
// neither.
TEST_F(AcquisitionTest, FailuresDeleteTheFile) {
  struct Case {
    const char* name;
    void (*setup)(standin::Control&);
    int code;
  };
  const Case cases[] = {
      {"page ends at once", [](standin::Control& c) { c.pageEndsAfterRows = 0; },
       dunmere::kScanPaperNotFed},
      {"page not started", [](standin::Control& c) { c.startScanPage = -1; },
       dunmere::kScanNotReady},
      {"no memory for the page", [](standin::Control& c) { c.startScanPage = -9; },
       dunmere::kScanOutOfMemory},
      {"feed fails", [](standin::Control& c) { c.feedPage = 0; }, dunmere::kScanPaperJam},
      {"block fails", [](standin::Control& c) { c.failBlock = 3; }, dunmere::kScanDeviceAbsent},
  };
  for (const Case& c : cases) {
    *control_ = standin::Control{};
    c.setup(*control_);
    // A file of the same name from before goes too.
    platform::writeFileAtomically(file_, "old", 3);
    EXPECT_EQ(scan(), c.code) << c.name;
    EXPECT_FALSE(platform::fileExists(file_)) << c.name;
    EXPECT_EQ(control_->endScanPageCalls, 1) << c.name;
  }
}

// The prompts come before the page is started, so giving up there must leave an existing file
// alone and make neither the start nor the end call.
TEST_F(AcquisitionTest, CancelledPromptsTouchNoFile) {
  platform::writeFileAtomically(file_, "old", 3);
  control_->paperOn = 0;
  boxes_.answerWith = platform::MessageBoxAnswer::Cancel;
  EXPECT_EQ(scan(), dunmere::kScanNotReady);
  EXPECT_EQ(conditionCode_, 5);  // operation error
  EXPECT_TRUE(platform::fileExists(file_));
  EXPECT_EQ(control_->startScanPageCalls, 0);
  EXPECT_EQ(control_->endScanPageCalls, 0);

  // A calibration that keeps failing is not asked for forever.
  control_->paperOn = 1;
  control_->calibrationNeeded = 1;
  control_->calibrateResult = 0;
  conditionCode_ = 0;
  // Boxes are still answered with Cancel, so one failed calibration ends the scan. The condition
  // code was set back to 0 so that the 5 must come from this second scan.
  EXPECT_EQ(scan(), dunmere::kScanNotReady);
  EXPECT_EQ(conditionCode_, 5);
  EXPECT_EQ(control_->calibrateCalls, 1);
  EXPECT_TRUE(platform::fileExists(file_));
}

TEST_F(AcquisitionTest, PaperPromptAnsweredOkEndsWithNoPaperAfterTenRounds) {
  platform::writeFileAtomically(file_, "old", 3);
  control_->paperOn = 0;
  EXPECT_EQ(scan(), dunmere::kScanNoPaper);
  EXPECT_EQ(conditionCode_, 5);  // operation error
  EXPECT_EQ(boxes_.texts.size(), 10u);
  EXPECT_EQ(control_->startScanPageCalls, 0);
  EXPECT_TRUE(platform::fileExists(file_));

  // A sheet inserted before the last round is scanned.
  boxes_.texts.clear();
  boxes_.onBox = [this](std::size_t shown) {
    if (shown == 10) control_->paperOn = 1;
  };
  // The paper appears while the tenth box is up, so success shows that the sensor is read again
  // after the last prompt, before the routine gives up.
  EXPECT_EQ(scan(), dunmere::kScanSucceeded);
  EXPECT_EQ(boxes_.texts.size(), 10u);
}

TEST_F(AcquisitionTest, UserCancelInTheProgress) {
  // Cancelling at the second progress update stops the page after two blocks, and the partly
  // written file is deleted, unlike a page that ends short by itself.
  dialogs_.cancelProgressAtUpdate(2);
  EXPECT_EQ(scan(), dunmere::kScanUserCancelled);
  EXPECT_FALSE(platform::fileExists(file_));
  EXPECT_EQ(control_->blockCalls, 2);
}

TEST_F(AcquisitionTest, PageSizeComesFromTheFrameWhenTheLibraryGivesNone) {
  params_.scanMode = 1;
  // At 100 dpi a hundredth of an inch is one pixel, so the frame's 350 by 220 must appear
  // unchanged as the width and height in the header.
  params_.resolution = 100;
  params_.right = 350;
  params_.bottom = 220;
  ASSERT_EQ(scan(), dunmere::kScanSucceeded);
  std::string image;
  ASSERT_TRUE(platform::readWholeFile(file_, image));
  int32_t width, height;
  std::memcpy(&width, image.data() + 18, 4);
  std::memcpy(&height, image.data() + 22, 4);
  EXPECT_EQ(width, 350);
  EXPECT_EQ(height, 220);
}

}  // namespace
