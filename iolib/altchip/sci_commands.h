// The alternate controller's command set: one function per command. Each fills the 64-byte
// command block, exchanges it with the device, checks the reply status and, in message modes
// 1 and 2, tells the user about a failure in a box captioned "SCI.LIB".
//
// Every function takes first the owner window for message boxes, the message mode, the device
// handle and the connection type, and returns nonzero on success, 0 on failure. A command
// succeeds when the exchange succeeds, delivers a reply and the reply's status byte is 0.
// Multi-byte parameters travel little-endian from block byte 2 on.
#pragma once

#include <array>
#include <cstdint>

#include "iolib/altchip/zt_device_io.h"
#include "platform/windows.h"

namespace ostrel::zt {

// Command codes (block byte 0).
inline constexpr uint8_t kCmdSetScanWindow = 0x20;
inline constexpr uint8_t kCmdSetAfeGain = 0x22;
inline constexpr uint8_t kCmdGetScannerInfo = 0x23;
inline constexpr uint8_t kCmdSetAfeGain2 = 0x25;
inline constexpr uint8_t kCmdSetLineTime2 = 0x26;
inline constexpr uint8_t kCmdWriteRegister = 0x2A;
inline constexpr uint8_t kCmdReadRegister = 0x2B;
inline constexpr uint8_t kCmdGetId = 0x2E;
inline constexpr uint8_t kCmdReadyQuery = 0x35;
inline constexpr uint8_t kCmdSetEndScan = 0x42;
inline constexpr uint8_t kCmdSetStartScan = 0x43;
inline constexpr uint8_t kCmdGetInformation = 0x50;
inline constexpr uint8_t kCmdSetEndian = 0x66;
inline constexpr uint8_t kCmdStartFirmware = 0x69;
inline constexpr uint8_t kCmdStiGetOnLineStatus = 0x70;
inline constexpr uint8_t kCmdStiDiagnostic = 0x71;
inline constexpr uint8_t kCmdStiReset = 0x72;
inline constexpr uint8_t kCmdGetVersion = 0x73;
inline constexpr uint8_t kCmdSetExposureTime = 0x76;
inline constexpr uint8_t kCmdSetLineTime = 0x77;

// Request lengths: bytes of the block sent, counted from byte 0.
inline constexpr uint32_t kLenSetScanWindow = 26;
inline constexpr uint32_t kLenSetAfeGain = 8;
inline constexpr uint32_t kLenSetExposureTime = 14;
inline constexpr uint32_t kLenStartEndScan = 4;
inline constexpr uint32_t kLenUserCommand = 64;
inline constexpr uint32_t kLenGetScannerInfo = 4;
inline constexpr uint32_t kLenSetAfeGain2 = 14;
inline constexpr uint32_t kLenSetLineTime2 = 6;
inline constexpr uint32_t kLenRegister = 4;
inline constexpr uint32_t kLenGetId = 12;
inline constexpr uint32_t kLenGetInformation = 64;
inline constexpr uint32_t kLenStiCommand = 4;
inline constexpr uint32_t kLenSetLineTime = 6;
inline constexpr uint32_t kLenMiscControl = 60;

inline constexpr char kMessageCaption[] = "SCI.LIB";

// Firmware download: images are read from at most this many bytes of their file, and (our
// bound) a rounded size must stay below the 14-bit size field.
inline constexpr uint32_t kFirmwareReadLimit = 16384;
inline constexpr uint32_t kFirmwareMaxRoundedSize = kFirmwareSizeMask + 1 - 64;  // 16320
inline constexpr int kFirmwareFromMemory = 3;

// Ready wait: queries are repeated at this pause until one succeeds or the caller's query
// budget is spent.
inline constexpr uint32_t kReadyQueryPauseMs = 5;
inline constexpr int kReadyQueryBudget = 1000;

using Block = std::array<uint8_t, kPacketSize>;

// The scan window. Fields whose meaning the controller does not document are carried as the
// raw bits they put into the command block.
struct ScanWindowArgs {
  uint16_t startOffset = 0;   // first pixel of the window
  uint16_t word2 = 0;         // block bytes 2-3 as sent; the device classes send 0
  uint16_t inputPixels = 0;   // sensor pixels the window spans
  uint16_t inputLines = 0;    // sensor lines the window spans
  uint16_t resolution = 0;    // dpi across the line
  uint16_t outputPixels = 0;  // pixels per delivered line
  uint16_t outputLines = 0;   // delivered lines
  uint8_t colourMode = 0;     // mode-word bits 0-2: 4 = three channels
  uint8_t bitsPerPixel = 8;   // 6, 7, 8, 10, 12, 14 or 16: mode-word bits 3, 4, 6 and 7
  // The other mode-word bits (5 and 8-15), in their places; the device classes send bits 13,
  // 14 and 15.
  uint16_t modeBits = 0;
  uint8_t windowFlags = 0;      // block byte 20 as sent
  bool lampOff = false;         // block byte 21 bit 0: the lamp stays off
  uint8_t lampFlags = 0;        // block byte 21 bits 1-7, in their places
  uint16_t lineResolution = 0;  // dpi along the sheet
  uint16_t word24 = 0;          // block bytes 24-25 as sent; the device classes send 8
};
// The mode-word bits that modeBits may carry.
inline constexpr uint16_t kScanWindowModeBitsMask = 0xFF20;

// The 16-bit mode word of the scan window. For 10, 12, 14 and 16 bits per pixel bit 7 carries
// the window flag; for every other width it is set.
[[nodiscard]] uint16_t scanWindowModeWord(const ScanWindowArgs& args, bool windowFlag);

using Owner = platform::WindowHandle;

// The command set over one device-I/O object, with its own command and reply block and driver
// flag. Used from one thread at a time.
class CommandSet {
 public:
  explicit CommandSet(DeviceIo& io) : io_(io) {}
  CommandSet(const CommandSet&) = delete;
  CommandSet& operator=(const CommandSet&) = delete;

  // The command block as last filled and the reply block as last received.
  [[nodiscard]] const Block& commandBlock() const { return command_; }
  [[nodiscard]] const Block& replyBlock() const { return reply_; }

  // Sends the scan window with the given window flag ("ProcessCommandSetScanWindowN() Fail!").
  int ProcessCommandSetScanWindow(Owner owner, int messageMode, DeviceHandle handle,
                                  int connectionType, const ScanWindowArgs& args, bool windowFlag);
  // The form the device classes call: the window flag set.
  int ProcessCommandSetScanWindowN(Owner owner, int messageMode, DeviceHandle handle,
                                   int connectionType, const ScanWindowArgs& args);
  // Front-end offset and gain code of each channel.
  int ProcessCommandSetAFEGain(Owner owner, int messageMode, DeviceHandle handle,
                               int connectionType, uint8_t redOffset, uint8_t redGain,
                               uint8_t greenOffset, uint8_t greenGain, uint8_t blueOffset,
                               uint8_t blueGain);
  // LED on and off time of each channel.
  int ProcessCommandSetExposureTime(Owner owner, int messageMode, DeviceHandle handle,
                                    int connectionType, uint16_t redOn, uint16_t redOff,
                                    uint16_t greenOn, uint16_t greenOff, uint16_t blueOn,
                                    uint16_t blueOff);
  int ProcessCommandSetStartScan(Owner owner, int messageMode, DeviceHandle handle,
                                 int connectionType);
  int ProcessCommandSetEndScan(Owner owner, int messageMode, DeviceHandle handle,
                               int connectionType);
  // A user command: `dataLength` bytes of `data` (at most 62) go to block bytes 2 ...; on
  // success reply bytes 1 ... resultLength-1 are copied to `result` (resultLength at most 64, so
  // a result length of 1 copies nothing).
  int ProcessCommandSendUserCommand(Owner owner, int messageMode, DeviceHandle handle,
                                    int connectionType, uint8_t code, const void* data,
                                    uint32_t dataLength, void* result, uint32_t resultLength);

  // Commands the device classes do not send. Those that return data copy reply bytes 1 ... into
  // `result` like a user command.
  int ProcessCommandGetScannerInfo(Owner owner, int messageMode, DeviceHandle handle,
                                   int connectionType, void* result, uint32_t resultLength);
  int ProcessCommandSetAFEGain2(Owner owner, int messageMode, DeviceHandle handle,
                                int connectionType, const uint16_t (&values)[6]);
  int ProcessCommandSetLineTime2(Owner owner, int messageMode, DeviceHandle handle,
                                 int connectionType, uint16_t first, uint16_t second);
  int ProcessCommandWriteRegister(Owner owner, int messageMode, DeviceHandle handle,
                                  int connectionType, uint8_t reg, uint8_t value);
  int ProcessCommandReadRegister(Owner owner, int messageMode, DeviceHandle handle,
                                 int connectionType, uint8_t reg, uint8_t& value);
  int ProcessCommandGetID(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                          void* result, uint32_t resultLength);
  int ProcessCommandGetInfomation(Owner owner, int messageMode, DeviceHandle handle,
                                  int connectionType, void* result, uint32_t resultLength);
  int ProcessCommandSetEndian(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                              uint8_t endian);
  int ProcessCommandSTIGetOnLineStatus(Owner owner, int messageMode, DeviceHandle handle,
                                       int connectionType, void* result, uint32_t resultLength);
  int ProcessCommandSTIDiagnostic(Owner owner, int messageMode, DeviceHandle handle,
                                  int connectionType);
  int ProcessCommandSTIReset(Owner owner, int messageMode, DeviceHandle handle, int connectionType);
  int ProcessCommandGetVersion(Owner owner, int messageMode, DeviceHandle handle,
                               int connectionType, void* result, uint32_t resultLength);
  int ProcessCommandSetLineTime(Owner owner, int messageMode, DeviceHandle handle,
                                int connectionType, uint16_t first, uint16_t second);
  // A miscellaneous control: `dataLength` bytes (at most 58) go to block bytes 2 ...
  int ProcessCommandMiscControl(Owner owner, int messageMode, DeviceHandle handle,
                                int connectionType, uint8_t code, const void* data,
                                uint32_t dataLength);
  // The driver flag of this command set: access 0 reads it into `flag`, 1 writes `flag`. No
  // device exchange.
  int ProcessCommandAccessDriverFlag(Owner owner, int messageMode, DeviceHandle handle,
                                     int connectionType, int access, uint8_t& flag);
  // Not implemented by the device: report so (in message modes 1 and 2) and fail.
  int ProcessCommandGetSensorTiming(Owner owner, int messageMode, DeviceHandle handle,
                                    int connectionType);
  int ProcessCommandSetSensorTiming(Owner owner, int messageMode, DeviceHandle handle,
                                    int connectionType);

  // Downloads the firmware and starts it (user command 0x69). `source` is a file name
  // (Windows-style path) unless `option` is 3, when it points at a memory block: a 16-bit
  // option, a 16-bit length and the image bytes. An option of 255 counts as 0. The image is
  // padded with zero bytes to a multiple of 64; an image whose padded size does not fit the
  // 14-bit size field is refused.
  int ProcessDownloadFirmware(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                              const void* source, int option);

  // Repeats the ready query until the device answers ready (1) or `queryBudget` queries have
  // been refused (0). A failed exchange (the device vanished) ends the wait at once with 0.
  int ProcessWaitReady(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                       int queryBudget);

 private:
  Block& beginCommand(uint8_t code);
  int exchange(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
               uint32_t requestLength, const char* name);
  void copyResult(void* result, uint32_t resultLength) const;
  int simpleCommand(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                    uint8_t code, uint32_t length, const char* name);
  int exchangeForResult(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                        uint32_t length, const char* name, void* result, uint32_t resultLength);
  int queryCommand(Owner owner, int messageMode, DeviceHandle handle, int connectionType,
                   uint8_t code, uint32_t length, const char* name, void* result,
                   uint32_t resultLength);

  DeviceIo& io_;
  Block command_{};
  Block reply_{};
  uint8_t driverFlag_ = 0;
};

}  // namespace ostrel::zt
