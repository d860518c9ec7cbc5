// The alternate controller's device functions over the platform's device-interface layer.
#include "iolib/altchip/zt_device_io.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "common/text_compare.h"
#include "iolib/api/scan_trace.h"
#include "iolib/transport/device_backends.h"
#include "iolib/transport/device_recording.h"
#include "platform/clock.h"
#include "platform/device_interface.h"

namespace ostrel::zt {
namespace {

uint32_t firmwareControlCode(uint32_t option) {
  switch (option) {
    case 1:
      return kIoctlFirmwareOption1;
    case 2:
      return kIoctlFirmwareOption2;
    default:  // 0 and 3
      return kIoctlFirmwareOption0;
  }
}

// Turns the file's last system error into the fault told to the user, so ask for it before another
// operation on the same file. Anything without a kind of its own becomes Failed.
TransportFault faultOf(const platform::devif::DeviceFile& file) {
  using platform::devif::TransferFailure;
  switch (platform::devif::transferFailureOf(file.lastSystemError())) {
    case TransferFailure::Stalled:
      return TransportFault::Stalled;
    case TransferFailure::TimedOut:
      return TransportFault::TimedOut;
    case TransferFailure::Gone:
      return TransportFault::Disconnected;
    case TransferFailure::Failed:
      break;
  }
  return TransportFault::Failed;
}

}  // namespace

DeviceIo::DeviceIo(const DeviceGraph* graph) : graph_(graph) {}

// Keeps the first reason for each path, since emplace leaves an existing entry alone, and the
// first refusal overall in `openFailure_` and `refusedPath_`. None and NotOpened are no refusals
// and leave no record.
void DeviceIo::noteOpenFailure(platform::devif::OpenFailure why, const std::string& path) {
  using platform::devif::OpenFailure;
  if (why == OpenFailure::None || why == OpenFailure::NotOpened) return;
  refusals_.emplace(path, why);
  if (openFailure_ != OpenFailure::None) return;
  openFailure_ = why;
  refusedPath_ = path;
}

// The map orders its keys by exact spelling, so a find would miss a path that differs only in
// case; hence the walk over all entries.
platform::devif::OpenFailure DeviceIo::refusalOf(const std::string& path) const {
  for (const auto& [refused, why] : refusals_) {
    if (quen::equalsIgnoringCase(refused, path)) return why;
  }
  return platform::devif::OpenFailure::None;
}

void DeviceIo::noteTransferFault(TransportFault fault) const {
  if (faultSink_) faultSink_(fault);
}

ScanTrace* DeviceIo::traceSink() const { return graph_ ? graph_->traceSink : nullptr; }
const ScannerModel* DeviceIo::model() const { return graph_ ? graph_->model : nullptr; }
DeviceIo::~DeviceIo() = default;

platform::devif::DeviceFile* DeviceIo::pipeFor(DeviceHandle handle) {
  auto found = pipes_.find(handle);
  return found == pipes_.end() ? nullptr : found->second.get();
}

int DeviceIo::EnumerateDevices(int connectionType, std::vector<int>& indices) {
  indices.clear();
  // Cleared before the connection type is checked, so a call with another type also empties the
  // path table.
  for (auto& path : paths_) path.clear();
  if (connectionType != kConnectionUsb) return 0;

  // Refusals describe one enumeration only. OpenDevice adds its pipe failures after this reset,
  // and its next attempt drops them again.
  openFailure_ = platform::devif::OpenFailure::None;
  refusedPath_.clear();
  refusals_.clear();
  ensureDeviceBackends(graph_);
  const std::vector<std::string> present = recording::interfacePaths(kInterfaceClass, model());
  const int count = std::min<int>(static_cast<int>(present.size()), kMaxInterfaces);
  for (int index = 0; index < count; ++index) {
    const std::string& path = present[static_cast<std::size_t>(index)];
    if (path.empty()) continue;  // the interface query failed: only the index advances
    uint32_t error = 0;
    // Opened only as a probe: the result is not kept, and OpenDevice opens the pipe below this
    // path separately.
    if (!recording::openInterface(path, model(), &error)) {
      noteOpenFailure(platform::devif::openFailureOf(error), path);
      continue;
    }
    // The path keeps its interface index, so the list can have gaps: when interface 0 refuses and
    // 1 opens, `indices` holds just 1 and the count returned is 1, not the highest index.
    paths_[static_cast<std::size_t>(index)] = path;
    indices.push_back(index);
  }
  return static_cast<int>(indices.size());
}

DeviceHandle DeviceIo::OpenDevice(int connectionType, int /*portBase*/, int deviceIndex,
                                  uint32_t /*flags*/) {
  if (connectionType != kConnectionUsb) return kInvalidHandle;
  if (deviceIndex < 0 || deviceIndex >= kMaxInterfaces) return kInvalidHandle;
  std::vector<int> indices;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The pause also precedes the first attempt. 200 attempts of 5 ms make a failing call wait at
    // least about a second, besides the time the enumerations take.
    platform::sleepMilliseconds(kOpenAttemptPauseMs);
    EnumerateDevices(connectionType, indices);
    // Refers into the table that the next enumeration rewrites, so it is looked up anew on each
    // attempt.
    const std::string& path = paths_[static_cast<std::size_t>(deviceIndex)];
    if (path.empty()) continue;
    uint32_t error = 0;
    auto pipe = recording::openInterface(path + "\\" + kPipeName, model(), &error);
    if (!pipe) {
      noteOpenFailure(platform::devif::openFailureOf(error), path);
      continue;
    }
    // Handles count up and are not reused, so one kept after CloseDevice finds no pipe instead of
    // reaching a newer one.
    const DeviceHandle handle = nextHandle_++;
    pipes_.emplace(handle, std::move(pipe));
    return handle;
  }
  return kInvalidHandle;
}

int DeviceIo::CloseDevice(DeviceHandle handle, int connectionType) {
  if (connectionType != kConnectionUsb) return 1;
  // Erasing the entry destroys the file object the map owns. Pointers obtained from pipeFor for
  // this handle are dead afterwards.
  return pipes_.erase(handle) == 1 ? 1 : 0;
}

TransportFault DeviceIo::exchangeOnce(platform::devif::DeviceFile& pipe, const uint8_t* packet,
                                      uint8_t* answer) {
  uint32_t returned = 0;
  // The reply is requested only after the command went out; a failed send returns before the
  // second control call, leaving `answer` untouched.
  const bool sent = pipe.ioControl(kIoctlSendCommand, packet, kPacketSize, nullptr, 0, returned);
  tracePacket(traceSink(), "command", sent ? 1 : 0, packet, kPacketSize);
  if (!sent) return faultOf(pipe);
  const bool answered =
      pipe.ioControl(kIoctlReceiveReply, nullptr, 0, answer, kPacketSize, returned);
  tracePacket(traceSink(), "reply", answered ? 1 : 0, answer, answered ? returned : 0);
  if (!answered) return faultOf(pipe);
  // The reply packet is always whole: what a short one leaves out would read as a status of 0,
  // "done".
  return returned < kPacketSize ? TransportFault::ShortRead : TransportFault::None;
}

int DeviceIo::sendTransaction(int connectionType, DeviceHandle handle, const uint8_t* commandBlock,
                              uint32_t requestLength, uint8_t* reply, uint32_t replyLength,
                              uint32_t& received, bool query) {
  // Set first so that every early return reports nothing received. Those returns for bad arguments
  // or an unknown handle do not reach the fault sink, as no transfer was tried.
  received = 0;
  if (connectionType != kConnectionUsb) return 0;
  if (requestLength == 0 || requestLength > kPacketSize || commandBlock == nullptr) return 0;
  platform::devif::DeviceFile* pipe = pipeFor(handle);
  if (!pipe) return 0;

  std::array<uint8_t, kPacketSize> packet{};
  // Byte 1 of the caller's block is ignored in favour of the fixed 1. With a length of 6, bytes 0
  // and 2 to 5 are taken; a length of 1 is raised to 2 so that the copied range is empty, not
  // reversed.
  packet[0] = commandBlock[0];
  packet[1] = 1;
  std::copy(commandBlock + 2, commandBlock + std::max<uint32_t>(requestLength, 2),
            packet.begin() + 2);
  for (int attempt = 0;; ++attempt) {
    // Zeroed for each attempt, so nothing of a short first reply mixes into the second.
    std::array<uint8_t, kPacketSize> answer{};
    const TransportFault fault = exchangeOnce(*pipe, packet.data(), answer.data());
    if (fault == TransportFault::None) {
      // `received` is the number of bytes handed on, not the packet size: asking for 8 gives 8
      // although 64 arrived. It is set even when `reply` is null.
      const uint32_t copied = std::min(replyLength, kPacketSize);
      if (reply) std::copy(answer.begin(), answer.begin() + copied, reply);
      received = copied;
      return 1;
    }
    // A query only asks for the device's state again, so one that stalled, came back short or
    // got no answer in time is asked once more. Another command may have been carried out
    // before its reply was lost, and a device that is gone answers no repeat either.
    const bool transient = fault == TransportFault::Stalled || fault == TransportFault::ShortRead ||
                           fault == TransportFault::TimedOut;
    // Only the final failure is reported to the sink. A query that succeeds on its second exchange
    // leaves just a trace entry, and there is no third exchange.
    if (!query || !transient || attempt > 0) {
      noteTransferFault(fault);
      return 0;
    }
    traceFormat(traceSink(), "command %02xh failed (%d): asked again", packet[0],
                static_cast<int>(fault));
  }
}

int DeviceIo::transferFirmware(DeviceHandle handle, int connectionType, const uint8_t* image,
                               uint32_t sizeAndOption, uint32_t& transferred) {
  transferred = 0;
  if (connectionType != kConnectionUsb || image == nullptr) return 0;
  platform::devif::DeviceFile* pipe = pipeFor(handle);
  if (!pipe) return 0;
  // One word carries both values: 0x6000 means 0x2000 (8192) bytes with option 1. The largest
  // image is 16383 bytes, and bits above 15 are dropped.
  const uint32_t size = sizeAndOption & kFirmwareSizeMask;
  const uint32_t option = (sizeAndOption >> kFirmwareOptionShift) & 3;
  uint32_t returned = 0;
  const bool sent = pipe->ioControl(firmwareControlCode(option), image, size, nullptr, 0, returned);
  tracePacket(traceSink(), "firmware", sent ? 1 : 0, image, size);
  if (!sent) {
    noteTransferFault(faultOf(*pipe));
    return 0;
  }
  // Reports the size asked for once the control call succeeds; the driver's own count in
  // `returned` is not consulted.
  transferred = size;
  return 1;
}

int DeviceIo::readData(int connectionType, DeviceHandle handle, uint8_t* buffer, uint32_t byteCount,
                       uint32_t& bytesRead) {
  bytesRead = 0;
  if (connectionType != kConnectionUsb || buffer == nullptr) return 0;
  platform::devif::DeviceFile* pipe = pipeFor(handle);
  if (!pipe) return 0;
  const bool read = pipe->read(buffer, byteCount, bytesRead);
  tracePacket(traceSink(), "data in", read ? 1 : 0, buffer, bytesRead);
  // A successful read with fewer bytes than asked is not a fault here. The caller compares
  // `bytesRead` with its need and reports a shortage through noteShortImageRead.
  if (!read) noteTransferFault(faultOf(*pipe));
  return read ? 1 : 0;
}

std::string DeviceIo::storedDevicePath(int interfaceIndex) const {
  if (interfaceIndex < 0 || interfaceIndex >= kMaxInterfaces) return {};
  // Returned as a copy, so the caller's path survives the next enumeration, which clears the
  // table.
  return paths_[static_cast<std::size_t>(interfaceIndex)];
}

}  // namespace ostrel::zt
