// The feeder (paper sensor, steps, ejection, where a capture starts), the button, the scripted
// faults, and enabling the scanner from the environment or a settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/physics_constants.h"
#include "tests/sim/virtual_scanner_fixture.h"

namespace sim_test {
namespace {

using platform::sti::kErrNotConnected;
using platform::sti::kErrTimeout;

// Base of the feeder and fault tests. Sheet moves go through the same register writes a driver
// would use, so each position check covers the register handling as well as the paper model.
// Positions are inches of the leading edge past the sensor line, so a negative one lies between
// the entry and the sensor.
class FeederTest : public VirtualScannerTest {
 protected:
  // Moves the sheet by whole motor steps (negative: backward); done at once without real time.
  void step(int steps) {
    // An ASSERT that fails here leaves only this helper, not the calling test, which goes on with
    // the sheet unmoved.
    ASSERT_TRUE(driver().write16(72, 600));
    // The count is an unsigned 16-bit value, so direction has to travel separately in register 7,
    // and one call can move at most 65535 steps, about 22 inches at 2952 steps per inch.
    ASSERT_TRUE(driver().write16(76, uint16_t(std::abs(steps))));
    // 5 runs the counted steps forward and 6 backward. The count must already be in register 76 by
    // then.
    ASSERT_TRUE(driver().write(7, steps >= 0 ? 5 : 6));
    ASSERT_TRUE(driver().write(7, 0));
  }
  // Comes to 2952 steps per inch, so step(int(kStepsPerInch)) moves the sheet one inch and one
  // step is about 0.00034 inch, well inside the 1e-3 tolerances below.
  static constexpr double kStepsPerInch = 4 * 738;
  // Where a sheet put in stands: its leading edge this far past the sensor line.
  static constexpr double kInserted =
      sim::physics::kInsertDepth - sim::physics::kSensorLineFromEntry;
  // Bit 0 is inverted: set means no paper at the sensor. A failed register read gives -1, which
  // has the bit set and so also reads as clear.
  bool paperBit() { return (driver().readRegister(2) & 0x01) != 0; }
};

TEST_F(FeederTest, PaperSensorReadsClearWhilePaperIsAtTheEntry) {
  EXPECT_TRUE(paperBit());
  scanner().insertSheet(sim::Sheet::calibrationCard());
  EXPECT_FALSE(paperBit());
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted, 1e-9);
  // Once the trailing edge has passed the entry the sensor is free again.
  step(int(3.0 * kStepsPerInch));
  // After 8856 steps the sensor is free although the sheet is still inside, so a clear sensor does
  // not mean an empty feeder.
  EXPECT_TRUE(paperBit());
  EXPECT_TRUE(scanner().sheetInFeeder());
}

TEST_F(FeederTest, TrayFeedsABatchOneSheetAtATime) {
  scanner().stackSheet(sim::Sheet::calibrationCard());
  scanner().stackSheet(sim::Sheet::sampleCard());
  // The first sheet goes in at once; the second waits on the tray until the sensor is clear.
  EXPECT_FALSE(paperBit());
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted, 1e-9);
  // Three inches bring the first card past the entry, which lets the second one in. The sensor
  // therefore reads covered again, now because of the other sheet.
  step(int(3.0 * kStepsPerInch));
  EXPECT_FALSE(paperBit());
  // Six more inches carry both sheets out: the first has then moved nine inches in all, the second
  // at least six.
  step(int(6.0 * kStepsPerInch));
  EXPECT_TRUE(paperBit());
  EXPECT_EQ(scanner().ejectedSheets(), 2);
  // Taking the paper out empties the tray too.
  scanner().stackSheet(sim::Sheet::sampleCard());
  // This sheet has to wait on the tray, so the removal below must deal with one sheet in the
  // feeder and one outside it. If the tray kept its sheet, the sensor would be covered again.
  scanner().stackSheet(sim::Sheet::sampleCard());
  scanner().removeSheet();
  EXPECT_FALSE(scanner().sheetInFeeder());
  EXPECT_TRUE(paperBit());
}

TEST_F(FeederTest, StepsMoveBothWaysAndASheetPastTheExitIsEjected) {
  scanner().insertSheet(sim::Sheet::calibrationCard());
  step(int(kStepsPerInch));
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted + 1.0, 1e-3);
  step(-int(kStepsPerInch / 2));
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted + 0.5, 1e-3);
  // Backward beyond the entry: the sheet stays lying at the entry.
  step(-int(2 * kStepsPerInch));
  // The full move would end about 1.5 inches before the inserted position, so the position is
  // clamped to the entry, which lies kSensorLineFromEntry before the sensor line.
  EXPECT_NEAR(scanner().sheetPositionInches(), -sim::physics::kSensorLineFromEntry, 1e-3);
  step(int(5 * kStepsPerInch));
  EXPECT_FALSE(scanner().sheetInFeeder());
  EXPECT_EQ(scanner().ejectedSheets(), 1);
}

TEST_F(FeederTest, MotorBitIsSetWhileAFeedRuns) {
  scanner().insertSheet(sim::Sheet::calibrationCard());
  ASSERT_TRUE(driver().write16(72, 600));
  // Value 1 feeds without a step count, unlike the 5 and 6 used in step(), so the motor bit stays
  // set until 0 is written.
  ASSERT_TRUE(driver().write(7, 1));
  EXPECT_TRUE(driver().readRegister(2) & 0x80);
  ASSERT_TRUE(driver().write(7, 0));
  EXPECT_FALSE(driver().readRegister(2) & 0x80);
}

TEST_F(FeederTest, CaptureStartsAtTheLeadingEdgeAfterTheTopMargin) {
  // The card's first 0.2 inch is black: a capture from the edge starts dark, one with a
  // 0.3-inch top margin starts white, also when the card had been fed past the sensor before
  // (the controller brings the edge back) or stops short of it.
  struct Row {
    const char* name;
    int stepsBefore;
    uint16_t margin;
    bool white;
  };
  // Margins count 600ths of an inch: 180 is 0.3 inch, past the black band of 0.2 inch. 1.5 inches
  // are 4428 steps.
  const Row rows[] = {{"at the entry", 0, 0, false},
                      {"at the entry, with margin", 0, 180, true},
                      {"fed 1.5 inches in", int(1.5 * kStepsPerInch), 0, false},
                      {"fed 1.5 inches in, with margin", int(1.5 * kStepsPerInch), 180, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts each row from a freshly inserted sheet, since the row before left its card further
    // in.
    scanner().removeSheet();
    scanner().insertSheet(sim::Sheet::calibrationCard());
    step(row.stepsBefore);
    PageRequest request;
    request.widthPixels = 2400;
    CaptureConfig config = pageConfig(request);
    config.topMargin = row.margin;
    ASSERT_TRUE(startCapture(driver(), config));
    const double level = mean(averagePlane(readLines(driver(), config, 4), config, 4, 1));
    EXPECT_EQ(level > 100, row.white) << level;
    // The expected position leaves out stepsBefore, which is what shows that the edge was brought
    // back. With margin 180 and four lines read it is 0.3 + 0.0067 inch.
    EXPECT_NEAR(scanner().sheetPositionInches(), row.margin / 600.0 + 4 / 600.0, 1e-3);
  }
}

TEST_F(FeederTest, CaptureWithTheMotorHeldLeavesTheSheetWhereItIs) {
  scanner().insertSheet(sim::Sheet::calibrationCard());
  step(int(kStepsPerInch));
  // The configuration is left at its defaults, which keep the motor still. The lines are captured
  // all the same, each from the same place on the card.
  CaptureConfig config;
  ASSERT_TRUE(startCapture(driver(), config));
  // 20 lines of 3 planes, where each plane has 2496 pixel bytes and 2 more, give 149880 bytes.
  EXPECT_EQ(readLines(driver(), config, 20).size(), 20u * 3u * 2498u);
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted + 1.0, 1e-3);
}

TEST_F(FeederTest, ButtonPressIsSeenOnceHeldButtonStays) {
  EXPECT_FALSE(driver().readRegister(2) & 0x10);
  scanner().pressButton();
  // Reading the register uses up a single press, so the next read no longer shows it. Code that
  // polls register 2 for another bit must keep the button bit from the same read.
  EXPECT_TRUE(driver().readRegister(2) & 0x10);
  EXPECT_FALSE(driver().readRegister(2) & 0x10);
  scanner().setButtonHeld(true);
  EXPECT_TRUE(driver().readRegister(2) & 0x10);
  EXPECT_TRUE(driver().readRegister(2) & 0x10);
}

using FaultTest = FeederTest;

TEST_F(FaultTest, DisconnectAtATransferUnlistsTheDeviceUntilReconnected) {
  // Fills the gain bank with zeros first, so that the 0x40, 0x00 entries found after reconnecting
  // can only come from the power-up state.
  ASSERT_TRUE(driver().loadBank(5, Bytes(2 * 2496, 0)));
  // Transfers are numbered from zero, so transferCount() is the number of the next one. The two
  // writes below take +0 and +1, and the packet is +2.
  scanner().scheduleFault({sim::FaultKind::DisconnectAtTransfer, scanner().transferCount() + 2});
  EXPECT_TRUE(driver().write(41, 2));
  EXPECT_TRUE(driver().write(42, 2));
  // Sent as a raw packet to see the error code itself, which write() reduces to true or false.
  EXPECT_EQ(driver().packet({0, 43, 0, 1, 2}), kErrNotConnected);
  EXPECT_FALSE(scanner().connected());
  EXPECT_TRUE(scanner().backend().devices().empty());
  EXPECT_FALSE(scanner().openDevice());
  scanner().reconnect();
  EXPECT_EQ(scanner().backend().devices().size(), 1u);
  EXPECT_EQ(scanner().registers()[41], 0);  // powered up again
  // with a calibration memory that corrects nothing: gain entries x1.0, tone tables straight
  const Bytes gain = scanner().calibrationBank(5);
  ASSERT_EQ(gain.size(), 2u * 2496);
  EXPECT_EQ(gain[0], 0x40);
  EXPECT_EQ(gain[1], 0x00);
  EXPECT_EQ(gain[gain.size() - 2], 0x40);
  const Bytes tone = scanner().calibrationBank(6);
  ASSERT_EQ(tone.size(), 4096u);
  EXPECT_EQ(tone[0], 0);
  // The straight table maps 4096 entries to 256 levels by dividing the index by 16: 2047 gives 127
  // and 4095 gives 255.
  EXPECT_EQ(tone[2047], 127);
  EXPECT_EQ(tone[4095], 255);
  EXPECT_EQ(scanner().calibrationBank(4), Bytes(2 * 2496, 0));
}

TEST_F(FaultTest, DisconnectAtALineCutsTheImageData) {
  scanner().insertSheet(sim::Sheet::colourChart());
  scanner().scheduleFault({sim::FaultKind::DisconnectAtLine, 10});
  PageRequest request;
  request.widthPixels = 2400;
  const CaptureConfig config = pageConfig(request);
  ASSERT_TRUE(startCapture(driver(), config));
  // The result is empty, not the lines captured before the break, so a caller cannot take a
  // partial page for a good one.
  EXPECT_TRUE(readLines(driver(), config, 40).empty());
  EXPECT_FALSE(scanner().connected());
  EXPECT_EQ(scanner().capturedLines(), 11u);  // lines 0 to 10, then the device was gone
}

TEST_F(FaultTest, CountedTransferFaultsFireTheirNumberOfTimes) {
  // The third value is how often the fault fires: two reads fail, whichever register they ask for,
  // and the third works.
  scanner().scheduleFault({sim::FaultKind::StatusReadFailure, 0, 2});
  EXPECT_EQ(driver().readRegister(2), -1);
  EXPECT_EQ(driver().readRegister(1), -1);
  EXPECT_GE(driver().readRegister(2), 0);

  // The device is given up first so that both lock calls below start from a free device. The
  // second one takes it again.
  ASSERT_EQ(driver().device().unlock(), 0);
  scanner().scheduleFault({sim::FaultKind::LockTimeout, 0, 1});
  EXPECT_EQ(driver().device().lock(10), kErrTimeout);
  EXPECT_EQ(driver().device().lock(10), 0);
}

TEST_F(FaultTest, ShortAndStalledImageReads) {
  CaptureConfig config;
  ASSERT_TRUE(startCapture(driver(), config));
  scanner().scheduleFault({sim::FaultKind::ShortRead, 0, 1});
  scanner().scheduleFault({sim::FaultKind::StalledRead, 0, 1});
  // Requests 0x1000 = 4096 bytes. The request has to be sent again after the stall, because the
  // failed read does not leave it open for another try.
  ASSERT_GE(driver().packet({1, 0, 0x10, 0x00}), 0);
  Bytes buffer(4096);
  uint32_t length = 4096;
  // The stall comes first in the script, then the short read.
  EXPECT_EQ(driver().device().rawRead(buffer.data(), length), kErrTimeout);
  ASSERT_GE(driver().packet({1, 0, 0x10, 0x00}), 0);
  // The length goes in as the size wanted and comes back as the size delivered, so it is set
  // afresh for each read.
  length = 4096;
  EXPECT_GE(driver().device().rawRead(buffer.data(), length), 0);
  EXPECT_EQ(length, 2048u);
  EXPECT_EQ(driver().read(0, 4096).size(), 4096u);
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

TEST_F(FaultTest, JammedPaperDoesNotMove) {
  scanner().insertSheet(sim::Sheet::calibrationCard());
  scanner().scheduleFault({sim::FaultKind::PaperJam, 0});
  // The register writes still succeed under a jam, so only the position tells. The lost steps are
  // not made up later: the final position is one inch on, not two.
  step(int(kStepsPerInch));
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted, 1e-9);
  scanner().clearFaults();
  step(int(kStepsPerInch));
  EXPECT_NEAR(scanner().sheetPositionInches(), kInserted + 1.0, 1e-3);
}

TEST_F(FaultTest, SheetPulledOutMidScanAndASecondSheetPutIn) {
  scanner().insertSheet(sim::Sheet::calibrationCard());
  scanner().scheduleFault({sim::FaultKind::SheetRemovedAtLine, 300});
  auto second = std::make_shared<const sim::Sheet>(sim::Sheet::sampleCard());
  scanner().scheduleFault({sim::FaultKind::SecondSheetAtLine, 400, 1, second});
  PageRequest request;
  request.widthPixels = 2400;
  request.topInches = 0.3;
  const CaptureConfig config = pageConfig(request);
  ASSERT_TRUE(startCapture(driver(), config));
  const Bytes raw = readLines(driver(), config, 350);
  const auto level = [&](int line) {
    const Bytes plane = planeOf(raw, config, line, 1);
    return mean(std::vector<double>(plane.begin(), plane.end()));
  };
  EXPECT_GT(level(100), 100);  // the white card
  EXPECT_LT(level(340), 30);   // nothing but the backing
  EXPECT_FALSE(scanner().sheetInFeeder());
  readLines(driver(), config, 60);
  EXPECT_TRUE(scanner().sheetInFeeder());
  EXPECT_FALSE(paperBit());
}

TEST_F(FaultTest, OffLineDeviceReportsItInItsStatus) {
  platform::sti::DeviceStatus status;
  ASSERT_EQ(driver().device().getStatus(platform::sti::kStatusMaskOnline, status), 0);
  EXPECT_NE(status.onlineState, platform::sti::kOnlineStateOffline);
  scanner().scheduleFault({sim::FaultKind::GoOffline, scanner().transferCount()});
  EXPECT_LT(driver().packet({0, 41, 0, 1, 0}), 0);
  // The status query still succeeds while packets fail, so being off line differs from being
  // disconnected.
  ASSERT_EQ(driver().device().getStatus(platform::sti::kStatusMaskOnline, status), 0);
  EXPECT_EQ(status.onlineState, platform::sti::kOnlineStateOffline);
}

TEST(VirtualScannerEnvironment, SettingsFileAndEnvironmentEnableAModelWithASheet) {
  sim::VirtualScanner& scanner = sim::VirtualScanner::instance();
  const auto ini = std::filesystem::temp_directory_path() / "quen_virtual_scanner_test.ini";
  // The model under [Other] must be ignored, and the spaces around the equals sign must not end up
  // in the name.
  std::ofstream(ini) << "[Other]\nModel=QuenScan M1\n[VirtualScanner]\nModel = QuenScan "
                        "M5\nSheet=chart\nSeed=77\n";
  ::setenv("QUEN_VIRTUAL_CONFIG", ini.string().c_str(), 1);
  ::unsetenv("QUEN_VIRTUAL_SCANNER");
  ::unsetenv("QUEN_VIRTUAL_SHEET");
  ::unsetenv("QUEN_VIRTUAL_SEED");
  ::setenv("QUEN_VIRTUAL_REALTIME", "1", 1);
  ASSERT_TRUE(scanner.configureFromEnvironment());
  EXPECT_EQ(scanner.modelKey(), "QuenScan M5");
  EXPECT_EQ(scanner.seed(), 77u);
  EXPECT_TRUE(scanner.realTime());
  EXPECT_TRUE(scanner.sheetInFeeder());
  // The environment wins over the file.
  ::setenv("QUEN_VIRTUAL_SCANNER", "Vmobile", 1);
  ::setenv("QUEN_VIRTUAL_SHEET", "none", 1);
  ::setenv("QUEN_VIRTUAL_REALTIME", "0", 1);
  // Configures the scanner while it is still enabled, so the new model and the missing sheet must
  // replace what the first call set up.
  ASSERT_TRUE(scanner.configureFromEnvironment());
  EXPECT_EQ(scanner.modelKey(), "Vmobile");
  EXPECT_FALSE(scanner.sheetInFeeder());
  EXPECT_FALSE(scanner.realTime());
  // An unknown model leaves it off.
  scanner.disable();
  ::setenv("QUEN_VIRTUAL_SCANNER", "No Such Scanner", 1);
  // The settings file still names a valid model, so this also shows that an unknown name in the
  // environment does not fall back to the file.
  EXPECT_FALSE(scanner.configureFromEnvironment());
  EXPECT_FALSE(scanner.isEnabled());
  for (const char* name : {"QUEN_VIRTUAL_CONFIG", "QUEN_VIRTUAL_SCANNER", "QUEN_VIRTUAL_SHEET",
                           "QUEN_VIRTUAL_REALTIME"})
    ::unsetenv(name);
  std::filesystem::remove(ini);
}

}  // namespace
}  // namespace sim_test
