// Capability containers: the ones the source writes for the host to free, the ones a host hands
// in with MSG_SET (checked before any value is taken), and the FIX32 number format.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/twain.h"
#include "datasource/twain/host_memory.h"

namespace dunmere {

[[nodiscard]] twain::TW_FIX32 toFix32(double value);
[[nodiscard]] double fromFix32(twain::TW_FIX32 value);
// The 32-bit item that carries a FIX32 in a container (its bytes as laid out in memory).
[[nodiscard]] uint32_t fix32Item(double value);
[[nodiscard]] double itemAsFix32(uint32_t item);

// Each writer sets ConType, allocates a zero-filled block from the host memory, fills it and
// stores the handle in hContainer. False when the block cannot be allocated (hContainer
// untouched). Items of 16-bit types take two bytes each in the lists.
bool putOneValue(const HostMemory& memory, twain::TW_CAPABILITY& capability, uint16_t itemType,
                 uint32_t item);
bool putEnumeration(const HostMemory& memory, twain::TW_CAPABILITY& capability, uint16_t itemType,
                    const std::vector<uint16_t>& items, uint32_t currentIndex,
                    uint32_t defaultIndex);
bool putArray(const HostMemory& memory, twain::TW_CAPABILITY& capability, uint16_t itemType,
              const std::vector<uint16_t>& items);
struct RangeValues {
  uint32_t min, max, step, defaultValue, current;
};
bool putRange(const HostMemory& memory, twain::TW_CAPABILITY& capability, uint16_t itemType,
              const RangeValues& values);

// What a host sent with MSG_SET. `value` is the ONEVALUE's item or the ENUMERATION's item at
// CurrentIndex (a 16-bit item zero-extended). A container is refused (`refused`, which the
// source answers with TWCC_BADVALUE) when its item type is not the capability's, its index is
// outside its list, or its list does not fit the block the handle holds.
struct ReceivedContainer {
  uint16_t conType = 0;
  bool refused = false;
  std::optional<uint32_t> value;
};
// itemType is the capability's type; the 16-bit integer types stand for one another, as hosts
// written before the boolean type was required still send TWTY_UINT16.
[[nodiscard]] ReceivedContainer readContainer(const HostMemory& memory,
                                              const twain::TW_CAPABILITY& capability,
                                              uint16_t itemType);

}  // namespace dunmere
