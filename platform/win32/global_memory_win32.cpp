// Global memory handles on Windows: HGLOBALs. Our flag values are the Windows ones.
#include <windows.h>

#include "platform/global_memory.h"

namespace platform {

static_assert(kGlobalMoveable == GMEM_MOVEABLE && kGlobalZeroInit == GMEM_ZEROINIT &&
              kGlobalFixed == GMEM_FIXED);

GlobalHandle globalAlloc(uint32_t flags, std::size_t bytes) { return GlobalAlloc(flags, bytes); }

GlobalHandle globalReAlloc(GlobalHandle handle, std::size_t bytes, uint32_t flags) {
  if (!handle) return nullptr;
  // Moveable, so a fixed block can grow elsewhere as it can on POSIX; the caller takes the new
  // handle.
  return GlobalReAlloc(handle, bytes, flags | GMEM_MOVEABLE);
}

void* globalLock(GlobalHandle handle) { return handle ? GlobalLock(handle) : nullptr; }

bool globalUnlock(GlobalHandle handle) {
  if (!handle) return false;
  // GlobalUnlock answers FALSE both for "now unlocked" and for failure; the error tells them apart.
  SetLastError(NO_ERROR);
  return GlobalUnlock(handle) || GetLastError() == NO_ERROR;
}

std::size_t globalSize(GlobalHandle handle) { return handle ? GlobalSize(handle) : 0; }

void globalFree(GlobalHandle handle) {
  if (handle) GlobalFree(handle);
}

}  // namespace platform
