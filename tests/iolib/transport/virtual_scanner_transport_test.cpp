// The still-image transport against the virtual scanner: what reaches the controller, read back
// from its decoded packet log, and the connection state with the scanner present, absent and
// going off line.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "iolib/transport/sti_transport.h"
#include "sim/virtual_scanner.h"

namespace transport_test {
namespace {

using Kind = sim::PacketLogEntry::Kind;

class VirtualScannerTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scanner().enable("QuenScan M3")); }
  void TearDown() override { scanner().disable(); }

  static sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }

  static std::unique_ptr<ostrel::StiTransport> open() {
    return std::make_unique<ostrel::StiTransport>(u"Orrin Inc", u"Pemrose M3");
  }
};

TEST_F(VirtualScannerTransportTest, RegisterRunsReachTheControllerInSixtyBytePackets) {
  auto transport = open();
  ASSERT_EQ(transport->IsConnected(), 1);
  std::vector<uint8_t> values(120, 0);
  transport->WriteRegisters(8, values.data(), 120, true);
  transport->WriteRegister(7, 0x20);
  const auto log = scanner().packetLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Kind::Write);
  EXPECT_EQ(log[0].command, 2);
  EXPECT_EQ(log[0].reg, 8);
  EXPECT_EQ(log[0].count, 60u);
  EXPECT_EQ(log[1].reg, 68);
  EXPECT_EQ(log[1].count, 60u);
  EXPECT_EQ(log[2].command, 0);
  EXPECT_EQ(log[2].reg, 7);
  EXPECT_EQ(log[2].values, std::vector<uint8_t>{0x20});
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

TEST_F(VirtualScannerTransportTest, LongReadsAreRequestedIn65535BytePieces) {
  auto transport = open();
  std::vector<uint8_t> buffer(70000);
  EXPECT_EQ(transport->ReadBulk(10, buffer.data(), 70000, false), 1);
  const uint8_t status = transport->ReadRegister(2);
  const auto log = scanner().packetLog();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].kind, Kind::ReadRequest);
  EXPECT_EQ(log[0].command, 1);
  EXPECT_EQ(log[0].reg, 10);
  EXPECT_EQ(log[0].count, 65535u);
  EXPECT_EQ(log[1].kind, Kind::ReadData);
  EXPECT_EQ(log[1].count, 65535u);
  EXPECT_EQ(log[2].count, 4465u);
  EXPECT_EQ(log[3].count, 4465u);
  EXPECT_EQ(log[4].kind, Kind::ReadRequest);
  EXPECT_EQ(log[4].reg, 2);
  EXPECT_EQ(log[4].count, 1u);
  EXPECT_EQ(log[5].kind, Kind::ReadData);
  EXPECT_EQ(log[5].values, std::vector<uint8_t>{status});
  EXPECT_EQ(scanner().protocolErrors(), 0u);
}

TEST_F(VirtualScannerTransportTest, AbsentScannerIsNotConnected) {
  scanner().disable();
  auto transport = open();
  EXPECT_FALSE(transport->deviceOpen());
  EXPECT_EQ(transport->IsConnected(), 0);
  // Another model's scanner does not answer to these descriptions either.
  ASSERT_TRUE(scanner().enable("QuenScan M4"));
  EXPECT_EQ(open()->IsConnected(), 0);
}

TEST_F(VirtualScannerTransportTest, AScannerGoingOffLineStaysDisconnectedUntilOpenedAgain) {
  auto transport = open();
  ASSERT_EQ(transport->IsConnected(), 1);
  sim::Fault offline;
  offline.kind = sim::FaultKind::GoOffline;
  offline.at = scanner().transferCount();
  scanner().scheduleFault(offline);
  EXPECT_EQ(transport->WriteRegister(7, 0), 0);  // the transfer at which it goes off line
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::Offline);
  EXPECT_EQ(transport->IsConnected(), 0);
  scanner().clearFaults();
  scanner().reconnect();
  EXPECT_EQ(transport->IsConnected(), 0);
  // Found again (on line, plugged in again): the same transport goes on.
  EXPECT_EQ(transport->Open(), 1);
  EXPECT_EQ(transport->IsConnected(), 1);
}

}  // namespace
}  // namespace transport_test
