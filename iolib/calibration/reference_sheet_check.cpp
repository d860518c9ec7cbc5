// The structure test of the calibration's white line.
#include "iolib/calibration/reference_sheet_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "iolib/api/scan_trace.h"

namespace ostrel {

namespace {

// Thresholds, from the white line measured after the exposure search on the virtual scanner.
// The calibration card deviates by 0.020 of its level from its neighbourhood (the sensor's
// fixed pattern and noise) and has no dark run longer than 2 pixels; the colour chart deviates
// by 0.24 with a dark run of 270 pixels, and the sample business card, white where the line
// crosses it, leaves a dark run of about 400 pixels where it ends short of the sensor. The
// bounds sit four times above the card and well below the printed sheets; a dust speck of a
// few pixels stays under the run bound.
constexpr double kMaxColumnSpread = 0.08;
constexpr std::size_t kMaxDarkRun = 16;
// Half width of the neighbourhood a pixel is compared with, in pixels.
constexpr std::size_t kNeighbourhood = 16;

}  // namespace

ReferenceLineStats measureReferenceLine(std::span<const uint8_t> plane) {
  ReferenceLineStats stats;
  if (plane.empty()) return stats;
  std::array<std::size_t, 256> histogram{};
  for (uint8_t v : plane) ++histogram[v];
  const auto percentile = [&](double fraction) {
    const auto wanted = static_cast<std::size_t>(fraction * static_cast<double>(plane.size() - 1));
    std::size_t seen = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
      seen += histogram[level];
      if (seen > wanted) return static_cast<uint8_t>(level);
    }
    return static_cast<uint8_t>(255);
  };
  stats.median = percentile(0.5);
  if (stats.median == 0) {
    stats.columnSpread = 1.0;
    stats.longestDarkRun = plane.size();
    return stats;
  }
  // Deviation of each pixel from the mean of its neighbourhood: the lamp's smooth fall-off
  // towards the ends of the line is no structure, an edge or a stroke of print is.
  std::vector<double> deviations;
  deviations.reserve(plane.size());
  const std::size_t n = plane.size();
  std::vector<uint32_t> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + plane[i];
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i >= kNeighbourhood ? i - kNeighbourhood : 0;
    const std::size_t to = std::min(n, i + kNeighbourhood + 1);
    const double mean =
        static_cast<double>(prefix[to] - prefix[from]) / static_cast<double>(to - from);
    deviations.push_back(std::abs(plane[i] - mean));
  }
  const auto at = deviations.begin() + static_cast<std::ptrdiff_t>((n - 1) * 95 / 100);
  std::nth_element(deviations.begin(), at, deviations.end());
  stats.columnSpread = *at / static_cast<double>(stats.median);
  std::size_t run = 0;
  for (uint8_t v : plane) {
    run = 2u * v < stats.median ? run + 1 : 0;
    stats.longestDarkRun = std::max(stats.longestDarkRun, run);
  }
  return stats;
}

bool looksLikeWhiteReference(std::span<const uint8_t> planes, std::size_t width, ScanTrace* trace) {
  if (width == 0 || planes.size() < width) return false;
  bool plain = true;
  for (std::size_t offset = 0; offset + width <= planes.size(); offset += width) {
    const ReferenceLineStats stats = measureReferenceLine(planes.subspan(offset, width));
    traceFormat(trace, "reference line plane %u: median=%u spread=%.3f darkRun=%u",
                static_cast<unsigned>(offset / width), stats.median, stats.columnSpread,
                static_cast<unsigned>(stats.longestDarkRun));
    if (stats.columnSpread > kMaxColumnSpread || stats.longestDarkRun > kMaxDarkRun) plain = false;
  }
  return plain;
}

}  // namespace ostrel
