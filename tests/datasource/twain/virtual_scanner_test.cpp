// End to end: the sample card scanned from the virtual scanner through the real I/O library
// comes out the same from the native, file and memory transfers and from a direct IO_ scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"

namespace {

class VirtualScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model's data folder, as the installation leaves it, for the calibration files.
    platform::createDirectories(
        platform::joinPath(platform::joinPath(platform::windowsDirectory(), "twain_32"), "Ostrel"));
    platform::writeProfileString("Ostrel.INI", "Drivers", "Driver00", QUEN_OSTREL);
  }
  // Runs the helper with a sheet in the virtual feeder; returns its exit status. A helper that
  // hangs is stopped and counts as failed.
  int run(const std::string& mode, const std::string& sheet, const std::string& output = "-",
          const std::string& fault = "", const std::string& protocol = "2.4") {
    const std::string command =
        "cd '" + folder_.path() + "' && QUEN_VIRTUAL_SCANNER='QuenScan M3' " +
        "QUEN_VIRTUAL_SHEET=" + sheet + " QUEN_VIRTUAL_FAULT='" + fault +
        "' QUEN_MESSAGEBOX_ANSWER=cancel timeout 120 '" + QUEN_VIRTUAL_SESSION + "' " + mode +
        " '" + output + "' " + protocol + " > /dev/null 2>&1";
    return std::system(command.c_str());
  }
  std::string page(const std::string& mode) {
    const std::string output = folder_ / (mode + ".rgb");
    EXPECT_EQ(run(mode, "sample-card", output), 0) << mode;
    std::string contents;
    platform::readWholeFile(output, contents);
    return contents;
  }

  platform_test::TempFolder folder_;
  platform_test::ScopedEnvironment root_{"QUEN_SYSTEM_ROOT", (folder_ / "c").c_str()};
  platform_test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", folder_.path().c_str()};
};

TEST_F(VirtualScannerTest, EveryTransferDeliversTheDirectScan) {
  ASSERT_EQ(run("calibrate", "calibration-card"), 0);
  const std::string direct = page("direct");
  ASSERT_GT(direct.size(), 1000u);
  EXPECT_EQ(direct.substr(0, direct.find('\n')), "1248 2061");
  for (const char* mode : {"native", "file", "memory"}) {
    const std::string got = page(mode);
    EXPECT_EQ(got.size(), direct.size()) << mode;
    EXPECT_TRUE(got == direct) << mode;
  }
}

// A sheet that stops in the feeder and a second sheet fed into the page reach the host as the
// standard's paper codes when it speaks a protocol that has them, and as the operation error an
// older host knows; no page comes in either case, whatever the transfer.
TEST_F(VirtualScannerTest, AJamAndADoubleFeedReachTheHostAsTheirConditions) {
  ASSERT_EQ(run("calibrate", "calibration-card"), 0);
  constexpr int kPaperJam = 20, kPaperDoubleFeed = 21, kOperationError = 5;
  const struct {
    const char* fault;
    const char* protocol;
    int code;
  } cases[] = {{"jam@300", "2.4", kPaperJam},
               {"second-sheet@560", "2.4", kPaperDoubleFeed},
               {"jam@300", "1.7", kOperationError},
               {"second-sheet@560", "1.7", kOperationError}};
  for (const auto& c : cases) {
    for (const char* mode : {"native", "file", "memory"}) {
      SCOPED_TRACE(std::string(c.fault) + ", protocol " + c.protocol + ", " + mode);
      const std::string output = folder_ / "failed.txt";
      platform::deleteFile(output);
      EXPECT_NE(run(mode, "sample-card", output, c.fault, c.protocol), 0);
      std::string contents;
      platform::readWholeFile(output, contents);
      EXPECT_EQ(contents, "condition " + std::to_string(c.code) + "\n");
      EXPECT_FALSE(platform::fileExists(folder_ / "TWAIN.BMP"));
    }
  }
}

}  // namespace
