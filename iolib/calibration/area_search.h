// The search for the dark and the white area of a calibration card that has both: the card
// moves under the sensor while blocks of lines are captured, until the sums of two 800-pixel
// stretches near both ends of the line are both below the dark limit or both above the white
// limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

enum class CardArea { Dark, White };
enum class AreaSearchResult { Found, NotFound, DeviceLost };

inline constexpr uint32_t kDarkAreaLimit = 40000;    // both sums below: dark area
inline constexpr uint32_t kWhiteAreaLimit = 120000;  // both sums above: white area

// Sums of pixels 200..999 and W-1000..W-201 of one averaged plane of W pixels (each stretch
// kept inside the line).
struct EdgeSums {
  uint32_t left = 0;
  uint32_t right = 0;
};
[[nodiscard]] EdgeSums edgeSums(std::span<const uint8_t> plane);
[[nodiscard]] bool isArea(CardArea area, const EdgeSums& sums);

}  // namespace ostrel
