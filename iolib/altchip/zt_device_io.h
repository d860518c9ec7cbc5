// The alternate controller's path to the hardware: finding its vendor driver's device
// interfaces, opening the "PIPE00" pipe below one, and the command transaction, firmware
// transfer and data read over the driver's buffered I/O controls and plain reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/transport/usb_transport.h"
#include "platform/device_interface.h"

namespace ostrel::zt {

// Handle of an opened pipe; kInvalidHandle when opening failed.
using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidHandle = -1;

// The only connection type served: the USB device behind the vendor driver. Other types are
// refused (enumeration finds nothing, opening fails).
inline constexpr int kConnectionUsb = 4;
// Port base the device classes pass; meaningless for the USB connection.
inline constexpr int kPortBase = 888;

inline constexpr char kInterfaceClass[] = "{A7E7BEB7-8099-11D2-BEBB-0080C8938C65}";
inline constexpr char kPipeName[] = "PIPE00";
inline constexpr int kMaxInterfaces = 128;
inline constexpr int kOpenAttempts = 200;
inline constexpr uint32_t kOpenAttemptPauseMs = 5;

// I/O control codes of the driver (all buffered).
inline constexpr uint32_t kIoctlSendCommand = 0x228040;
inline constexpr uint32_t kIoctlReceiveReply = 0x228044;
inline constexpr uint32_t kIoctlFirmwareOption0 = 0x228024;  // also option 3
inline constexpr uint32_t kIoctlFirmwareOption1 = 0x22802C;
inline constexpr uint32_t kIoctlFirmwareOption2 = 0x228034;

inline constexpr uint32_t kPacketSize = 64;
// The firmware size travels in the low 14 bits of the size word, the option in bits 14-15.
inline constexpr uint32_t kFirmwareSizeMask = 0x3FFF;
inline constexpr int kFirmwareOptionShift = 14;

// The vendor driver's view of the devices for one set of the controller's parts: the path of
// every interface index the last enumeration could open, and the pipes opened since, by handle.
// Pipes still open when it goes are closed then. Used from one thread at a time.
class DeviceIo {
 public:
  // Command and reply packets go to the trace sink of `graph` when it has one; the graph, when
  // given, outlives this object.
  explicit DeviceIo(const DeviceGraph* graph = nullptr);
  ~DeviceIo();
  DeviceIo(const DeviceIo&) = delete;
  DeviceIo& operator=(const DeviceIo&) = delete;

  // Lists the interface indices whose device could be opened (and rebuilds the path table);
  // returns their count. 0 for a connection type other than kConnectionUsb.
  int EnumerateDevices(int connectionType, std::vector<int>& indices);

  // Opens the pipe of the interface at `deviceIndex`: up to kOpenAttempts attempts, each after
  // a kOpenAttemptPauseMs pause and a fresh enumeration, so a device that appears shortly after
  // the call is still found. kInvalidHandle when every attempt failed.
  DeviceHandle OpenDevice(int connectionType, int portBase, int deviceIndex, uint32_t flags);

  // Closes the pipe (connection type 4); 1 when it was open, 0 for an unknown handle. Other
  // connection types answer 1.
  int CloseDevice(DeviceHandle handle, int connectionType);

  // One command exchange: sends the first `requestLength` bytes of the 64-byte command block as
  // a command packet (byte 1 set to 1, the rest zero), receives the 64-byte reply packet and
  // copies `replyLength` bytes of it (at most 64) to `reply`. 1 on success; 0 when the request
  // length is 0 or above 64, the handle is unknown, or either transfer fails or the reply comes
  // back short. `received` is 0 unless the whole reply arrived. A `query` (the command only
  // asks the device for its state) is asked once more after a stall, a short reply or no answer
  // in time; any other command is sent once, since the device may have acted on it.
  int sendTransaction(int connectionType, DeviceHandle handle, const uint8_t* commandBlock,
                      uint32_t requestLength, uint8_t* reply, uint32_t replyLength,
                      uint32_t& received, bool query = false);

  // Sends a firmware image: the low 14 bits of `sizeAndOption` are the byte count, bits 14-15
  // the option that selects the control code. 1 on success, `transferred` = bytes sent.
  int transferFirmware(DeviceHandle handle, int connectionType, const uint8_t* image,
                       uint32_t sizeAndOption, uint32_t& transferred);

  // One plain read of up to `byteCount` bytes from the pipe. 1 on success (`bytesRead` may be
  // less than asked when the device has no more data), 0 on failure. Never repeated: the
  // device hands each byte of the image out once.
  int readData(int connectionType, DeviceHandle handle, uint8_t* buffer, uint32_t byteCount,
               uint32_t& bytesRead);
  // An image read that came back with fewer bytes than the page needs: only the scan engine
  // knows how many it needed (a calibration line may legitimately come back shorter), so it
  // tells the user's side here.
  void noteShortImageRead() const { noteTransferFault(TransportFault::ShortRead); }

  // Device path stored for an interface index by the last enumeration; empty when none.
  [[nodiscard]] std::string storedDevicePath(int interfaceIndex) const;

  // Why the last enumeration or pipe open found a device it could not open (None when every
  // device there opened), and that device's path: a refusal to this user or another client's
  // hold, which the user is told rather than "no scanner".
  [[nodiscard]] platform::devif::OpenFailure openFailure() const { return openFailure_; }
  [[nodiscard]] const std::string& refusedPath() const { return refusedPath_; }
  // Why the last enumeration or pipe open could not open the device at `path` (compared
  // without case); None when it opened or was not met.
  [[nodiscard]] platform::devif::OpenFailure refusalOf(const std::string& path) const;

  // Receives the kind of every transfer that failed for good (after the one repeat a query
  // gets): what the user is told. Empty: nobody is told.
  void setFaultSink(std::function<void(TransportFault)> sink) { faultSink_ = std::move(sink); }

 private:
  [[nodiscard]] platform::devif::DeviceFile* pipeFor(DeviceHandle handle);
  // Looked up at every packet: a sink may be installed after the parts were built.
  [[nodiscard]] ScanTrace* traceSink() const;
  // The model a recorded trace names (QUEN_RECORD); null without a graph.
  [[nodiscard]] const ScannerModel* model() const;

  const DeviceGraph* graph_;
  std::array<std::string, kMaxInterfaces> paths_;
  std::map<DeviceHandle, std::unique_ptr<platform::devif::DeviceFile>> pipes_;
  // Handles are small positive tokens; 0 and -1 are never handed out.
  DeviceHandle nextHandle_ = 0x100;
  platform::devif::OpenFailure openFailure_ = platform::devif::OpenFailure::None;
  std::string refusedPath_;
  std::map<std::string, platform::devif::OpenFailure> refusals_;
  std::function<void(TransportFault)> faultSink_;
  void noteOpenFailure(platform::devif::OpenFailure why, const std::string& path);
  void noteTransferFault(TransportFault fault) const;
  // One send and reply: TransportFault::None when the whole reply came.
  TransportFault exchangeOnce(platform::devif::DeviceFile& pipe, const uint8_t* packet,
                              uint8_t* answer);
};

}  // namespace ostrel::zt
