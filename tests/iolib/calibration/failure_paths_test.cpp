// Calibrations that cannot succeed: no card, a black card, the scanner unplugged part-way, a
// data folder that cannot be written. Each returns 0 with the lamp off, and no shading file is
// left truncated: every file is either the earlier calibration's or a complete new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "iolib/engine/scanner_device.h"
#include "platform/message_box.h"
#include "tests/iolib/calibration/virtual_calibration_fixture.h"

namespace calibration_test {
namespace {

// Records the message boxes instead of showing them.
class BoxRecorder : public platform::MessageBoxResponder {
 public:
  BoxRecorder() { previous_ = platform::setMessageBoxResponder(this); }
  ~BoxRecorder() override { platform::setMessageBoxResponder(previous_); }
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request.caption + ": " + request.text);
    return platform::MessageBoxAnswer::Ok;
  }
  std::vector<std::string> boxes;

 private:
  platform::MessageBoxResponder* previous_ = nullptr;
};

// Makes a file or folder unchangeable even for the superuser (the immutable attribute), for the
// life of the object. valid() is false where the file system or the process cannot do that.
class Unchangeable {
 public:
  explicit Unchangeable(std::string path) : path_(std::move(path)) { valid_ = setFlag(true); }
  ~Unchangeable() {
    if (valid_) setFlag(false);
  }
  Unchangeable(const Unchangeable&) = delete;
  Unchangeable& operator=(const Unchangeable&) = delete;
  bool valid() const { return valid_; }

 private:
  bool setFlag(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::string path_;
  bool valid_ = false;
};

bool isShadingFile(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
}

class CalibrationFailure : public VirtualCalibrationTest {
 protected:
  // A first, successful calibration whose files a failing one must not damage. Leaves the
  // feeder empty.
  void calibrateOnce(const char* model) {
    connect(model);
    ASSERT_EQ(IO_CalibrateScanner(0), 1);
    scanner().removeSheet();
    before_ = dataFiles();
  }
  // Every shading file is still the earlier one or a complete new one of the same size, and
  // nothing else (no temporary) has appeared.
  void expectShadingFilesWhole() {
    const FileContents after = dataFiles();
    for (const auto& [name, bytes] : after) {
      const auto old = before_.find(name);
      ASSERT_NE(old, before_.end()) << "left behind: " << name;
      if (isShadingFile(name)) {
        EXPECT_EQ(bytes.size(), old->second.size()) << name;
      }
    }
  }
  void expectShadingFilesUnchanged() {
    const FileContents after = dataFiles();
    for (const auto& [name, bytes] : before_) {
      if (isShadingFile(name)) {
        EXPECT_EQ(after.at(name), bytes) << name;
      }
    }
  }

  BoxRecorder boxes_;
  FileContents before_;
};

TEST_F(CalibrationFailure, WithoutAWhiteCardNothingIsMeasuredIntoTheFiles) {
  calibrateOnce("QuenScan M3");
  const sim::Sheet sheets[] = {sim::Sheet(), sim::Sheet::calibrationCardUpsideDown(),
                               sim::Sheet::blackSheet()};
  for (const sim::Sheet& sheet : sheets) {
    SCOPED_TRACE(sheet.empty() ? std::string("no card") : sheet.name());
    if (!sheet.empty()) scanner().insertSheet(sheet);
    EXPECT_EQ(IO_CalibrateScanner(0), 0);
    EXPECT_TRUE(lampOff());
    expectShadingFilesUnchanged();
    EXPECT_EQ(IO_IsCalibrationNeeded(), 0);  // the earlier calibration still stands
    scanner().removeSheet();
  }
}

TEST_F(CalibrationFailure, GrayScannerWithoutCardFailsToo) {
  calibrateOnce("Business Card");
  EXPECT_EQ(IO_CalibrateScanner(0), 0);
  EXPECT_TRUE(lampOff());
  expectShadingFilesUnchanged();
}

// Unplugged at several points of the measuring: before the front end is set, during the
// shading captures and near the end. The measuring ends with the last image read; the card's
// feed-out after it polls the paper sensor as the card moves, so the number of transfers there
// depends on how fast the machine runs, and a point placed by the whole run's length could
// fall after the end.
TEST_F(CalibrationFailure, UnpluggedPartWayStopsAndLeavesWholeFiles) {
  calibrateOnce("QuenScan M3");
  scanner().insertSheet(sim::Sheet::calibrationCard());
  scanner().clearPacketLog();
  ASSERT_EQ(IO_CalibrateScanner(0), 1);
  const std::vector<sim::PacketLogEntry> log = scanner().packetLog();
  uint64_t length = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const sim::PacketLogEntry& entry = log[i];
    if (entry.kind == sim::PacketLogEntry::Kind::ReadData && entry.reg == 0 && !entry.increment)
      length = i + 1;
  }
  ASSERT_GT(length, 1u);
  before_ = dataFiles();
  for (const double share : {0.1, 0.5, 0.8, 0.95}) {
    SCOPED_TRACE(share);
    ostrel::OstrelLibrary::instance().tearDownGraph();
    scanner().disable();
    connect("QuenScan M3");
    sim::Fault fault;
    fault.kind = sim::FaultKind::DisconnectAtTransfer;
    fault.at = scanner().transferCount() + static_cast<uint64_t>(share * double(length));
    scanner().scheduleFault(fault);
    EXPECT_EQ(IO_CalibrateScanner(0), ostrel::kCalibrationDeviceFault);
    EXPECT_FALSE(scanner().connected());
    expectShadingFilesWhole();
    // Plugged in again, the scanner answers and still counts as calibrated.
    scanner().reconnect();
    EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
  }
}

TEST_F(CalibrationFailure, DataFolderThatCannotBeWrittenFailsTheCalibration) {
  calibrateOnce("QuenScan M3");
  scanner().insertSheet(sim::Sheet::calibrationCard());
  Unchangeable folder(dataFolder());
  if (!folder.valid()) GTEST_SKIP() << "cannot make a folder unwritable here";
  EXPECT_EQ(IO_CalibrateScanner(0), ostrel::kCalibrationFileError);
  EXPECT_TRUE(lampOff());
  expectShadingFilesUnchanged();
}

TEST_F(CalibrationFailure, ShadingFileThatCannotBeReplacedShowsFileError) {
  calibrateOnce("QuenScan M3");
  scanner().insertSheet(sim::Sheet::calibrationCard());
  Unchangeable file(dataFolder() + "PixGan6.dat");
  if (!file.valid()) GTEST_SKIP() << "cannot make a file unchangeable here";
  boxes_.boxes.clear();
  EXPECT_EQ(IO_CalibrateScanner(0), ostrel::kCalibrationFileError);
  EXPECT_TRUE(lampOff());
  // "File Error" for the file, then why the calibration could not be saved: a permission
  // matter, not a full disk.
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0], "Error: File Error");
  EXPECT_NE(boxes_.boxes[1].find("cannot be saved"), std::string::npos) << boxes_.boxes[1];
  EXPECT_NE(boxes_.boxes[1].find("permission denied"), std::string::npos) << boxes_.boxes[1];
  EXPECT_EQ(dataFiles().at("PixGan6.dat"), before_.at("PixGan6.dat"));
  expectShadingFilesWhole();
}

}  // namespace
}  // namespace calibration_test
