// The still-image transport against a scripted device: lookup, packet bytes, chunking, the lock
// around each operation, recovery after failed transfers and the sticky connected flag.
#include "iolib/transport/sti_transport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "iolib/altchip/zt_device_io.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_trace.h"
#include "tests/iolib/transport/scripted_still_image.h"

namespace transport_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

sti::DeviceEntry entry(const char* vendor, const char* product, const char* name) {
  return sti::DeviceEntry{vendor, product, name};
}

// The bytes count up from `start` and wrap after 255, so in a run of up to 256 bytes each value
// also gives its offset. A packet cut at the wrong place or sent twice then shows up in the
// comparison.
Bytes counting(std::size_t size, uint8_t start = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Every device the backend creates holds references to the one `script` and `record` inside
// `backend_`. A test can therefore change the script or replace the record while a transport is
// open, and the open device sees the change at its next call.
class StiTransportTest : public ::testing::Test {
 protected:
  StiTransportTest() : override_(backend_) {
    backend_.entries = {entry("Orrin Inc", "Pemrose M3", "dev0")};
    backend_.openable = {"dev0"};
  }

  // A connected transport (of `graph`, when given); the record starts empty.
  std::unique_ptr<ostrel::StiTransport> connected(const ostrel::DeviceGraph* graph = nullptr) {
    // The constructor already opens the device, so the flag is 1 without a call to Open.
    auto transport = std::make_unique<ostrel::StiTransport>(u"Orrin Inc", u"Pemrose M3", graph);
    EXPECT_EQ(transport->connectedFlag(), 1);
    // This drops the calls made while opening, so tests can compare the whole call list. It also
    // restarts the indices for `failWriteAt` and `failReadAt`, which the device derives from the
    // sizes of the recorded lists.
    backend_.record = DeviceRecord{};
    return transport;
  }

  // `backend_` must stay declared before `override_`. Members are built in this order and
  // destroyed in reverse, so the installed pointer is withdrawn while the backend still exists.
  ScriptedBackend backend_;
  BackendOverride override_;
};

struct LookupCase {
  const char* label;
  std::vector<sti::DeviceEntry> entries;
  std::vector<std::string> openable;
  const char* expectedName;  // nullptr: nothing opened
};

TEST_F(StiTransportTest, FindsTheDeviceByBothDescriptionsIgnoringLetterCase) {
  // "Pemrose M30" against "Pemrose M3" shows that the whole description has to match, not just its
  // beginning. The last two-entry case makes only "b" openable, so a match that yields no device
  // must not end the search.
  const std::vector<LookupCase> cases = {
      {"exact", {entry("Orrin Inc", "Pemrose M3", "a")}, {"a"}, "a"},
      {"letter case", {entry("ORRIN INC", "pemrose m3", "a")}, {"a"}, "a"},
      {"vendor differs", {entry("Orrin Ltd", "Pemrose M3", "a")}, {"a"}, nullptr},
      {"product differs", {entry("Orrin Inc", "Pemrose M30", "a")}, {"a"}, nullptr},
      {"first match wins",
       {entry("Orrin Inc", "Pemrose M3", "a"), entry("Orrin Inc", "Pemrose M3", "b")},
       {"a", "b"},
       "a"},
      {"unopenable match skipped",
       {entry("Orrin Inc", "Pemrose M3", "a"), entry("Orrin Inc", "Pemrose M3", "b")},
       {"b"},
       "b"},
      {"empty list", {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    backend_.entries = c.entries;
    backend_.openable = c.openable;
    // `created` grows with each attempt, failed ones included. It is emptied per case so that its
    // last element is the name this case ended on: for the skipped match it holds "a", then "b".
    backend_.created.clear();
    ostrel::StiTransport transport(u"Orrin Inc", u"Pemrose M3");
    EXPECT_EQ(transport.connectedFlag(), c.expectedName ? 1 : 0);
    EXPECT_EQ(transport.deviceOpen(), c.expectedName != nullptr);
    if (c.expectedName) {
      EXPECT_EQ(backend_.created.back(), c.expectedName);
    }
  }
}

TEST_F(StiTransportTest, LocalizedDescriptionsMatchTheirUtf16Texts) {
  backend_.entries = {entry("Hallow",
                            "\xE5\x90\x8D\xE5\x88\xBA"
                            "Port",
                            "jp")};  // 名刺Port
  backend_.openable = {"jp"};
  EXPECT_EQ(ostrel::StiTransport(u"Hallow", u"\u540D\u523APort").connectedFlag(), 1);
  // One character differs here, U+7247 in place of U+523A, so the comparison has to look at the
  // decoded characters and not only at the ASCII tail.
  EXPECT_EQ(ostrel::StiTransport(u"Hallow", u"\u540D\u7247Port").connectedFlag(), 0);
}

TEST_F(StiTransportTest, WithoutADeviceWritesNothingAndReadBulkFails) {
  backend_.entries.clear();
  ostrel::StiTransport transport(u"Orrin Inc", u"Pemrose M3");
  EXPECT_EQ(transport.IsConnected(), 0);
  transport.WriteRegister(7, 0x20);
  Bytes buffer(16, 0x11);
  // No device open at all: the read fails; nothing is touched.
  EXPECT_EQ(transport.ReadBulk(0, buffer.data(), 16, false), 0);
  EXPECT_EQ(buffer, Bytes(16, 0x11));
  // Not even a lock was asked for: the write and the read both give up before they reach a device.
  EXPECT_TRUE(backend_.record.calls.empty());
}

// A packet is four header bytes and up to 60 data bytes. The header holds a kind, the register,
// and the length with its high byte first. In these tests the kind is 0 for a write to a fixed
// register, 2 for a write that advances, 1 for a fixed read and 3 for an advancing read.
TEST_F(StiTransportTest, RegisterWritesAreCutIntoSixtyBytePacketsWithTheirHeaders) {
  auto transport = connected();
  const Bytes data = counting(120);
  transport->WriteRegisters(8, data.data(), 120, true);
  ASSERT_EQ(backend_.record.writes.size(), 2u);
  EXPECT_EQ(backend_.record.writes[0],
            concat({2, 8, 0, 60}, Bytes(data.begin(), data.begin() + 60)));
  // The second packet starts at register 68, which is 8 plus the 60 bytes already sent.
  EXPECT_EQ(backend_.record.writes[1],
            concat({2, 68, 0, 60}, Bytes(data.begin() + 60, data.end())));
  // One lock spans both packets, so no other client can get in between the two halves of a run.
  EXPECT_EQ(backend_.record.calls, (Calls{"lock 2000", "write", "write", "unlock"}));
}

TEST_F(StiTransportTest, PacketHeadersForFixedAddressesSingleBytesAndRegisterWrap) {
  auto transport = connected();
  transport->WriteRegister(7, 0x20);
  EXPECT_EQ(backend_.record.writes.back(), (Bytes{0, 7, 0, 1, 0x20}));

  backend_.record = DeviceRecord{};
  const Bytes stream = counting(130);
  // 130 bytes make packets of 60, 60 and 10. Without advancing, each of them names register 6
  // again.
  transport->WriteRegisters(6, stream.data(), 130, false);
  ASSERT_EQ(backend_.record.writes.size(), 3u);
  EXPECT_EQ(Bytes(backend_.record.writes[1].begin(), backend_.record.writes[1].begin() + 4),
            (Bytes{0, 6, 0, 60}));
  EXPECT_EQ(backend_.record.writes[2],
            concat({0, 6, 0, 10}, Bytes(stream.begin() + 120, stream.end())));

  // The register byte of a later packet wraps at 8 bits.
  backend_.record = DeviceRecord{};
  const Bytes run = counting(70);
  // The second packet would start at 240 + 60 = 300, which leaves 44 in the register byte.
  transport->WriteRegisters(240, run.data(), 70, true);
  ASSERT_EQ(backend_.record.writes.size(), 2u);
  EXPECT_EQ(Bytes(backend_.record.writes[1].begin(), backend_.record.writes[1].begin() + 4),
            (Bytes{2, 44, 0, 10}));
}

TEST_F(StiTransportTest, ReadsAreRequestedInPiecesOfAtMost65535Bytes) {
  auto transport = connected();
  Bytes buffer(70000, 0);
  EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 70000, false), 1);
  // The length field has 16 bits, so 65535 is the most one request can ask for. The remaining
  // 70000 - 65535 = 4465 bytes are 0x1171, sent as 0x11, 0x71.
  EXPECT_EQ(backend_.record.writes, (std::vector<Bytes>{{1, 0, 0xFF, 0xFF}, {1, 0, 0x11, 0x71}}));
  EXPECT_EQ(backend_.record.readRequests, (std::vector<uint32_t>{65535, 4465}));
  // Each piece needs its own request packet before its read, and the lock is held from the first
  // request to the last read.
  EXPECT_EQ(backend_.record.calls,
            (Calls{"lock 2000", "write", "read 65535", "write", "read 4465", "unlock"}));
  EXPECT_EQ(buffer, Bytes(70000, 0xA5));

  backend_.record = DeviceRecord{};
  EXPECT_EQ(transport->ReadBulk(3, buffer.data(), 70000, true), 1);
  EXPECT_EQ(backend_.record.writes[1], (Bytes{3, 2, 0x11, 0x71}));  // 3 + 65535 wraps to 2
}

TEST_F(StiTransportTest, ReadRegisterSendsOneRequestAndReturnsTheByte) {
  auto transport = connected();
  backend_.script.readFill = 0x81;
  EXPECT_EQ(transport->ReadRegister(2), 0x81);
  EXPECT_EQ(backend_.record.writes, (std::vector<Bytes>{{1, 2, 0, 1}}));
  EXPECT_EQ(backend_.record.readRequests, (std::vector<uint32_t>{1}));
}

TEST_F(StiTransportTest, AFailedTransferSkipsTheRestResetsThePipesAndIsReported) {
  auto transport = connected();
  // The first of two packets fails, so a single "write" in the call list proves that the second
  // was not sent. The transfer's lock is released before the status query, and the reset then
  // takes a lock of its own.
  backend_.script.failWriteAt = 0;
  const Bytes data = counting(120);
  EXPECT_EQ(transport->WriteRegisters(8, data.data(), 120, true), 0);
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::Failed);
  // The status record tells a failed transfer from a device that went away or off line.
  EXPECT_EQ(backend_.record.calls,
            (Calls{"lock 2000", "write", "unlock", "status 3", "lock 2000", "reset", "unlock"}));

  // The old fault is cleared so that the next expectation can only be met by a fault the next
  // transfer sets.
  transport->clearFault();
  backend_.record = DeviceRecord{};
  backend_.script.failWriteAt = -1;
  backend_.script.failReadAt = 0;
  Bytes buffer(70000);
  EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 70000, false), 0);
  // The device held the read past its timeout: that is what the fault says.
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::TimedOut);
  // 70000 bytes would take two pieces, but after the first read fails no second request goes out.
  EXPECT_EQ(backend_.record.calls, (Calls{"lock 2000", "write", "read 65535", "unlock", "status 3",
                                          "lock 2000", "reset", "unlock"}));

  // A failed read request is a failed read as well.
  transport->clearFault();
  backend_.record = DeviceRecord{};
  backend_.script.failReadAt = -1;
  // Index 0 is the request packet here, since the record was just emptied. The scripted write
  // fails with kErrFail and not with a timeout, hence Failed and not TimedOut.
  backend_.script.failWriteAt = 0;
  EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 10, false), 0);
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::Failed);
}

TEST_F(StiTransportTest, ALockTimeoutIsAskedAgainAndOnlyThenReportedBusy) {
  auto transport = connected();
  // Nothing reached the device, so one timeout is simply waited out again.
  backend_.script.lockResults = {sti::kErrTimeout};
  EXPECT_EQ(transport->WriteRegister(7, 0), 1);
  EXPECT_EQ(backend_.record.writes.size(), 1u);
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::None);

  // A lock that keeps timing out, or that the service answers with "device locked" (another
  // client holds it), is busy, not a device that went away.
  for (const sti::Result answer : {sti::kErrTimeout, sti::kErrDeviceLocked}) {
    SCOPED_TRACE(answer);
    transport->clearFault();
    backend_.record = DeviceRecord{};
    // The queue must hold at least as many refusals as the transport makes attempts, because an
    // empty queue grants the lock. Assigning the whole list also drops what the previous round
    // left over.
    backend_.script.lockResults = {answer, answer, answer, answer};
    Bytes buffer(8, 0x11);
    EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 8, false), 0);
    EXPECT_EQ(buffer, Bytes(8, 0x11));
    EXPECT_EQ(transport->fault(), ostrel::TransportFault::Busy);
    EXPECT_TRUE(backend_.record.writes.empty());
    EXPECT_EQ(backend_.record.held, 0);  // never released a lock it did not get
  }
}

TEST_F(StiTransportTest, AShortReadIsReported) {
  auto transport = connected();
  // The device answers kOk but delivers 100 of the 1000 bytes, so only the returned count reveals
  // the shortfall.
  backend_.script.readLimit = 100;
  Bytes buffer(1000, 0x11);
  EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 1000, false), 0);
  EXPECT_EQ(transport->fault(), ostrel::TransportFault::ShortRead);
}

TEST_F(StiTransportTest, NullCallerBuffersAreRefused) {
  auto transport = connected();
  transport->WriteRegisters(8, nullptr, 10, true);
  EXPECT_EQ(transport->ReadBulk(0, nullptr, 10, false), 0);
  // The null check comes before the lock, so the device sees no call at all.
  EXPECT_TRUE(backend_.record.calls.empty());
}

TEST_F(StiTransportTest, IsConnectedChecksTheOnlineStateUnderTheLock) {
  auto transport = connected();
  EXPECT_EQ(transport->IsConnected(), 1);
  EXPECT_EQ(backend_.record.calls, (Calls{"lock 2000", "status 3", "unlock"}));
}

TEST_F(StiTransportTest, AFailedConnectionCheckHoldsUntilTheScannerIsOpenedAgain) {
  struct Case {
    const char* label;
    void (*fail)(DeviceScript&);
    ostrel::TransportFault fault;
    int32_t afterwards;  // IsConnected once the device is fine again
  };
  const Case cases[] = {
      {"off line", [](DeviceScript& s) { s.onlineState = sti::kOnlineStateOffline; },
       ostrel::TransportFault::Offline, 0},
      {"status fails", [](DeviceScript& s) { s.statusResult = sti::kErrFail; },
       ostrel::TransportFault::Disconnected, 0},
      // Busy is not gone: the next check may well find the scanner free.
      {"lock held elsewhere",
       [](DeviceScript& s) {
         s.lockResults = {sti::kErrTimeout, sti::kErrTimeout, sti::kErrTimeout};
       },
       ostrel::TransportFault::Busy, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    backend_.script = DeviceScript{};
    auto transport = connected();
    // The script is spoiled only after the transport has opened against a healthy device, so the
    // failure is met by the check and not by the opening.
    c.fail(backend_.script);
    EXPECT_EQ(transport->IsConnected(), 0);
    EXPECT_EQ(transport->fault(), c.fault);
    EXPECT_EQ(backend_.record.held, 0);
    backend_.script = DeviceScript{};  // the device is fine again
    // Offline and a failed status stay in force although the device now answers well. After a busy
    // lock the same call succeeds.
    EXPECT_EQ(transport->IsConnected(), c.afterwards);
    // Until it is opened again, nothing is sent and every read fails.
    if (c.afterwards == 0) {
      backend_.record = DeviceRecord{};
      EXPECT_EQ(transport->WriteRegister(7, 0), 0);
      Bytes buffer(4, 0x11);
      EXPECT_EQ(transport->ReadBulk(0, buffer.data(), 4, false), 0);
      EXPECT_EQ(buffer, Bytes(4, 0x11));
      EXPECT_TRUE(backend_.record.calls.empty());
    }
    // Open on the same object lifts the sticky state and clears the fault, so callers need not
    // build a new transport.
    EXPECT_EQ(transport->Open(), 1);
    EXPECT_EQ(transport->fault(), ostrel::TransportFault::None);
    EXPECT_EQ(transport->IsConnected(), 1);
  }
}

class RecordingTrace final : public ostrel::ScanTrace {
 public:
  explicit RecordingTrace(std::vector<std::string>& lines) : lines_(lines) {}
  // The text is copied into a string of its own, as a view need not outlive the call.
  void Write(std::string_view text) override { lines_.emplace_back(text); }

 private:
  std::vector<std::string>& lines_;
};

TEST_F(StiTransportTest, RegisterWritesAreTracedWhenASinkIsInstalled) {
  ostrel::DeviceGraph graph;
  auto transport = connected(&graph);
  std::vector<std::string> lines;
  RecordingTrace sink(lines);
  // The sink is installed after the transport was opened, so the opening leaves no lines, and the
  // transport has to look the sink up in the graph when it writes.
  graph.traceSink = &sink;
  transport->WriteRegister(7, 0x20);
  const uint8_t run[] = {0x01, 0xAB};
  // The run starts at the last register, so its second byte is traced at 00h, the address wrapped
  // to 8 bits. The fixed stream below is traced by its length alone.
  transport->WriteRegisters(0xFF, run, 2, true);
  const uint8_t stream[] = {1, 2, 3};
  transport->WriteRegisters(6, stream, 3, false);
  // Locals are destroyed in reverse order, the sink before the transport and the graph. Clearing
  // the pointer keeps the transport's destructor from reaching a sink that is gone.
  graph.traceSink = nullptr;
  std::vector<std::string> registerLines, packetLines;
  // Register lines and packet lines arrive mixed. They are sorted by their "bulk " prefix, so the
  // order within each kind is checked but not the order between them.
  for (const std::string& line : lines) {
    (line.rfind("bulk ", 0) == 0 ? packetLines : registerLines).push_back(line);
  }
  EXPECT_EQ(registerLines,
            (std::vector<std::string>{"UsbBulkOut->Addr=07h,d=20h", "UsbBulkOut->Len=2",
                                      "         Addr=ffh,d=01h", "         Addr=00h,d=abh",
                                      "UsbBulkOut->Len=3"}));
  // Each packet on the wire is traced as well, header and data bytes included.
  ASSERT_EQ(packetLines.size(), 3u);
  // The length counts the four header bytes: 4 + 1 here, then 4 + 2 and 4 + 3 for the other two
  // packets, of which only the beginning of the line is compared.
  EXPECT_EQ(packetLines[0], "bulk out len=5 result=00000000: 00 07 00 01 20");
  EXPECT_EQ(packetLines[1].rfind("bulk out len=6 result=00000000: ", 0), 0u) << packetLines[1];
  EXPECT_EQ(packetLines[2].rfind("bulk out len=7 result=00000000: ", 0), 0u) << packetLines[2];
}

// The transports of a graph have their device backends made by the graph's owner, the library
// that built them, not by whichever library the process reached first.
TEST_F(StiTransportTest, TransportsAskTheirGraphsOwnerForTheBackends) {
  // The owner only counts and makes no backends. The device still comes from the fixture's
  // override, so the transport can connect.
  struct CountingOwner final : ostrel::DeviceBackendsSource {
    void ensureDeviceBackends() override { ++calls; }
    int calls = 0;
  } owner;
  ostrel::DeviceGraph graph;
  graph.backends = &owner;
  const auto transport = connected(&graph);
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(transport->Open(), 1);
  // Opening asks the owner every time, even when the transport is already open.
  EXPECT_EQ(owner.calls, 2);
  ostrel::zt::DeviceIo io(&graph);
  std::vector<int> indices;
  (void)io.EnumerateDevices(ostrel::zt::kConnectionUsb, indices);
  // Listing devices through the other interface goes to the same graph's owner, which brings the
  // count to 3.
  EXPECT_EQ(owner.calls, 3);
}

}  // namespace
}  // namespace transport_test
