// The alternate controller's command set and device functions on the virtual ZT Z8: packet
// layout, reply status, firmware download, ready wait, opening and enumeration.
#include "iolib/altchip/sci_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "iolib/altchip/zt_device_io.h"
#include "tests/iolib/altchip/z8_test_support.h"

namespace ostrel::zt {
namespace {

using sim::z8::CommandRecord;

// Drives the command set and the device functions through an opened virtual controller, then
// checks what arrived there and what came back. A test calls a command, reads the controller's
// logged packet, and compares its bytes, the return value, the copied reply and any message boxes.
// Commands fail until firmware runs, so tests that need a working device call download() first.
// That also empties the logs, which the later counts rely on. Faults set through env_ make a
// following command or transfer fail. The last two tests build their own environment, as they
// examine opening itself.
class SciCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = io_.OpenDevice(kConnectionUsb, kPortBase, 0, 0);
    // A fatal failure here makes the framework skip the test body but still run TearDown, which
    // then receives the invalid handle.
    ASSERT_NE(handle_, kInvalidHandle);
  }
  void TearDown() override { io_.CloseDevice(handle_, kConnectionUsb); }

  // The last argument of 0 makes the data pointer a file name. An ASSERT in a helper leaves only
  // the helper, so a failed download does not stop the calling test by itself.
  void download() {
    const std::string file = z8_test::Z8Environment::firmwareFile();
    ASSERT_NE(
        commands_.ProcessDownloadFirmware(nullptr, 1, handle_, kConnectionUsb, file.c_str(), 0), 0);
    env_.z8().controller().clearLogs();
  }
  // Needs at least one command logged since the last clearLogs(), because back() has no entry to
  // return on an empty log.
  const CommandRecord& lastCommand() { return env_.z8().controller().commandLog().back(); }
  // One line of 64 pixels at 600 dpi, 8-bit gray.
  static ScanWindowArgs smallWindow() {
    ScanWindowArgs args;
    args.inputPixels = args.outputPixels = 64;
    args.inputLines = args.outputLines = 1;
    args.resolution = args.lineResolution = 600;
    args.colourMode = 3;
    // These are high bits only; the colour mode and sample width fill the low part of the mode
    // word.
    args.modeBits = 0xE000;
    return args;
  }
  // Low byte first: the bytes 0xC0, 0x04 give 0x04C0, which is 1216. The shift binds tighter than
  // the OR, so no parentheses are needed.
  static uint16_t at16(const sim::z8::Packet& p, std::size_t i) {
    return static_cast<uint16_t>(p[i] | p[i + 1] << 8);
  }

  // Declaration order matters: commands_ is built from io_, so io_ must come before it, and env_
  // comes first so that it outlives both.
  z8_test::Z8Environment env_;
  DeviceIo io_;
  CommandSet commands_{io_};
  DeviceHandle handle_ = kInvalidHandle;
};

TEST_F(SciCommands, FirmwareGoesOutPaddedToWholePacketsAndIsStarted) {
  const std::string file = z8_test::Z8Environment::firmwareFile();
  // Message mode 0 keeps this expected failure silent; otherwise the check for no boxes at the end
  // would not hold.
  EXPECT_EQ(commands_.ProcessCommandSetStartScan(nullptr, 0, handle_, kConnectionUsb), 0)
      << "commands fail before the firmware runs";
  ASSERT_EQ(
      commands_.ProcessDownloadFirmware(nullptr, 1, handle_, kConnectionUsb, file.c_str(), 255), 1);
  const auto& firmware = env_.z8().controller().firmwareLog();
  ASSERT_EQ(firmware.size(), 1u);
  EXPECT_EQ(firmware[0].controlCode, kIoctlFirmwareOption0);
  // The file's 1000 bytes are rounded up to 16 packets of 64, which gives 1024. Index 999 is the
  // last byte of the file: 999 * 7 + 3 is 6996, or 84 once cut to eight bits. The 24 bytes after
  // it must be zero.
  ASSERT_EQ(firmware[0].image.size(), 1024u);
  EXPECT_EQ(firmware[0].image[999], static_cast<uint8_t>(999 * 7 + 3));
  for (std::size_t i = 1000; i < 1024; ++i) EXPECT_EQ(firmware[0].image[i], 0) << i;
  // The start command is the last step of the download, so no separate call is needed to get the
  // firmware running.
  EXPECT_EQ(lastCommand().code(), kCmdStartFirmware);
  EXPECT_TRUE(env_.z8().controller().firmwareRunning());
  EXPECT_TRUE(env_.boxes().empty());
}

TEST_F(SciCommands, FirmwareOptionsSelectTheControlCode) {
  // Memory block form: 16-bit option, 16-bit length, image.
  struct Case {
    uint16_t option;
    uint32_t code;
  };
  for (const Case c : {Case{0, kIoctlFirmwareOption0}, Case{1, kIoctlFirmwareOption1},
                       Case{2, kIoctlFirmwareOption2}}) {
    // Both header words are low byte first, so 100, 0 is a length of 100. The resize then appends
    // 100 image bytes after the four header bytes.
    std::vector<uint8_t> block = {static_cast<uint8_t>(c.option), 0, 100, 0};
    block.resize(4 + 100, 0xAB);
    // The last argument of 3 selects the memory block form, where 0 and 255 in the other tests
    // take a file name. The option comes from the block's first word.
    ASSERT_EQ(
        commands_.ProcessDownloadFirmware(nullptr, 0, handle_, kConnectionUsb, block.data(), 3), 1);
    const auto& record = env_.z8().controller().firmwareLog().back();
    EXPECT_EQ(record.controlCode, c.code);
    // 100 image bytes round up to two packets of 64.
    EXPECT_EQ(record.image.size(), 128u);
  }
}

TEST_F(SciCommands, FirmwareFailuresAreReportedInMessageModesOneAndTwo) {
  EXPECT_EQ(
      commands_.ProcessDownloadFirmware(nullptr, 0, handle_, kConnectionUsb, "c:\\missing.usb", 0),
      0);
  EXPECT_TRUE(env_.boxes().empty()) << "mode 0 stays silent";
  EXPECT_EQ(
      commands_.ProcessDownloadFirmware(nullptr, 2, handle_, kConnectionUsb, "c:\\missing.usb", 0),
      0);
  ASSERT_EQ(env_.boxes().size(), 1u);
  EXPECT_EQ(env_.boxes()[0].text, "ProcessDownloadFirmware().ReadFileFromAnyWhere() Fail!");
  EXPECT_EQ(env_.boxes()[0].caption, "SCI.LIB");

  // An image whose padded size does not fit the 14-bit size field is refused, not truncated.
  z8_test::Z8Environment::writeFirmware(16321);
  const std::string file = z8_test::Z8Environment::firmwareFile();
  // 16321 rounds up to 16384, one more than the 16383 that 14 bits can hold. The file is rewritten
  // under the same name, so the path in file also serves the next download.
  EXPECT_EQ(commands_.ProcessDownloadFirmware(nullptr, 1, handle_, kConnectionUsb, file.c_str(), 0),
            0);
  EXPECT_EQ(env_.boxes().back().text, "ProcessDownloadFirmware().ZTDownloadFirmware() Fail!");
  // The size is checked before the transfer, so no part of a refused image reaches the controller.
  EXPECT_TRUE(env_.z8().controller().firmwareLog().empty());

  // The largest image that fits goes out whole.
  z8_test::Z8Environment::writeFirmware(16320);
  EXPECT_EQ(commands_.ProcessDownloadFirmware(nullptr, 1, handle_, kConnectionUsb, file.c_str(), 0),
            1);
  // 16320 is exactly 255 packets of 64, so no padding is added and the size still fits.
  EXPECT_EQ(env_.z8().controller().firmwareLog().back().image.size(), 16320u);

  // The device refuses to start: the start step is named.
  env_.z8().controllerFaults().forcedStatus[kCmdStartFirmware] = {0x10, 1};
  // The image itself is accepted this time; the nonzero reply to the start command makes the whole
  // download return 0. The box names the user command call because the start goes out through it.
  EXPECT_EQ(commands_.ProcessDownloadFirmware(nullptr, 1, handle_, kConnectionUsb, file.c_str(), 0),
            0);
  EXPECT_EQ(env_.boxes().back().text,
            "ProcessDownloadFirmware().ProcessCommandSendUserCommand() Fail!");
}

TEST_F(SciCommands, ScanWindowEncodesTheDeviceClassesValues) {
  download();
  ScanWindowArgs args;
  args.startOffset = 10;
  // The two bytes differ, so a swapped byte order would show in the packet.
  args.word2 = 0x0102;
  args.inputPixels = 1216;
  args.inputLines = 1200;
  args.resolution = 600;
  args.outputPixels = 1216;
  args.outputLines = 1200;
  args.colourMode = 3;
  args.bitsPerPixel = 8;
  args.modeBits = 0xE000;
  args.windowFlags = 0xA2;
  args.lampOff = true;
  args.lampFlags = 0x0C;
  args.lineResolution = 600;
  args.word24 = 8;
  ASSERT_EQ(commands_.ProcessCommandSetScanWindowN(nullptr, 0, handle_, kConnectionUsb, args), 1);
  const sim::z8::Packet& p = lastCommand().packet;
  EXPECT_EQ(p[0], 0x20);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(at16(p, 2), 0x0102);
  EXPECT_EQ(at16(p, 4), 1200);
  EXPECT_EQ(at16(p, 6), 10);
  EXPECT_EQ(at16(p, 8), 1216);
  // 0xE000 comes from modeBits, 0x80 from the 8-bit sample width and 3 from the colour mode.
  EXPECT_EQ(at16(p, 10), 0xE083);
  EXPECT_EQ(at16(p, 12), 600);
  // The width is sent a second time in units of 64 pixels: 1216 / 64 is 19.
  EXPECT_EQ(at16(p, 14), 1216 / 64);
  EXPECT_EQ(at16(p, 16), 1216);
  EXPECT_EQ(at16(p, 18), 1200);
  EXPECT_EQ(p[20], 0xA2);
  // Bit 0 carries lampOff and is merged with lampFlags: 0x0C | 1 is 0x0D.
  EXPECT_EQ(p[21], 0x0D);
  EXPECT_EQ(at16(p, 22), 600);
  EXPECT_EQ(at16(p, 24), 8);
  // The request is 26 bytes long, yet the controller receives a full 64-byte packet, so the rest
  // must be zero and not leftovers of an earlier command.
  for (std::size_t i = 26; i < 64; ++i) EXPECT_EQ(p[i], 0) << "beyond the request length " << i;
}

TEST(ScanWindowModeWord, SampleWidthsAndWindowFlag) {
  struct Case {
    uint8_t colourMode, bits;
    bool windowFlag;
    uint16_t word;
  };
  // Bit 0x80 is set at 6, 7 and 8 bits even with the flag false. At 10 bits it follows the flag,
  // turning 0x0008 into 0x0088. Colour modes 3 and 4 appear unchanged in the lowest bits.
  const Case cases[] = {
      {3, 8, true, 0x0083},  {3, 8, false, 0x0083},  {4, 8, true, 0x0084},  {0, 6, false, 0x00C0},
      {0, 7, false, 0x00C8}, {0, 10, false, 0x0008}, {0, 10, true, 0x0088}, {0, 12, false, 0x0010},
      {0, 14, true, 0x0090}, {0, 16, false, 0x0010},
  };
  for (const Case& c : cases) {
    ScanWindowArgs args;
    args.colourMode = c.colourMode;
    args.bitsPerPixel = c.bits;
    // The cast prints the width as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(scanWindowModeWord(args, c.windowFlag), c.word)
        << "bits " << int(c.bits) << " flag " << c.windowFlag;
  }
  ScanWindowArgs all;
  all.bitsPerPixel = 16;
  // Bits that are not free to set (colour mode and sample width) stay as those fields make them.
  all.modeBits = 0xFFFF;
  // The 16-bit width alone gives 0x0010, as in the table. From modeBits come the high byte and
  // 0x20, while 0x80, 0x40, 0x08 and the three colour mode bits are held back.
  EXPECT_EQ(scanWindowModeWord(all, false), 0xFF30);
}

TEST_F(SciCommands, FixedLayoutCommandsEncodeTheirParameters) {
  download();
  struct Expect {
    uint8_t code;
    std::vector<uint8_t> bytes;  // block bytes 2 ...
  };
  // The command is an argument of check(), so it has run before the body starts and lastCommand()
  // is the packet it sent. The expected bytes often end with an extra 0 to show that nothing
  // follows the parameters.
  auto check = [&](int result, const Expect& e) {
    EXPECT_EQ(result, 1);
    const sim::z8::Packet& p = lastCommand().packet;
    EXPECT_EQ(p[0], e.code);
    EXPECT_EQ(p[1], 1);
    for (std::size_t i = 0; i < e.bytes.size(); ++i) EXPECT_EQ(p[2 + i], e.bytes[i]) << i;
  };
  check(commands_.ProcessCommandSetAFEGain(nullptr, 0, handle_, kConnectionUsb, 0, 1, 0, 1, 0, 1),
        {0x22, {0, 1, 0, 1, 0, 1, 0}});
  // Six 16-bit words, low byte first. The last one, 0x1234, has two different bytes and so fixes
  // the order as 0x34, 0x12.
  check(commands_.ProcessCommandSetExposureTime(nullptr, 0, handle_, kConnectionUsb, 4, 75, 4, 145,
                                                4, 0x1234),
        {0x76, {4, 0, 75, 0, 4, 0, 145, 0, 4, 0, 0x34, 0x12, 0}});
  // The controller refuses to start a scan without a window, so the start command below depends on
  // this one.
  ASSERT_EQ(
      commands_.ProcessCommandSetScanWindowN(nullptr, 0, handle_, kConnectionUsb, smallWindow()),
      1);
  check(commands_.ProcessCommandSetStartScan(nullptr, 0, handle_, kConnectionUsb), {0x43, {0, 0}});
  check(commands_.ProcessCommandSetEndScan(nullptr, 0, handle_, kConnectionUsb), {0x42, {0, 0}});
  check(commands_.ProcessCommandSetEndian(nullptr, 0, handle_, kConnectionUsb, 1), {0x66, {1, 0}});
  check(commands_.ProcessCommandSetLineTime(nullptr, 0, handle_, kConnectionUsb, 0x0201, 0x0403),
        {0x77, {1, 2, 3, 4}});
  check(commands_.ProcessCommandSetLineTime2(nullptr, 0, handle_, kConnectionUsb, 0x0201, 0x0403),
        {0x26, {1, 2, 3, 4}});
  const uint16_t gains[6] = {1, 2, 3, 4, 5, 0x0100};
  check(commands_.ProcessCommandSetAFEGain2(nullptr, 0, handle_, kConnectionUsb, gains),
        {0x25, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 1}});
  check(commands_.ProcessCommandWriteRegister(nullptr, 0, handle_, kConnectionUsb, 9, 0x5A),
        {0x2A, {9, 0x5A}});
  // Starts at 0 so that the 0x5A written to register 9 just before can only come from the reply.
  // The value byte of the read request itself goes out as 0.
  uint8_t value = 0;
  check(commands_.ProcessCommandReadRegister(nullptr, 0, handle_, kConnectionUsb, 9, value),
        {0x2B, {9, 0}});
  EXPECT_EQ(value, 0x5A);
  check(commands_.ProcessCommandSTIDiagnostic(nullptr, 0, handle_, kConnectionUsb), {0x71, {}});
  check(commands_.ProcessCommandSTIReset(nullptr, 0, handle_, kConnectionUsb), {0x72, {}});
  const uint8_t misc[3] = {7, 8, 9};
  // The caller picks the command code here; 0x71 is the diagnostic code used above, now followed
  // by three data bytes.
  check(commands_.ProcessCommandMiscControl(nullptr, 0, handle_, kConnectionUsb, 0x71, misc, 3),
        {0x71, {7, 8, 9, 0}});
}

TEST_F(SciCommands, QueriesCopyTheReplyAfterItsStatusByte) {
  download();
  // The length passed counts the status byte, so 5 yields four bytes: two 16-bit words, low byte
  // first.
  uint8_t id[5] = {};
  ASSERT_EQ(commands_.ProcessCommandGetID(nullptr, 0, handle_, kConnectionUsb, id, sizeof id), 1);
  EXPECT_EQ(id[0] | id[1] << 8, 0x3E17);
  EXPECT_EQ(id[2] | id[3] << 8, 0x1A80);
  // Five reply bytes less the status leave the four characters of "1.00". The terminator comes
  // from the zeroed buffer, so it must be larger than the text.
  char version[8] = {};
  ASSERT_EQ(commands_.ProcessCommandGetVersion(nullptr, 0, handle_, kConnectionUsb, version, 5), 1);
  EXPECT_STREQ(version, "1.00");

  // A result length of 1 copies nothing.
  uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(commands_.ProcessCommandSendUserCommand(nullptr, 0, handle_, kConnectionUsb, 0x2E,
                                                    nullptr, 0, untouched, 1),
            1);
  EXPECT_EQ(untouched[0], 0xEE);
  // User data lands in block bytes 2 ...; more than the block holds is refused.
  const uint8_t data[2] = {0x11, 0x22};
  ASSERT_EQ(commands_.ProcessCommandSendUserCommand(nullptr, 0, handle_, kConnectionUsb, 0x66, data,
                                                    2, nullptr, 0),
            1);
  EXPECT_EQ(lastCommand().packet[2], 0x11);
  EXPECT_EQ(lastCommand().packet[3], 0x22);
  // A 64-byte block less the code and the byte after it leaves room for 62 bytes, so 63 is one too
  // many.
  std::vector<uint8_t> tooLong(63, 1);
  EXPECT_EQ(commands_.ProcessCommandSendUserCommand(nullptr, 0, handle_, kConnectionUsb, 0x66,
                                                    tooLong.data(), 63, nullptr, 0),
            0);
}

TEST_F(SciCommands, NonzeroReplyStatusFailsTheCommand) {
  download();
  env_.z8().controllerFaults().forcedStatus[kCmdSetStartScan] = {5, 1};
  EXPECT_EQ(commands_.ProcessCommandSetStartScan(nullptr, 1, handle_, kConnectionUsb), 0);
  // The reply block survives the failure, so a caller that gets 0 can still look up the device's
  // status.
  EXPECT_EQ(commands_.replyBlock()[0], 5);
  ASSERT_EQ(env_.boxes().size(), 1u);
  EXPECT_EQ(env_.boxes()[0].text, "ProcessCommandSetStartScan() Fail!");
  EXPECT_EQ(env_.boxes()[0].caption, "SCI.LIB");

  env_.z8().controllerFaults().forcedStatus[kCmdSetAfeGain] = {5, 1};
  EXPECT_EQ(
      commands_.ProcessCommandSetAFEGain(nullptr, 0, handle_, kConnectionUsb, 0, 1, 0, 1, 0, 1), 0);
  EXPECT_EQ(env_.boxes().size(), 1u) << "message mode 0 is silent";

  // The stubs of the command set report and fail without touching the device.
  const std::size_t sent = env_.z8().controller().commandLog().size();
  EXPECT_EQ(commands_.ProcessCommandGetSensorTiming(nullptr, 2, handle_, kConnectionUsb), 0);
  EXPECT_EQ(commands_.ProcessCommandSetSensorTiming(nullptr, 1, handle_, kConnectionUsb), 0);
  // Box 0 is the one from the failed start command above; the silent gain failure added none.
  EXPECT_EQ(env_.boxes()[1].text, "ProcessCommandGetSensorTiming() has not implement!");
  EXPECT_EQ(env_.boxes()[2].text, "ProcessCommandSetSensorTiming() has not implement!");
  EXPECT_EQ(env_.z8().controller().commandLog().size(), sent);

  uint8_t flag = 3;
  // The argument before the flag gives the direction: 1 stores it and 0 reads it back. Clearing
  // the variable in between proves that the 3 comes from the stored value.
  EXPECT_EQ(commands_.ProcessCommandAccessDriverFlag(nullptr, 0, handle_, kConnectionUsb, 1, flag),
            1);
  flag = 0;
  EXPECT_EQ(commands_.ProcessCommandAccessDriverFlag(nullptr, 0, handle_, kConnectionUsb, 0, flag),
            1);
  EXPECT_EQ(flag, 3);
}

TEST_F(SciCommands, ReadyWaitIsBoundedAndStopsWhenTheDeviceVanishes) {
  download();
  env_.z8().controllerFaults().notReadyQueries = 3;
  ASSERT_EQ(
      commands_.ProcessCommandSetScanWindowN(nullptr, 0, handle_, kConnectionUsb, smallWindow()),
      1);
  ASSERT_EQ(commands_.ProcessCommandSetStartScan(nullptr, 0, handle_, kConnectionUsb), 1);
  EXPECT_EQ(commands_.ProcessWaitReady(nullptr, 0, handle_, kConnectionUsb, kReadyQueryBudget), 1);
  // The first two entries are the window and start commands, counted from the clearing in
  // download().
  EXPECT_EQ(env_.z8().controller().commandLog().size(), 2u + 4u) << "three refusals, one ready";

  // With -1 the controller keeps refusing, so the wait ends by its budget: 20 allowed, 20 queries
  // logged.
  env_.z8().controllerFaults().notReadyQueries = -1;
  env_.z8().controller().clearLogs();
  EXPECT_EQ(commands_.ProcessWaitReady(nullptr, 0, handle_, kConnectionUsb, 20), 0);
  EXPECT_EQ(env_.z8().controller().commandLog().size(), 20u);

  // With the device gone no query reaches the controller, so the wait returns 0 and the log stays
  // empty.
  env_.z8().setPresent(false);
  env_.z8().controller().clearLogs();
  EXPECT_EQ(commands_.ProcessWaitReady(nullptr, 0, handle_, kConnectionUsb, kReadyQueryBudget), 0);
  EXPECT_TRUE(env_.z8().controller().commandLog().empty());
}

TEST_F(SciCommands, TransactionPacketsAndTransferFailures) {
  download();
  Block block{};
  block[0] = kCmdGetVersion;
  block[1] = 0x77;  // not sent: the transaction puts its own value there
  block[2] = 0x99;
  block[3] = 0x98;  // beyond the request length of 3
  uint8_t reply[64];
  uint32_t received = 99;
  // A length of 3 covers the code, the byte after it and 0x99. The count starts at 99 to show that
  // it is overwritten with the 10 bytes asked for.
  ASSERT_EQ(io_.sendTransaction(kConnectionUsb, handle_, block.data(), 3, reply, 10, received), 1);
  EXPECT_EQ(received, 10u);
  const sim::z8::Packet& p = lastCommand().packet;
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 0x99);
  EXPECT_EQ(p[3], 0);

  // Lengths of 0 and 65 fall outside a 64-byte packet, and connection type 3 is not accepted; each
  // returns 0.
  EXPECT_EQ(io_.sendTransaction(kConnectionUsb, handle_, block.data(), 0, reply, 64, received), 0);
  EXPECT_EQ(io_.sendTransaction(kConnectionUsb, handle_, block.data(), 65, reply, 64, received), 0);
  EXPECT_EQ(io_.sendTransaction(3, handle_, block.data(), 4, reply, 64, received), 0);

  env_.z8().transferFaults().failReplyTransfers = 1;
  received = 99;
  EXPECT_EQ(io_.sendTransaction(kConnectionUsb, handle_, block.data(), 4, reply, 64, received), 0);
  // A failed reply resets the count, so a caller cannot take the old 99 for received data.
  EXPECT_EQ(received, 0u);
  env_.z8().transferFaults().failCommandTransfers = 1;
  EXPECT_EQ(commands_.ProcessCommandSetEndScan(nullptr, 0, handle_, kConnectionUsb), 0);
}

TEST(ZtDeviceFunctions, OpensADeviceThatAppearsWhileOpening) {
  z8_test::Z8Environment env;
  DeviceIo io;
  env.z8().setPresent(false);
  std::vector<int> indices;
  EXPECT_EQ(io.EnumerateDevices(kConnectionUsb, indices), 0);
  EXPECT_EQ(io.OpenDevice(kConnectionUsb, kPortBase, 0, 0), kInvalidHandle)
      << "200 attempts, then the invalid handle";

  // The device turns up within the 200 attempts, so a single OpenDevice call that began without it
  // still succeeds.
  env.z8().appearAfter(100);
  const DeviceHandle handle = io.OpenDevice(kConnectionUsb, kPortBase, 0, 0);
  EXPECT_NE(handle, kInvalidHandle);
  EXPECT_EQ(io.CloseDevice(handle, kConnectionUsb), 1);
  // The first close used up the handle. With connection type 2 the same dead handle still gives 1.
  EXPECT_EQ(io.CloseDevice(handle, kConnectionUsb), 0);
  EXPECT_EQ(io.CloseDevice(handle, 2), 1) << "other connection types answer 1";
}

TEST(ZtDeviceFunctions, EnumerationSkipsInterfacesThatCannotBeQueried) {
  z8_test::Z8Environment env;
  DeviceIo io;
  env.z8().transferFaults().failedInterfaceQueries = 2;
  std::vector<int> indices;
  ASSERT_EQ(io.EnumerateDevices(kConnectionUsb, indices), 1);
  // The index is the interface's number in the search, not its place in the result: numbers 0 and
  // 1 failed, so the device keeps 2. The path lookup and OpenDevice below use that same number.
  EXPECT_EQ(indices, std::vector<int>{2});
  EXPECT_EQ(io.storedDevicePath(2), sim::z8::kInterfacePath);
  EXPECT_TRUE(io.storedDevicePath(0).empty());
  EXPECT_EQ(io.EnumerateDevices(1, indices), 0);
  EXPECT_NE(io.OpenDevice(kConnectionUsb, kPortBase, 2, 0), kInvalidHandle);
}

}  // namespace
}  // namespace ostrel::zt
