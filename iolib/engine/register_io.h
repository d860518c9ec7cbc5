// Sending register values and the register image to the controller through the graph's
// transport, and the register-load sequence that the scan engine and calibration share. Every
// send does nothing while the graph has no transport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "iolib/api/device_graph.h"

namespace ostrel {

class UsbTransport;

// The register image of one graph's scan state and the sends through that graph's transport.
// The transport is looked up at every send: it is built after the components that hold this.
class RegisterIo {
 public:
  explicit RegisterIo(DeviceContext context) : context_(context) {}

  // The graph's transport; null before it is built.
  [[nodiscard]] UsbTransport* transport() const { return context_.graph.transport; }
  [[nodiscard]] RegisterImage& image() const { return context_.scanState.registers; }

  void writeRegister(uint8_t reg, uint8_t value) const;
  // `count` registers of the image from `first` on, as one incrementing run.
  void writeImageRun(uint8_t first, std::size_t count) const;

  // Registers 8-94 of the image as one run.
  void sendRegisterRun() const;
  // Opens a register load: 24 <- 24, 2 ms for the controller, the refresh command (recorded in
  // the image), 25 <- 6.
  void openRegisterLoad() const;
  // Clears the calibration-memory address (3-5, sent at once) and registers 92-127 in the
  // image; `sendTail` sends those as well (a page start sends them within its longer run
  // instead).
  void clearAddressAndTail(bool sendTail) const;
  // The whole load: open, registers 8-94, the cleared address and tail; `closeCommand` ends it
  // with the stop command, false leaves the command register to the caller's own sequence.
  void programRegisters(bool closeCommand = true) const;

 private:
  DeviceContext context_;
};

}  // namespace ostrel
