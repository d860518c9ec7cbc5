// The analog front end's code-to-value curves: offset in counts and gain factor per 6-bit code.
#pragma once

#include <cstdint>

#include "sim/physics_constants.h"

namespace sim {

// Bits 0-4: magnitude m adds 0.5 m counts; bit 5 makes it subtract. Bits 6-7 are ignored.
[[nodiscard]] constexpr double afeOffsetCounts(uint8_t code) {
  const double magnitude = physics::kOffsetStepCounts * (code & 0x1F);
  return (code & 0x20) ? -magnitude : magnitude;
}

// Low 6 bits: two linear pieces, the lower for codes below 32.
[[nodiscard]] constexpr double afeGain(uint8_t code) {
  const int c = code & 0x3F;
  return c < 32 ? physics::kGainLowBase + physics::kGainLowStep * c
                : physics::kGainHighBase + physics::kGainHighStep * (c - 32);
}

}  // namespace sim
