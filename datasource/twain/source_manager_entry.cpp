// Finds the source manager's DSM_Entry. A manager that loaded this source may export it to the
// whole process, or keep it private: a host that loads the manager with dlopen in local scope
// hides its symbols from a global lookup, so the loaded manager library is also asked by name.
#include "datasource/twain/handlers.h"
#include "datasource/twain/host_binding.h"
#include "datasource/twain/source_app.h"
#include "platform/dynamic_library.h"
#include "platform/windows.h"

namespace dunmere {
namespace {

// The file names source managers are loaded under: the open-source manager on Windows, then
// Windows' own, then the open-source manager on Linux (bare and with its interface version). A
// name that is not loaded, or that means nothing on this platform, is simply not found. The
// open-source manager comes before twain_32.dll because it maps twain_32.dll into the process
// for its own ends without initialising it: a DSM_Entry found there belongs to a module that
// never ran and may jump anywhere.
constexpr const char* kManagerModules[] = {"TWAINDSM.dll", "twain_32.dll", "libtwaindsm.so",
                                           "libtwaindsm.so.2"};

}  // namespace

DsmEntryFunction HostBinding::managerEntry() const {
  if (managerEntry_) return reinterpret_cast<DsmEntryFunction>(managerEntry_);
  for (const char* module : kManagerModules) {
    if (void* entry = platform::DynamicLibrary::processSymbol(module, "DSM_Entry")) {
      return reinterpret_cast<DsmEntryFunction>(entry);
    }
  }
  return nullptr;
}

bool HostBinding::reachable() const {
  if (managerEntry()) return true;
  if (window_) return platform::isWindow(window_);
  return platform::threadQueueReachesHost();
}

twain::TW_UINT16 handleEntryPoint(SourceApp& app, twain::TW_UINT16, void* data) {
  const auto& entryPoint = *static_cast<const twain::TW_ENTRYPOINT*>(data);
  if (!entryPoint.DSM_Entry) return app.session().fail(twain::TWCC_BADVALUE);
  app.host().keepManagerEntry(entryPoint.DSM_Entry);
  // Older managers hand over a shorter structure without the memory functions.
  if (entryPoint.Size >= sizeof entryPoint) app.host().memory().useManagerFunctions(entryPoint);
  return twain::TWRC_SUCCESS;
}

}  // namespace dunmere
