// Register and bulk packets over the still-image device layer, with the device lock held for
// each whole operation and a pipe reset after a failed transfer.
#include "iolib/transport/sti_transport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "iolib/api/device_graph.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "iolib/transport/device_backends.h"

namespace ostrel {
namespace {

namespace sti = platform::sti;

// Holds the device lock for one operation; releases it only if it was granted, so a timed-out
// wait never releases a lock that another client holds.
class DeviceLock {
 public:
  DeviceLock(sti::Device& device, uint32_t timeoutMs)
      : device_(device), result_(device.lock(timeoutMs)) {}
  ~DeviceLock() {
    if (result_ >= 0) device_.unlock();
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  [[nodiscard]] sti::Result result() const { return result_; }

 private:
  sti::Device& device_;
  sti::Result result_;
};

// Header of a command packet: code, register of the packet's first byte, count high, low.
std::array<uint8_t, 4> packetHeader(uint8_t code, uint8_t reg, uint32_t count) {
  return {code, reg, static_cast<uint8_t>((count >> 8) & 0xFF), static_cast<uint8_t>(count & 0xFF)};
}

// The trace of a register write: the register and value of a single byte, or the length and
// then each byte with the register it reaches (not for the calibration-memory port 6, whose
// runs are thousands of bytes long).
void traceRegisterWrite(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                        bool increment) {
  if (!graph().traceSink || !data || length == 0) return;
  if (length == 1) {
    traceFormat("UsbBulkOut->Addr=%02xh,d=%02xh", firstRegister, data[0]);
    return;
  }
  traceFormat("UsbBulkOut->Len=%d", static_cast<int>(length));
  if (firstRegister == 6) return;
  for (uint32_t i = 0; i < length; ++i) {
    const auto reg = static_cast<uint8_t>(increment ? firstRegister + i : firstRegister);
    traceFormat("         Addr=%02xh,d=%02xh", reg, data[i]);
  }
}

}  // namespace

StiTransport::StiTransport(std::u16string vendorText, std::u16string productText)
    : vendorText_(std::move(vendorText)), productText_(std::move(productText)) {
  connected_ = OpenByName(vendorText_, productText_);
}

StiTransport::~StiTransport() { Close(); }

int32_t StiTransport::Open() {
  // The model's texts decide; without a model (a transport built on its own) the texts given
  // at construction stand in.
  if (const ScannerModel* model = graph().model) {
    return OpenByName(model->vendorText(), model->productText());
  }
  return OpenByName(vendorText_, productText_);
}

void StiTransport::Close() {
  deviceList_.clear();
  listCursor_ = 0;
  listCount_ = 0;
  // No event subscription is made (the handle stays -1), so there is nothing to unsubscribe.
  device_.reset();
  stillImage_.reset();
}

int32_t StiTransport::OpenByName(const std::u16string& vendorText,
                                 const std::u16string& productText) {
  Close();
  ensureDeviceBackends();
  stillImage_ = sti::StillImage::create();
  if (!stillImage_) return 0;
  if (stillImage_->getDeviceList(deviceList_) < 0) {
    deviceList_.clear();
    return 0;
  }
  listCount_ = deviceList_.size();
  for (listCursor_ = 0; listCursor_ < listCount_; ++listCursor_) {
    const sti::DeviceEntry& entry = deviceList_[listCursor_];
    if (!equalsIgnoringCase(toUtf16(entry.vendorDescription), vendorText) ||
        !equalsIgnoringCase(toUtf16(entry.deviceDescription), productText)) {
      continue;
    }
    std::unique_ptr<sti::Device> device;
    if (stillImage_->createDevice(entry.internalName, device) >= 0 && device) {
      device_ = std::move(device);
      return 1;
    }
  }
  return 0;
}

int32_t StiTransport::IsConnected() {
  if (connected_ == 0 || !device_) return 0;
  DeviceLock lock(*device_, kLockTimeoutMs);
  if (lock.result() < 0) {
    connected_ = 0;
    return 0;
  }
  sti::DeviceStatus status;
  status.size = 24;
  if (device_->getStatus(sti::kStatusMaskOnline | sti::kStatusMaskEvent, status) < 0) {
    connected_ = 0;
    return 0;
  }
  if (status.onlineState == sti::kOnlineStateOffline) {
    connected_ = 0;
    return 0;
  }
  return 1;
}

void StiTransport::WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                                  bool increment) {
  traceRegisterWrite(firstRegister, data, length, increment);
  if (!device_ || connected_ == 0) return;
  if (data == nullptr && length > 0) return;
  sti::Result status;
  {
    DeviceLock lock(*device_, kLockTimeoutMs);
    status = lock.result();
    std::array<uint8_t, 4 + kMaxWriteChunk> packet{};
    for (uint32_t offset = 0; offset < length && status >= 0; offset += kMaxWriteChunk) {
      const uint32_t count = std::min(kMaxWriteChunk, length - offset);
      const uint8_t reg =
          increment ? static_cast<uint8_t>(firstRegister + offset) : firstRegister;
      const auto header = packetHeader(increment ? kWriteIncrement : kWriteFixed, reg, count);
      std::copy(header.begin(), header.end(), packet.begin());
      std::copy(data + offset, data + offset + count, packet.begin() + 4);
      status = device_->rawWrite(packet.data(), count + 4);
      tracePacket("bulk out", status, packet.data(), count + 4);
    }
  }
  if (status < 0) resetAfterFailure();
}

int32_t StiTransport::ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) {
  if (!device_) return 0;
  if (connected_ == 0) return 1;
  if (buffer == nullptr && length > 0) return 0;
  sti::Result status;
  {
    DeviceLock lock(*device_, kLockTimeoutMs);
    status = lock.result();
    for (uint32_t offset = 0; offset < length && status >= 0; offset += kMaxReadChunk) {
      const uint32_t count = std::min(kMaxReadChunk, length - offset);
      const uint8_t requestReg = increment ? static_cast<uint8_t>(reg + offset) : reg;
      const auto header = packetHeader(increment ? kReadIncrement : kReadFixed, requestReg, count);
      const sti::Result requested =
          device_->rawWrite(header.data(), static_cast<uint32_t>(header.size()));
      tracePacket("bulk out", requested, header.data(), static_cast<uint32_t>(header.size()));
      if (requested < 0) {
        return 0;  // the lock is released on the way out; no reset for a failed request
      }
      uint32_t received = count;
      status = device_->rawRead(buffer + offset, received);
      tracePacket("bulk in", status, buffer + offset, status < 0 ? 0 : received);
    }
  }
  if (status < 0) resetAfterFailure();
  return 1;
}

void StiTransport::resetAfterFailure() {
  if (!device_) return;
  DeviceLock lock(*device_, kLockTimeoutMs);
  if (lock.result() >= 0) device_->reset();
}

}  // namespace ostrel
