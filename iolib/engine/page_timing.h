// The arithmetic of programming the controller for a page: LED exposure ends scaled by the
// contrast, the line period with its lower bound and its division into a clock divisor, the
// motor period, the horizontal divider code, the clock-scaling registers and the front-end
// offset codes. Pure functions, so every rule can be checked without a device.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// Multiplier of every LED exposure length: contrast / 200 + 1 (contrast -100..100 gives
// half to one and a half times the calibrated exposure).
[[nodiscard]] double contrastScale(int contrast);

// An LED end moved so that the lit time (end - on) grows or shrinks by the contrast scale.
[[nodiscard]] int32_t scaleLedEnd(int32_t end, int32_t onTime, double scale);

// Gray exposure: either one LED (red and blue ends both 0: only the green end counts) or all
// three lit one after another with a 4-clock gap between them.
struct GrayLedEnds {
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
  [[nodiscard]] bool singleLed() const { return red == 0 && blue == 0; }
};
// The stored gray ends scaled by the contrast; the on times are the table's gray on times of
// red and green. In the three-LED case each lit length is scaled and the chain is rebuilt from
// the red on time.
[[nodiscard]] GrayLedEnds scaleGrayLedEnds(GrayLedEnds stored, int32_t grayRedOn,
                                           int32_t grayGreenOn, double scale);

// The line period the LED timing needs: the latest colour LED end rounded down to 8 clocks plus
// 16 clocks of margin, or the calibrated clock end when that is larger (compared unsigned, as
// the controller's counter is).
[[nodiscard]] uint32_t linePeriodForLeds(int32_t redEnd, int32_t greenEnd, int32_t blueEnd,
                                         int32_t calibratedClockEnd);

// Shortest line period at which the motor keeps up: the fast step size times the vertical
// reduction Q for colour, three times that for the single-plane modes, doubled again for models
// that calibrate at 300 dpi when the page is below 300 dpi.
[[nodiscard]] uint32_t linePeriodLowerBound(bool colour, int32_t fastStepSize, uint32_t q,
                                            bool doubled);

// The controller counts at most 16384 clocks per line; a longer period is divided by a power of
// two m, which also divides the vertical reduction Q and the float ratio F, and the controller is
// told the divisor through the clock-scaling registers.
struct LinePeriodDivision {
  uint32_t linePeriod = 0;           // clocks after division
  uint32_t divisor = 0;              // m; 0 when no division was needed
  uint32_t q = 0;                    // vertical reduction after division
  float f = 0;                       // optical / requested after division
  uint32_t effectiveResolution = 0;  // scan resolution x m (the scan resolution when undivided)
};
inline constexpr uint32_t kMaxLinePeriod = 16384;
[[nodiscard]] LinePeriodDivision divideLinePeriod(uint32_t linePeriod, uint32_t q, float f,
                                                  uint32_t scanResolution);

// Motor period of one line: optical x (line period + 1) x bytes per pixel / (timing factor x 4),
// kept to the 16 bits of its register pair. 0 for a non-positive timing factor.
[[nodiscard]] uint16_t motorPeriod(uint32_t optical, uint32_t linePeriod, uint32_t bytesFactor,
                                   int32_t timingFactor);

// Code of the controller's horizontal pixel divider (register 9, bits 0-2) for a scan
// resolution, or nothing when the resolution has no code at this optical resolution.
[[nodiscard]] std::optional<uint8_t> horizontalDividerCode(uint32_t optical,
                                                           uint32_t scanResolution);

// Registers 67 and 68: the clock divisor after a line-period division, and the fixed scaling
// the controller needs at two-thirds of the optical resolution (400 of 600, 200 of 300).
struct ClockScaling {
  uint8_t mode = 0;     // register 67: 0xFF divided, 0xFE two-thirds
  uint8_t divisor = 0;  // register 68
  [[nodiscard]] bool changed() const { return mode != 0; }
};
[[nodiscard]] ClockScaling clockScaling(uint32_t optical, uint32_t scanResolution,
                                        const LinePeriodDivision& division);

// A calibrated line offset as stored in the settings file: 0..31 as is, 32 and above meaning
// -(value - 32).
[[nodiscard]] int32_t decodeStoredOffset(int32_t stored);
// Front-end offset code (6-bit sign and magnitude) of the master brightness plus a stored
// offset: positive sums up to 31, negative ones as 32 + magnitude up to 63.
[[nodiscard]] uint8_t offsetCode(int brightness, int32_t storedOffset);

}  // namespace ostrel
