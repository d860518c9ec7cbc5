// Base behaviour of the transport interface: a transport that reaches no device.
#include "iolib/transport/usb_transport.h"

namespace ostrel {

// Lets a transport override only what it needs: the single-register calls go through the virtual
// WriteRegisters and ReadBulk, and the other defaults touch no device.
UsbTransport::~UsbTransport() = default;

int32_t UsbTransport::Open() { return 1; }

void UsbTransport::Close() {}

int32_t UsbTransport::WriteRegisters(uint8_t, const uint8_t*, uint32_t, bool) { return 1; }

int32_t UsbTransport::WriteRegister(uint8_t reg, uint8_t value) {
  return WriteRegisters(reg, &value, 1, false);
}

uint8_t UsbTransport::ReadRegister(uint8_t reg) {
  // The result of ReadBulk is dropped, so a read that stores nothing yields this 0.
  uint8_t value = 0;
  (void)ReadBulk(reg, &value, 1, false);
  return value;
}

int32_t UsbTransport::ReadBulk(uint8_t, uint8_t*, uint32_t, bool) { return 1; }

int32_t UsbTransport::ResetPulse() { return 1; }

intptr_t UsbTransport::RawHandle() { return -1; }

int32_t UsbTransport::IsConnected() { return connected_; }

}  // namespace ostrel
