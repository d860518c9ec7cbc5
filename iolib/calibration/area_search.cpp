// Recognising the dark and the white area of the calibration card.
#include "iolib/calibration/area_search.h"

#include <algorithm>

namespace ostrel {

namespace {

// Adds up two 800-sample stretches of a plane, one near each end, and accepts it as dark or white
// only when both sums pass the limit. In a plane of 5000 samples they cover 200 to 999 and 4000 to
// 4799.
constexpr std::ptrdiff_t kStretch = 800;
constexpr std::ptrdiff_t kLeftStart = 200;
constexpr std::ptrdiff_t kRightStartFromEnd = 1000;

uint32_t sumOf(std::span<const uint8_t> plane, std::ptrdiff_t first) {
  const auto size = static_cast<std::ptrdiff_t>(plane.size());
  // Positions are signed because a short plane can start a stretch below zero: with 900 samples
  // the right one runs from -100 to 699 and is cut to 0 to 699.
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(first, 0, size);
  const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(first + kStretch, 0, size);
  uint32_t sum = 0;
  for (std::ptrdiff_t i = begin; i < end; ++i) sum += plane[static_cast<std::size_t>(i)];
  return sum;
}

}  // namespace

EdgeSums edgeSums(std::span<const uint8_t> plane) {
  const auto size = static_cast<std::ptrdiff_t>(plane.size());
  return EdgeSums{sumOf(plane, kLeftStart), sumOf(plane, size - kRightStartFromEnd)};
}

bool isArea(CardArea area, const EdgeSums& sums) {
  if (area == CardArea::Dark) return sums.left < kDarkAreaLimit && sums.right < kDarkAreaLimit;
  return sums.left > kWhiteAreaLimit && sums.right > kWhiteAreaLimit;
}

}  // namespace ostrel
