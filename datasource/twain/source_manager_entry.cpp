// Finds the source manager's DSM_Entry in the process: the manager (or a host playing its part)
// that loaded this source exports it.
#include "datasource/twain/host_notifier.h"
#include "platform/dynamic_library.h"

namespace dunmere {

DsmEntryFunction sourceManagerEntry() {
  return reinterpret_cast<DsmEntryFunction>(
      platform::DynamicLibrary::processSymbol("twain_32.dll", "DSM_Entry"));
}

}  // namespace dunmere
