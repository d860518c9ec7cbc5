// The calibration memory's banks, zero at power-on.
#include "sim/calibration_memory.h"

namespace sim {

CalibrationMemory::CalibrationMemory(int sensorWidth) {
  for (int b = 0; b < kBanks; ++b) {
    if (!exists(b)) continue;
    banks_[size_t(b)].assign(isToneBank(b) ? size_t(kToneEntries) : size_t(sensorWidth) * 2, 0);
  }
}

}  // namespace sim
