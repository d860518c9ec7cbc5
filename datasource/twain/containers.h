// Capability containers in global memory that the host frees, and the FIX32 number format.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datasource/twain/twain.h"

namespace dunmere {

[[nodiscard]] twain::TW_FIX32 toFix32(double value);
[[nodiscard]] double fromFix32(twain::TW_FIX32 value);
// The 32-bit item that carries a FIX32 in a container (its bytes as laid out in memory).
[[nodiscard]] uint32_t fix32Item(double value);
[[nodiscard]] double itemAsFix32(uint32_t item);

// Each writer sets ConType, allocates a zero-filled movable block, fills it and stores the
// handle in hContainer. False when the block cannot be allocated (hContainer untouched).
bool putOneValue(twain::TW_CAPABILITY& capability, uint16_t itemType, uint32_t item);
// currentIndex is the index of the current value among the items; the default is always item 0.
bool putEnumeration(twain::TW_CAPABILITY& capability, uint16_t itemType,
                    const std::vector<uint16_t>& items, uint32_t currentIndex = 0);
struct RangeValues {
  uint32_t min, max, step, defaultValue, current;
};
bool putRange(twain::TW_CAPABILITY& capability, uint16_t itemType, const RangeValues& values);

// What a host sent: the container type and, for ONEVALUE, its item; for ENUMERATION, the
// first item's first two bytes. Reads stay inside the block when its size is known.
struct ReceivedContainer {
  uint16_t conType = 0;
  std::optional<uint32_t> oneValueItem;
  std::optional<uint16_t> firstEnumerationItem;  // first 16 bits of the item list, if present
};
[[nodiscard]] ReceivedContainer readContainer(const twain::TW_CAPABILITY& capability);

}  // namespace dunmere
