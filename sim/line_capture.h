// One capture of the controller turned into image data: for each line, what the sensor sees of
// the sheet, the light of the LEDs, the front end, the horizontal divider, the shading unit,
// the tone tables and the output format, with 2 trailer bytes after every plane.
//
// Per plane and sensor pixel:   signal = sum over lit LEDs of reflectance x intensity x
//   exposure x fixed-pattern response, exposure = min(off, V) - min(on, V) clocks (at least 0);
//   afe = (signal + dark + offset + noise) x gain, kept as 16 bits (counts x 256, saturating);
// then box averaging by the divider; then register 66: 0x04 subtracts the dark entry, 0x02
// multiplies by gain entry / 16384, 0x20 maps the 12-bit result through the tone table (else
// the top 8 of the 12 bits are sent); 1-bit output is level >= 128 (1 = white), packed with the
// first pixel in the highest bit.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sim/calibration_memory.h"
#include "sim/feeder.h"
#include "sim/fixed_pattern.h"
#include "sim/model_catalog.h"
#include "sim/motor_model.h"
#include "sim/random.h"

namespace sim {

// What a capture does, read from the register file when it starts.
struct CaptureSetup {
  int nativeDpi = 600;
  int binning = 1;                         // native pixels per read pixel
  int modeDpi = 600;                       // pixel pitch of the window coordinates
  int firstUsableNative = 0;               // native pixel under the sheet's left edge
  int windowStart = 0;                     // registers 34-35, read pixels
  int windowEnd = 0;                       // registers 36-37, exclusive
  int planes = 3;                          // register 38: 21 three planes, otherwise one
  int lamp = 0;                            // register 41
  bool fourthInGreenSlot = false;          // register 90 = 150 on four-source models
  std::array<double, 3> exposureClocks{};  // per LED slot, clipped to the line period
  std::array<uint8_t, 3> offsetCode{};
  std::array<uint8_t, 3> gainCode{};
  uint8_t shading = 0;   // register 66
  int dividerCode = 0;   // register 9 bits 0-2
  bool eightBit = true;  // register 9 bits 3-4
  MotorRegisters motor;
  bool motorRuns = false;   // register 69 != 0
  double marginInches = 0;  // registers 74-75 in read pixels
  int timingFactor = 0;
};

[[nodiscard]] CaptureSetup captureSetupFromRegisters(const std::array<uint8_t, 128>& registers,
                                                     const HardwareModel& model);
// Horizontal reduction of a divider code: 1, 1.5, 2, 3, 4, 6, 8, 12.
[[nodiscard]] double dividerFactor(int code);
// Pixels left after the divider.
[[nodiscard]] int dividedPixels(int pixels, int code);

class LineCapture {
 public:
  LineCapture(const CaptureSetup& setup, const FixedPattern& pattern,
              const CalibrationMemory& memory, uint64_t noiseSeed);
  [[nodiscard]] const CaptureSetup& setup() const { return setup_; }
  [[nodiscard]] int outputPixels() const { return outputPixels_; }
  [[nodiscard]] size_t lineBytes() const;
  [[nodiscard]] double advancePerLine() const { return advance_; }
  [[nodiscard]] double lineSeconds() const;
  // Appends the next line as seen through the feeder's current state, then moves the feeder
  // on by one line when the motor runs.
  void renderLine(Feeder& feeder, std::vector<uint8_t>& out);

 private:
  struct SheetColumns {
    std::vector<int> columns;  // per read pixel, `binning` sheet columns (-1: off the sheet)
    int pixelsWide = 0;        // of the sheet they were made for: a sheet freed and another
    double widthInches = 0;    // made at the same address must not reuse them
  };
  const SheetColumns& columnsFor(const Sheet& sheet);
  void sampleReflectance(const Feeder::View& view, double spanInches, int channels);
  void samplePlacedSheet(const Sheet& sheet, double y, int channels);
  void renderPlane(int plane, const Feeder::View& view, double spanInches,
                   std::vector<uint8_t>& out);

  CaptureSetup setup_;
  const CalibrationMemory& memory_;
  int windowPixels_ = 0;
  int outputPixels_ = 0;
  double advance_ = 0;
  // Per LED slot and read pixel: intensity x exposure x response; per channel: dark counts.
  std::array<std::vector<float>, 3> lightResponse_;
  std::array<int, 3> slotSource_{};
  std::array<std::vector<float>, 3> dark_;
  std::array<std::vector<float>, 3> reflectance_;  // scratch: per reflectance channel
  std::vector<float> afe_;                         // scratch: 16-bit scale per read pixel
  std::vector<float> divided_;
  std::unordered_map<const Sheet*, SheetColumns> columns_;
  XorShift noise_;
};

}  // namespace sim
