// Containers and FIX32 conversions.
#include "datasource/twain/containers.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/global_memory.h"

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
// fill runs only while the block is locked and must write within bytes. The handle is stored last,
// so a failed allocation leaves hContainer alone, though ConType has already changed.
template <typename Fill>
bool putContainer(TW_CAPABILITY& capability, uint16_t conType, std::size_t bytes, Fill fill) {
  capability.ConType = conType;
  platform::GlobalHandle handle =
      platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes);
  if (!handle) return false;
  auto* block = static_cast<uint8_t*>(platform::globalLock(handle));
  fill(block);
  platform::globalUnlock(handle);
  capability.hContainer = handle;
  return true;
}

void put16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
void put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
}  // namespace

bool putOneValue(TW_CAPABILITY& capability, uint16_t itemType, uint32_t item) {
  return putContainer(capability, TWON_ONEVALUE, sizeof(TW_ONEVALUE), [&](uint8_t* block) {
    put16(block + offsetof(TW_ONEVALUE, ItemType), itemType);
    put32(block + offsetof(TW_ONEVALUE, Item), item);
  });
}

bool putEnumeration(TW_CAPABILITY& capability, uint16_t itemType,
                    const std::vector<uint16_t>& items, uint32_t currentIndex) {
  const std::size_t itemBytes = 2 * items.size();
  // The default index is not written: the zero-filled block already makes it item 0. An empty list
  // still yields a block, with NumItems 0.
  return putContainer(capability, TWON_ENUMERATION, 16 + 2 * itemBytes, [&](uint8_t* block) {
    put16(block + offsetof(TW_ENUMERATION, ItemType), itemType);
    put32(block + offsetof(TW_ENUMERATION, NumItems), static_cast<uint32_t>(items.size()));
    put32(block + offsetof(TW_ENUMERATION, CurrentIndex), currentIndex);
    for (std::size_t i = 0; i < items.size(); ++i) {
      put16(block + offsetof(TW_ENUMERATION, ItemList) + 2 * i, items[i]);
    }
  });
}

bool putRange(TW_CAPABILITY& capability, uint16_t itemType, const RangeValues& values) {
  return putContainer(capability, TWON_RANGE, sizeof(TW_RANGE), [&](uint8_t* block) {
    put16(block + offsetof(TW_RANGE, ItemType), itemType);
    put32(block + offsetof(TW_RANGE, MinValue), values.min);
    put32(block + offsetof(TW_RANGE, MaxValue), values.max);
    put32(block + offsetof(TW_RANGE, StepSize), values.step);
    put32(block + offsetof(TW_RANGE, DefaultValue), values.defaultValue);
    put32(block + offsetof(TW_RANGE, CurrentValue), values.current);
  });
}

// A missing or unlockable block, a short one, or another container type leaves both optionals
// empty, so callers must test them before use.
ReceivedContainer readContainer(const TW_CAPABILITY& capability) {
  ReceivedContainer received;
  received.conType = capability.ConType;
  if (!capability.hContainer) return received;
  const auto* block = static_cast<const uint8_t*>(platform::globalLock(capability.hContainer));
  if (!block) return received;
  // A block of unknown size (allocated by the host itself) is trusted to be as large as its
  // type says; a known size bounds every read.
  const std::size_t size = platform::globalSize(capability.hContainer);
  // Size 0 means unknown and passes every check; otherwise the end offset of the read must lie
  // within the block.
  auto fits = [&](std::size_t end) { return size == 0 || end <= size; };
  uint32_t value = 0;
  if (received.conType == TWON_ONEVALUE && fits(sizeof(TW_ONEVALUE))) {
    std::memcpy(&value, block + offsetof(TW_ONEVALUE, Item), sizeof value);
    received.oneValueItem = value;
  } else if (received.conType == TWON_ENUMERATION &&
             fits(offsetof(TW_ENUMERATION, ItemList) + sizeof(uint16_t))) {
    uint16_t first = 0;
    std::memcpy(&first, block + offsetof(TW_ENUMERATION, ItemList), sizeof first);
    received.firstEnumerationItem = first;
  }
  platform::globalUnlock(capability.hContainer);
  return received;
}

}  // namespace dunmere
