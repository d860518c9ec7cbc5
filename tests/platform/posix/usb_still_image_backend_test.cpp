// The libusb still-image backend against a USB scanner in a umockdev test bed, through the real
// libusb: matching, transfers, the lock across processes, misbehaving and vanishing devices,
// absurd descriptors. Run under umockdev-wrapper; skipped otherwise.
//
// The program doubles as the second process of the lock test: with "--hold-lock" it takes the
// device lock, says "locked" and keeps it until its standard input closes.
#include "platform/posix/usb_still_image_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/platform/posix/child_process.h"
#include "tests/platform/posix/usb_testbed.h"

namespace {

namespace sti = platform::sti;
using platform::usb::DeviceMatch;
using usb_test::kInternalName;
using usb_test::ReadFault;
using usb_test::UsbTestbed;

constexpr uint16_t kM3 = 0x1A20;
const DeviceMatch kM3Match{usb_test::kDefaultVendorId, kM3, "Orrin Inc", "Pemrose M3"};

// Set by main before the tests run and passed to execl by the lock test. execl does not search
// PATH, so argv[0] must name the program by a path that works from the current directory.
std::string selfPath;

// Runs in the second process, with a backend of its own. A failure prints "failed" and ends, so
// the parent's wait for an answer finishes and its comparison with "locked\n" fails, rather than
// the test hanging.
int holdLock() {
  auto backend = platform::usb::createStillImageBackend({kM3Match});
  auto device = backend->createDevice(kInternalName);
  if (!device || device->lock(0) < 0) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("locked\n");
  // Standard output is a pipe here and therefore buffered. Without the flush the parent would wait
  // for the answer while this process waits for its input to close, and neither would move.
  std::fflush(stdout);
  char byte;
  // What arrives is thrown away; only the end of input (0) or an error (negative) ends the loop.
  // End of input comes once every copy of the pipe's write end is closed.
  while (::read(0, &byte, 1) > 0) {
  }
  device->unlock();
  return 0;
}

// Every test starts with one scanner plugged in. Members are destroyed in reverse order, so
// backend_ goes before the test bed it talks to, and a device held in a test body goes before
// both.
class UsbBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp and keeps the test body from running, so no test meets a null
    // testbed_.
    if (!UsbTestbed::available()) GTEST_SKIP() << "not running under umockdev-wrapper";
    testbed_ = std::make_unique<UsbTestbed>();
    testbed_->plug("QuenScan M3", 1, "none");
  }

  // The backend is kept in the fixture so that it outlives the device returned. A second call
  // replaces it, so a device from an earlier call should be gone by then. The result is null when
  // the device cannot be opened, which callers assert on first.
  std::unique_ptr<sti::Device> open(uint32_t transferTimeoutMs = 500) {
    backend_ = platform::usb::createStillImageBackend({kM3Match}, transferTimeoutMs);
    return backend_->createDevice(kInternalName);
  }

  std::unique_ptr<UsbTestbed> testbed_;
  std::unique_ptr<sti::Backend> backend_;
};

// Register 0x10 written with a fixed-address packet and read back with a read request.
sti::Result writeAndReadBack(sti::Device& device, uint8_t value, uint8_t& readBack) {
  const uint8_t write[] = {0, 0x10, 0, 1, value};
  if (const sti::Result r = device.rawWrite(write, sizeof write); r < 0) return r;
  const uint8_t request[] = {1, 0x10, 0, 1};
  if (const sti::Result r = device.rawWrite(request, sizeof request); r < 0) return r;
  // Goes in as the room in the buffer and comes back as the number of bytes received.
  uint32_t length = 1;
  const sti::Result r = device.rawRead(&readBack, length);
  // A read that succeeds but brings no byte becomes a failure; otherwise the caller would compare
  // whatever readBack held before.
  return r >= 0 && length != 1 ? sti::kErrFail : r;
}

// The id pair decides whether a device is listed at all; its strings only narrow the choice
// between models sharing that pair. They narrow it when they point to one model, ignoring case
// ("HALLOW", "bcport" gives BCPort). Strings that fit neither model, or contradict each other
// ("Hallow" with "QM11"), leave both listed. A model given twice is listed once.
TEST_F(UsbBackendTest, ListsDevicesByIdPairWithTheTextsOfEveryMatchingModel) {
  struct Case {
    const char* what;
    uint16_t productId;
    std::vector<DeviceMatch> matches;
    std::vector<std::string> deviceDescriptions;
    std::string manufacturer = {};
    std::string product = {};
  };
  const std::vector<DeviceMatch> sharedPair{
      {usb_test::kDefaultVendorId, 0x1A70, "Orrin Inc", "QM11"},
      {usb_test::kDefaultVendorId, 0x1A70, "Hallow", "BCPort"}};
  const std::vector<Case> cases{
      {"own pair", kM3, {kM3Match}, {"Pemrose M3"}},
      {"another model's pair", 0x1A22, {kM3Match}, {}},
      {"an extra pair",
       0x2200,
       {kM3Match, {usb_test::kDefaultVendorId, 0x2200, "Orrin Inc", "Pemrose M3"}},
       {"Pemrose M3"}},
      {"two models, one pair",
       0x1A70,
       {{usb_test::kDefaultVendorId, 0x1A70, "Orrin Inc", "QM11"},
        {usb_test::kDefaultVendorId, 0x1A70, "Orrin Inc", "QM11"},
        {usb_test::kDefaultVendorId, 0x1A70, "Hallow", "BCPort"}},
       {"QM11", "BCPort"}},
      {"one pair, the product string names one", 0x1A70, sharedPair, {"QM11"}, "", "QM11"},
      {"one pair, both strings name the other", 0x1A70, sharedPair, {"BCPort"}, "HALLOW", "bcport"},
      {"one pair, strings that name neither",
       0x1A70,
       sharedPair,
       {"QM11", "BCPort"},
       "Acme",
       "Scanner"},
      {"one pair, the vendor string contradicts",
       0x1A70,
       sharedPair,
       {"QM11", "BCPort"},
       "Hallow",
       "QM11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the place of the scanner from SetUp or the previous case, under the same internal
    // name, which the checks below rely on.
    testbed_->plug("QuenScan M3", 1, "none",
                   {usb_test::kDefaultVendorId, c.productId, {}, c.manufacturer, c.product});
    auto backend = platform::usb::createStillImageBackend(c.matches);
    std::vector<std::string> descriptions;
    for (const sti::DeviceEntry& entry : backend->devices()) {
      EXPECT_EQ(entry.internalName, kInternalName);
      descriptions.push_back(entry.deviceDescription);
    }
    EXPECT_EQ(descriptions, c.deviceDescriptions);
    // Opening must agree with listing: a name opens exactly when at least one model was listed for
    // it. Two models on one pair share the one name.
    EXPECT_EQ(backend->createDevice(kInternalName) != nullptr, !c.deviceDescriptions.empty());
  }
}

TEST_F(UsbBackendTest, PacketsReachTheControllerAndStatusIsOnline) {
  auto device = open();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->lock(1000), sti::kOk);
  uint8_t readBack = 0;
  EXPECT_EQ(writeAndReadBack(*device, 0x5A, readBack), sti::kOk);
  EXPECT_EQ(readBack, 0x5A);
  sti::DeviceStatus status;
  EXPECT_EQ(device->getStatus(sti::kStatusMaskOnline, status), sti::kOk);
  EXPECT_NE(status.onlineState, sti::kOnlineStateOffline);
  EXPECT_EQ(device->unlock(), sti::kOk);
  // The lock was given back on the line before, so a further unlock has nothing to release and
  // must say so.
  EXPECT_EQ(device->unlock(), sti::kErrFail);
}

TEST_F(UsbBackendTest, MisbehavingReadsFailWithinTheTimeoutAndResetRecovers) {
  struct Case {
    ReadFault fault;
    sti::Result expected;
  };
  constexpr uint32_t kTimeoutMs = 300;
  auto device = open(kTimeoutMs);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->lock(1000), sti::kOk);
  // One device and one lock serve all three faults in turn, so each recovery must leave the handle
  // fit for the next case.
  for (const Case& c :
       {Case{ReadFault::Stall, sti::kErrStalled}, Case{ReadFault::Overflow, sti::kErrFail},
        Case{ReadFault::NeverAnswer, sti::kErrTimeout}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    testbed_->setReadFault(c.fault);
    uint8_t buffer[64];
    uint32_t length = sizeof buffer;
    const uint64_t start = platform::monotonicMilliseconds();
    EXPECT_EQ(device->rawRead(buffer, length), c.expected);
    // The extra second allows for a slow machine: with a timeout of 300 ms the read must return in
    // under 1300 ms.
    EXPECT_LT(platform::monotonicMilliseconds() - start, kTimeoutMs + 1000);
    // Went in as 64; a failed read must report that no bytes are valid.
    EXPECT_EQ(length, 0u);
    testbed_->setReadFault(ReadFault::Normal);
    EXPECT_EQ(device->reset(), sti::kOk);
    uint8_t readBack = 0;
    EXPECT_EQ(writeAndReadBack(*device, 0x33, readBack), sti::kOk);
    EXPECT_EQ(readBack, 0x33);
  }
}

// A clear-halt clears the endpoint, not the controller: the reply a stalled read was to carry
// is still there for the next read. (So a driver must never take a read after a stall for the
// answer to a new request without asking for it first.)
TEST_F(UsbBackendTest, AClearHaltLeavesTheControllersReplyQueued) {
  auto device = open();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->lock(1000), sti::kOk);
  uint8_t readBack = 0;
  ASSERT_EQ(writeAndReadBack(*device, 0x5C, readBack), sti::kOk);
  const uint8_t request[] = {1, 0x10, 0, 1};
  ASSERT_EQ(device->rawWrite(request, sizeof request), sti::kOk);
  // Affects a single read, so unlike setReadFault it needs no switching back before the reply is
  // fetched below.
  testbed_->failNextRead(usb_test::NextRead::Stall, false);
  uint32_t length = 1;
  EXPECT_EQ(device->rawRead(&readBack, length), sti::kErrStalled);
  EXPECT_EQ(device->reset(), sti::kOk);
  // readBack still holds 0x5C from the first round trip. Unless it is cleared, a read that
  // delivered nothing would pass the check below.
  readBack = 0;
  length = 1;
  EXPECT_EQ(device->rawRead(&readBack, length), sti::kOk);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(readBack, 0x5C);
  EXPECT_EQ(device->unlock(), sti::kOk);
}

TEST_F(UsbBackendTest, UnplugFailsAPendingReadAtOnceAndReportsOffLine) {
  constexpr uint32_t kTimeoutMs = 3000;
  auto device = open(kTimeoutMs);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->lock(1000), sti::kOk);
  testbed_->setReadFault(ReadFault::NeverAnswer);
  // The launch policy matters: a deferred task would start only at get(), after the unplug, and no
  // read would be pending. The task uses device by reference; the future is declared later, so its
  // destructor waits for the task before device goes.
  auto pending = std::async(std::launch::async, [&] {
    uint8_t buffer[512];
    uint32_t length = sizeof buffer;
    const uint64_t start = platform::monotonicMilliseconds();
    const sti::Result result = device->rawRead(buffer, length);
    return std::make_pair(result, platform::monotonicMilliseconds() - start);
  });
  // Gives the other thread time to get its read under way before the device vanishes.
  platform::sleepMilliseconds(100);
  testbed_->unplug();
  const auto [result, elapsedMs] = pending.get();
  EXPECT_EQ(result, sti::kErrNotConnected);
  // The unplug comes after about 100 ms, so finishing before the 3000 ms timeout shows that the
  // unplug ended the read.
  EXPECT_LT(elapsedMs, kTimeoutMs);
  sti::DeviceStatus status;
  // Asking for the status of a vanished device succeeds; the loss shows in onlineState, not in the
  // result.
  EXPECT_EQ(device->getStatus(sti::kStatusMaskOnline, status), sti::kOk);
  EXPECT_EQ(status.onlineState, sti::kOnlineStateOffline);
  const uint8_t packet[] = {1, 1, 0, 1};
  EXPECT_EQ(device->rawWrite(packet, sizeof packet), sti::kErrNotConnected);
  EXPECT_EQ(device->reset(), sti::kErrNotConnected);
  // The lock can still be given back after the device has gone, but not taken again.
  EXPECT_EQ(device->unlock(), sti::kOk);
  EXPECT_EQ(device->lock(100), sti::kErrNotConnected);
}

// A replugged scanner is a new device at a new address: the handle of the old one stays dead,
// its name opens nothing, and the same backend lists and opens the scanner under its new name.
TEST_F(UsbBackendTest, AReplugGetsANewAddressAndTheScannerIsFoundUnderIt) {
  auto device = open();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->lock(1000), sti::kOk);
  testbed_->replug("QuenScan M3", 1, "none");
  const std::string renamed = testbed_->internalName();
  // If the name had stayed the same, the checks below could not tell the old device from the new
  // one.
  ASSERT_NE(renamed, kInternalName);
  const uint8_t packet[] = {1, 1, 0, 1};
  EXPECT_EQ(device->rawWrite(packet, sizeof packet), sti::kErrNotConnected);
  EXPECT_EQ(device->unlock(), sti::kOk);
  device.reset();

  // libusb learns of the change from the device events, which come on their own thread.
  std::vector<std::string> names;
  // Up to 200 tries 10 ms apart, about two seconds. The list must equal the new name alone, so the
  // loop waits for the old entry to go as well as for the new one to appear.
  for (int attempt = 0; attempt < 200; ++attempt) {
    names.clear();
    for (const sti::DeviceEntry& entry : backend_->devices()) names.push_back(entry.internalName);
    if (names == std::vector<std::string>{renamed}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(names, std::vector<std::string>{renamed});
  EXPECT_EQ(backend_->createDevice(kInternalName), nullptr);
  auto again = backend_->createDevice(renamed);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->lock(1000), sti::kOk);
  uint8_t readBack = 0;
  EXPECT_EQ(writeAndReadBack(*again, 0x44, readBack), sti::kOk);
  EXPECT_EQ(readBack, 0x44);
  EXPECT_EQ(again->unlock(), sti::kOk);
}

TEST_F(UsbBackendTest, ASecondProcessHoldingTheLockMakesLockTimeOut) {
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  // The child closes its copy of toChild's write end; if it kept one, its own input would never
  // end and waitpid would hang. If execl fails, the child exits, the answer pipe closes and the
  // parent's read returns 0, failing the assertion.
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::execl(selfPath.c_str(), selfPath.c_str(), "--hold-lock", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // Blocks until the other process has answered, so the lock is already held when this one tries.
  // The byte left out of the read keeps the text terminated.
  char answer[16] = {};
  ASSERT_GT(::read(fromChild[0], answer, sizeof answer - 1), 0);
  EXPECT_STREQ(answer, "locked\n");

  auto device = open();
  ASSERT_NE(device, nullptr);
  constexpr uint32_t kLockTimeoutMs = 300;
  const uint64_t start = platform::monotonicMilliseconds();
  EXPECT_EQ(device->lock(kLockTimeoutMs), sti::kErrTimeout);
  const uint64_t elapsedMs = platform::monotonicMilliseconds() - start;
  // The lower bound shows that lock waits its full time for the other holder instead of giving up
  // at once.
  EXPECT_GE(elapsedMs, kLockTimeoutMs);
  EXPECT_LT(elapsedMs, kLockTimeoutMs + 1000);

  ::close(toChild[1]);  // the holder lets go and ends
  // Waiting for the holder's end makes sure its lock is gone before the next attempt, which uses
  // the same device that timed out.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fromChild[0]);
  EXPECT_EQ(device->lock(kLockTimeoutMs), sti::kOk);
  EXPECT_EQ(device->unlock(), sti::kOk);
}

TEST_F(UsbBackendTest, AbsurdDescriptorsAreListedButNeverOpened) {
  using Bytes = std::vector<uint8_t>;
  const Bytes deviceDescriptor{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x17,
                               0x3E, 0x20, 0x1A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  // Puts the unchanged device descriptor in front of each configuration, so the cases differ only
  // in what follows it.
  const auto with = [&](const Bytes& configuration) {
    Bytes all = deviceDescriptor;
    all.insert(all.end(), configuration.begin(), configuration.end());
    return all;
  };
  struct Case {
    const char* what;
    Bytes descriptors;
  };
  const std::vector<Case> cases{
      {"no endpoints", with({0x09, 0x02, 0x12, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00,
                             0x00, 0x00, 0xFF, 0x00, 0x00, 0x00})},
      {"bulk endpoints with no packet size",
       with({0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04,
             0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x07, 0x05, 0x81, 0x02,
             0x00, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00})},
      {"only a bulk-in endpoint",
       with({0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00, 0x00,
             0x01, 0xFF, 0x00, 0x00, 0x00, 0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00})},
      {"more interfaces and endpoints claimed than present",
       with({0x09, 0x02, 0xFF, 0x7F, 0x05, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00, 0x00, 0x1F,
             0xFF, 0x00, 0x00, 0x00})},
      {"a configuration cut short", with({0x09, 0x02, 0x20, 0x00, 0x01})},
      {"zero-length descriptor", with({0x00, 0x02, 0x00, 0x00, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id pair is one the backend accepts, so a refusal to open comes from the descriptors and
    // not from a missing match.
    testbed_->plug("QuenScan M3", 1, "none",
                   {usb_test::kDefaultVendorId, kM3, c.descriptors, {}, {}});
    auto backend = platform::usb::createStillImageBackend({kM3Match});
    (void)backend->devices();
    // Listing above only has to return, whatever it finds; opening must be refused in every case.
    EXPECT_EQ(backend->createDevice(kInternalName), nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  selfPath = argv[0];
  // Checked before GoogleTest starts, so the child runs no tests and prints nothing but its
  // answer, which the parent compares exactly.
  if (argc > 1 && std::strcmp(argv[1], "--hold-lock") == 0) return holdLock();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
