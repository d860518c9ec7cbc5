// Preview end to end: the Custom Settings page's Preview scans the sample card from the
// virtual scanner through the real I/O library into "Ostrel.bmp", the preview frame shows it
// through the current adjustments, and the brightness slider changes the rendered pixels as
// the library's IO_AdjustChannelValue table says.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datasource/scan/io_library.h"
#include "datasource/ui/bitmap_file.h"
#include "datasource/ui/custom_settings_page.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "tests/platform/temp_folder.h"

namespace dunmere {
namespace {

class NoSheet : public SheetCommands {
 public:
  void sendCommand(int) override {}
  void postCommand(int) override {}
};

// Answers every box with Cancel and keeps its text, so nothing waits for a person.
class CancelEveryBox : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return platform::MessageBoxAnswer::Cancel;
  }
  std::vector<std::string> texts;
};

// The data folder of the model, where calibration results are kept.
void makeModelFolder() {
  platform::createDirectories(
      platform::joinPath(platform::joinPath(platform::windowsDirectory(), "twain_32"), "Ostrel"));
}

// Run as "--calibrate" with the calibration card in the virtual feeder: calibrates the scanner
// so the preview needs no calibration.
int calibrateScanner() {
  makeModelFolder();
  IoLibrary io;
  io.attach(platform::DynamicLibrary::load(QUEN_OSTREL));
  if (!io.loaded() || io.hasScanner("QuenScan M3") == 0) return 2;
  return io.calibrate(0) != 0 && io.isCalibrationNeeded() == 0 ? 0 : 3;
}

class PreviewEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::setMessageBoxResponder(&boxes_); }
  void TearDown() override { platform::setMessageBoxResponder(previous_); }

  CancelEveryBox boxes_;
  platform::MessageBoxResponder* previous_ = nullptr;
  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  platform_test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
  platform_test::ScopedEnvironment scanner_{"QUEN_VIRTUAL_SCANNER", "QuenScan M3"};
  platform_test::ScopedEnvironment sheet_{"QUEN_VIRTUAL_SHEET", "sample-card"};
  platform_test::ScopedEnvironment unattended_{"QUEN_MESSAGEBOX_ANSWER", "cancel"};
};

TEST_F(PreviewEndToEnd, PreviewShowsTheScanThroughTheAdjustments) {
  // The virtual scanner takes its sheet once per process: calibrate in a process of its own.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string calibrate = "QUEN_VIRTUAL_SHEET=calibration-card '" + self + "' --calibrate";
  ASSERT_EQ(std::system(calibrate.c_str()), 0);
  const std::string dataFolder = folder_ / "data";
  platform::createDirectories(dataFolder);
  IoLibrary io;
  io.attach(platform::DynamicLibrary::load(QUEN_OSTREL));
  ASSERT_TRUE(io.loaded()) << platform::DynamicLibrary::lastError();
  ASSERT_NE(io.hasScanner("QuenScan M3"), 0);

  quen::ScanParams params{};
  params.scanMode = 4;
  params.resolution = 300;
  for (int g = 0; g < 4; ++g) {
    params.toneGroup(g)[2] = 10;
    params.toneGroup(g)[3] = 255;
  }
  params.threshold = 128;
  params.right = 417;
  params.bottom = 687;
  UiContext context{
      io, params, folder_ / "Ostrel.INI", dataFolder + "/Ostrel.hlp", defaultUiServices(),
      {}, nullptr};
  NoSheet sheet;
  CustomSettingsPage page(context, sheet);
  page.initialise();
  page.onCommand(CustomSettingsPage::kPreview);

  // The preview is the user's: in the user's data folder, not beside the module.
  const std::string userFolder = platform::userDataFolder();
  ASSERT_FALSE(userFolder.empty());
  EXPECT_EQ(userFolder.rfind((folder_ / "c").c_str(), 0), 0u) << userFolder;
  const std::string preview = platform::joinPath(userFolder, "Ostrel.bmp");
  ASSERT_TRUE(platform::fileExists(preview));
  EXPECT_FALSE(platform::fileExists(platform::joinPath(dataFolder, "Ostrel.bmp")));
  for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
    EXPECT_EQ(entry.path().filename().string(), "Ostrel.bmp") << "a temporary file is left";
  }
  PreviewFrame& frame = page.frame();
  ASSERT_TRUE(frame.imageLoaded());

  TBitmapFile bmp;
  ASSERT_EQ(bmp.Open(preview.c_str()), 1);
  ASSERT_NE(bmp.CreateCBitmap(nullptr), nullptr);
  ASSERT_EQ(bmp.GetBITMAPINFOHEADER()->bitCount, 24);
  const int width = bmp.GetWidth(), height = bmp.GetHeight();
  const int stride = (3 * width + 3) / 4 * 4;
  const PixelRect picture = frame.pictureRect();
  ASSERT_GT(picture.width(), 10);
  ASSERT_GT(picture.height(), 10);

  // The frame pixel at (x, y) shows the source pixel the nearest-pixel stretch picks, through
  // the table of the all-channels group.
  const auto expectShown = [&](int brightness) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    io.adjustChannelValue(table.data(), brightness, 0, 10, 255, 0);
    int checked = 0;
    for (int y = 2; y < picture.height(); y += picture.height() / 7) {
      for (int x = 2; x < picture.width(); x += picture.width() / 7) {
        const int sx = x * width / picture.width();
        const int sy = y * height / picture.height();
        const uint8_t* p = bmp.GetBmpbit() + (height - 1 - sy) * stride + 3 * sx;
        const Rgb expected{table[p[2]], table[p[1]], table[p[0]]};
        EXPECT_EQ(frame.memoryImage().pixel(x, y), expected) << x << "," << y;
        ++checked;
      }
    }
    return checked;
  };
  EXPECT_GT(expectShown(0), 20);
  const Rgb before = frame.memoryImage().pixel(picture.width() / 2, picture.height() / 2);
  page.onTrackBar(CustomSettingsPage::kBrightness, 60);
  EXPECT_EQ(params.brightness, 60);
  EXPECT_GT(expectShown(60), 20);
  EXPECT_NE(frame.memoryImage().pixel(picture.width() / 2, picture.height() / 2), before);
  EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
}  // namespace dunmere

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--calibrate") return dunmere::calibrateScanner();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
