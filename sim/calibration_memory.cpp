// The calibration memory's banks in their power-on state: no correction.
#include "sim/calibration_memory.h"

#include <algorithm>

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
    // Filled a run at a time, not a byte at a time: a controller is powered on for every
    // input of the fuzz programs, whose instrumentation makes each loop turn costly.
    if (isToneBank(b)) {
      bytes.resize(size_t(kToneEntries));
      for (int level = 0; level < kToneEntries; level += 16)
        std::fill_n(bytes.begin() + level, 16, uint8_t(level >> 4));
    } else if (b % 4 == 1) {
      bytes.resize(size_t(sensorWidth) * 2);
      if (bytes.empty()) continue;
      bytes[0] = uint8_t(kUnityGain >> 8);
      bytes[1] = uint8_t(kUnityGain & 0xFF);
      // The filled head doubles each turn.
      for (size_t done = 2; done < bytes.size(); done *= 2)
        std::copy_n(bytes.begin(), std::min(done, bytes.size() - done), bytes.begin() + long(done));
    } else {
      bytes.assign(size_t(sensorWidth) * 2, 0);
    }
  }
}

}  // namespace sim
