// The transport over the platform's still-image device layer: finds the scanner by its vendor
// and product descriptions and speaks the controller's register and bulk packet protocol.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/transport/usb_transport.h"
#include "platform/still_image.h"

namespace ostrel {

class StiTransport : public UsbTransport {
 public:
  // Data bytes per register-write packet (64 bytes with the header) and bytes per read request
  // (the largest count the 16-bit header field holds).
  static constexpr uint32_t kMaxWriteChunk = 60;
  static constexpr uint32_t kMaxReadChunk = 65535;
  static constexpr uint32_t kLockTimeoutMs = 2000;
  // The controller's image data port: reads from it are never repeated.
  static constexpr uint8_t kImagePortRegister = 0;
  // A lock that times out is asked for this often before the operation counts as busy.
  static constexpr int kLockAttempts = 3;

  // Looks for the scanner and opens it; the result becomes the connected flag. `graph` is the
  // graph the transport belongs to, whose model a re-open looks for and whose trace sink sees
  // the packets; none for a transport built on its own. It outlives the transport.
  StiTransport(std::u16string vendorText, std::u16string productText,
               const DeviceGraph* graph = nullptr);
  ~StiTransport() override;

  int32_t Open() override;
  void Close() override;
  int32_t WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                         bool increment) override;
  int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) override;
  int32_t IsConnected() override;
  void SetNextImageReadTimeout(uint32_t timeoutMs) override;
  int32_t BeginExclusive() override;
  void EndExclusive() override;
  [[nodiscard]] std::string deviceName() const override { return deviceName_; }

  // Drops any open device, lists all devices and opens the first whose vendor and device
  // descriptions equal the texts, ignoring letter case. 1 when one was opened.
  int32_t OpenByName(const std::u16string& vendorText, const std::u16string& productText);

  [[nodiscard]] bool deviceOpen() const { return device_ != nullptr; }

 private:
  // The device lock for one operation; while an exclusive hold is on, the hold stands in for it
  // (unlockDevice then keeps the device).
  [[nodiscard]] platform::sti::Result lockDevice();
  void unlockDevice();
  [[nodiscard]] TransportFault classifyFailure(platform::sti::Result result);
  void resetAfterFailure();
  [[nodiscard]] ScanTrace* trace() const { return graph_ ? graph_->traceSink : nullptr; }
  void traceRegisterWrite(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                          bool increment) const;

  const DeviceGraph* graph_;
  std::u16string vendorText_;
  std::u16string productText_;
  std::unique_ptr<platform::sti::StillImage> stillImage_;
  std::vector<platform::sti::DeviceEntry> deviceList_;
  std::size_t listCursor_ = 0;
  std::size_t listCount_ = 0;
  std::unique_ptr<platform::sti::Device> device_;
  intptr_t eventHandle_ = -1;            // no event subscription is ever made
  bool lockHeld_ = false;                // the failing operation had been granted the lock
  int exclusiveDepth_ = 0;               // nested BeginExclusive calls still open
  std::string deviceName_;               // internal name of the device opened or last tried
  uint32_t nextImageReadTimeoutMs_ = 0;  // 0: the backend's own
};

}  // namespace ostrel
