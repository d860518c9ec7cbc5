// Tone tables: threshold steps, gamma-shaped control points and their degree-4 curve.
#include "iolib/calibration/tone_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ostrel {

namespace {

// Builds 256-level curves and turns them into controller tables. The channel functions choose
// between an identity curve and polynomialCurve, after withGamma has bent the output levels where
// gamma applies. polynomialCurve evaluates each level by Lagrange interpolation, or by straight
// lines when input levels coincide, and clamps the result to a byte. expandCurve then stretches a
// curve to table size, whereas thresholdToneTable fills a table directly.
constexpr int32_t kCurveRepeat = static_cast<int32_t>(kToneTableSize / kCurveSize);  // 16
constexpr int32_t kMaxLevel = 255;

uint8_t clampLevel(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= kMaxLevel) return kMaxLevel;
  return static_cast<uint8_t>(value);
}

int32_t clampToLevel(int32_t value) { return std::clamp(value, 0, kMaxLevel); }

bool inputsDistinct(const ControlPoints& points) {
  for (std::size_t a = 0; a < points.x.size(); ++a) {
    for (std::size_t b = a + 1; b < points.x.size(); ++b) {
      if (points.x[a] == points.x[b]) return false;
    }
  }
  return true;
}

// Straight lines through the distinct input levels, flat beyond the outer ones.
double piecewiseLinear(const ControlPoints& points, int32_t level) {
  std::vector<std::pair<int32_t, int32_t>> distinct;
  for (std::size_t k = 0; k < points.x.size(); ++k) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                  [&](const auto& p) { return p.first == points.x[k]; });
    // The first point at an input level wins. Inputs 100, 100, 101, 101, 102 with the default
    // outputs leave (100, 0), (101, 127) and (102, 255).
    if (!seen) distinct.emplace_back(points.x[k], points.y[k]);
  }
  std::sort(distinct.begin(), distinct.end());
  if (level <= distinct.front().first) return distinct.front().second;
  if (level >= distinct.back().first) return distinct.back().second;
  for (std::size_t k = 1; k < distinct.size(); ++k) {
    const auto [x1, y1] = distinct[k];
    if (level <= x1) {
      const auto [x0, y0] = distinct[k - 1];
      // Inputs are distinct and sorted by now, so x1 - x0 is at least 1.
      return y0 + static_cast<double>(y1 - y0) * (level - x0) / (x1 - x0);
    }
  }
  return distinct.back().second;
}

// Lagrange form, each term in single precision, the sum truncated toward zero.
double lagrange(const ControlPoints& points, int32_t level) {
  float sum = 0.0f;
  const float at = static_cast<float>(level);
  for (std::size_t k = 0; k < points.x.size(); ++k) {
    float term = static_cast<float>(points.y[k]);
    for (std::size_t m = 0; m < points.x.size(); ++m) {
      if (m == k) continue;
      // Two equal input levels would make this divisor zero, which is why polynomialCurve checks
      // inputsDistinct first.
      term = term * (at - static_cast<float>(points.x[m])) /
             static_cast<float>(points.x[k] - points.x[m]);
    }
    sum += term;
  }
  return std::trunc(static_cast<double>(sum));
}

}  // namespace

ToneTable thresholdToneTable(int32_t brightness) {
  int64_t threshold = 2048 - 16 * static_cast<int64_t>(brightness);
  threshold = (threshold + 15) / 16 * 16;
  // Brightness 0 gives 2048, half the table. From 128 up the threshold is 0 and every entry is
  // 255; from -128 down it is 4096 and every entry stays 0.
  threshold = std::clamp<int64_t>(threshold, 0, static_cast<int64_t>(kToneTableSize));
  ToneTable table{};
  std::fill(table.begin() + threshold, table.end(), static_cast<uint8_t>(kMaxLevel));
  return table;
}

LevelCurve identityCurve() {
  LevelCurve curve{};
  for (std::size_t i = 0; i < kCurveSize; ++i) curve[i] = static_cast<uint8_t>(i);
  return curve;
}

ToneTable expandCurve(const LevelCurve& curve) {
  ToneTable table{};
  for (std::size_t j = 0; j < kToneTableSize; ++j) table[j] = curve[j / kCurveRepeat];
  return table;
}

ControlPoints withGamma(ControlPoints points, float gamma) {
  const double exponent = 1.0 / static_cast<double>(gamma);
  for (std::size_t k = 0; k + 1 < points.y.size(); ++k) {
    // With gamma 2 an output of 63 becomes 255 x sqrt(63 / 255) + 0.5 = 127.2, cut to 127. The
    // added 0.5 makes the truncation round to nearest.
    const double shaped =
        std::trunc(255.0 * std::pow(static_cast<double>(points.y[k]) / 255.0, exponent) + 0.5);
    points.y[k] = clampLevel(shaped);
  }
  points.y.back() = kMaxLevel;
  return points;
}

LevelCurve polynomialCurve(const ControlPoints& points, int32_t flatFrom) {
  const bool distinct = inputsDistinct(points);
  // A limit of 256 leaves no flat part, and a limit of 0 makes the whole curve 255.
  const int32_t limit = std::clamp(flatFrom, 0, static_cast<int32_t>(kCurveSize));
  LevelCurve curve{};
  for (int32_t i = 0; i < static_cast<int32_t>(kCurveSize); ++i) {
    if (i >= limit) {
      curve[i] = kMaxLevel;
    } else {
      curve[i] = clampLevel(distinct ? lagrange(points, i) : piecewiseLinear(points, i));
    }
  }
  return curve;
}

LevelCurve colourChannelCurve(bool fixed, float gammaRed, float gammaChannel, int32_t highlight,
                              int32_t shadow) {
  const bool shape = !fixed && !(highlight == kMaxLevel && shadow == 0 && gammaRed == 1.0f);
  if (!shape) return identityCurve();
  ControlPoints points;
  if (gammaRed != 0.0f) points = withGamma(points, gammaChannel);
  if (highlight != kMaxLevel) points.x[4] = clampToLevel(highlight);
  if (shadow != 0) points.x[0] = clampToLevel(shadow);
  // The middle must come first, since both quarter points derive from it. Shadow 15 and highlight
  // 235 give 15, 70, 125, 180, 235; a very narrow range yields equal levels and so the
  // straight-line curve.
  points.x[2] = (points.x[0] + points.x[4]) / 2;
  points.x[1] = (points.x[0] + points.x[2]) / 2;
  points.x[3] = (points.x[2] + points.x[4]) / 2;
  return polynomialCurve(points, std::clamp(highlight, 0, static_cast<int32_t>(kCurveSize)));
}

LevelCurve grayChannelCurve(bool fixed, float gammaFirst, float gammaLast,
                            const ControlPoints& storedPoints) {
  // Both gammas are ignored on this path, so the stored points alone shape the curve.
  if (!fixed) return polynomialCurve(storedPoints);
  if (gammaFirst == 1.0f) return identityCurve();
  return polynomialCurve(withGamma(ControlPoints{}, gammaLast));
}

}  // namespace ostrel
