// Arithmetic of the analog-front-end and LED-exposure calibration: window statistics of a
// captured line, the offset-code search step, the gain curve and the line-period rules.
#pragma once

#include <cstdint>

namespace ostrel {

// The dark level is accepted when no 100-pixel window sums below 400 and the lowest window sum
// is at most 1000: a mean dark level between 4 and 10.
inline constexpr int32_t kOffsetWindow = 100;
inline constexpr uint32_t kOffsetLowSum = 400;
inline constexpr uint32_t kOffsetHighSum = 1000;
inline constexpr int32_t kMaxOffsetPasses = 32;

// The moving window of a measurement: its width in pixels and the window sum below which a
// window counts as dark.
struct MeasureWindow {
  int32_t pixels;
  uint32_t lowSum;
};
inline constexpr MeasureWindow kOffsetMeasure{kOffsetWindow, kOffsetLowSum};
// The level the brightest 100-pixel window of a white line is brought to.
inline constexpr int32_t kWhiteTarget = 224;
inline constexpr int32_t kMaxExposurePasses = 3;
// The AFE offset and gain codes are 6-bit.
inline constexpr uint16_t kMaxFrontEndCode = 63;

struct WindowStatsResult {
  uint32_t maxAverage = 0;  // largest window sum / window, integer division
  uint32_t lowSum = 0;      // first window sum below the threshold, else the smallest sum
};

// Moving window of `window` pixels over the first `count` pixels of a plane. With fewer pixels
// than one window there is no window: both results are 0.
[[nodiscard]] WindowStatsResult windowStats(const uint8_t* plane, int32_t window,
                                            uint32_t threshold, int32_t count);

// One step of the offset search for a channel whose dark level (a window sum) is `level`.
// The code is 6-bit sign-magnitude: 0..31 raise the output by the magnitude, 32..63 (bit 5)
// lower it by code - 32. The magnitude moves by 2 per step; 31 and 63 are the saturation points
// that end the search. Returns true when the channel is finished. The code stays in 0..63.
[[nodiscard]] bool stepOffset(uint32_t level, uint32_t low, uint32_t high, uint16_t& code);

// AFE gain code for a gain factor. The gain curve is two linear pieces: codes 0..31 span about
// 0.90..2.97, codes 32..63 about 2.79..9.02. Factors beyond either end give 0 or 63, since the
// register holds a 6-bit code.
[[nodiscard]] uint16_t gainToCode(float factor);

// LED exposure of one light source for the next pass: the off time that brings the measured
// brightest window average `maxAverage` to the white target. maxAverage must not be 0.
[[nodiscard]] int32_t exposedOffTime(int32_t onTime, int32_t offTime, uint32_t maxAverage);

// The line period that fits the latest LED off time, and what the model's limits make of it.
struct LinePeriod {
  int32_t clocks = 0;
  bool tooLong = false;  // above the model's maximum: the calibration step fails
  bool capped = false;   // the model's cap applied: the off times were scaled down
  float capRatio = 1.0f;
};
// The latest off time rounded down to 8 clocks plus 16, at least the table's minimum. A cap of 0
// means none.
[[nodiscard]] LinePeriod linePeriodFor(int32_t latestOffTime, int32_t minimumPeriod,
                                       int32_t maximumPeriod, int32_t cap);
// An off time scaled down by the cap ratio, truncated.
[[nodiscard]] int32_t cappedOffTime(int32_t offTime, float capRatio);

// The gray-capture LED times follow the colour exposure: each LED shines a third of its colour
// time, one after the other with 4 clocks between them, starting at the gray red on time.
struct GrayLedTimes {
  int32_t redOn, redOff, greenOn, greenOff, blueOn, blueOff;
};
[[nodiscard]] GrayLedTimes grayTimesFromColour(int32_t grayRedOn, int32_t redOn, int32_t redOff,
                                               int32_t greenOn, int32_t greenOff, int32_t blueOn,
                                               int32_t blueOff);

}  // namespace ostrel
