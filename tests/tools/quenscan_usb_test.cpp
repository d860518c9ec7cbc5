// quenscan against a USB scanner in a umockdev test bed, through the real libusb and the
// libusb still-image backend: what it lists, calibration and pages identical to the in-process
// virtual scanner, an unplug in the middle of a page, and the scanner plugged in again. Run
// under umockdev-wrapper; skipped otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <thread>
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
constexpr int kExitAccessDenied = 10;
constexpr int kExitBusy = 11;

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
    fs::create_directories(runtimeDir_);
  }

  // quenscan on the USB device: no virtual scanner anywhere in its environment.
  usb_test::ChildResult quenscanUsb(std::vector<std::string> arguments,
                                    const EnvironmentChanges& extra = {}) {
    arguments.insert(arguments.begin(), {QUENSCAN_PATH, "--system-root", usbRoot_});
    EnvironmentChanges environment = withoutVirtualScanner();
    for (const auto& [name, value] : extra) environment[name] = value;
    return runChild(arguments, environment, kRunTimeoutMs);
  }

  // quenscan replaying a recording, outside the test bed: no scanner is there at all.
  usb_test::ChildResult quenscanReplay(const std::string& systemRoot, const std::string& trace,
                                       std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {QUENSCAN_PATH, "--system-root", systemRoot});
    EnvironmentChanges environment = withoutVirtualScanner();
    environment["QUEN_REPLAY"] = trace;
    environment["LD_PRELOAD"] = std::nullopt;
    environment["UMOCKDEV_DIR"] = std::nullopt;
    return runChild(arguments, environment, kRunTimeoutMs);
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

  // quenscan on the USB device as the unprivileged user "nobody", as a user without the udev
  // rule runs it; the folders it writes are opened to that user.
  usb_test::ChildResult quenscanUsbAsNobody(std::vector<std::string> arguments) {
    fs::permissions(folder_.path(), fs::perms::all);
    fs::permissions(usbRoot_, fs::perms::all);
    arguments.insert(arguments.begin(),
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      QUENSCAN_PATH, "--system-root", usbRoot_});
    return runChild(arguments, withoutVirtualScanner(), kRunTimeoutMs);
  }

  // The data source's one-process mutex lives in the runtime folder: a folder of the test's
  // own keeps it apart from other checkouts' runs on the same machine.
  EnvironmentChanges withoutVirtualScanner() const {
    return {{"QUEN_VIRTUAL_SCANNER", std::nullopt},
            {"QUEN_VIRTUAL_SHEET", std::nullopt},
            {"QUEN_VIRTUAL_SEED", std::nullopt},
            {"QUEN_VIRTUAL_CONFIG", std::nullopt},
            {"XDG_RUNTIME_DIR", runtimeDir_}};
  }

  std::unique_ptr<UsbTestbed> testbed_;
  platform_test::TempFolder folder_;
  std::string usbRoot_ = folder_ / "usb";
  std::string virtualRoot_ = folder_ / "virtual";
  std::string runtimeDir_ = folder_ / "run";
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
  testbed_->plug(kModel, kSeed, "none", {usb_test::kDefaultVendorId, 0x1A80, {}, {}, {}});
  const auto alternate = quenscanUsb({"--list"});
  EXPECT_NE(alternate.output.find("no scanners found"), std::string::npos) << alternate.output;

  // An ID pair the model table does not know, until the model's settings file adds it.
  testbed_->plug(kModel, kSeed, "none", {0x04B8, 0x0142, {}, {}, {}});
  EXPECT_NE(quenscanUsb({"--list"}).output.find("no scanners found"), std::string::npos);
  const fs::path settings = fs::path(usbRoot_) / "windows/twain_32/Ostrel/quenusb.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "[USB]\nExtraDeviceIds=04b8:0142\n";
  const auto extra = quenscanUsb({"--list"});
  EXPECT_NE(extra.output.find("is a Orrin Inc Pemrose M3 sheet-fed scanner ("), std::string::npos)
      << extra.output;
}

// 3e17:1a70 is the pair of "Business Card" (and its other key "Merrow scanner") and of
// "DockPort": the device's strings tell which, else it is listed once with every candidate.
TEST_F(QuenscanUsbTest, ModelsSharingAnIdPairAreToldApartByTheDeviceStrings) {
  testbed_->plug("Business Card", kSeed, "none", {usb_test::kDefaultVendorId, 0x1A70, {}, {}, {}});
  const auto unnamed = quenscanUsb({"--list"});
  EXPECT_NE(unnamed.output.find("device `Business Card' is a Orrin Inc QM11 sheet-fed scanner (" +
                                std::string(usb_test::kInternalName) + ")"),
            std::string::npos)
      << unnamed.output;
  EXPECT_NE(unnamed.output.find("`DockPort': choose with -d MODEL@usb:001:001"), std::string::npos)
      << unnamed.output;
  std::size_t lines = 0;
  for (std::size_t at = unnamed.output.find("device `"); at != std::string::npos;
       at = unnamed.output.find("device `", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << "listed once: " << unnamed.output;
  // The device name alone cannot choose; the model and the name can.
  const auto ambiguous = quenscanUsb({"-d", usb_test::kInternalName, "--calibrate"});
  EXPECT_NE(ambiguous.output.find("several models"), std::string::npos) << ambiguous.output;

  testbed_->plug("Business Card", kSeed, "none",
                 {usb_test::kDefaultVendorId, 0x1A70, {}, "Orrin Inc", "QM11"});
  const auto named = quenscanUsb({"--list"});
  EXPECT_NE(named.output.find("device `Business Card' is a Orrin Inc QM11"), std::string::npos)
      << named.output;
  EXPECT_EQ(named.output.find("DockPort"), std::string::npos) << named.output;
}

TEST_F(QuenscanUsbTest, WithoutPermissionTheUserIsToldTheCauseAndTheFix) {
  testbed_->plug(kModel, kSeed, "calibration-card");
  // What a scanner gets without the udev rule: root's, readable by all, writable by no one else.
  testbed_->setNodeMode(0664);
  const auto listed = quenscanUsbAsNobody({"--list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find(usb_test::kInternalName), std::string::npos) << listed.output;

  const std::string output = folder_ / "page.bmp";
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"--calibrate"}, std::vector<std::string>{"-o", output}}) {
    SCOPED_TRACE(run.front());
    const auto denied = quenscanUsbAsNobody(run);
    EXPECT_EQ(denied.exitCode, kExitAccessDenied) << denied.output;
    for (const char* part : {"no permission", "Pemrose M3 (usb:001:001)", "/dev/bus/usb/001/001",
                             "70-quen-scanners.rules", "udevadm control --reload"}) {
      EXPECT_NE(denied.output.find(part), std::string::npos) << part << "\n" << denied.output;
    }
    EXPECT_EQ(denied.output.find("switched on"), std::string::npos) << denied.output;
  }
  EXPECT_FALSE(fs::exists(output));

  // With access (root here, the udev rule on a real system) the same scanner works.
  testbed_->setNodeMode(0666);
  const auto calibrated = quenscanUsbAsNobody({"--calibrate"});
  EXPECT_EQ(calibrated.exitCode, 0) << calibrated.output;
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

TEST_F(QuenscanUsbTest, ASecondProgramIsToldTheScannerIsBusyAndThePageComesOutWhole) {
  ASSERT_EQ(quenscanVirtual({"--calibrate"}).exitCode, 0);
  testbed_->plug(kModel, kSeed, "calibration-card");
  ASSERT_EQ(quenscanUsb({"--calibrate"}).exitCode, 0);
  const std::string reference = folder_ / "reference.bmp";
  ASSERT_EQ(quenscanVirtual({"--sheet", "chart", "-o", reference}).exitCode, 0);

  // A device slow to answer makes the page take long enough for a second program to come by
  // in the middle of it and wait out its whole lock timeout.
  testbed_->plug(kModel, kSeed, "chart");
  testbed_->setReadDelayMs(30);
  const std::string output = folder_ / "page.bmp";
  auto first = std::async(std::launch::async, [&] { return quenscanUsb({"-o", output}); });
  // The page is under way once one program has held the device longer than any single
  // operation takes.
  const auto inPage = [&] { return testbed_->claimHeldForMs() > 500; };
  const uint64_t deadline = platform::monotonicMilliseconds() + kRunTimeoutMs;
  while (!inPage() && platform::monotonicMilliseconds() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(inPage());

  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"--calibrate"},
        std::vector<std::string>{"-o", folder_ / "second.bmp"}}) {
    SCOPED_TRACE(run.front());
    const auto second = quenscanUsb(run);
    EXPECT_EQ(second.exitCode, kExitBusy) << second.output;
    EXPECT_NE(second.output.find("Pemrose M3 (usb:001:001) is busy"), std::string::npos)
        << second.output;
  }
  const auto scanned = first.get();
  EXPECT_EQ(scanned.exitCode, 0) << scanned.output;
  EXPECT_TRUE(readFile(output) == readFile(reference));
  EXPECT_FALSE(fs::exists(folder_ / "second.bmp"));
}

TEST_F(QuenscanUsbTest, TwoScannersOfOneModelAreChosenByTheirNames) {
  testbed_->plug(kModel, kSeed, "calibration-card");
  testbed_->plugSecond();
  const auto listed = quenscanUsb({"--list"});
  for (const char* name : {usb_test::kInternalName, usb_test::kSecondInternalName}) {
    EXPECT_NE(listed.output.find(std::string("device `QuenScan M3' is a Orrin Inc Pemrose M3 "
                                             "sheet-fed scanner (") +
                                 name + ")"),
              std::string::npos)
        << listed.output;
  }

  // Only the named device is driven.
  const auto calibrated = quenscanUsb({"-d", usb_test::kSecondInternalName, "--calibrate"});
  EXPECT_EQ(calibrated.exitCode, 0) << calibrated.output;
  EXPECT_EQ(testbed_->bulkTransfers(1), 0u);
  EXPECT_GT(testbed_->bulkTransfers(2), 0u);
  testbed_->plug(kModel, kSeed, "chart");
  testbed_->plugSecond();
  const std::string output = folder_ / "page.bmp";
  const auto scanned =
      quenscanUsb({"-d", std::string(kModel) + "@" + usb_test::kSecondInternalName, "-o", output});
  EXPECT_EQ(scanned.exitCode, 0) << scanned.output;
  EXPECT_TRUE(fs::exists(output));
  EXPECT_EQ(testbed_->bulkTransfers(1), 0u);
  EXPECT_GT(testbed_->bulkTransfers(2), 0u);

  // A device that is not there is named in what the user reads.
  testbed_->unplugSecond();
  const auto gone = quenscanUsb({"-d", usb_test::kSecondInternalName, "--calibrate"});
  EXPECT_EQ(gone.exitCode, kExitNoScanner) << gone.output;
  EXPECT_NE(gone.output.find(usb_test::kSecondInternalName), std::string::npos) << gone.output;
}

// One transient fault at a time: a status or register read that came back short or late is
// asked again and the page comes out as without the fault; a stall, which needs a pipe reset
// that may drop image lines, and a lost image read end the page and say what happened. The first
// block after the motor starts may come late.
TEST_F(QuenscanUsbTest, ATransientFaultIsRetriedWhereItCanBeOrNamed) {
  ASSERT_EQ(quenscanVirtual({"--calibrate"}).exitCode, 0);
  testbed_->plug(kModel, kSeed, "calibration-card");
  ASSERT_EQ(quenscanUsb({"--calibrate"}).exitCode, 0);
  const std::string reference = folder_ / "reference.bmp";
  ASSERT_EQ(quenscanVirtual({"--sheet", "chart", "-o", reference}).exitCode, 0);
  using usb_test::NextRead;
  struct Case {
    const char* what;
    NextRead kind;
    bool imagePort;
    uint32_t lateMs;
    uint32_t afterImageReads;
    const char* failure;  // nullptr: the page as without the fault
  };
  const Case cases[] = {
      {"a status read in the page gets no answer in time", NextRead::Late, false, 3500, 2, nullptr},
      {"a status read in the page is a zero-length packet", NextRead::ZeroLength, false, 0, 2,
       nullptr},
      {"a status read in the page comes back short", NextRead::Short, false, 0, 2, nullptr},
      {"a status read in the page stalls", NextRead::Stall, false, 0, 2, "stalled"},
      {"the first block comes 3.5 s late", NextRead::Late, true, 3500, 0, nullptr},
      {"an image read stalls", NextRead::Stall, true, 0, 2, "stalled"},
      {"an image read comes back short", NextRead::Short, true, 0, 2, "short reply"},
      {"an image read is a zero-length packet", NextRead::ZeroLength, true, 0, 2, "short reply"},
  };
  const std::string output = folder_ / "page.bmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(output);
    testbed_->plug(kModel, kSeed, "chart");
    testbed_->failNextRead(c.kind, c.imagePort, c.lateMs, c.afterImageReads);
    const auto scanned = quenscanUsb({"-o", output});
    if (!c.failure) {
      EXPECT_EQ(scanned.exitCode, 0) << scanned.output;
      EXPECT_TRUE(readFile(output) == readFile(reference));
    } else {
      EXPECT_EQ(scanned.exitCode, 1) << scanned.output;
      EXPECT_NE(scanned.output.find(c.failure), std::string::npos) << scanned.output;
      EXPECT_NE(scanned.output.find("Pemrose M3 (usb:001:001)"), std::string::npos)
          << scanned.output;
      EXPECT_EQ(scanned.output.find("not powered on"), std::string::npos) << scanned.output;
      EXPECT_FALSE(fs::exists(output));
    }
  }
}

// The shading tables go to the calibration memory (register 6) when the scan starts and again
// at the page start, which checks every packet: one refused packet before the page is mended
// by the page's own upload; a memory that refuses them all ends the page, saying so.
TEST_F(QuenscanUsbTest, AFailedShadingUploadIsHandled) {
  ASSERT_EQ(quenscanVirtual({"--calibrate"}).exitCode, 0);
  testbed_->plug(kModel, kSeed, "calibration-card");
  ASSERT_EQ(quenscanUsb({"--calibrate"}).exitCode, 0);
  const std::string reference = folder_ / "reference.bmp";
  ASSERT_EQ(quenscanVirtual({"--sheet", "chart", "-o", reference}).exitCode, 0);
  const std::string output = folder_ / "page.bmp";

  testbed_->plug(kModel, kSeed, "chart");
  testbed_->stallWrites(6, 1);
  const auto once = quenscanUsb({"-o", output});
  EXPECT_EQ(once.exitCode, 0) << once.output;
  EXPECT_TRUE(readFile(output) == readFile(reference));

  fs::remove(output);
  testbed_->plug(kModel, kSeed, "chart");
  testbed_->stallWrites(6, 0);
  const auto always = quenscanUsb({"-o", output});
  EXPECT_EQ(always.exitCode, 1) << always.output;
  EXPECT_NE(always.output.find("stalled"), std::string::npos) << always.output;
  EXPECT_FALSE(fs::exists(output));
}

// A calibration and a page recorded through libusb, one shading packet stalled on the way
// (its clear-halt and libusb's own error are in the recording), replay with no scanner present
// to the same calibration files and the same page.
TEST_F(QuenscanUsbTest, ARecordingOfTheScannerReplaysWithNoScannerPresent) {
  const std::string calibrationTrace = folder_ / "calibration.rec";
  const std::string scanTrace = folder_ / "scan.rec";
  testbed_->plug(kModel, kSeed, "calibration-card");
  const auto calibrated = quenscanUsb({"--calibrate"}, {{"QUEN_RECORD", calibrationTrace}});
  ASSERT_EQ(calibrated.exitCode, 0) << calibrated.output;
  const std::string recorded = folder_ / "recorded.bmp";
  // A device whose descriptors differ from the standard ones where a parse would lose it: a
  // class descriptor of its own after the interface, and a release number of its own.
  usb_test::DeviceShape shape;
  shape.descriptors = UsbTestbed::scannerDescriptors(shape.vendorId, shape.productId);
  shape.descriptors[12] = 0x34;
  shape.descriptors[13] = 0x12;
  const std::vector<uint8_t> classDescriptor{0x05, 0x24, 0x00, 0x10, 0x01};
  shape.descriptors[18 + 2] += static_cast<uint8_t>(classDescriptor.size());
  shape.descriptors.insert(shape.descriptors.begin() + 18 + 9 + 9, classDescriptor.begin(),
                           classDescriptor.end());
  testbed_->plug(kModel, kSeed, "chart", shape);
  testbed_->stallWrites(6, 1);
  const auto scanned = quenscanUsb({"-o", recorded}, {{"QUEN_RECORD", scanTrace}});
  ASSERT_EQ(scanned.exitCode, 0) << scanned.output;
  testbed_->unplug();

  const std::string trace = readFile(scanTrace);
  EXPECT_NE(trace.find("\"vid\":\"3e17\",\"pid\":\"1a20\",\"vendor\":\"Orrin Inc\",\"product\":"
                       "\"Pemrose M3\",\"device\":\"usb:001:001\""),
            std::string::npos);
  EXPECT_NE(trace.find("\"result\":-2147024865,\"syserr\":-9}"), std::string::npos)
      << "the stall and libusb's LIBUSB_ERROR_PIPE";
  EXPECT_NE(trace.find("\"ev\":\"reset\",\"result\":0"), std::string::npos);
  // The header carries the device's own descriptors byte for byte.
  const auto hex = [](std::vector<uint8_t>::const_iterator from,
                      std::vector<uint8_t>::const_iterator to) {
    std::string text;
    char digits[3];
    for (; from != to; ++from) {
      std::snprintf(digits, sizeof digits, "%02x", unsigned{*from});
      text += digits;
    }
    return text;
  };
  const std::string header = trace.substr(0, trace.find('\n'));
  EXPECT_NE(header.find("\"port\":\"\",\"device_descriptor\":\"" +
                        hex(shape.descriptors.begin(), shape.descriptors.begin() + 18) +
                        "\",\"config_descriptor\":\"" +
                        hex(shape.descriptors.begin() + 18, shape.descriptors.end()) + "\"}"),
            std::string::npos)
      << header;

  // A trace of an earlier version has no port or descriptors in its header: it replays too.
  std::string older = readFile(calibrationTrace);
  const size_t since = older.find(",\"port\":");
  ASSERT_LT(since, older.find('\n'));
  older.erase(since, older.find('}') - since);
  std::ofstream(calibrationTrace, std::ios::binary | std::ios::trunc) << older;

  const std::string replayRoot = folder_ / "replayed";
  const auto replayedCalibration = quenscanReplay(replayRoot, calibrationTrace, {"--calibrate"});
  ASSERT_EQ(replayedCalibration.exitCode, 0) << replayedCalibration.output;
  const auto calibration = snapshot(usbRoot_);
  EXPECT_FALSE(calibration.empty());
  EXPECT_EQ(calibration, snapshot(replayRoot));
  const std::string replayed = folder_ / "replayed.bmp";
  const auto replayedScan = quenscanReplay(replayRoot, scanTrace, {"-o", replayed});
  ASSERT_EQ(replayedScan.exitCode, 0) << replayedScan.output;
  EXPECT_EQ(replayedScan.output.find("Ostrel replay"), std::string::npos) << replayedScan.output;
  const std::string page = readFile(recorded);
  EXPECT_FALSE(page.empty());
  EXPECT_TRUE(page == readFile(replayed));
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

  // Plugged in again it has a new address, and is found under it.
  testbed_->replug(kModel, kSeed, "chart");
  const auto listed = quenscanUsb({"--list"});
  EXPECT_NE(listed.output.find(testbed_->internalName()), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find(usb_test::kInternalName), std::string::npos) << listed.output;
  const auto again = quenscanUsb({"-o", output});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(fs::exists(output));
}

}  // namespace
