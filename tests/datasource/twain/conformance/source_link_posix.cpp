// The suite's link on Linux: the stand-in manager, loaded privately as the sample applications
// load theirs; it loads the source with dlopen in local scope and, when asked, hands it its
// entry and memory functions with DAT_ENTRYPOINT.
#include <dlfcn.h>

#include "tests/datasource/standin/standin_manager.h"
#include "tests/datasource/twain/conformance/source_link.h"

using namespace twain;

namespace conformance {
namespace {

using DsmEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16,
                               TW_MEMREF);

// Only DAT_NULL messages count as notices: they go to the shared notices() list in arrival order,
// which is what the tests read back. Anything else is refused and leaves no trace in the list.
TW_UINT16 onNotice(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  if (dat != DAT_NULL) return TWRC_FAILURE;
  notices().push_back(msg);
  return TWRC_SUCCESS;
}

class StandinManagerLink : public SourceLink {
 public:
  // Takes over the library handle, which must export all three names looked up here. The manager
  // is configured before the first open(), so the source's path and the choice to hand over its
  // entry are settled by the time it is asked to load the source.
  StandinManagerLink(void* library, bool handOverEntry) : library_(library) {
    entry_ = reinterpret_cast<DsmEntry>(::dlsym(library_, "DSM_Entry"));
    allocations_ = reinterpret_cast<StandinManagerAllocationsFunction>(
        ::dlsym(library_, "StandinManager_Allocations"));
    reinterpret_cast<StandinManagerConfigureFunction>(
        ::dlsym(library_, "StandinManager_Configure"))(paths().module.c_str(), handOverEntry);
  }
  // entry_ and allocations_ point into this library, so neither may be called once the link is
  // gone.
  ~StandinManagerLink() override { ::dlclose(library_); }

  // The order matters: the manager is opened first, then the callback is registered, and only then
  // the source is opened, so a notice sent from the opening onwards already has somewhere to go. A
  // failed step ends the sequence, and the later ones are not tried.
  TW_UINT16 open(TW_IDENTITY& app, TW_IDENTITY& source) override {
    if (entry_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS) {
      return TWRC_FAILURE;
    }
    standin::CallbackRegistration registration{onNotice};
    if (entry_(&app, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &registration) !=
        TWRC_SUCCESS) {
      return TWRC_FAILURE;
    }
    return entry_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
  }
  TW_UINT16 call(TW_IDENTITY& app, TW_IDENTITY& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                 TW_MEMREF data) override {
    return entry_(&app, &source, dg, dat, msg, data);
  }
  int allocations() const override { return allocations_(); }

 private:
  void* library_;
  DsmEntry entry_ = nullptr;
  StandinManagerAllocationsFunction allocations_ = nullptr;
};

}  // namespace

const Paths& paths() {
  static const Paths built{QUEN_DUNMERE_MODULE, QUEN_OSTREL, QUEN_TWAINDSM_DOUBLE,
                           QUEN_UNINITIALISED_MANAGER};
  return built;
}

std::unique_ptr<SourceLink> linkThroughManager(bool handOverMemory, std::string& error) {
  // RTLD_LOCAL keeps the manager's DSM_Entry out of the global symbol scope, so libraries loaded
  // later cannot bind to it merely because it is in the process.
  void* library = ::dlopen(QUEN_STANDIN_MANAGER, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    error = ::dlerror();
    return nullptr;
  }
  return std::make_unique<StandinManagerLink>(library, handOverMemory);
}

}  // namespace conformance
