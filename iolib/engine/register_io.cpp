// The register image sent through the graph's transport.
#include "iolib/engine/register_io.h"

#include "common/controller_registers.h"
#include "iolib/engine/register_image.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

// Sends single values or runs of the image through the graph's transport and builds the register
// load from them. Single writes leave the image alone, so a caller that wants a value mirrored
// stores it itself, while runs send what the image holds at that moment.
void RegisterIo::writeRegister(uint8_t reg, uint8_t value) const {
  if (UsbTransport* t = transport()) t->WriteRegister(reg, value);
}

// The run is read straight from the image's storage without index wrapping, so first + count must
// not exceed kRegisterCount.
void RegisterIo::writeImageRun(uint8_t first, std::size_t count) const {
  if (UsbTransport* t = transport()) {
    t->WriteRegisters(first, image().data() + first, static_cast<uint32_t>(count), true);
  }
}

void RegisterIo::sendRegisterRun() const { writeImageRun(kRunFirst, kRunLast - kRunFirst + 1); }

void RegisterIo::openRegisterLoad() const {
  writeRegister(kRegRefreshOpen, kRefreshOpenValue);
  platform::sleepMilliseconds(2);
  writeRegister(kRegCommand, kCommandRefresh);
  image()[kRegCommand] = kCommandRefresh;
  writeRegister(kRegRefreshFollow, kRefreshFollowValue);
}

void RegisterIo::clearAddressAndTail(bool sendTail) const {
  RegisterImage& registers = image();
  for (uint8_t reg = kRegBankSelect; reg <= kRegBankOffsetLow; ++reg) registers[reg] = 0;
  writeImageRun(kRegBankSelect, kRegBankOffsetLow - kRegBankSelect + 1);
  for (std::size_t reg = kRegClearedFirst; reg < kRegisterCount; ++reg) registers[reg] = 0;
  if (sendTail) writeImageRun(kRegClearedFirst, kRegisterCount - kRegClearedFirst);
}

void RegisterIo::programRegisters(bool closeCommand) const {
  openRegisterLoad();
  sendRegisterRun();
  // Runs after the register run, so registers 92-94 go out with their image values first and are
  // then zeroed.
  clearAddressAndTail(true);
  if (closeCommand) writeRegister(kRegCommand, kCommandStop);
}

}  // namespace ostrel
