// Whether a measured line shows the plain white reference of the calibration card, or a printed
// page (a chart, a business card, a photo). Calibrating on a page would turn its print into
// shading gains and stripe every later scan, so the calibration refuses such a sheet instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

class ScanTrace;

struct ReferenceLineStats {
  // 95th percentile of the pixels' deviation from their neighbourhood, over the median.
  double columnSpread = 0.0;
  // Longest run of pixels darker than half the median (print, an edge, a gap in the sheet).
  std::size_t longestDarkRun = 0;
  uint8_t median = 0;
};

[[nodiscard]] ReferenceLineStats measureReferenceLine(std::span<const uint8_t> plane);

// True when every plane of the line (planes of `width` pixels each, side by side) is free of
// structure: a bounded spread and no dark run. Each plane's measures go to `trace` when given.
[[nodiscard]] bool looksLikeWhiteReference(std::span<const uint8_t> planes, std::size_t width,
                                           ScanTrace* trace = nullptr);

}  // namespace ostrel
