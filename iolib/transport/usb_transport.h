// The transport interface through which everything reaches the scanner's controller: register
// writes and reads and bulk image reads. One per device graph, chosen by the model.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// Why the last operation that failed did not reach the device or came back incomplete.
enum class TransportFault : int32_t {
  None = 0,
  Failed,        // a packet or a data read failed (the pipes were reset)
  ShortRead,     // the device delivered fewer bytes than requested
  Stalled,       // the device refused a packet or a read: the pipe stalled
  TimedOut,      // a transfer got no answer within its timeout
  Busy,          // the device lock was held elsewhere for the whole lock timeout
  Disconnected,  // the device is gone
  Offline,       // the device answers but reports itself off line
  AccessDenied,  // the device is there, but this user may not open it
};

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
  // the same register (fixed address, e.g. the calibration memory port 6). 1 when every packet
  // was sent, else 0 with the reason kept in fault().
  virtual int32_t WriteRegisters(uint8_t firstRegister, const uint8_t* data, uint32_t length,
                                 bool increment);
  virtual int32_t WriteRegister(uint8_t reg, uint8_t value);
  // The register's value; meaningful only when the underlying ReadBulk read the byte.
  virtual uint8_t ReadRegister(uint8_t reg);
  // Reads `length` bytes from the register (fixed address: streamed from one port, e.g. the
  // image port 0). 1 only when all `length` bytes arrived; 0 for no device, a failed request,
  // a failed or short data read, with the reason kept in fault().
  virtual int32_t ReadBulk(uint8_t reg, uint8_t* buffer, uint32_t length, bool increment);
  virtual int32_t ResetPulse();
  virtual intptr_t RawHandle();
  // 1 while the scanner answers; a failure clears the connected flag for good.
  virtual int32_t IsConnected();

  [[nodiscard]] int32_t connectedFlag() const { return connected_; }

  // The device this transport drives or last tried to open, in the system's terms (for
  // messages: "usb:001:004"); empty when none matched the model.
  [[nodiscard]] virtual std::string deviceName() const { return {}; }
  // What keeps a device that is there from working, in the user's terms with the mend, when no
  // fault kind tells it (the firmware file a device starts from is missing); empty otherwise.
  [[nodiscard]] virtual std::string setupProblem() const { return {}; }

  // Holds the device for a sequence of operations (a page, a calibration) against every other
  // client, instead of one operation at a time. 1 when held (or nothing to hold), 0 when the
  // device could not be had, with the reason in fault(). Nested holds count.
  virtual int32_t BeginExclusive() { return 1; }
  // The next read of the image port may take this long (the first block after the motor
  // starts comes later than a steady one); later reads go back to the usual bound.
  virtual void SetNextImageReadTimeout(uint32_t /*timeoutMs*/) {}
  virtual void EndExclusive() {}

  // The first fault since clearFault(): an operation sequence (a page, a calibration step)
  // clears it at its start and looks at it wherever a result depends on every transfer.
  [[nodiscard]] TransportFault fault() const { return fault_; }
  void clearFault() { fault_ = TransportFault::None; }
  // The fault that ended the last operation sequence that failed, kept past the clearFault of
  // the sequences after it (a page that failed is followed by the sheet's feed) until a page
  // starts well or the scanner is opened again: what the user is told about.
  [[nodiscard]] TransportFault lastFault() const { return lastFault_; }
  void forgetLastFault() { lastFault_ = TransportFault::None; }

 protected:
  void noteFault(TransportFault fault) {
    if (fault_ == TransportFault::None) {
      fault_ = fault;
      lastFault_ = fault;
    }
  }

  int32_t connected_ = 0;
  TransportFault fault_ = TransportFault::None;
  TransportFault lastFault_ = TransportFault::None;
};

}  // namespace ostrel
