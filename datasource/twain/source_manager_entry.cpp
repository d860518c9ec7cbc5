// Finds the source manager's DSM_Entry in the process. A weak reference binds to the entry
// when a source manager (or a host playing its part) exports it, and stays null otherwise.
#include "datasource/twain/host_notifier.h"

extern "C" __attribute__((weak)) twain::TW_UINT16 DSM_Entry(twain::TW_IDENTITY*,
                                                            twain::TW_IDENTITY*, twain::TW_UINT32,
                                                            twain::TW_UINT16, twain::TW_UINT16,
                                                            twain::TW_MEMREF);

namespace dunmere {

DsmEntryFunction sourceManagerEntry() {
  DsmEntryFunction entry = &DSM_Entry;
  return entry;
}

}  // namespace dunmere
