// Register and bulk packets over the still-image device layer, with the device lock held for
// each whole operation and a pipe reset after a failed transfer.
#include "iolib/transport/sti_transport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text_compare.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/text_encoding.h"
#include "iolib/transport/device_backends.h"
#include "iolib/transport/device_recording.h"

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

}  // namespace

// The trace of a register write: the register and value of a single byte, or the length and
// then each byte with the register it reaches (not for the calibration-memory port 6, whose
// runs are thousands of bytes long).
void StiTransport::traceRegisterWrite(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                                      bool increment) const {
  ScanTrace* sink = trace();
  if (!sink || !data || length == 0) return;
  if (length == 1) {
    traceFormat(sink, "UsbBulkOut->Addr=%02xh,d=%02xh", firstRegister, data[0]);
    return;
  }
  traceFormat(sink, "UsbBulkOut->Len=%d", static_cast<int>(length));
  if (firstRegister == 6) return;
  for (uint32_t i = 0; i < length; ++i) {
    const auto reg = static_cast<uint8_t>(increment ? firstRegister + i : firstRegister);
    traceFormat(sink, "         Addr=%02xh,d=%02xh", reg, data[i]);
  }
}

StiTransport::StiTransport(std::u16string vendorText, std::u16string productText,
                           const DeviceGraph* graph)
    : graph_(graph), vendorText_(std::move(vendorText)), productText_(std::move(productText)) {
  connected_ = OpenByName(vendorText_, productText_);
}

StiTransport::~StiTransport() { Close(); }

int32_t StiTransport::Open() {
  // The model's texts decide; without a model (a transport built on its own) the texts given
  // at construction stand in.
  const ScannerModel* model = graph_ ? graph_->model : nullptr;
  clearFault();
  forgetLastFault();
  const int32_t opened = model ? OpenByName(model->vendorText(), model->productText())
                               : OpenByName(vendorText_, productText_);
  // A scanner plugged in again (or back on line) is usable again once it is found.
  if (opened != 0) connected_ = 1;
  return opened;
}

void StiTransport::Close() {
  // Releasing the device object ends any hold on it.
  exclusiveDepth_ = 0;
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
  ensureDeviceBackends(graph_);
  stillImage_ = sti::StillImage::create();
  if (!stillImage_) return 0;
  if (stillImage_->getDeviceList(deviceList_) < 0) {
    deviceList_.clear();
    return 0;
  }
  listCount_ = deviceList_.size();
  deviceName_.clear();
  TransportFault refusal = TransportFault::None;
  const std::string wanted = graph_ ? graph_->wantedDevice : std::string();
  const ScannerModel* model = graph_ ? graph_->model : nullptr;
  for (listCursor_ = 0; listCursor_ < listCount_; ++listCursor_) {
    const sti::DeviceEntry& entry = deviceList_[listCursor_];
    if (!wanted.empty() && !quen::equalsIgnoringCase(entry.internalName, wanted)) continue;
    if (!quen::equalsIgnoringCase(toUtf16(entry.vendorDescription), vendorText) ||
        !quen::equalsIgnoringCase(toUtf16(entry.deviceDescription), productText)) {
      continue;
    }
    std::unique_ptr<sti::Device> device;
    const sti::Result created = stillImage_->createDevice(entry.internalName, device);
    if (created >= 0 && device) {
      recording::DeviceIdentity identity;
      if (model) {
        identity.model = model->row().key ? model->row().key : "";
        identity.vendorId = model->vendorId();
        identity.productId = model->productId();
      }
      identity.vendorDescription = entry.vendorDescription;
      identity.deviceDescription = entry.deviceDescription;
      identity.internalName = entry.internalName;
      identity.portName = entry.portName;
      device_ = recording::recordIfAsked(std::move(device), identity);
      deviceName_ = entry.internalName;
      return 1;
    }
    // The first device that was there but refused names the problem; another of the model
    // that opens still wins.
    const bool busy = sti::heldElsewhere(created);
    if ((created == sti::kErrAccessDenied || busy) && refusal == TransportFault::None) {
      refusal = busy ? TransportFault::Busy : TransportFault::AccessDenied;
      deviceName_ = entry.internalName;
    }
  }
  if (refusal != TransportFault::None) noteFault(refusal);
  return 0;
}

int32_t StiTransport::IsConnected() {
  if (connected_ == 0 || !device_) return 0;
  const sti::Result locked = lockDevice();
  if (locked < 0) {
    // A device another client holds is busy, not gone: the flag stays for the next try.
    if (sti::heldElsewhere(locked)) {
      noteFault(TransportFault::Busy);
    } else if (locked == sti::kErrAccessDenied) {
      noteFault(TransportFault::AccessDenied);
    } else {
      noteFault(TransportFault::Disconnected);
      connected_ = 0;
    }
    return 0;
  }
  sti::DeviceStatus status;
  status.size = 24;
  const sti::Result asked =
      device_->getStatus(sti::kStatusMaskOnline | sti::kStatusMaskEvent, status);
  unlockDevice();
  if (asked < 0) {
    noteFault(TransportFault::Disconnected);
    connected_ = 0;
    return 0;
  }
  if (status.onlineState == sti::kOnlineStateOffline) {
    noteFault(TransportFault::Offline);
    connected_ = 0;
    return 0;
  }
  return 1;
}

int32_t StiTransport::BeginExclusive() {
  if (!device_ || connected_ == 0) {
    // Without a device there is nothing that went away: the scanner was never found.
    if (device_) noteFault(TransportFault::Disconnected);
    return 0;
  }
  if (exclusiveDepth_ > 0) {
    ++exclusiveDepth_;
    return 1;
  }
  const sti::Result locked = lockDevice();
  if (locked < 0) {
    noteFault(sti::heldElsewhere(locked)        ? TransportFault::Busy
              : locked == sti::kErrAccessDenied ? TransportFault::AccessDenied
                                                : TransportFault::Disconnected);
    return 0;
  }
  exclusiveDepth_ = 1;
  return 1;
}

void StiTransport::EndExclusive() {
  if (exclusiveDepth_ == 0 || --exclusiveDepth_ > 0) return;
  if (device_) device_->unlock();
}

void StiTransport::unlockDevice() {
  if (exclusiveDepth_ == 0) device_->unlock();
}

sti::Result StiTransport::lockDevice() {
  if (exclusiveDepth_ > 0) return sti::kOk;
  // A lock that was never granted sent nothing, so asking again is a clean retry: the device
  // is exactly as it was. Nothing else is retried (see the header).
  //
  // Once the device was found busy in the current sequence (since clearFault), the rest of it
  // asks only once without waiting: another program's page takes far longer than a lock
  // timeout, and a wait per operation would add up to minutes before the user is told.
  const bool busyAlready = fault_ == TransportFault::Busy;
  const int attempts = busyAlready ? 1 : kLockAttempts;
  const uint32_t timeoutMs = busyAlready ? 0 : kLockTimeoutMs;
  sti::Result result = sti::kErrTimeout;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    result = device_->lock(timeoutMs);
    if (!sti::heldElsewhere(result)) break;
  }
  return result;
}

TransportFault StiTransport::classifyFailure(sti::Result result) {
  if (sti::heldElsewhere(result) && !lockHeld_) return TransportFault::Busy;
  if (result == sti::kErrNotConnected || result == sti::kErrDeviceGone) {
    return TransportFault::Disconnected;
  }
  if (result == sti::kErrAccessDenied) return TransportFault::AccessDenied;
  // The status record tells a device that went away or off line from a transfer that failed.
  sti::DeviceStatus status;
  status.size = 24;
  const sti::Result asked =
      device_->getStatus(sti::kStatusMaskOnline | sti::kStatusMaskEvent, status);
  if (asked == sti::kErrNotConnected || asked == sti::kErrDeviceGone) {
    return TransportFault::Disconnected;
  }
  if (asked >= 0 && status.onlineState == sti::kOnlineStateOffline) return TransportFault::Offline;
  if (result == sti::kErrTimeout || result == sti::kErrDriverTimedOut) {
    return TransportFault::TimedOut;
  }
  if (result == sti::kErrStalled) return TransportFault::Stalled;
  return TransportFault::Failed;
}

int32_t StiTransport::WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                                     bool increment) {
  // Traced only once the write can be sent: a trace of a run without a device must not show
  // writes that never left.
  if (!device_ || connected_ == 0) {
    // Without a device there is nothing that went away: the scanner was never found.
    if (device_) noteFault(TransportFault::Disconnected);
    return 0;
  }
  if (data == nullptr && length > 0) return 0;
  traceRegisterWrite(firstRegister, data, length, increment);
  sti::Result status;
  {
    const sti::Result locked = lockDevice();
    lockHeld_ = locked >= 0;
    status = locked;
    std::array<uint8_t, 4 + kMaxWriteChunk> packet{};
    for (uint32_t offset = 0; offset < length && status >= 0; offset += kMaxWriteChunk) {
      const uint32_t count = std::min(kMaxWriteChunk, length - offset);
      const uint8_t reg = increment ? static_cast<uint8_t>(firstRegister + offset) : firstRegister;
      const auto header = packetHeader(increment ? kWriteIncrement : kWriteFixed, reg, count);
      std::copy(header.begin(), header.end(), packet.begin());
      std::copy(data + offset, data + offset + count, packet.begin() + 4);
      status = device_->rawWrite(packet.data(), count + 4);
      tracePacket(trace(), "bulk out", status, packet.data(), count + 4);
    }
    if (lockHeld_) unlockDevice();
  }
  if (status >= 0) return 1;
  noteFault(classifyFailure(status));
  // A lock that was never granted sent nothing: there is no pipe of ours to reset, and the
  // device is another program's to use.
  if (lockHeld_) resetAfterFailure();
  lockHeld_ = false;
  return 0;
}

int32_t StiTransport::ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) {
  if (!device_ || connected_ == 0) {
    // Without a device there is nothing that went away: the scanner was never found.
    if (device_) noteFault(TransportFault::Disconnected);
    return 0;
  }
  if (buffer == nullptr && length > 0) return 0;
  // A status or register read only asks the controller for the same bytes again, so after a
  // short reply or no answer in time it is asked once more, without a pipe reset: a reset may
  // drop image lines the controller holds for the page, which nothing would notice. A stall
  // needs the reset and is not repeated. Image data is never read twice: the controller hands
  // each line out once, and a line read again would be the next one.
  const bool repeatable = reg != kImagePortRegister && length <= kMaxWriteChunk;
  const bool imageRead = reg == kImagePortRegister;
  const uint32_t timeoutMs = imageRead ? nextImageReadTimeoutMs_ : 0;
  if (imageRead) nextImageReadTimeoutMs_ = 0;
  for (int attempt = 0;; ++attempt) {
    sti::Result status;
    bool complete = true;
    {
      const sti::Result locked = lockDevice();
      lockHeld_ = locked >= 0;
      status = locked;
      if (lockHeld_ && timeoutMs != 0) device_->setTransferTimeout(timeoutMs);
      for (uint32_t offset = 0; offset < length && status >= 0 && complete;
           offset += kMaxReadChunk) {
        const uint32_t count = std::min(kMaxReadChunk, length - offset);
        const uint8_t requestReg = increment ? static_cast<uint8_t>(reg + offset) : reg;
        const auto header =
            packetHeader(increment ? kReadIncrement : kReadFixed, requestReg, count);
        status = device_->rawWrite(header.data(), static_cast<uint32_t>(header.size()));
        tracePacket(trace(), "bulk out", status, header.data(),
                    static_cast<uint32_t>(header.size()));
        if (status < 0) break;
        uint32_t received = count;
        status = device_->rawRead(buffer + offset, received);
        tracePacket(trace(), "bulk in", status, buffer + offset, status < 0 ? 0 : received);
        // A device that ends the transfer early leaves the rest of the buffer unfilled; what
        // came is not image data the caller can place.
        if (status >= 0 && received < count) complete = false;
      }
      if (lockHeld_ && timeoutMs != 0) device_->setTransferTimeout(0);
      if (lockHeld_) unlockDevice();
    }
    if (status >= 0 && complete) return 1;
    const TransportFault fault = status < 0 ? classifyFailure(status) : TransportFault::ShortRead;
    const bool transient = fault == TransportFault::TimedOut || fault == TransportFault::ShortRead;
    const bool retry = repeatable && transient && lockHeld_ && attempt == 0;
    if (!retry) {
      if (lockHeld_) resetAfterFailure();
      lockHeld_ = false;
      noteFault(fault);
      return 0;
    }
    lockHeld_ = false;
    traceFormat(trace(), "read of register %02xh failed (%d): asked again", reg,
                static_cast<int>(fault));
  }
}

void StiTransport::SetNextImageReadTimeout(uint32_t timeoutMs) {
  nextImageReadTimeoutMs_ = timeoutMs;
}

void StiTransport::resetAfterFailure() {
  if (!device_) return;
  if (exclusiveDepth_ > 0) {
    device_->reset();
    return;
  }
  DeviceLock lock(*device_, kLockTimeoutMs);
  if (lock.result() >= 0) device_->reset();
}

}  // namespace ostrel
