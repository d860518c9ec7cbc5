// The alternate controller's command set over the device transaction.
#include "iolib/altchip/sci_commands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace ostrel::zt {
namespace {

// Modes 1 and 2 show a box. Under every other mode a failure shows only in the return value;
// ProcessDownloadFirmware uses mode 0 that way for its start command.
bool wantsMessage(int messageMode) { return messageMode == 1 || messageMode == 2; }

void report(Owner owner, int messageMode, const std::string& text) {
  if (wantsMessage(messageMode)) platform::showMessageBox(owner, text, kMessageCaption);
}

// Stores the low byte first: 0x1234 at 2 gives 0x34 in byte 2 and 0x12 in byte 3. Bits above 15
// are dropped without notice, so a caller that passes a product has to keep it within 65535. Both
// bytes must lie inside the block, as the index is not checked.
void put16(Block& block, std::size_t at, uint32_t value) {
  block[at] = static_cast<uint8_t>(value & 0xFF);
  block[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Commands that only ask for the device's state or data it holds: asked again after a transient
// fault, since asking twice changes nothing.
bool isQuery(uint8_t code) {
  // The switch looks at the code alone, so a listed code is repeated even when it goes out as a
  // user command. A command that changes the device's state has to stay on the default path, since
  // a repeat could carry it out twice.
  switch (code) {
    case kCmdGetScannerInfo:
    case kCmdReadRegister:
    case kCmdGetId:
    case kCmdReadyQuery:
    case kCmdGetInformation:
    case kCmdStiGetOnLineStatus:
    case kCmdGetVersion:
      return true;
    default:
      return false;
  }
}

// Ten bits counts as wide here although it sets mode-word bit 3 and not bit 4 like the other three
// widths.
bool isWideSample(uint8_t bits) { return bits == 10 || bits == 12 || bits == 14 || bits == 16; }

}  // namespace

// Starts a fresh block for a command code.
Block& CommandSet::beginCommand(uint8_t code) {
  // Clearing the whole block makes every byte a command does not set go out as 0 instead of as a
  // leftover of the command before. The returned reference is to the shared member, so the next
  // call overwrites what it shows.
  command_.fill(0);
  command_[0] = code;
  return command_;
}

// Sends the block, checks the reply and reports a failure under `name`.
int CommandSet::exchange(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                         uint32_t requestLength, const char* name) {
  // Starting from 0 makes an exchange that never sets the count look like one without a reply.
  uint32_t received = 0;
  const int result =
      io_.sendTransaction(connectionType, handle, command_.data(), requestLength, reply_.data(),
                          kPacketSize, received, isQuery(command_[0]));
  // The count must be tested along with the status byte: the reply block is not cleared between
  // commands, so an old 0 in byte 0 could otherwise pass for success. The transaction's own result
  // is handed on, so success is any nonzero value and not necessarily 1.
  if (result != 0 && received != 0 && reply_[0] == 0) return result;
  report(owner, messageMode, std::string(name) + "() Fail!");
  return 0;
}

// Copies reply bytes 1 ... resultLength-1 to the caller's buffer.
void CommandSet::copyResult(void* result, uint32_t resultLength) const {
  // A length of 0 has to stop here, because the unsigned subtraction below would wrap to a huge
  // count.
  if (result == nullptr || resultLength <= 1) return;
  // The result length counts the status byte, which is not copied: 12 copies 11 bytes to result[0]
  // to result[10], and 64 or more copies 63.
  const uint32_t count = std::min(resultLength, kPacketSize) - 1;
  std::memcpy(result, reply_.data() + 1, count);
}

// For commands without parameters: the bytes after the code go out as zeros, up to the request
// length.
int CommandSet::simpleCommand(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                              uint8_t code, uint32_t length, const char* name) {
  beginCommand(code);
  return exchange(owner, messageMode, handle, connectionType, length, name);
}

// Exchanges the block as filled and copies the result of a successful command.
int CommandSet::exchangeForResult(Owner owner, int messageMode, DeviceHandle handle,
                                  int connectionType, uint32_t length, const char* name,
                                  void* result, uint32_t resultLength) {
  const int status = exchange(owner, messageMode, handle, connectionType, length, name);
  // After a failure the caller's buffer keeps its former content, so the return value must be
  // looked at before the data.
  if (status) copyResult(result, resultLength);
  return status;
}

// Using this helper does not by itself make a command repeatable; exchange() decides that from the
// code through isQuery, so a new query has to be listed there too.
int CommandSet::queryCommand(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                             uint8_t code, uint32_t length, const char* name, void* result,
                             uint32_t resultLength) {
  beginCommand(code);
  return exchangeForResult(owner, messageMode, handle, connectionType, length, name, result,
                           resultLength);
}

// Example: colour mode 4, 12 bits and the flag set give 0x04 + 0x10 + 0x80 = 0x94, and 0x14 with
// the flag clear. With 8 bits the same colour mode gives 0x84 either way.
uint16_t scanWindowModeWord(const ScanWindowArgs& args, bool windowFlag) {
  const uint8_t bits = args.bitsPerPixel;
  uint32_t word = args.colourMode & 0x7u;
  // Width 7 sets bits 3 and 6, width 6 only bit 6, width 10 only bit 3. Widths 12, 14 and 16 give
  // the same word; they differ only in the line bytes that the window command derives from them.
  if (bits == 7 || bits == 10) word |= 1u << 3;
  if (bits == 12 || bits == 14 || bits == 16) word |= 1u << 4;
  if (bits == 6 || bits == 7) word |= 1u << 6;
  if (!isWideSample(bits) || windowFlag) word |= 1u << 7;
  // The mask keeps the caller's raw bits away from bits 0-4, 6 and 7, which were worked out above
  // from the colour mode, width and flag.
  word |= args.modeBits & kScanWindowModeBitsMask;
  return static_cast<uint16_t>(word);
}

int CommandSet::ProcessCommandSetScanWindow(Owner owner, int messageMode, DeviceHandle handle,
                                            int connectionType, const ScanWindowArgs& args,
                                            bool windowFlag) {
  Block& block = beginCommand(kCmdSetScanWindow);
  const uint16_t mode = scanWindowModeWord(args, windowFlag);
  // Taken from the finished mode word, so the channel count agrees with the colour bits the device
  // receives.
  const uint32_t channels = (mode & 7u) == 4 ? 3 : 1;
  // Bytes of one channel's line, with a partial byte dropped: 1344 pixels give 1344 bytes at 8
  // bits and 1680 at 10. The mask holds it to the 16 bits sent at byte 16, so the figure at byte
  // 14 comes from the same number.
  const uint32_t lineBytes = (uint32_t{args.outputPixels} * args.bitsPerPixel / 8) & 0xFFFF;
  put16(block, 2, args.word2);
  put16(block, 4, args.inputLines);
  put16(block, 6, args.startOffset);
  put16(block, 8, args.inputPixels);
  put16(block, 10, mode);
  put16(block, 12, args.resolution);
  // Line size over all channels in units of 64 bytes, rounded down: 1344 bytes give 21 for one
  // channel and 63 for three.
  put16(block, 14, lineBytes * channels / 64);
  put16(block, 16, lineBytes);
  // Each channel counts as a line of its own: 512 lines in three channels are sent as 1536. With
  // three channels the field holds at most 21845 output lines.
  put16(block, 18, uint32_t{args.outputLines} * channels);
  block[20] = args.windowFlags;
  // Bit 0 follows lampOff alone. The mask removes it from the raw flags, so flags of 0x03 with the
  // lamp on go out as 0x02.
  block[21] = static_cast<uint8_t>((args.lampOff ? 1u : 0u) | (args.lampFlags & 0xFEu));
  put16(block, 22, args.lineResolution);
  // This fills bytes 24 and 25, the last of the 26 sent. A field added behind it would not reach
  // the device unless kLenSetScanWindow grows as well.
  put16(block, 24, args.word24);
  return exchange(owner, messageMode, handle, connectionType, kLenSetScanWindow,
                  "ProcessCommandSetScanWindowN");
}

int CommandSet::ProcessCommandSetScanWindowN(Owner owner, int messageMode, DeviceHandle handle,
                                             int connectionType, const ScanWindowArgs& args) {
  // The flag matters only for 10, 12, 14 and 16 bits; for other widths both forms send the same
  // block.
  return ProcessCommandSetScanWindow(owner, messageMode, handle, connectionType, args, true);
}

int CommandSet::ProcessCommandSetAFEGain(Owner owner, int messageMode, DeviceHandle handle,
                                         int connectionType, uint8_t redOffset, uint8_t redGain,
                                         uint8_t greenOffset, uint8_t greenGain, uint8_t blueOffset,
                                         uint8_t blueGain) {
  Block& block = beginCommand(kCmdSetAfeGain);
  // Each channel's offset comes before its gain, one byte each, filling bytes 2 to 7 and so
  // exactly the 8-byte request.
  const uint8_t values[] = {redOffset, redGain, greenOffset, greenGain, blueOffset, blueGain};
  std::copy(std::begin(values), std::end(values), block.begin() + 2);
  return exchange(owner, messageMode, handle, connectionType, kLenSetAfeGain,
                  "ProcessCommandSetAFEGain");
}

int CommandSet::ProcessCommandSetExposureTime(Owner owner, int messageMode, DeviceHandle handle,
                                              int connectionType, uint16_t redOn, uint16_t redOff,
                                              uint16_t greenOn, uint16_t greenOff, uint16_t blueOn,
                                              uint16_t blueOff) {
  Block& block = beginCommand(kCmdSetExposureTime);
  const uint16_t values[] = {redOn, redOff, greenOn, greenOff, blueOn, blueOff};
  // The six words land at bytes 2, 4, 6, 8, 10 and 12, on before off for each channel, and end
  // with the 14-byte request.
  for (std::size_t i = 0; i < 6; ++i) put16(block, 2 + 2 * i, values[i]);
  return exchange(owner, messageMode, handle, connectionType, kLenSetExposureTime,
                  "ProcessCommandSetExposureTime");
}

// Success means the device accepted the command. Whether it is ready is asked separately with
// ProcessWaitReady. The code is not in isQuery, so the start is sent without permission to repeat
// it.
int CommandSet::ProcessCommandSetStartScan(Owner owner, int messageMode, DeviceHandle handle,
                                           int connectionType) {
  return simpleCommand(owner, messageMode, handle, connectionType, kCmdSetStartScan,
                       kLenStartEndScan, "ProcessCommandSetStartScan");
}

int CommandSet::ProcessCommandSetEndScan(Owner owner, int messageMode, DeviceHandle handle,
                                         int connectionType) {
  return simpleCommand(owner, messageMode, handle, connectionType, kCmdSetEndScan, kLenStartEndScan,
                       "ProcessCommandSetEndScan");
}

int CommandSet::ProcessCommandSendUserCommand(Owner owner, int messageMode, DeviceHandle handle,
                                              int connectionType, uint8_t code, const void* data,
                                              uint32_t dataLength, void* result,
                                              uint32_t resultLength) {
  Block& block = beginCommand(code);
  // A null pointer or zero length is no error: the command still goes out, with zeros in place of
  // data.
  if (data != nullptr && dataLength > 0) {
    // The data has the block from byte 2 to its end; anything longer cannot be sent.
    if (dataLength > kPacketSize - 2) {
      // Refused before any exchange, so the device sees nothing and the reply block still holds
      // the previous answer.
      report(owner, messageMode, "ProcessCommandSendUserCommand() Fail!");
      return 0;
    }
    std::memcpy(block.data() + 2, data, dataLength);
  }
  // The full 64 bytes are sent whatever the data length, and the status is reduced to exactly 0 or
  // 1.
  return exchangeForResult(owner, messageMode, handle, connectionType, kLenUserCommand,
                           "ProcessCommandSendUserCommand", result, resultLength) == 0
             ? 0
             : 1;
}

int CommandSet::ProcessCommandGetScannerInfo(Owner owner, int messageMode, DeviceHandle handle,
                                             int connectionType, void* result,
                                             uint32_t resultLength) {
  return queryCommand(owner, messageMode, handle, connectionType, kCmdGetScannerInfo,
                      kLenGetScannerInfo, "ProcessCommandGetScannerInfo", result, resultLength);
}

// Six 16-bit words here, against single bytes in ProcessCommandSetAFEGain. The array reference
// makes the compiler insist on exactly six values.
int CommandSet::ProcessCommandSetAFEGain2(Owner owner, int messageMode, DeviceHandle handle,
                                          int connectionType, const uint16_t (&values)[6]) {
  Block& block = beginCommand(kCmdSetAfeGain2);
  for (std::size_t i = 0; i < 6; ++i) put16(block, 2 + 2 * i, values[i]);
  return exchange(owner, messageMode, handle, connectionType, kLenSetAfeGain2,
                  "ProcessCommandSetAFEGain2");
}

int CommandSet::ProcessCommandSetLineTime2(Owner owner, int messageMode, DeviceHandle handle,
                                           int connectionType, uint16_t first, uint16_t second) {
  // Same layout as ProcessCommandSetLineTime; only the command code differs.
  Block& block = beginCommand(kCmdSetLineTime2);
  put16(block, 2, first);
  put16(block, 4, second);
  return exchange(owner, messageMode, handle, connectionType, kLenSetLineTime2,
                  "ProcessCommandSetLineTime2");
}

int CommandSet::ProcessCommandWriteRegister(Owner owner, int messageMode, DeviceHandle handle,
                                            int connectionType, uint8_t reg, uint8_t value) {
  Block& block = beginCommand(kCmdWriteRegister);
  block[2] = reg;
  block[3] = value;
  return exchange(owner, messageMode, handle, connectionType, kLenRegister,
                  "ProcessCommandWriteRegister");
}

int CommandSet::ProcessCommandReadRegister(Owner owner, int messageMode, DeviceHandle handle,
                                           int connectionType, uint8_t reg, uint8_t& value) {
  Block& block = beginCommand(kCmdReadRegister);
  block[2] = reg;
  const int status = exchange(owner, messageMode, handle, connectionType, kLenRegister,
                              "ProcessCommandReadRegister");
  // Byte 0 of the reply is the status, so the register's value is in byte 1. On failure `value` is
  // left as it was.
  if (status) value = reply_[1];
  return status;
}

int CommandSet::ProcessCommandGetID(Owner owner, int messageMode, DeviceHandle handle,
                                    int connectionType, void* result, uint32_t resultLength) {
  return queryCommand(owner, messageMode, handle, connectionType, kCmdGetId, kLenGetId,
                      "ProcessCommandGetID", result, resultLength);
}

int CommandSet::ProcessCommandGetInfomation(Owner owner, int messageMode, DeviceHandle handle,
                                            int connectionType, void* result,
                                            uint32_t resultLength) {
  return queryCommand(owner, messageMode, handle, connectionType, kCmdGetInformation,
                      kLenGetInformation, "ProcessCommandGetInfomation", result, resultLength);
}

// Travels as a user command: 64 bytes with the endian value in byte 2, and a failure box that
// names ProcessCommandSendUserCommand.
int CommandSet::ProcessCommandSetEndian(Owner owner, int messageMode, DeviceHandle handle,
                                        int connectionType, uint8_t endian) {
  return ProcessCommandSendUserCommand(owner, messageMode, handle, connectionType, kCmdSetEndian,
                                       &endian, 1, nullptr, 0);
}

int CommandSet::ProcessCommandSTIGetOnLineStatus(Owner owner, int messageMode, DeviceHandle handle,
                                                 int connectionType, void* result,
                                                 uint32_t resultLength) {
  return queryCommand(owner, messageMode, handle, connectionType, kCmdStiGetOnLineStatus,
                      kLenStiCommand, "ProcessCommandSTIGetOnLineStatus", result, resultLength);
}

int CommandSet::ProcessCommandSTIDiagnostic(Owner owner, int messageMode, DeviceHandle handle,
                                            int connectionType) {
  return simpleCommand(owner, messageMode, handle, connectionType, kCmdStiDiagnostic,
                       kLenStiCommand, "ProcessCommandSTIDiagnostic");
}

// Not listed in isQuery, so a reset that meets a fault is not marked for repeating.
int CommandSet::ProcessCommandSTIReset(Owner owner, int messageMode, DeviceHandle handle,
                                       int connectionType) {
  return simpleCommand(owner, messageMode, handle, connectionType, kCmdStiReset, kLenStiCommand,
                       "ProcessCommandSTIReset");
}

int CommandSet::ProcessCommandGetVersion(Owner owner, int messageMode, DeviceHandle handle,
                                         int connectionType, void* result, uint32_t resultLength) {
  return queryCommand(owner, messageMode, handle, connectionType, kCmdGetVersion, kLenStiCommand,
                      "ProcessCommandGetVersion", result, resultLength);
}

int CommandSet::ProcessCommandSetLineTime(Owner owner, int messageMode, DeviceHandle handle,
                                          int connectionType, uint16_t first, uint16_t second) {
  Block& block = beginCommand(kCmdSetLineTime);
  put16(block, 2, first);
  put16(block, 4, second);
  return exchange(owner, messageMode, handle, connectionType, kLenSetLineTime,
                  "ProcessCommandSetLineTime");
}

int CommandSet::ProcessCommandMiscControl(Owner owner, int messageMode, DeviceHandle handle,
                                          int connectionType, uint8_t code, const void* data,
                                          uint32_t dataLength) {
  Block& block = beginCommand(code);
  if (data != nullptr && dataLength > 0) {
    // The limit follows the 60 bytes sent, not the 64-byte block: bytes 60 to 63 would fit in the
    // block but never leave it.
    if (dataLength > kLenMiscControl - 2) {
      report(owner, messageMode, "ProcessCommandMiscControl() Fail!");
      return 0;
    }
    std::memcpy(block.data() + 2, data, dataLength);
  }
  return exchange(owner, messageMode, handle, connectionType, kLenMiscControl,
                  "ProcessCommandMiscControl");
}

// Only the last two parameters count. The flag lives in this object, starts at 0, and an access
// other than 0 or 1 fails and changes neither side.
int CommandSet::ProcessCommandAccessDriverFlag(Owner, int, DeviceHandle, int, int access,
                                               uint8_t& flag) {
  if (access == 0) {
    flag = driverFlag_;
    return 1;
  }
  if (access == 1) {
    driverFlag_ = flag;
    return 1;
  }
  return 0;
}

// Fails without touching the device or the blocks, and silently outside message modes 1 and 2.
int CommandSet::ProcessCommandGetSensorTiming(Owner owner, int messageMode, DeviceHandle, int) {
  report(owner, messageMode, "ProcessCommandGetSensorTiming() has not implement!");
  return 0;
}

int CommandSet::ProcessCommandSetSensorTiming(Owner owner, int messageMode, DeviceHandle, int) {
  report(owner, messageMode, "ProcessCommandSetSensorTiming() has not implement!");
  return 0;
}

namespace {

// The image to download, padded with zeros to whole 64-byte packets.
struct FirmwareImage {
  std::vector<uint8_t> bytes;
  // Only the low two bits reach the device, packed above the size in ProcessDownloadFirmware.
  uint32_t option = 0;
};

bool readFirmwareFile(const char* fileName, FirmwareImage& image) {
  if (fileName == nullptr || *fileName == '\0') return false;
  auto file = platform::File::open(platform::nativePath(fileName), platform::File::Mode::ReadOnly);
  if (!file) return false;
  // The buffer takes the full read limit and is then cut to the bytes read. A file of 16384 bytes
  // or more fills it, and the caller then refuses it as larger than 16320, so a cut-off image is
  // never downloaded.
  image.bytes.assign(kFirmwareReadLimit, 0);
  const int64_t got = file->read(image.bytes.data(), image.bytes.size());
  // Covers a read error and an empty file alike.
  if (got <= 0) return false;
  image.bytes.resize(static_cast<std::size_t>(got));
  return true;
}

// The block starts with four little-endian header bytes: 02 00 00 10 means option 2 and 4096 image
// bytes. No block size is passed in, so the caller must provide all 4 + length bytes. The block's
// option replaces the 3 that selected this path.
void readFirmwareBlock(const void* source, FirmwareImage& image) {
  const auto* block = static_cast<const uint8_t*>(source);
  image.option = uint32_t{block[0]} | uint32_t{block[1]} << 8;
  const uint32_t length = uint32_t{block[2]} | uint32_t{block[3]} << 8;
  image.bytes.assign(block + 4, block + 4 + length);
}

}  // namespace

int CommandSet::ProcessDownloadFirmware(Owner owner, int messageMode, DeviceHandle handle,
                                        int connectionType, const void* source, int option) {
  FirmwareImage image;
  image.option = option == 255 ? 0 : static_cast<uint32_t>(option);
  // Option 3 with a null source falls through to the file branch, which refuses a null name, so
  // the block reader never gets a null pointer.
  if (image.option == kFirmwareFromMemory && source != nullptr) {
    readFirmwareBlock(source, image);
  } else if (!readFirmwareFile(static_cast<const char*>(source), image)) {
    report(owner, messageMode, "ProcessDownloadFirmware().ReadFileFromAnyWhere() Fail!");
    return 0;
  }

  const uint32_t length = static_cast<uint32_t>(image.bytes.size());
  // Rounds up to whole 64-byte packets: 100 becomes 128, 128 stays. An empty image stays 0 and is
  // refused below.
  const uint32_t size = (length + 63) / 64 * 64;
  uint32_t transferred = 0;
  // A size that does not fit the 14-bit field would go out truncated: refuse it.
  const bool fits = size > 0 && size <= kFirmwareMaxRoundedSize;
  // The padding has to be in place before the transfer, which is told the rounded size and not the
  // image's own length.
  image.bytes.resize(size, 0);
  // An unfit size short-circuits the test, so nothing is sent. Otherwise one word carries both
  // values, the size in the low 14 bits and the option's two bits shifted above it.
  if (!fits ||
      !io_.transferFirmware(handle, connectionType, image.bytes.data(),
                            size | (image.option & 3) << kFirmwareOptionShift, transferred)) {
    report(owner, messageMode, "ProcessDownloadFirmware().ZTDownloadFirmware() Fail!");
    return 0;
  }

  // Sent only after the image has been transferred. Message mode 0 keeps the user command from
  // showing its own box, so a failure produces just the one below.
  const int started = ProcessCommandSendUserCommand(owner, 0, handle, connectionType,
                                                    kCmdStartFirmware, nullptr, 0, nullptr, 0);
  if (!started) {
    report(owner, messageMode, "ProcessDownloadFirmware().ProcessCommandSendUserCommand() Fail!");
    return 0;
  }
  return started;
}

// Works on the device transaction directly instead of through exchange(), which would report every
// "not ready" status as a failure, while here that is the normal answer during the wait.
int CommandSet::ProcessWaitReady(Owner owner, int messageMode, DeviceHandle handle,
                                 int connectionType, int queryBudget) {
  // A budget of 0 or less still asks once.
  for (int query = 0; query < std::max(queryBudget, 1); ++query) {
    // Pauses only between queries, so a device that is ready at once costs no delay. A budget of
    // 1000 means at most 999 pauses, about 5 seconds, plus the time of the exchanges.
    if (query > 0) platform::sleepMilliseconds(kReadyQueryPauseMs);
    beginCommand(kCmdReadyQuery);
    // Reset for each query, so a count from an earlier round cannot stand for a missing reply.
    uint32_t received = 0;
    if (!io_.sendTransaction(connectionType, handle, command_.data(), kLenUserCommand,
                             reply_.data(), kPacketSize, received, true) ||
        received == 0) {
      break;  // no exchange at all: the device is gone, waiting longer cannot help
    }
    // A nonzero status is a refusal and leads to the next query.
    if (reply_[0] == 0) return 1;
  }
  // Reached both when the budget is spent and when an exchange fails, so the caller cannot tell
  // the two apart from the 0.
  report(owner, messageMode, "ProcessCommandSendUserCommand() Fail!");
  return 0;
}

}  // namespace ostrel::zt
