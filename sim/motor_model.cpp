// The motor and line-timing relations documented in motor_model.h.
#include "sim/motor_model.h"

#include "sim/physics_constants.h"

namespace sim {

namespace {
// Turns the motor and clock registers into line times, sheet advance and feed speed; a zero motor
// or step period, or a timing factor of 0 or less, gives 0 instead of a division by zero.
constexpr uint8_t kLineClockDivided = 0xFF;
constexpr uint8_t kMotorFractional = 0xFE;
}  // namespace

double lineClocks(const MotorRegisters& r) {
  const double scale =
      (r.clockScaleMode == kLineClockDivided && r.clockScale > 0) ? r.clockScale : 1.0;
  return double(r.phases) * (double(r.linePeriod) + 1.0) * scale;
}

// With T 738, b 3, V 2600 and M 1585, 7803 clocks make 4.92 steps; at 2952 steps per inch that is
// 0.001668 inch, close to 1/600.
double advancePerLineInches(const MotorRegisters& r, int timingFactor) {
  if (r.motorPeriod == 0 || timingFactor <= 0) return 0.0;
  double stepsPerPeriod = 1.0;
  if (r.clockScaleMode == kMotorFractional && r.clockScale > 0) stepsPerPeriod = r.clockScale / 2.0;
  const double steps = lineClocks(r) / double(r.motorPeriod) * stepsPerPeriod;
  return steps / (4.0 * timingFactor);
}

double feedInchesPerSecond(uint32_t fastStepPeriod, int timingFactor) {
  if (fastStepPeriod == 0 || timingFactor <= 0) return 0.0;
  return physics::kControllerClockHz / double(fastStepPeriod) / (4.0 * timingFactor);
}

double stepsToInches(uint32_t steps, int timingFactor) {
  return timingFactor <= 0 ? 0.0 : double(steps) / (4.0 * timingFactor);
}

}  // namespace sim
