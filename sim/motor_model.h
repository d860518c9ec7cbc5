// How far the sheet moves: during captures, per captured line; during feeds, per second.
//
// The feed motor makes one step of 1 / (4 x timing factor) inch (the model's timing factor,
// registers 70-71's reference) every M controller clocks, M being the motor period in registers
// 70-71. Register 67 = 0xFE with n in register 68 makes it take n / 2 steps per period instead.
// A captured line lasts b phases of (V + 1) clocks, where V is the line period in registers
// 32-33 and b is 3 for colour lines (three planes) and 1 for gray lines; register 67 = 0xFF
// with m in register 68 counts the line period in units of m clocks. Hence, per captured line,
//
//     advance = b (V + 1) s / (4 T M)  inch,    s = m (0xFF) or 1,   T = timing factor,
//                                                M = motor period x 2 / n (0xFE) or the period
//
// The page programming sets M = optical (V + 1) b / (4 T Q) with Q = optical / resolution, so
// the advance is 1 / resolution: square pixels. Where it halves the line period it sets 0xFF, m
// and divides Q by m; for 400 dpi on a 600-dpi sensor (200 on 300), Q rounds to 1 and it sets
// 0xFE, 3, which makes the motor 1.5 times faster. The integer truncation of M leaves a relative
// error below 1 / M (under 0.3 % for every programmed resolution).
//
// Register 69 = 0 keeps the motor still during a capture (calibration averages lines of one
// place); any other value lets it run, and then the capture first brings the leading edge of the
// sheet in the path to the sensor line (forward or back) and moves the top margin (registers
// 74-75, in pixels of the window's resolution) before the first line. Feeds and steps (commands 1,
// 2, 5, 6) run at one step per fast-step period (registers 72-73) whatever register 69 holds.
#pragma once

#include <array>
#include <cstdint>

#include "common/controller_registers.h"

namespace sim {

struct MotorRegisters {
  uint32_t linePeriod = 0;     // V, registers 32-33
  uint32_t motorPeriod = 0;    // M, registers 70-71
  uint8_t clockScaleMode = 0;  // register 67
  uint8_t clockScale = 0;      // register 68
  uint32_t phases = 3;         // b
};

// What one capture took of the paper path's time: its lines at the line time, then the way its
// sheet still had to go to leave the exit at the feed speed.
struct CaptureTiming {
  uint64_t lines = 0;
  double lineSeconds = 0;
  double ejectInches = 0;  // left for the captured sheet's trailing edge to pass the exit
  double feedInchesPerSecond = 0;
};

// The motor's part of a register file, as a page start programmed it; one colour line takes a
// step per colour plane.
[[nodiscard]] MotorRegisters motorRegistersOf(
    const std::array<uint8_t, quen::controller::kRegisterCount>& r);

// Inches the sheet moves per captured line; 0 when the motor period is 0.
[[nodiscard]] double advancePerLineInches(const MotorRegisters& registers, int timingFactor);
// Clocks one captured line lasts.
[[nodiscard]] double lineClocks(const MotorRegisters& registers);
// Feed speed in inches per second at a fast-step period (clocks per step); 0 for period 0.
[[nodiscard]] double feedInchesPerSecond(uint32_t fastStepPeriod, int timingFactor);
// Distance of n motor steps.
[[nodiscard]] double stepsToInches(uint32_t steps, int timingFactor);

}  // namespace sim
