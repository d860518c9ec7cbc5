// Scan-window geometry of the alternate controller: how many sensor pixels and lines a window
// spans and how many pixels and lines it delivers when the controller reduces the optical
// resolution to a target resolution by stepping (one output each time the accumulated target
// resolution passes the optical one).
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::zt {

inline constexpr uint32_t kOpticalResolution = 600;
// Largest window the controller takes, in pixels across (after rounding to 4) and in lines.
inline constexpr uint32_t kMaxWindowExtent = 14400;
// Delivered lines are padded to whole 64-byte transfers.
inline constexpr uint32_t kLineAlignment = 64;
// Pixels of the contact sensor across (4.27 inches at 600 dpi): a window ends within them.
inline constexpr uint32_t kSensorPixels = 2560;

struct WindowGeometry {
  uint16_t inputPixels = 0;   // sensor pixels the window spans
  uint16_t inputLines = 0;    // sensor lines the window spans
  uint16_t outputPixels = 0;  // pixels per delivered line (L): even, a multiple of 64
  uint16_t outputLines = 0;   // delivered lines
};

// Computes the window for `widthPixels` sensor pixels across and `lineCount` sensor lines
// along, at the given optical and target resolutions. False when a target resolution is 0 or
// above its optical one, the width is 0 or (rounded up to a multiple of 4) above 14400, the
// line count is 0 or above 14400, or the sensor span does not fit 16 bits.
[[nodiscard]] bool computeWindowGeometry(uint32_t opticalAcross, uint32_t opticalAlong,
                                         uint32_t targetAcross, uint32_t targetAlong,
                                         uint32_t widthPixels, uint32_t lineCount,
                                         WindowGeometry& geometry);

// Sensor pixels a window must span to deliver `outputPixels` pixels at `target` (the stepping of
// computeWindowGeometry). 0 for a target of 0 or above the optical resolution.
[[nodiscard]] uint32_t inputPixelsFor(uint32_t optical, uint32_t target, uint32_t outputPixels);

// The sensor pixels one delivered pixel averages, counted from the window's start: [first, last).
struct PixelSpan {
  uint32_t first = 0;
  uint32_t last = 0;
};

// For each of `outputPixels` delivered pixels, the span of the window's `inputPixels` sensor
// pixels it averages, by the same stepping that counts them: each step that passes the optical
// resolution ends a pixel, and so does the window's last step. Pixels the stepping does not
// reach repeat the last span, as the controller repeats the last pixel.
[[nodiscard]] std::vector<PixelSpan> outputSpans(uint32_t optical, uint32_t target,
                                                 uint32_t inputPixels, uint32_t outputPixels);

}  // namespace ostrel::zt
