// The memory the source hands the host (capability containers, the native bitmap) and reads
// from it (the containers of MSG_SET). A source manager that gives the source its memory
// functions with DAT_ENTRYPOINT allocates, locks and frees that memory itself, and the host
// frees what it got through the same manager; without them the platform's global memory is used.
#pragma once

#include <cstddef>

#include "common/twain.h"
#include "datasource/twain/dunmere_export.h"

namespace dunmere {

class HostMemory {
 public:
  // The manager's functions as DAT_ENTRYPOINT carries them. Kept only when all four are there:
  // a block allocated by one allocator and locked or freed by another is worse than none.
  void useManagerFunctions(const twain::TW_ENTRYPOINT& entryPoint);
  [[nodiscard]] bool usesManager() const { return allocate_ != nullptr; }

  // A zero-filled block; nullptr when it cannot be had.
  [[nodiscard]] twain::TW_HANDLE allocate(std::size_t bytes) const;
  // nullptr for a null handle or one that cannot be locked.
  [[nodiscard]] void* lock(twain::TW_HANDLE handle) const;
  void unlock(twain::TW_HANDLE handle) const;
  void free(twain::TW_HANDLE handle) const;
  // The bytes the block holds when the allocator can tell, else 0 (a manager's block on POSIX,
  // a host's own pointer).
  [[nodiscard]] std::size_t size(twain::TW_HANDLE handle) const;

 private:
  using Allocate = twain::TW_HANDLE(TWAIN_CALL*)(twain::TW_UINT32 bytes);
  using Free = void(TWAIN_CALL*)(twain::TW_HANDLE handle);
  using Lock = twain::TW_MEMREF(TWAIN_CALL*)(twain::TW_HANDLE handle);
  using Unlock = void(TWAIN_CALL*)(twain::TW_HANDLE handle);
  Allocate allocate_ = nullptr;
  Free free_ = nullptr;
  Lock lock_ = nullptr;
  Unlock unlock_ = nullptr;
};

}  // namespace dunmere
