// Global memory handles. On Windows these are HGLOBALs. On POSIX a handle is a plain
// C-allocated pointer (malloc/calloc), because a TWAIN host frees containers and the native
// image with free(); "lock" returns the same pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using GlobalHandle = void*;

inline constexpr uint32_t kGlobalFixed = 0x0000;
inline constexpr uint32_t kGlobalMoveable = 0x0002;
inline constexpr uint32_t kGlobalZeroInit = 0x0040;

// nullptr on failure. kGlobalZeroInit fills the block with zeros.
[[nodiscard]] GlobalHandle globalAlloc(uint32_t flags, std::size_t bytes);
// Resizes a block; the data up to the smaller size is kept and, with kGlobalZeroInit, the
// growth is zero-filled. The block may move: the result is the handle to use from now on.
// nullptr on failure, the old handle then still valid.
[[nodiscard]] GlobalHandle globalReAlloc(GlobalHandle handle, std::size_t bytes, uint32_t flags);
[[nodiscard]] void* globalLock(GlobalHandle handle);  // nullptr for a null handle
bool globalUnlock(GlobalHandle handle);               // true on success (locked or not after it)
// The size asked for at allocation (exactly; not the allocator's rounded size); 0 for a null
// or unknown handle. Thread-safe.
[[nodiscard]] std::size_t globalSize(GlobalHandle handle);
void globalFree(GlobalHandle handle);  // nullptr is allowed

}  // namespace platform
