// Global memory handles on POSIX: plain malloc/calloc pointers, so a TWAIN host can free() them.
// The requested size is kept in a side table keyed by pointer, because the allocator's own
// usable size is rounded up.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/global_memory.h"
#include "platform/internal/module_slot.h"

namespace platform {
namespace {

struct SizeTable {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> sizes;
};

// Released when the module is unloaded. Handles may still be freed from other objects'
// destructors after that; they are then only freed, and their size is no longer asked.
constinit internal::ModuleSlot<SizeTable> gSizeTable;
internal::ModuleSlotRelease<SizeTable> gSizeTableRelease(gSizeTable);

void remember(void* pointer, std::size_t bytes) {
  SizeTable* table = gSizeTable.get();
  if (!table) return;
  std::lock_guard<std::mutex> guard(table->lock);
  table->sizes[pointer] = bytes;
}

void forget(void* pointer) {
  SizeTable* table = gSizeTable.get();
  if (!table) return;
  std::lock_guard<std::mutex> guard(table->lock);
  table->sizes.erase(pointer);
}

}  // namespace

GlobalHandle globalAlloc(uint32_t flags, std::size_t bytes) {
  // A zero-byte block still gets a distinct pointer, as a handle must be non-null.
  const std::size_t allocated = bytes == 0 ? 1 : bytes;
  void* pointer = (flags & kGlobalZeroInit) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (!pointer) return nullptr;
  remember(pointer, bytes);
  return pointer;
}

GlobalHandle globalReAlloc(GlobalHandle handle, std::size_t bytes, uint32_t flags) {
  if (!handle) return nullptr;
  SizeTable* tableSlot = gSizeTable.get();
  if (!tableSlot) return std::realloc(handle, bytes == 0 ? 1 : bytes);
  SizeTable& table = *tableSlot;
  // Under the lock, so no other thread can be handed the old address and record it before
  // the old entry is gone.
  std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.sizes.find(handle);
  const std::size_t oldSize = found == table.sizes.end() ? 0 : found->second;
  void* pointer = std::realloc(handle, bytes == 0 ? 1 : bytes);
  if (!pointer) return nullptr;  // the old block stays valid
  if ((flags & kGlobalZeroInit) && found != table.sizes.end() && bytes > oldSize) {
    std::memset(static_cast<char*>(pointer) + oldSize, 0, bytes - oldSize);
  }
  table.sizes.erase(handle);  // `found` is not used past this point
  table.sizes[pointer] = bytes;
  return pointer;
}

void* globalLock(GlobalHandle handle) { return handle; }

bool globalUnlock(GlobalHandle handle) { return handle != nullptr; }

std::size_t globalSize(GlobalHandle handle) {
  if (!handle) return 0;
  SizeTable* table = gSizeTable.get();
  if (!table) return 0;
  std::lock_guard<std::mutex> guard(table->lock);
  const auto found = table->sizes.find(handle);
  return found == table->sizes.end() ? 0 : found->second;
}

void globalFree(GlobalHandle handle) {
  if (!handle) return;
  forget(handle);
  std::free(handle);
}

}  // namespace platform
