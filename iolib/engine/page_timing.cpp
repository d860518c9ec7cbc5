// Page timing arithmetic of the register-programmed controller.
#include "iolib/engine/page_timing.h"

#include <algorithm>
#include <cstdint>

namespace ostrel {

// Turns calibrated LED ends, contrast and resolutions into the numbers a page start writes to the
// controller. LED ends are stretched first, because the latest of them sets the line period. That
// period is raised to the motor's lower bound and, if it is too long, divided by a power of two.
// The divided result then feeds both the motor period and the clock-scaling registers. Nothing
// here keeps state, so the caller carries each result to the next step.
double contrastScale(int contrast) { return contrast / 200.0 + 1.0; }

namespace {

// Timing values come from the settings file: the arithmetic is done wide and the result kept
// within the 32-bit range, so that no stored value, however damaged, can overflow it.
int32_t saturate(double value) {
  // The negated test also catches NaN, which fails every comparison and becomes 0; casting NaN or
  // an out-of-range double to an integer is undefined.
  if (!(value >= static_cast<double>(INT32_MIN))) return value != value ? 0 : INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t scaleLedEnd(int32_t end, int32_t onTime, double scale) {
  return saturate(int64_t{saturate((int64_t{end} - onTime) * scale)} + onTime);
}

GrayLedEnds scaleGrayLedEnds(GrayLedEnds stored, int32_t grayRedOn, int32_t grayGreenOn,
                             double scale) {
  if (stored.singleLed()) {
    stored.green = scaleLedEnd(stored.green, grayGreenOn, scale);
    return stored;
  }
  // All three lengths are taken from the stored ends before any end moves. With red on at 10, ends
  // 110, 214 and 318 and scale 1.5, each length goes from 100 to 150 and the new ends are 160, 314
  // and 468.
  const int32_t blueLength = saturate((int64_t{stored.blue} - (int64_t{stored.green} + 4)) * scale);
  const int32_t greenLength = saturate((int64_t{stored.green} - (int64_t{stored.red} + 4)) * scale);
  const int32_t redLength = saturate((int64_t{stored.red} - grayRedOn) * scale);
  GrayLedEnds scaled;
  scaled.red = saturate(int64_t{grayRedOn} + redLength);
  scaled.green = saturate(int64_t{scaled.red} + 4 + greenLength);
  scaled.blue = saturate(int64_t{scaled.green} + 4 + blueLength);
  return scaled;
}

uint32_t linePeriodForLeds(int32_t redEnd, int32_t greenEnd, int32_t blueEnd,
                           int32_t calibratedClockEnd) {
  // A latest end before the line starts (only possible with damaged calibration values) counts
  // as the line start, so the period stays the 16-clock margin instead of wrapping around.
  const auto latest = static_cast<uint32_t>(std::max({redEnd, greenEnd, blueEnd, 0}));
  // A latest end of 1003 rounds down to 1000 and gives 1016, so the real margin is 9 to 16 clocks.
  uint32_t period = latest - latest % 8 + 16;
  const auto clockEnd = static_cast<uint32_t>(calibratedClockEnd);
  if (clockEnd > period) period = clockEnd;
  return period;
}

uint32_t linePeriodLowerBound(bool colour, int32_t fastStepSize, uint32_t q, bool doubled) {
  uint32_t bound = static_cast<uint32_t>(fastStepSize) * q;
  if (!colour) bound *= 3;
  if (doubled) bound *= 2;
  return bound;
}

LinePeriodDivision divideLinePeriod(uint32_t linePeriod, uint32_t q, float f,
                                    uint32_t scanResolution) {
  LinePeriodDivision result{linePeriod, 0, q, f, scanResolution};
  if (linePeriod <= kMaxLinePeriod) return result;
  // The exponent grows by one per 16388 clocks; beyond 31 every quotient below is 0 anyway, and
  // capping it keeps the power of two representable.
  const uint32_t exponent = std::min<uint32_t>(linePeriod / 16388, 31);
  // A period of 40000 gives exponent 2 and divisor 4, hence 10000 clocks.
  const uint32_t divisor = 1u << exponent;
  result.divisor = divisor;
  // Whole division can leave 0 here, as with 2 / 4; programMotor divides by at least 1 for that
  // reason.
  result.q = q / divisor;
  result.f = f / static_cast<float>(divisor);
  result.effectiveResolution = scanResolution * divisor;
  result.linePeriod = linePeriod / divisor;
  return result;
}

uint16_t motorPeriod(uint32_t optical, uint32_t linePeriod, uint32_t bytesFactor,
                     int32_t timingFactor) {
  if (timingFactor <= 0) return 0;
  // The 64-bit operands keep the + 1 and the product from wrapping at 32 bits.
  const uint64_t numerator = uint64_t{optical} * (uint64_t{linePeriod} + 1) * uint64_t{bytesFactor};
  return static_cast<uint16_t>(numerator / (uint64_t(timingFactor) * 4));
}

// Codes depend on the optical resolution: 200 is code 3 at 600 but 1 at 300. The full optical
// resolution has none, and programMotor then leaves the divider bits alone.
std::optional<uint8_t> horizontalDividerCode(uint32_t optical, uint32_t scanResolution) {
  if (optical == 600) {
    switch (scanResolution) {
      case 400:
        return 1;
      case 300:
        return 2;
      case 200:
        return 3;
      case 150:
        return 4;
      case 100:
        return 5;
      case 75:
        return 6;
      case 50:
        return 7;
      default:
        return std::nullopt;
    }
  }
  if (optical == 300) {
    switch (scanResolution) {
      case 200:
        return 1;
      case 150:
        return 2;
      case 100:
        return 3;
      case 75:
        return 4;
      case 50:
        return 5;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

ClockScaling clockScaling(uint32_t optical, uint32_t scanResolution,
                          const LinePeriodDivision& division) {
  ClockScaling scaling;
  if (division.effectiveResolution != scanResolution) {
    scaling.mode = 0xFF;
    scaling.divisor = static_cast<uint8_t>(division.divisor);
  }
  // Tested last so that it overrides the divided case: 200 divided by 2 at optical 600 has
  // effective resolution 400 and ends with 0xFE and 3.
  if ((division.effectiveResolution == 400 && optical == 600) ||
      (division.effectiveResolution == 200 && optical == 300)) {
    scaling.mode = 0xFE;
    scaling.divisor = 3;
  }
  return scaling;
}

int32_t decodeStoredOffset(int32_t stored) { return stored >= 32 ? -(stored - 32) : stored; }

uint8_t offsetCode(int brightness, int32_t storedOffset) {
  const int32_t base = brightness * 31 / 100;
  // Brightness 50 gives base 15; a stored 40 decodes to -8, so the code is 7.
  const int32_t offset = std::min(base + decodeStoredOffset(storedOffset), 31);
  if (offset >= 0) return static_cast<uint8_t>(offset);
  // With brightness 0 the same stored 40 gives -8, coded as 40; the cap of 63 limits the magnitude
  // to 31.
  return static_cast<uint8_t>(std::min(32 - offset, 63));
}

}  // namespace ostrel
