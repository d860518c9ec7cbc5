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

[[nodiscard]] GlobalHandle globalAlloc(uint32_t flags, std::size_t bytes);  // nullptr on failure
[[nodiscard]] GlobalHandle globalReAlloc(GlobalHandle handle, std::size_t bytes, uint32_t flags);
[[nodiscard]] void* globalLock(GlobalHandle handle);
bool globalUnlock(GlobalHandle handle);
[[nodiscard]] std::size_t globalSize(GlobalHandle handle);
void globalFree(GlobalHandle handle);  // nullptr is allowed

}  // namespace platform
