// The register image sent through the graph's transport.
#include "iolib/engine/register_io.h"

#include "common/controller_registers.h"
#include "iolib/api/device_graph.h"
#include "iolib/engine/register_image.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

UsbTransport* transport() { return graph().transport; }

void writeRegister(uint8_t reg, uint8_t value) {
  if (UsbTransport* t = transport()) t->WriteRegister(reg, value);
}

void writeImageRun(uint8_t first, std::size_t count) {
  if (UsbTransport* t = transport()) {
    t->WriteRegisters(first, registerImage().data() + first, static_cast<uint32_t>(count), true);
  }
}

void sendRegisterRun() { writeImageRun(kRunFirst, kRunLast - kRunFirst + 1); }

void openRegisterLoad() {
  writeRegister(kRegRefreshOpen, kRefreshOpenValue);
  platform::sleepMilliseconds(2);
  writeRegister(kRegCommand, kCommandRefresh);
  registerImage()[kRegCommand] = kCommandRefresh;
  writeRegister(kRegRefreshFollow, kRefreshFollowValue);
}

void clearAddressAndTail(bool sendTail) {
  RegisterImage& image = registerImage();
  for (uint8_t reg = kRegBankSelect; reg <= kRegBankOffsetLow; ++reg) image[reg] = 0;
  writeImageRun(kRegBankSelect, kRegBankOffsetLow - kRegBankSelect + 1);
  for (std::size_t reg = kRegClearedFirst; reg < kRegisterCount; ++reg) image[reg] = 0;
  if (sendTail) writeImageRun(kRegClearedFirst, kRegisterCount - kRegClearedFirst);
}

void programRegisters(bool closeCommand) {
  openRegisterLoad();
  sendRegisterRun();
  clearAddressAndTail(true);
  if (closeCommand) writeRegister(kRegCommand, kCommandStop);
}

}  // namespace ostrel
