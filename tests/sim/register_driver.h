// A minimal register-level driver for the virtual scanner's tests: packets, register runs,
// calibration memory loads, and the capture set-ups that the tests need, programmed the way the
// controller expects them (window, LED times, front end, shading, divider, motor).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/still_image.h"
#include "sim/virtual_scanner.h"

namespace sim_test {

using Bytes = std::vector<uint8_t>;

class RegisterDriver {
 public:
  explicit RegisterDriver(std::unique_ptr<platform::sti::Device> device);
  [[nodiscard]] bool valid() const { return device_ != nullptr; }
  platform::sti::Device& device() { return *device_; }

  // One raw packet, as given.
  platform::sti::Result packet(const Bytes& bytes);
  bool write(uint8_t reg, uint8_t value);
  bool write16(uint8_t reg, uint16_t value);  // high byte first
  // A run of registers with address increment, cut into packets of at most 60 data bytes.
  bool writeRun(uint8_t reg, const Bytes& data);
  // A stream to one register (fixed address), cut into packets of at most 60 data bytes.
  bool writeStream(uint8_t reg, const Bytes& data);
  // Reads `count` bytes, with requests of at most 65535 bytes. Empty on failure.
  Bytes read(uint8_t reg, uint32_t count, bool increment = false);
  int readRegister(uint8_t reg);  // -1 on failure
  bool loadBank(int bank, const Bytes& data);

 private:
  std::unique_ptr<platform::sti::Device> device_;
};

// What one capture is programmed with.
struct CaptureConfig {
  int planes = 3;    // 3: colour lines (register 38 = 21), 1: one plane (20)
  uint8_t lamp = 2;  // register 41
  uint16_t windowStart = 23;
  uint16_t windowEnd = 23 + 2496;
  uint16_t linePeriod = 2600;
  std::array<uint16_t, 6> led = {10, 500, 10, 500, 10, 500};
  std::array<uint8_t, 3> offset = {0, 0, 0};
  std::array<uint8_t, 3> gain = {1, 1, 1};
  uint8_t shading = 0;  // register 66
  uint8_t divider = 0;  // register 9 bits 0-2
  bool eightBit = true;
  uint8_t motorMode = 0;     // register 69
  uint16_t motorPeriod = 0;  // registers 70-71
  uint8_t clockMode = 0;     // register 67
  uint8_t clockScale = 0;    // register 68
  uint16_t topMargin = 0;    // registers 74-75
  uint8_t register11 = 13;
  uint8_t register90 = 0;
};

// Pixels per plane after the divider, and bytes per plane as sent (without the trailer).
int outputPixels(const CaptureConfig& config);
int planeBytes(const CaptureConfig& config);

// Programs every register of the capture and starts it (command 3).
bool startCapture(RegisterDriver& driver, const CaptureConfig& config);
// Reads `lines` lines of the running capture; each line is planes x (planeBytes + 2) bytes.
Bytes readLines(RegisterDriver& driver, const CaptureConfig& config, int lines);
// Plane `plane` of line `line` without its trailer.
Bytes planeOf(const Bytes& raw, const CaptureConfig& config, int line, int plane);
// Mean over `lines` lines of each pixel of one plane.
std::vector<double> averagePlane(const Bytes& raw, const CaptureConfig& config, int lines,
                                 int plane);
double mean(const std::vector<double>& values, size_t from = 0, size_t to = SIZE_MAX);

// Programs a page the way the scan engine does for a resolution (horizontal divider, motor
// period from the line period, clock scaling), for the geometry tests.
struct PageRequest {
  int resolution = 600;
  bool colour = true;
  uint16_t linePeriod = 2951;
  int timingFactor = 738;
  int optical = 600;
  int firstPixel = 23;
  double leftInches = 0;
  double topInches = 0;
  int widthPixels = 0;  // output pixels per line
};
CaptureConfig pageConfig(const PageRequest& request);

}  // namespace sim_test
