// quenscan against a USB scanner in a umockdev test bed, through the real libusb and the
// libusb still-image backend: what it lists, calibration and pages identical to the in-process
// virtual scanner, an unplug in the middle of a page, and the scanner plugged in again. Run
// under umockdev-wrapper; skipped otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/posix/usb_still_image_backend.h"
#include "sim/virtual_scanner.h"
#include "tests/platform/posix/child_process.h"
#include "tests/platform/posix/usb_testbed.h"
#include "tests/platform/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using usb_test::EnvironmentChanges;
using usb_test::runChild;
using usb_test::UsbTestbed;

constexpr uint64_t kSeed = 7;
constexpr char kModel[] = "QuenScan M3";
constexpr uint32_t kRunTimeoutMs = 120000;
// The quenscan exit code of a scan or I/O failure.
// A scanner that went away during the page ends the run as one that was never there.
constexpr int kExitNoScanner = 3;

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The model's settings and calibration files, by relative path.
std::map<std::string, std::string> snapshot(const std::string& systemRoot) {
  std::map<std::string, std::string> files;
  const fs::path root = fs::path(systemRoot) / "windows" / "twain_32" / "Ostrel";
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    }
  }
  return files;
}

class QuenscanUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UsbTestbed::available()) GTEST_SKIP() << "not running under umockdev-wrapper";
    testbed_ = std::make_unique<UsbTestbed>();
    fs::create_directories(usbRoot_);
    fs::create_directories(virtualRoot_);
  }

  // quenscan on the USB device: no virtual scanner anywhere in its environment.
  usb_test::ChildResult quenscanUsb(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {QUENSCAN_PATH, "--system-root", usbRoot_});
    return runChild(arguments, withoutVirtualScanner(), kRunTimeoutMs);
  }

  // quenscan on its in-process virtual scanner, outside the test bed.
  usb_test::ChildResult quenscanVirtual(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {QUENSCAN_PATH, "--system-root", virtualRoot_, "--virtual", kModel});
    EnvironmentChanges environment = withoutVirtualScanner();
    environment["QUEN_VIRTUAL_SEED"] = std::to_string(kSeed);
    environment["LD_PRELOAD"] = std::nullopt;
    environment["UMOCKDEV_DIR"] = std::nullopt;
    return runChild(arguments, environment, kRunTimeoutMs);
  }

  static EnvironmentChanges withoutVirtualScanner() {
    return {{"QUEN_VIRTUAL_SCANNER", std::nullopt},
            {"QUEN_VIRTUAL_SHEET", std::nullopt},
            {"QUEN_VIRTUAL_SEED", std::nullopt},
            {"QUEN_VIRTUAL_CONFIG", std::nullopt}};
  }

  std::unique_ptr<UsbTestbed> testbed_;
  platform_test::TempFolder folder_;
  std::string usbRoot_ = folder_ / "usb";
  std::string virtualRoot_ = folder_ / "virtual";
};

TEST_F(QuenscanUsbTest, ListShowsTheScannerWithItsModelTexts) {
  testbed_->plug(kModel, kSeed, "none");
  const auto listed = quenscanUsb({"--list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find(std::string("is a Orrin Inc Pemrose M3 sheet-fed scanner (") +
                               usb_test::kInternalName),
            std::string::npos)
      << listed.output;

  // The alternate controller's model needs a kernel driver Linux does not have.
  testbed_->plug(kModel, kSeed, "none", {usb_test::kDefaultVendorId, 0x1A80, {}});
  const auto alternate = quenscanUsb({"--list"});
  EXPECT_NE(alternate.output.find("no scanners found"), std::string::npos) << alternate.output;

  // An ID pair the model table does not know, until the model's settings file adds it.
  testbed_->plug(kModel, kSeed, "none", {0x04B8, 0x0142, {}});
  EXPECT_NE(quenscanUsb({"--list"}).output.find("no scanners found"), std::string::npos);
  const fs::path settings = fs::path(usbRoot_) / "windows/twain_32/Ostrel/quenusb.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "[USB]\nExtraDeviceIds=04b8:0142\n";
  const auto extra = quenscanUsb({"--list"});
  EXPECT_NE(extra.output.find("is a Orrin Inc Pemrose M3 sheet-fed scanner ("), std::string::npos)
      << extra.output;
}

TEST_F(QuenscanUsbTest, CalibrationAndPagesEqualTheInProcessVirtualScanner) {
  const auto reference = quenscanVirtual({"--calibrate"});
  ASSERT_EQ(reference.exitCode, 0) << reference.output;
  testbed_->plug(kModel, kSeed, "calibration-card");
  const auto calibrated = quenscanUsb({"--calibrate"});
  ASSERT_EQ(calibrated.exitCode, 0) << calibrated.output;
  const auto calibration = snapshot(usbRoot_);
  EXPECT_FALSE(calibration.empty());
  EXPECT_EQ(calibration, snapshot(virtualRoot_));

  for (const std::string mode : {"color", "gray", "lineart"}) {
    SCOPED_TRACE(mode);
    const std::string name = "chart-" + mode + ".bmp";
    const auto expected = quenscanVirtual(
        {"--sheet", "chart", "--mode", mode, "-o", (fs::path(folder_.path()) / ("v-" + name))});
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    testbed_->plug(kModel, kSeed, "chart");
    const auto scanned =
        quenscanUsb({"--mode", mode, "-o", (fs::path(folder_.path()) / ("u-" + name))});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.output;
    const std::string page = readFile(fs::path(folder_.path()) / ("u-" + name));
    EXPECT_FALSE(page.empty());
    EXPECT_TRUE(page == readFile(fs::path(folder_.path()) / ("v-" + name)));
  }
}

TEST_F(QuenscanUsbTest, UnplugMidPageFailsCleanlyAndTheScannerWorksWhenPluggedInAgain) {
  testbed_->plug(kModel, kSeed, "calibration-card");
  ASSERT_EQ(quenscanUsb({"--calibrate"}).exitCode, 0);
  const auto calibration = snapshot(usbRoot_);
  const std::string output = folder_ / "page.bmp";

  testbed_->plug(kModel, kSeed, "chart");
  sim::VirtualScanner::instance().scheduleFault({sim::FaultKind::DisconnectAtLine, 200});
  const uint64_t start = platform::monotonicMilliseconds();
  const auto failed = quenscanUsb({"-o", output});
  ASSERT_TRUE(testbed_->unplugged());
  EXPECT_EQ(failed.exitCode, kExitNoScanner) << failed.output;
  EXPECT_LT(start + failed.elapsedMs - testbed_->unpluggedAtMs(),
            platform::usb::kDefaultTransferTimeoutMs);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(snapshot(usbRoot_), calibration);

  testbed_->plug(kModel, kSeed, "chart");
  const auto again = quenscanUsb({"-o", output});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(fs::exists(output));
}

}  // namespace
