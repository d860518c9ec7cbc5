// Host memory through the source manager's functions or the platform's global memory.
#include "datasource/twain/host_memory.h"

#include <cstdint>
#include <cstring>

#include "platform/global_memory.h"

namespace dunmere {

void HostMemory::useManagerFunctions(const twain::TW_ENTRYPOINT& entryPoint) {
  if (!entryPoint.DSM_MemAllocate || !entryPoint.DSM_MemFree || !entryPoint.DSM_MemLock ||
      !entryPoint.DSM_MemUnlock) {
    return;
  }
  allocate_ = reinterpret_cast<Allocate>(entryPoint.DSM_MemAllocate);
  free_ = reinterpret_cast<Free>(entryPoint.DSM_MemFree);
  lock_ = reinterpret_cast<Lock>(entryPoint.DSM_MemLock);
  unlock_ = reinterpret_cast<Unlock>(entryPoint.DSM_MemUnlock);
}

twain::TW_HANDLE HostMemory::allocate(std::size_t bytes) const {
  if (!allocate_) {
    return platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit, bytes);
  }
  if (bytes > UINT32_MAX) return nullptr;
  twain::TW_HANDLE handle = allocate_(static_cast<twain::TW_UINT32>(bytes));
  if (!handle) return nullptr;
  // Not every manager clears what it allocates.
  if (void* block = lock_(handle)) {
    std::memset(block, 0, bytes);
    unlock_(handle);
    return handle;
  }
  free_(handle);
  return nullptr;
}

void* HostMemory::lock(twain::TW_HANDLE handle) const {
  if (!handle) return nullptr;
  return lock_ ? lock_(handle) : platform::globalLock(handle);
}

void HostMemory::unlock(twain::TW_HANDLE handle) const {
  if (!handle) return;
  if (unlock_) {
    unlock_(handle);
  } else {
    platform::globalUnlock(handle);
  }
}

void HostMemory::free(twain::TW_HANDLE handle) const {
  if (!handle) return;
  if (free_) {
    free_(handle);
  } else {
    platform::globalFree(handle);
  }
}

std::size_t HostMemory::size(twain::TW_HANDLE handle) const { return platform::globalSize(handle); }

}  // namespace dunmere
