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

// The file names source managers are loaded under: Windows' own manager, then the open-source
// manager on Windows and on Linux (bare and with its interface version). A name that is not
// loaded, or that means nothing on this platform, is simply not found.
constexpr const char* kManagerModules[] = {"twain_32.dll", "TWAINDSM.dll", "libtwaindsm.so",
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
  return twain::TWRC_SUCCESS;
}

}  // namespace dunmere
