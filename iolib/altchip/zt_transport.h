// The transport of the alternate, firmware-loaded controller: reaches the device through its
// vendor driver's pipe and downloads the firmware when it opens it. Register operations have no
// effect on this controller.
#pragma once

#include <cstdint>

#include "iolib/transport/usb_transport.h"

namespace ostrel {

class ZtTransport : public UsbTransport {
 public:
  // Marks the device handle invalid, then opens; a failed open shows a message box.
  ZtTransport();
  ~ZtTransport() override;

  int32_t Open() override;
  void Close() override;
  void WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                      bool increment) override;
  void WriteRegister(uint8_t reg, uint8_t value) override;
  uint8_t ReadRegister(uint8_t reg) override;
  int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment) override;
  int32_t ResetPulse() override;
  intptr_t RawHandle() override;
  int32_t IsConnected() override;
};

}  // namespace ostrel
