// The transport interface through which everything reaches the scanner's controller: register
// writes and reads and bulk image reads. One process-wide instance, chosen by the model.
#pragma once

#include <cstdint>

namespace ostrel {

class UsbTransport {
 public:
  // Command codes of the controller's packet header (byte 0).
  static constexpr uint8_t kReadIncrement = 3;
  static constexpr uint8_t kReadFixed = 1;
  static constexpr uint8_t kWriteIncrement = 2;
  static constexpr uint8_t kWriteFixed = 0;

  UsbTransport() = default;
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;

  virtual ~UsbTransport();
  // Finds and opens the scanner again; 1 when found. Does not touch the connected flag.
  virtual int32_t Open();
  virtual void Close();
  // Sends `length` bytes to consecutive registers from `firstRegister` (increment) or all to
  // the same register (fixed address, e.g. the calibration memory port 6). Failures are only
  // recovered from, never reported.
  virtual void WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                              bool increment);
  virtual void WriteRegister(uint8_t reg, uint8_t value);
  // The register's value; meaningful only when the underlying ReadBulk read the byte.
  virtual uint8_t ReadRegister(uint8_t reg);
  // Reads `length` bytes from the register (fixed address: streamed from one port, e.g. the
  // image port 0). 0 when no device is open or a request header fails, otherwise 1; a short or
  // failed data read is not reported.
  virtual int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment);
  virtual int32_t ResetPulse();
  virtual intptr_t RawHandle();
  // 1 while the scanner answers; a failure clears the connected flag for good.
  virtual int32_t IsConnected();

  [[nodiscard]] int32_t connectedFlag() const { return connected_; }

 protected:
  int32_t connected_ = 0;
};

}  // namespace ostrel
