// Arithmetic of the analog-front-end and LED-exposure calibration.
#include "iolib/calibration/front_end_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

// The sum slides along by adding the entering pixel and dropping the leaving one, so the plane is
// read once whatever the window width. The maximum is followed to the end, but the low sum freezes
// at the first window under the threshold: with threshold 400 and sums 900, 390, 350 it stays 390.
WindowStatsResult windowStats(const uint8_t* plane, int32_t window, uint32_t threshold,
                              int32_t count) {
  WindowStatsResult result;
  if (plane == nullptr || window <= 0 || count < window) return result;
  uint32_t sum = 0;
  for (int32_t i = 0; i < window; ++i) sum += plane[i];
  uint32_t maxSum = sum;
  uint32_t lowSum = sum;
  bool frozen = sum < threshold;
  for (int32_t end = window; end < count; ++end) {
    sum += plane[end];
    sum -= plane[end - window];
    if (sum > maxSum) maxSum = sum;
    if (!frozen) {
      if (sum < threshold) {
        lowSum = sum;
        frozen = true;
      } else if (sum < lowSum) {
        lowSum = sum;
      }
    }
  }
  result.maxAverage = maxSum / static_cast<uint32_t>(window);
  result.lowSum = lowSum;
  return result;
}

namespace {
constexpr uint16_t kNegativeBit = 32;  // codes 32..63 lower the output
constexpr uint16_t kStep = 2;
constexpr uint16_t kMostRaising = 31;
constexpr uint16_t kMostLowering = 63;
}  // namespace

// The code moves once per call, so the caller has to measure again after each false. From code 0,
// a line that stays dark goes 2, 4 up to 30, then 31 with true on the 16th call; one that stays
// bright goes 33, 35 up to 63 and gets true on the 17th. True thus means in range or out of
// travel.
bool stepOffset(uint32_t level, uint32_t low, uint32_t high, uint16_t& code) {
  code &= kMostLowering;
  if (level >= low && level <= high) return true;
  if (level < low) {
    // Too dark: raise the output.
    if (code < kNegativeBit) {
      code = static_cast<uint16_t>(code + kStep);
      if (code > kMostRaising) {
        code = kMostRaising;
        return true;
      }
      return false;
    }
    // On the lowering side: shrink the magnitude; from -1 and -0 cross to +0 and +1, mirroring
    // the crossing the other way (+1 -> -0, +0 -> -1).
    if (code == kNegativeBit + 1) {
      code = 0;
    } else if (code == kNegativeBit) {
      code = 1;
    } else {
      // Only codes from 34 up can take the plain step: 33 and 32 would become 31 and 30, a jump
      // from almost no lowering to the strongest raising.
      code = static_cast<uint16_t>(code - kStep);
    }
    return false;
  }
  // Too bright: lower the output.
  if (code >= kNegativeBit) {
    code = static_cast<uint16_t>(code + kStep);
    if (code > kMostLowering) {
      code = kMostLowering;
      return true;
    }
    return false;
  }
  if (code == 1) {
    code = kNegativeBit;
  } else if (code == 0) {
    code = kNegativeBit + 1;
  } else {
    code = static_cast<uint16_t>(code - kStep);
  }
  return false;
}

uint16_t gainToCode(float factor) {
  // The curve's constants are kept at the precisions the front end was characterised with.
  double raw;
  int32_t base = 0;
  if (factor > 3.0f) {
    raw = static_cast<double>((factor - 2.79f) / 0.201f);
    base = 32;
  } else {
    // Factor 1.0 gives about 1.55, so code 1; 3.0, the last factor on this piece, gives about
    // 31.4, so code 31.
    raw = (static_cast<double>(factor - 0.93f) + 0.034) / 0.067;
  }
  // NaN has to leave before the integer cast below, which is undefined for it.
  if (std::isnan(raw)) return 0;
  const double truncated = std::trunc(raw);
  if (truncated <= 0.0) return static_cast<uint16_t>(base);
  if (truncated >= static_cast<double>(kMaxFrontEndCode - base)) return kMaxFrontEndCode;
  return static_cast<uint16_t>(base + static_cast<int32_t>(truncated));
}

int32_t exposedOffTime(int32_t onTime, int32_t offTime, uint32_t maxAverage) {
  if (maxAverage == 0) return offTime;
  // Only the lit time is scaled and the on time stays: on 100, off 1100 and average 112 give 1000
  // * 224 / 112 + 100 = 2100. The product needs 64 bits once the lit time passes about 9.5 million
  // clocks.
  const int64_t scaled =
      static_cast<int64_t>(offTime - onTime) * kWhiteTarget / static_cast<int64_t>(maxAverage);
  const int64_t result = scaled + onTime;
  if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(result);
}

LinePeriod linePeriodFor(int32_t latestOffTime, int32_t minimumPeriod, int32_t maximumPeriod,
                         int32_t cap) {
  LinePeriod period;
  // For off times from 0 up this leaves 9 to 16 clocks after the latest one: 1005 becomes 1000 +
  // 16 = 1016.
  int64_t clocks = static_cast<int64_t>(latestOffTime) - latestOffTime % 8 + 16;
  if (clocks < minimumPeriod) clocks = minimumPeriod;
  if (clocks > maximumPeriod) {
    period.clocks = static_cast<int32_t>(std::min<int64_t>(clocks, INT32_MAX));
    period.tooLong = true;
    return period;
  }
  period.clocks = static_cast<int32_t>(clocks);
  if (cap != 0 && period.clocks > cap) {
    // The ratio must be taken before the period is overwritten. A period of 1200 with a cap of
    // 1000 gives 1.2, and cappedOffTime then turns an off time of 1100 into 916.
    period.capRatio = static_cast<float>(period.clocks) / static_cast<float>(cap);
    period.clocks = cap;
    period.capped = true;
  }
  return period;
}

int32_t cappedOffTime(int32_t offTime, float capRatio) {
  if (!(capRatio > 0.0f)) return offTime;
  return static_cast<int32_t>(std::trunc(static_cast<float>(offTime) / capRatio));
}

GrayLedTimes grayTimesFromColour(int32_t grayRedOn, int32_t redOn, int32_t redOff, int32_t greenOn,
                                 int32_t greenOff, int32_t blueOn, int32_t blueOff) {
  constexpr int32_t kGap = 4;  // clocks between one LED going off and the next going on
  GrayLedTimes times{};
  times.redOn = grayRedOn;
  times.redOff = grayRedOn + (redOff - redOn) / 3;
  times.greenOn = times.redOff + kGap;
  times.greenOff = times.greenOn + (greenOff - greenOn) / 3;
  times.blueOn = times.greenOff + kGap;
  times.blueOff = times.blueOn + (blueOff - blueOn) / 3;
  return times;
}

}  // namespace ostrel
