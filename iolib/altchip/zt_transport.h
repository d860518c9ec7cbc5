// The transport of the alternate, firmware-loaded controller: reaches the device through its
// vendor driver's pipe and downloads the firmware when it opens it. Register operations have no
// effect on this controller.
#pragma once

#include <cstdint>
#include <string>

#include "iolib/transport/usb_transport.h"

namespace ostrel {

namespace zt {
class Z8Family;
}  // namespace zt

class ZtTransport : public UsbTransport {
 public:
  // Marks the device handle invalid, then opens; a failed open shows a message box. The family
  // outlives the transport.
  explicit ZtTransport(zt::Z8Family& family);
  ~ZtTransport() override;

  // Enumerates the driver's devices and opens one pipe: that of the interface path the model
  // key named (compared without case), else of the first listed device that opens; then
  // downloads the firmware to it. No other device is left open. 0 when a device was tried and
  // none opened; 1 otherwise, also when none is listed or a download failed (the device-handle
  // marker and IsConnected tell). deviceName() then names the device opened, refused or asked
  // for.
  int32_t Open() override;
  // Closes the pipe and marks the device handle invalid.
  void Close() override;
  int32_t WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                         bool increment) override;
  int32_t WriteRegister(uint8_t reg, uint8_t value) override;
  // Always 0: the controller has no registers to read this way.
  uint8_t ReadRegister(uint8_t reg) override;
  int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) override;
  int32_t ResetPulse() override;
  intptr_t RawHandle() override;
  // 1 while a pipe is open and its firmware was started.
  int32_t IsConnected() override;

  // <Windows directory>\twain_32\zt_z8\orrin.usb as a platform path.
  [[nodiscard]] static std::string firmwarePath();
  // After an Open whose firmware download failed: why (the file is missing, or the scanner
  // did not take it).
  [[nodiscard]] std::string setupProblem() const override { return setupProblem_; }
  // The interface path of the device opened, or of the one that was refused.
  [[nodiscard]] std::string deviceName() const override { return deviceName_; }

 private:
  zt::Z8Family& family_;
  std::string setupProblem_;
  std::string deviceName_;
};

}  // namespace ostrel
