// The alternate controller's transport: opening downloads the firmware; what the device-handle
// marker, IsConnected and the message boxes say when something is missing.
#include "iolib/altchip/zt_transport.h"

#include <gtest/gtest.h>

#include "iolib/altchip/sci_commands.h"
#include "iolib/api/device_graph.h"
#include "tests/iolib/altchip/z8_test_support.h"

namespace ostrel {
namespace {

// Every test builds a ZtTransport over the scan state of an OwnedFamily and compares what it
// leaves behind: the handle marker, IsConnected, the recorded boxes and the controller's logs. The
// constructor already opens the device, so presence, firmware and faults must be set up before the
// transport is declared. The environment is declared first and thus destroyed last, which keeps
// the virtual controller enabled while the transport closes.
TEST(ZtTransport, OpeningDownloadsTheFirmwareAndConnects) {
  z8_test::Z8Environment env;
  z8_test::OwnedFamily owner;
  {
    ZtTransport transport(owner.family);
    EXPECT_NE(owner.scanState.deviceHandleMarker, kInvalidDeviceHandle);
    EXPECT_EQ(transport.IsConnected(), 1);
    const auto& firmware = env.z8().controller().firmwareLog();
    ASSERT_EQ(firmware.size(), 1u);
    // 1000 bytes fill fifteen blocks of 64 and 40 bytes of a sixteenth; 16 * 64 = 1024.
    EXPECT_EQ(firmware[0].image.size(), 1024u) << "a 1000-byte image goes out as 1024 bytes";
    EXPECT_EQ(env.z8().controller().commandLog().back().code(), zt::kCmdStartFirmware);
    EXPECT_TRUE(env.z8().controller().firmwareRunning());
    EXPECT_TRUE(env.boxes().empty());

    // The register operations reach nothing on this controller.
    uint8_t byte = 0x5A;
    EXPECT_EQ(transport.ReadBulk(0, &byte, 1, false), 1);
    // The byte keeps its preset value although ReadBulk answered 1, so that answer does not mean
    // data arrived.
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(transport.ReadRegister(2), 0);
    EXPECT_EQ(transport.RawHandle(), -1);
    EXPECT_EQ(transport.ResetPulse(), 1);

    // Opening again (a later IO_HasScanner) replaces the pipe and downloads again.
    const int opens = env.z8().pipeOpens();
    EXPECT_EQ(transport.Open(), 1);
    EXPECT_EQ(env.z8().pipeOpens(), opens + 1);
    EXPECT_EQ(env.z8().controller().firmwareLog().size(), 2u);
  }
  EXPECT_EQ(owner.scanState.deviceHandleMarker, kInvalidDeviceHandle) << "closed by the destructor";
}

TEST(ZtTransport, NoDevicePresentShowsNothingAndLeavesTheMarkerInvalid) {
  z8_test::Z8Environment env;
  env.z8().setPresent(false);
  z8_test::OwnedFamily owner;
  ZtTransport transport(owner.family);
  EXPECT_EQ(owner.scanState.deviceHandleMarker, kInvalidDeviceHandle);
  EXPECT_EQ(transport.IsConnected(), 0);
  EXPECT_TRUE(env.boxes().empty());
  EXPECT_TRUE(env.z8().controller().firmwareLog().empty());
}

TEST(ZtTransport, MissingFirmwareIsReportedButTheDeviceStaysUnconnected) {
  z8_test::Z8Environment env(/*installFirmware=*/false);
  z8_test::OwnedFamily owner;
  ZtTransport transport(owner.family);
  ASSERT_EQ(env.boxes().size(), 1u);
  EXPECT_EQ(env.boxes()[0].text, "ProcessDownloadFirmware().ReadFileFromAnyWhere() Fail!");
  EXPECT_EQ(env.boxes()[0].caption, "SCI.LIB");
  // The marker and IsConnected part ways here: the pipe is open, so the marker is valid, yet the
  // device does not count as connected.
  EXPECT_NE(owner.scanState.deviceHandleMarker, kInvalidDeviceHandle);
  EXPECT_EQ(transport.IsConnected(), 0) << "without firmware the controller takes no command";
}

TEST(ZtTransport, ListedDeviceWhosePipeWillNotOpenIsNotFound) {
  z8_test::Z8Environment env;
  // The device stays listed and only the pipe fails, which is why a box appears here but not when
  // the device is absent.
  env.z8().transferFaults().failPipeOpens = 1000;
  z8_test::OwnedFamily owner;
  ZtTransport transport(owner.family);
  EXPECT_EQ(owner.scanState.deviceHandleMarker, kInvalidDeviceHandle);
  ASSERT_EQ(env.boxes().size(), 1u);
  EXPECT_EQ(env.boxes()[0].text, "the scanner is not find");
  EXPECT_EQ(env.boxes()[0].caption, "wanting");
  EXPECT_EQ(transport.IsConnected(), 0);
}

}  // namespace
}  // namespace ostrel
