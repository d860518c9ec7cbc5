// The controller's packet protocol: what well-formed packets do and how they are logged, and
// that malformed packets and reads are refused, logged and counted.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/still_image.h"
#include "tests/sim/virtual_scanner_fixture.h"

namespace sim_test {
namespace {

using Kind = sim::PacketLogEntry::Kind;

using ProtocolTest = VirtualScannerTest;

// The 120 values fill registers 8 to 127, so the run ends exactly on the last register. The driver
// cuts it after 60 bytes: the first packet covers 8 to 67, and the second has to name register 68
// itself, since each packet carries its own start address.
TEST_F(ProtocolTest, RegisterRunInTwoPacketsLandsInTheRegisterFileAndLog) {
  Bytes run(120);
  std::iota(run.begin(), run.end(), uint8_t(1));
  ASSERT_TRUE(driver().writeRun(8, run));
  const auto registers = scanner().registers();
  EXPECT_TRUE(std::equal(run.begin(), run.end(), registers.begin() + 8));
  const auto log = scanner().packetLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, Kind::Write);
  EXPECT_EQ(log[0].reg, 8);
  EXPECT_EQ(log[0].count, 60u);
  EXPECT_TRUE(log[0].increment);
  EXPECT_EQ(log[1].reg, 68);
  EXPECT_EQ(log[1].values, Bytes(run.begin() + 60, run.end()));
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

// A packet is a command code, a register, a two-byte count with the high byte first, then the
// data. Code 0 writes without address increment. The read of register 41 adds two log entries, one
// for the request and one for the data, which makes four with the two writes.
TEST_F(ProtocolTest, SingleWriteAndRegisterReadDecode) {
  ASSERT_GE(driver().packet({0, 7, 0, 1, 0x20}), 0);
  ASSERT_GE(driver().packet({0, 41, 0, 1, 3}), 0);
  EXPECT_EQ(driver().readRegister(41), 3);
  const auto log = scanner().packetLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].kind, Kind::Write);
  EXPECT_EQ(log[0].reg, 7);
  EXPECT_EQ(log[0].values, Bytes{0x20});
  EXPECT_FALSE(log[0].increment);
  EXPECT_EQ(log[2].kind, Kind::ReadRequest);
  EXPECT_EQ(log[2].reg, 41);
  EXPECT_EQ(log[2].count, 1u);
  EXPECT_EQ(log[3].kind, Kind::ReadData);
  EXPECT_EQ(log[3].values, Bytes{3});
}

// All three bytes go to register 50, so 9 and 8 are overwritten and 7 stays. Registers 51 and 52
// then get 1 and 2, and a read with increment from 50 returns 7, 1, 2.
TEST_F(ProtocolTest, FixedAddressWriteKeepsTheLastValueAndIncrementingReadWalksRegisters) {
  ASSERT_GE(driver().packet({0, 50, 0, 3, 9, 8, 7}), 0);
  ASSERT_TRUE(driver().writeRun(51, {1, 2}));
  EXPECT_EQ(driver().read(50, 3, true), (Bytes{7, 1, 2}));
}

// One request for four bytes is served by two raw reads of two. The length argument goes in as the
// bytes wanted and comes back as the bytes delivered, so it is set again before each call.
TEST_F(ProtocolTest, ReadServedInPiecesNoLargerThanTheRequest) {
  ASSERT_TRUE(driver().writeRun(8, {11, 12, 13, 14}));
  ASSERT_GE(driver().packet({3, 8, 0, 4}), 0);
  uint8_t buffer[4] = {};
  uint32_t length = 2;
  ASSERT_GE(driver().device().rawRead(buffer, length), 0);
  EXPECT_EQ(length, 2u);
  length = 2;
  ASSERT_GE(driver().device().rawRead(buffer + 2, length), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{11, 12, 13, 14}));
  // The request is used up: one more read is a protocol error.
  length = 1;
  EXPECT_LT(driver().device().rawRead(buffer, length), 0);
  EXPECT_EQ(scanner().protocolErrors(), 1u);
}

// The reason is a fragment that must occur in the logged error text, not the whole message.
struct MalformedCase {
  const char* name;
  Bytes packet;
  const char* reason;
};

TEST_F(ProtocolTest, MalformedPacketsAreRefusedLoggedAndCounted) {
  // The packet really carries 61 data bytes, so its length agrees with its count and the 60-byte
  // limit is the one rule it breaks.
  Bytes tooLong = {0, 8, 0, 61};
  tooLong.resize(4 + 61, 0);
  const MalformedCase cases[] = {
      {"short header", {0, 7, 0}, "shorter"},
      {"unknown command code", {4, 7, 0, 1, 0}, "unknown command"},
      {"write of 0 bytes", {0, 7, 0, 0}, "count of 0"},
      {"write over 60 bytes", tooLong, "over 60"},
      {"length differs from count", {0, 9, 0, 2, 1}, "does not match"},
      {"read of 0 bytes", {1, 2, 0, 0}, "0 bytes"},
      {"read request with data", {1, 2, 0, 1, 5}, "with data"},
      {"register beyond the file", {0, 200, 0, 1, 0}, "beyond"},
      {"run past register 127", {2, 126, 0, 3, 1, 2, 3}, "beyond"},
      {"write to the status register", {0, 2, 0, 1, 0}, "read-only"},
      {"unknown command value", {0, 7, 0, 1, 0x42}, "command register"},
  };
  // Clearing the log leaves the scanner's error count alone, so the expected count grows by one
  // per case: 1 after the first row, 2 after the second.
  uint32_t errors = 0;
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    scanner().clearPacketLog();
    EXPECT_LT(driver().packet(c.packet), 0);
    EXPECT_EQ(scanner().protocolErrors(), ++errors);
    const auto log = scanner().packetLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Kind::Error);
    EXPECT_NE(log.back().error.find(c.reason), std::string::npos) << log.back().error;
  }
}

// Two separate failures: a read with no request pending, which also sets the length to 0, and a
// read of two bytes when one was requested. Each adds one to the error count.
TEST_F(ProtocolTest, RawReadsWithoutOrBeyondARequestFail) {
  uint8_t buffer[8];
  uint32_t length = 1;
  EXPECT_LT(driver().device().rawRead(buffer, length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(scanner().protocolErrors(), 1u);

  ASSERT_GE(driver().packet({1, 2, 0, 1}), 0);
  length = 2;
  EXPECT_LT(driver().device().rawRead(buffer, length), 0);
  EXPECT_EQ(scanner().protocolErrors(), 2u);
  EXPECT_EQ(scanner().packetLog().back().kind, Kind::Error);
}

// Four bytes are requested and none fetched. The write that follows is carried out, yet the
// dropped request still counts as one error.
TEST_F(ProtocolTest, AbandonedReadRequestIsCountedButTheNextPacketStillWorks) {
  ASSERT_GE(driver().packet({1, 41, 0, 4}), 0);
  EXPECT_GE(driver().packet({0, 41, 0, 1, 2}), 0);
  EXPECT_EQ(scanner().protocolErrors(), 1u);
  EXPECT_EQ(scanner().registers()[41], 2);
}

// Registers 3 to 5 select the bank and the offset within it, high byte first, and register 6 is
// the data port. Data moved through the port advances the offset, so a fixed-address stream fills
// or reads consecutive bytes.
TEST_F(ProtocolTest, CalibrationMemoryIsAddressedByBankAndOffsetAndBounded) {
  Bytes dark(2 * 2496);
  for (size_t i = 0; i < dark.size(); ++i) dark[i] = uint8_t(i * 7);
  ASSERT_TRUE(driver().loadBank(4, dark));
  EXPECT_EQ(scanner().calibrationBank(4), dark);
  // Read back through the data port from offset 0x0102.
  ASSERT_TRUE(driver().writeRun(3, {4, 0x01, 0x02}));
  EXPECT_EQ(driver().read(6, 3), (Bytes{dark[0x102], dark[0x103], dark[0x104]}));
  // Tone banks hold 4096 bytes; one byte more overflows.
  Bytes tone(4096, 0x55);
  ASSERT_TRUE(driver().loadBank(10, tone));
  EXPECT_EQ(scanner().calibrationBank(10), tone);
  // The load has left the offset at the end of the full bank, so this byte has no place to go. It
  // is the first of the two errors counted below.
  EXPECT_FALSE(driver().writeStream(6, {1}));
  // Banks 3 and 7 do not exist.
  ASSERT_TRUE(driver().writeRun(3, {7, 0, 0}));
  EXPECT_FALSE(driver().writeStream(6, {1}));
  EXPECT_EQ(scanner().protocolErrors(), 2u);
  EXPECT_TRUE(scanner().calibrationBank(7).empty());
}

TEST_F(ProtocolTest, ImageDataComesInRequestsOfAtMost65535Bytes) {
  CaptureConfig config;
  ASSERT_TRUE(startCapture(driver(), config));
  // Starting the capture sends packets of its own, which must not be among the four entries
  // counted below.
  scanner().clearPacketLog();
  const Bytes data = driver().read(0, 70000);
  ASSERT_EQ(data.size(), 70000u);
  const auto log = scanner().packetLog();
  ASSERT_EQ(log.size(), 4u);
  // 70000 bytes split into requests of 65535 and 4465. Each request is logged ahead of its data,
  // so requests are entries 0 and 2, and data entries 1 and 3.
  EXPECT_EQ(log[0].count, 65535u);
  EXPECT_EQ(log[2].kind, Kind::ReadRequest);
  EXPECT_EQ(log[2].count, 4465u);
  EXPECT_EQ(log[3].count, 4465u);
  EXPECT_TRUE(log[3].values.empty());  // image data is not kept in the log
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

// A refused image read is a matter of scanner state, not of packet form, so the driver gets
// nothing back while the error count stays at 0.
TEST_F(ProtocolTest, ImageReadWithoutACaptureFailsWithoutCountingAProtocolError) {
  EXPECT_TRUE(driver().read(0, 100).empty());
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

// The first 5000 image bytes after enabling serve as the reference. The final comparison is byte
// for byte, so whatever the output depends on, noise included, must start over on restart.
TEST_F(ProtocolTest, RestartLeavesTheStateEnableLeaves) {
  // What a fresh scanner captures first, to compare the restarted one with.
  CaptureConfig config;
  ASSERT_TRUE(startCapture(driver(), config));
  const Bytes fresh = driver().read(0, 5000);
  ASSERT_EQ(fresh.size(), 5000u);
  enable("QuenScan M3");
  // Dirty every part of the state: registers, a shading bank, a capture half read, a sheet,
  // a protocol error and the log.
  ASSERT_TRUE(driver().loadBank(4, Bytes(2 * 2496, 0x77)));
  ASSERT_TRUE(startCapture(driver(), config));
  ASSERT_EQ(driver().read(0, 3000).size(), 3000u);
  scanner().insertSheet(sim::Sheet::uniform(0.8, 0.5, 0.5));
  // Register 200 lies beyond the 128-byte register file, which provokes the protocol error wanted
  // here.
  EXPECT_FALSE(driver().writeStream(200, {1}));
  // This device is opened before the restart to show that the restart cuts off existing
  // connections. The packet sent through it below is well formed, so only the restart can make it
  // fail.
  auto before = scanner().openDevice();
  ASSERT_TRUE(before);

  ASSERT_TRUE(scanner().restart());
  const uint8_t packet[] = {0, 41, 0, 1, 0};
  EXPECT_LT(before->rawWrite(packet, sizeof packet), 0);
  EXPECT_EQ(scanner().registers(), (std::array<uint8_t, 128>{}));
  EXPECT_EQ(scanner().calibrationBank(4), Bytes(2 * 2496, 0));
  EXPECT_FALSE(scanner().sheetInFeeder());
  EXPECT_TRUE(scanner().packetLog().empty());
  EXPECT_EQ(scanner().protocolErrors(), 0u);
  // The old driver holds a device from before the restart, so a new one has to be opened and
  // locked before capturing again.
  driver_ = std::make_unique<RegisterDriver>(scanner().openDevice());
  ASSERT_TRUE(driver_->valid());
  ASSERT_EQ(driver().device().lock(2000), 0);
  ASSERT_TRUE(startCapture(driver(), config));
  EXPECT_EQ(driver().read(0, 5000), fresh);
}

TEST(VirtualScannerListing, RestartNeedsAnEnabledScanner) {
  sim::VirtualScanner& scanner = sim::VirtualScanner::instance();
  // The scanner is one shared instance that an earlier test may have left enabled, hence the
  // explicit disable.
  scanner.disable();
  EXPECT_FALSE(scanner.restart());
}

TEST(VirtualScannerListing, ListedByItsDescriptionsOnlyWhileEnabled) {
  sim::VirtualScanner& scanner = sim::VirtualScanner::instance();
  // The registry lists what a library registers; here the scanner's own backend stands alone.
  ASSERT_TRUE(platform::sti::addBackend(&scanner.backend()));
  // A failed ASSERT returns from the test at once. The destructor still removes the backend then,
  // so later tests do not find it registered.
  struct Unregister {
    ~Unregister() { platform::sti::removeBackend(&sim::VirtualScanner::instance().backend()); }
  } unregister;
  auto stillImage = platform::sti::StillImage::create();
  ASSERT_TRUE(stillImage);
  std::vector<platform::sti::DeviceEntry> devices;
  scanner.disable();
  ASSERT_GE(stillImage->getDeviceList(devices), 0);
  EXPECT_TRUE(devices.empty());

  struct Row {
    const char* key;
    const char* vendor;
    const char* product;
  };
  // Several keys lead to the same device family, and the second row shows that case is ignored.
  // Each enable replaces the model before it without a disable in between, so the list holds
  // exactly one device every time.
  const Row rows[] = {{"QuenScan M3", "Orrin Inc", "Pemrose M3"},
                      {"quenscan m3", "Orrin Inc", "Pemrose M3"},
                      {"Merrow scanner", "Orrin Inc", "QM11"},
                      {"Tessan T60", "Tessan Systems Corporation", "TessanCard 60"},
                      {"QuenScan M10", "Orrin Inc", "Pemrose M10"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(scanner.enable(row.key));
    ASSERT_GE(stillImage->getDeviceList(devices), 0);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorDescription, row.vendor);
    EXPECT_EQ(devices[0].deviceDescription, row.product);
    std::unique_ptr<platform::sti::Device> device;
    EXPECT_GE(stillImage->createDevice(devices[0].internalName, device), 0);
    EXPECT_TRUE(device);
  }
  EXPECT_FALSE(scanner.enable("QuenScan M99"));
  // The alternate controller's model is not a still-image device.
  ASSERT_TRUE(scanner.enable("ZT Z8"));
  ASSERT_GE(stillImage->getDeviceList(devices), 0);
  EXPECT_TRUE(devices.empty());
  scanner.disable();
}

// The test keeps its device across the disable. Both the write, which would be valid on an enabled
// scanner, and the lock must then return a negative result.
TEST(VirtualScannerListing, ADeviceOpenedBeforeDisableStopsWorking) {
  sim::VirtualScanner& scanner = sim::VirtualScanner::instance();
  ASSERT_TRUE(scanner.enable("QuenScan M3"));
  auto device = scanner.openDevice();
  ASSERT_TRUE(device);
  scanner.disable();
  const uint8_t packet[] = {0, 41, 0, 1, 0};
  EXPECT_LT(device->rawWrite(packet, sizeof packet), 0);
  EXPECT_LT(device->lock(10), 0);
}

}  // namespace
}  // namespace sim_test
