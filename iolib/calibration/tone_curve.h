// Tone tables of the controller: 4096 output levels per channel, one per 12-bit input. Built
// from a 256-level curve (each level repeated 16 times): a threshold step for black-and-white
// scans, otherwise a smooth degree-4 curve through five control points carrying gamma,
// highlight and shadow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

inline constexpr std::size_t kToneTableSize = 4096;
inline constexpr std::size_t kCurveSize = 256;
using ToneTable = std::array<uint8_t, kToneTableSize>;
using LevelCurve = std::array<uint8_t, kCurveSize>;

// Five input levels x and five output levels y, evenly spread by default.
struct ControlPoints {
  std::array<int32_t, 5> x{0, 63, 127, 191, 255};
  std::array<int32_t, 5> y{0, 63, 127, 191, 255};
};

// Black and white: inputs below 2048 - 16 x brightness (rounded up to a multiple of 16, kept
// within the table) give 0, the rest 255.
[[nodiscard]] ToneTable thresholdToneTable(int32_t brightness);
[[nodiscard]] LevelCurve identityCurve();
[[nodiscard]] ToneTable expandCurve(const LevelCurve& curve);

// The output levels y0..y3 raised to 1 / gamma (y4 stays 255).
[[nodiscard]] ControlPoints withGamma(ControlPoints points, float gamma);
// The degree-4 polynomial through the points for levels below `flatFrom`, limited to 0..255;
// levels from `flatFrom` on are 255. Points that share an input level cannot carry a
// polynomial; the curve then joins the distinct points with straight lines.
[[nodiscard]] LevelCurve polynomialCurve(const ControlPoints& points,
                                         int32_t flatFrom = static_cast<int32_t>(kCurveSize));

// The curve of one colour channel for a scan. A plain identity unless the curve is shaped:
// shaping is off when `fixed` is set, and off for highlight 255, shadow 0 and a red gamma of
// exactly 1.0. Shaped: gamma on the output levels (when the red gamma is not 0), the highlight
// and shadow as the outer input levels with the inner ones spread evenly between them, and 255
// from the highlight upward.
[[nodiscard]] LevelCurve colourChannelCurve(bool fixed, float gammaRed, float gammaChannel,
                                            int32_t highlight, int32_t shadow);

// The curve of a one-channel (gray) engine. Not fixed: the polynomial through the stored points.
// Fixed with a first gamma of exactly 1.0: identity. Otherwise the default points with the
// gamma of the last channel.
[[nodiscard]] LevelCurve grayChannelCurve(bool fixed, float gammaFirst, float gammaLast,
                                          const ControlPoints& storedPoints);

}  // namespace ostrel
