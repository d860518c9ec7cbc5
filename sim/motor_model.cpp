// The motor and line-timing relations documented in motor_model.h.
#include "sim/motor_model.h"

#include "sim/physics_constants.h"

namespace sim {

namespace {
// Both values belong to the same register, so a divided line clock and fractional motor steps
// exclude each other.
constexpr uint8_t kLineClockDivided = 0xFF;
constexpr uint8_t kMotorFractional = 0xFE;
}  // namespace

MotorRegisters motorRegistersOf(const std::array<uint8_t, quen::controller::kRegisterCount>& r) {
  using namespace quen::controller;
  const auto be16 = [&](uint8_t at) { return uint32_t(r[at]) << 8 | r[size_t(at) + 1]; };
  MotorRegisters motor;
  motor.linePeriod = be16(kRegLinePeriod);
  motor.motorPeriod = be16(kRegMotorPeriod);
  motor.clockScaleMode = r[kRegClockScaleMode];
  motor.clockScale = r[kRegClockScaleDivisor];
  motor.phases = r[kRegSensorMode] == kSensorModeColour ? 3 : 1;
  return motor;
}

// A line period of 999 with three phases and a divisor of 2 lasts 3 x 1000 x 2 = 6000 clocks. A
// zero divisor counts as 1.
double lineClocks(const MotorRegisters& r) {
  const double scale =
      (r.clockScaleMode == kLineClockDivided && r.clockScale > 0) ? r.clockScale : 1.0;
  return double(r.phases) * (double(r.linePeriod) + 1.0) * scale;
}

// Divides the line's clocks by the motor period to get steps, then by the steps per inch. With
// 6000 clocks, motor period 1000 and timing factor 100, 6 steps move 6 / 400 = 0.015 inch.
double advancePerLineInches(const MotorRegisters& r, int timingFactor) {
  if (r.motorPeriod == 0 || timingFactor <= 0) return 0.0;
  double stepsPerPeriod = 1.0;
  // The register counts half steps, so 3 means 1.5 steps per period.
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
