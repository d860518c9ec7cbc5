// Containers and FIX32 conversions.
#include "datasource/twain/containers.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace dunmere {

using namespace twain;

// Converts numbers to and from 16.16 fixed point and moves capability values in and out of global
// memory blocks. The three writers share putContainer, which keeps the allocate, lock, fill and
// unlock order, and each supplies a lambda that places its fields by offset. readContainer goes
// the other way and copies out at most one value. A fixed-point number travels as a raw 32-bit
// item, made by fix32Item and turned back by itemAsFix32.
TW_FIX32 toFix32(double value) {
  // Adding 0.5 before floor rounds to the nearest 1/65536. For -0.5 raw is -32768, which splits
  // into Whole -1 and Frac 32768.
  const auto raw = static_cast<int32_t>(std::floor(value * 65536.0 + 0.5));
  TW_FIX32 fix;
  fix.Whole = static_cast<TW_INT16>(raw >> 16);
  fix.Frac = static_cast<TW_UINT16>(raw & 0xFFFF);
  return fix;
}

// Frac is unsigned and counts upward from Whole, also below zero: -1 + 32768 / 65536.0 gives -0.5.
double fromFix32(TW_FIX32 value) { return value.Whole + value.Frac / 65536.0; }

uint32_t fix32Item(double value) {
  const TW_FIX32 fix = toFix32(value);
  uint32_t item = 0;
  // The bytes are copied, not shifted together, so the item keeps the memory layout of the struct
  // on any byte order.
  std::memcpy(&item, &fix, sizeof item);
  return item;
}

double itemAsFix32(uint32_t item) {
  TW_FIX32 fix;
  std::memcpy(&fix, &item, sizeof fix);
  return fromFix32(fix);
}

namespace {

// Byte offsets of the TW_ARRAY header (the structure ends in its item list).
constexpr std::size_t kArrayNumItems = 2;
constexpr std::size_t kArrayItems = 6;
// No capability has a list anywhere near this long; a host's block whose size the allocator
// cannot tell is not believed beyond it.
constexpr std::size_t kLargestTrustedList = 64 * 1024;

template <typename Fill>
bool putContainer(const HostMemory& memory, TW_CAPABILITY& capability, uint16_t conType,
                  std::size_t bytes, Fill fill) {
  capability.ConType = conType;
  TW_HANDLE handle = memory.allocate(bytes);
  if (!handle) return false;
  auto* block = static_cast<uint8_t*>(memory.lock(handle));
  if (!block) {
    memory.free(handle);
    return false;
  }
  fill(block);
  memory.unlock(handle);
  capability.hContainer = handle;
  return true;
}

void put16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
void put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
uint16_t get16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
uint32_t get32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool isShortInteger(uint16_t itemType) {
  return itemType == TWTY_INT16 || itemType == TWTY_UINT16 || itemType == TWTY_BOOL;
}

bool sameType(uint16_t sent, uint16_t wanted) {
  return sent == wanted || (isShortInteger(sent) && isShortInteger(wanted));
}

// Bytes one item of a list takes; 0 for a type no capability of this source has.
std::size_t itemBytes(uint16_t itemType) {
  if (isShortInteger(itemType)) return 2;
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    default:
      return 0;
  }
}

uint32_t listItem(const uint8_t* at, std::size_t bytes) {
  if (bytes == 1) return *at;
  return bytes == 2 ? get16(at) : get32(at);
}

}  // namespace

bool putOneValue(const HostMemory& memory, TW_CAPABILITY& capability, uint16_t itemType,
                 uint32_t item) {
  return putContainer(memory, capability, TWON_ONEVALUE, sizeof(TW_ONEVALUE), [&](uint8_t* block) {
    put16(block + offsetof(TW_ONEVALUE, ItemType), itemType);
    put32(block + offsetof(TW_ONEVALUE, Item), item);
  });
}

bool putEnumeration(const HostMemory& memory, TW_CAPABILITY& capability, uint16_t itemType,
                    const std::vector<uint16_t>& items, uint32_t currentIndex,
                    uint32_t defaultIndex) {
  const std::size_t listBytes = 2 * items.size();
  return putContainer(
      memory, capability, TWON_ENUMERATION, 16 + 2 * listBytes, [&](uint8_t* block) {
        put16(block + offsetof(TW_ENUMERATION, ItemType), itemType);
        put32(block + offsetof(TW_ENUMERATION, NumItems), static_cast<uint32_t>(items.size()));
        put32(block + offsetof(TW_ENUMERATION, CurrentIndex), currentIndex);
        put32(block + offsetof(TW_ENUMERATION, DefaultIndex), defaultIndex);
        for (std::size_t i = 0; i < items.size(); ++i) {
          put16(block + offsetof(TW_ENUMERATION, ItemList) + 2 * i, items[i]);
        }
      });
}

bool putArray(const HostMemory& memory, TW_CAPABILITY& capability, uint16_t itemType,
              const std::vector<uint16_t>& items) {
  return putContainer(memory, capability, TWON_ARRAY, kArrayItems + 2 * items.size(),
                      [&](uint8_t* block) {
                        put16(block, itemType);
                        put32(block + kArrayNumItems, static_cast<uint32_t>(items.size()));
                        for (std::size_t i = 0; i < items.size(); ++i) {
                          put16(block + kArrayItems + 2 * i, items[i]);
                        }
                      });
}

bool putRange(const HostMemory& memory, TW_CAPABILITY& capability, uint16_t itemType,
              const RangeValues& values) {
  return putContainer(memory, capability, TWON_RANGE, sizeof(TW_RANGE), [&](uint8_t* block) {
    put16(block + offsetof(TW_RANGE, ItemType), itemType);
    put32(block + offsetof(TW_RANGE, MinValue), values.min);
    put32(block + offsetof(TW_RANGE, MaxValue), values.max);
    put32(block + offsetof(TW_RANGE, StepSize), values.step);
    put32(block + offsetof(TW_RANGE, DefaultValue), values.defaultValue);
    put32(block + offsetof(TW_RANGE, CurrentValue), values.current);
  });
}

ReceivedContainer readContainer(const HostMemory& memory, const TW_CAPABILITY& capability,
                                uint16_t itemType) {
  ReceivedContainer received;
  received.conType = capability.ConType;
  if (!capability.hContainer) return received;
  const auto* block = static_cast<const uint8_t*>(memory.lock(capability.hContainer));
  if (!block) return received;
  // A block of known size bounds every read; one of unknown size (a pointer the host allocated
  // itself) is trusted as far as its header claims, within reason.
  const std::size_t size = memory.size(capability.hContainer);
  auto fits = [&](std::size_t end) { return size == 0 ? end <= kLargestTrustedList : end <= size; };
  auto refuse = [&] { received.refused = true; };

  if (!fits(sizeof(TW_UINT16))) {
    refuse();
  } else if (const uint16_t sentType = get16(block); !sameType(sentType, itemType)) {
    // The item type decides how every later byte is read: a wrong one is not read further.
    if (received.conType == TWON_ONEVALUE || received.conType == TWON_ENUMERATION ||
        received.conType == TWON_ARRAY || received.conType == TWON_RANGE) {
      refuse();
    }
  } else if (received.conType == TWON_ONEVALUE) {
    if (!fits(sizeof(TW_ONEVALUE))) {
      refuse();
    } else {
      const uint32_t item = get32(block + offsetof(TW_ONEVALUE, Item));
      received.value = itemBytes(sentType) == 2 ? item & 0xFFFF : item;
    }
  } else if (received.conType == TWON_ENUMERATION) {
    const std::size_t bytes = itemBytes(sentType);
    const std::size_t header = offsetof(TW_ENUMERATION, ItemList);
    if (!fits(header)) {
      refuse();
    } else {
      const uint32_t count = get32(block + offsetof(TW_ENUMERATION, NumItems));
      const uint32_t current = get32(block + offsetof(TW_ENUMERATION, CurrentIndex));
      // Multiplied in 64 bits: a count near 2^32 must not wrap round to a small size.
      const uint64_t end = header + uint64_t{count} * bytes;
      if (count == 0 || current >= count || bytes == 0 || end > SIZE_MAX ||
          !fits(static_cast<std::size_t>(end))) {
        refuse();
      } else {
        received.value = listItem(block + header + std::size_t{current} * bytes, bytes);
      }
    }
  } else if (received.conType == TWON_ARRAY) {
    const std::size_t bytes = itemBytes(sentType);
    const uint64_t end = fits(kArrayItems)
                             ? kArrayItems + uint64_t{get32(block + kArrayNumItems)} * bytes
                             : UINT64_MAX;
    if (bytes == 0 || end > SIZE_MAX || !fits(static_cast<std::size_t>(end))) refuse();
  } else if (received.conType == TWON_RANGE) {
    if (!fits(sizeof(TW_RANGE))) refuse();
  }
  memory.unlock(capability.hContainer);
  return received;
}

}  // namespace dunmere
