// The alternate controller's device functions over the platform's device-interface layer.
#include "iolib/altchip/zt_device_io.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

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

}  // namespace

DeviceIo::DeviceIo(const DeviceGraph* graph) : graph_(graph) {}

void DeviceIo::noteOpenFailure(platform::devif::OpenFailure why, const std::string& path) {
  using platform::devif::OpenFailure;
  if (why == OpenFailure::None || why == OpenFailure::NotOpened) return;
  if (openFailure_ != OpenFailure::None) return;
  openFailure_ = why;
  refusedPath_ = path;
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
  for (auto& path : paths_) path.clear();
  if (connectionType != kConnectionUsb) return 0;

  openFailure_ = platform::devif::OpenFailure::None;
  refusedPath_.clear();
  ensureDeviceBackends(graph_);
  const std::vector<std::string> present = recording::interfacePaths(kInterfaceClass, model());
  const int count = std::min<int>(static_cast<int>(present.size()), kMaxInterfaces);
  for (int index = 0; index < count; ++index) {
    const std::string& path = present[static_cast<std::size_t>(index)];
    if (path.empty()) continue;  // the interface query failed: only the index advances
    uint32_t error = 0;
    if (!recording::openInterface(path, model(), &error)) {
      noteOpenFailure(platform::devif::openFailureOf(error), path);
      continue;
    }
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
    platform::sleepMilliseconds(kOpenAttemptPauseMs);
    EnumerateDevices(connectionType, indices);
    const std::string& path = paths_[static_cast<std::size_t>(deviceIndex)];
    if (path.empty()) continue;
    uint32_t error = 0;
    auto pipe = recording::openInterface(path + "\\" + kPipeName, model(), &error);
    if (!pipe) {
      noteOpenFailure(platform::devif::openFailureOf(error), path);
      continue;
    }
    const DeviceHandle handle = nextHandle_++;
    pipes_.emplace(handle, std::move(pipe));
    return handle;
  }
  return kInvalidHandle;
}

int DeviceIo::CloseDevice(DeviceHandle handle, int connectionType) {
  if (connectionType != kConnectionUsb) return 1;
  return pipes_.erase(handle) == 1 ? 1 : 0;
}

int DeviceIo::sendTransaction(int connectionType, DeviceHandle handle, const uint8_t* commandBlock,
                              uint32_t requestLength, uint8_t* reply, uint32_t replyLength,
                              uint32_t& received) {
  received = 0;
  if (connectionType != kConnectionUsb) return 0;
  if (requestLength == 0 || requestLength > kPacketSize || commandBlock == nullptr) return 0;
  platform::devif::DeviceFile* pipe = pipeFor(handle);
  if (!pipe) return 0;

  std::array<uint8_t, kPacketSize> packet{};
  packet[0] = commandBlock[0];
  packet[1] = 1;
  std::copy(commandBlock + 2, commandBlock + std::max<uint32_t>(requestLength, 2),
            packet.begin() + 2);
  uint32_t returned = 0;
  const bool sent =
      pipe->ioControl(kIoctlSendCommand, packet.data(), kPacketSize, nullptr, 0, returned);
  tracePacket(traceSink(), "command", sent ? 1 : 0, packet.data(), kPacketSize);
  if (!sent) return 0;

  std::array<uint8_t, kPacketSize> answer{};
  const bool answered =
      pipe->ioControl(kIoctlReceiveReply, nullptr, 0, answer.data(), kPacketSize, returned);
  tracePacket(traceSink(), "reply", answered ? 1 : 0, answer.data(), answered ? returned : 0);
  if (!answered) return 0;
  const uint32_t copied = std::min(replyLength, kPacketSize);
  if (reply) std::copy(answer.begin(), answer.begin() + copied, reply);
  received = copied;
  return 1;
}

int DeviceIo::transferFirmware(DeviceHandle handle, int connectionType, const uint8_t* image,
                               uint32_t sizeAndOption, uint32_t& transferred) {
  transferred = 0;
  if (connectionType != kConnectionUsb || image == nullptr) return 0;
  platform::devif::DeviceFile* pipe = pipeFor(handle);
  if (!pipe) return 0;
  const uint32_t size = sizeAndOption & kFirmwareSizeMask;
  const uint32_t option = (sizeAndOption >> kFirmwareOptionShift) & 3;
  uint32_t returned = 0;
  const bool sent = pipe->ioControl(firmwareControlCode(option), image, size, nullptr, 0, returned);
  tracePacket(traceSink(), "firmware", sent ? 1 : 0, image, size);
  if (!sent) return 0;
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
  return read ? 1 : 0;
}

std::string DeviceIo::storedDevicePath(int interfaceIndex) const {
  if (interfaceIndex < 0 || interfaceIndex >= kMaxInterfaces) return {};
  return paths_[static_cast<std::size_t>(interfaceIndex)];
}

}  // namespace ostrel::zt
