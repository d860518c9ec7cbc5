// The transport of the alternate, firmware-loaded controller.
#include "iolib/altchip/zt_transport.h"

#include "iolib/api/device_graph.h"
#include "platform/message_box.h"

namespace ostrel {

ZtTransport::ZtTransport() {
  scanState().deviceHandleMarker = kInvalidDeviceHandle;
  if (Open() != 1) {
    platform::showMessageBox(nullptr, "the scanner is not find", "wanting");
  }
}

ZtTransport::~ZtTransport() { Close(); }

int32_t ZtTransport::Open() { return 1; }
void ZtTransport::Close() {}
void ZtTransport::WriteRegisters(uint8_t, const uint8_t*, uint32_t, bool) {}
void ZtTransport::WriteRegister(uint8_t reg, uint8_t value) { WriteRegisters(reg, &value, 1, false); }
uint8_t ZtTransport::ReadRegister(uint8_t reg) {
  uint8_t value = 0;
  (void)ReadBulk(reg, &value, 1, false);
  return value;
}
int32_t ZtTransport::ReadBulk(uint8_t, uint8_t*, uint32_t, bool) { return 1; }
int32_t ZtTransport::ResetPulse() { return 1; }
intptr_t ZtTransport::RawHandle() { return -1; }
int32_t ZtTransport::IsConnected() { return connected_; }

}  // namespace ostrel
