// The calibration memory's banks in their power-on state: no correction.
#include "sim/calibration_memory.h"

#include "sim/physics_constants.h"

namespace sim {

CalibrationMemory::CalibrationMemory(int sensorWidth) {
  // The controller initialises its shading memory to a pass-through so that a page scanned
  // before any calibration is loaded comes out uncorrected rather than black: dark entries 0,
  // gain entries x1.0 (16384, high byte first), tone tables the straight 12-bit to 8-bit ramp.
  constexpr auto kUnityGain = uint32_t(physics::kUnityShadingGain);
  for (int b = 0; b < kBanks; ++b) {
    if (!exists(b)) continue;
    std::vector<uint8_t>& bytes = banks_[size_t(b)];
    if (isToneBank(b)) {
      bytes.resize(size_t(kToneEntries));
      for (int level = 0; level < kToneEntries; ++level) bytes[size_t(level)] = uint8_t(level >> 4);
    } else if (b % 4 == 1) {
      bytes.resize(size_t(sensorWidth) * 2);
      for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        bytes[at] = uint8_t(kUnityGain >> 8);
        bytes[at + 1] = uint8_t(kUnityGain & 0xFF);
      }
    } else {
      bytes.assign(size_t(sensorWidth) * 2, 0);
    }
  }
}

}  // namespace sim
