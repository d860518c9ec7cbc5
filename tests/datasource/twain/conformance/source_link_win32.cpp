// The suite's link on Windows: the host loads the source itself and plays a source manager of
// version 2, handing it DSM_Entry (which takes the source's notices) and, when asked, memory
// functions over the global heap that count what they give out.
#include <windows.h>

#include "datasource/twain/dunmere_export.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "tests/datasource/twain/conformance/source_link.h"

using namespace twain;

namespace conformance {
namespace {

using DsEntry = TW_UINT16(TWAIN_CALL*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

// A running total for the whole process: memFree does not lower it and a new link does not reset
// it. Compare readings from before and after a step rather than expecting a start at zero.
int allocated = 0;

TW_UINT16 TWAIN_CALL managerEntry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF) {
  if (dat != DAT_NULL) return TWRC_FAILURE;
  notices().push_back(msg);
  return TWRC_SUCCESS;
}
TW_HANDLE TWAIN_CALL memAllocate(TW_UINT32 bytes) {
  ++allocated;
  // GHND gives a movable, zero-filled block, so the handle is not a pointer and the contents are
  // reached through memLock. The count above has already gone up, so a request that GlobalAlloc
  // refuses is counted too.
  return ::GlobalAlloc(GHND, bytes);
}
void TWAIN_CALL memFree(TW_HANDLE handle) { ::GlobalFree(handle); }
TW_MEMREF TWAIN_CALL memLock(TW_HANDLE handle) { return ::GlobalLock(handle); }
void TWAIN_CALL memUnlock(TW_HANDLE handle) { ::GlobalUnlock(handle); }

class HostManagerLink : public SourceLink {
 public:
  // module_ keeps the library mapped for the life of the link, which entry_ depends on. A module
  // without DS_Entry is not reported here but makes open() fail.
  HostManagerLink(std::unique_ptr<platform::DynamicLibrary> module, bool handOverMemory)
      : module_(std::move(module)), handOverMemory_(handOverMemory) {
    entry_ = reinterpret_cast<DsEntry>(module_->symbol("DS_Entry"));
  }

  TW_UINT16 open(TW_IDENTITY& app, TW_IDENTITY& source) override {
    if (!entry_) return TWRC_FAILURE;
    // The structure starts zeroed, so without handOverMemory_ the four memory functions reach the
    // source as null and only DSM_Entry is filled in.
    TW_ENTRYPOINT entryPoint{};
    entryPoint.Size = sizeof entryPoint;
    entryPoint.DSM_Entry = reinterpret_cast<TW_MEMREF>(&managerEntry);
    if (handOverMemory_) {
      entryPoint.DSM_MemAllocate = reinterpret_cast<TW_MEMREF>(&memAllocate);
      entryPoint.DSM_MemFree = reinterpret_cast<TW_MEMREF>(&memFree);
      entryPoint.DSM_MemLock = reinterpret_cast<TW_MEMREF>(&memLock);
      entryPoint.DSM_MemUnlock = reinterpret_cast<TW_MEMREF>(&memUnlock);
    }
    // A manager calls the source with its own copy of the application's identity.
    TW_IDENTITY copy = app;
    // The entry point goes in before MSG_OPENDS, so the source already knows the manager's
    // functions while it opens. A source that refuses it is not opened.
    if (entry_(&copy, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entryPoint) != TWRC_SUCCESS) {
      return TWRC_FAILURE;
    }
    // The playing manager numbers the source, as a real one would, and writes the number into the
    // caller's identity.
    source.Id = 7;
    // Copied afresh, so nothing the source wrote into the first copy carries over into the open.
    copy = app;
    return entry_(&copy, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
  }
  TW_UINT16 call(TW_IDENTITY& app, TW_IDENTITY&, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                 TW_MEMREF data) override {
    // The source's identity is dropped because DS_Entry has no parameter for it. Changes the
    // source makes to the application's identity stay in this copy, and the caller's is untouched.
    TW_IDENTITY copy = app;
    return entry_(&copy, dg, dat, msg, data);
  }
  int allocations() const override { return allocated; }

 private:
  std::unique_ptr<platform::DynamicLibrary> module_;
  bool handOverMemory_;
  DsEntry entry_ = nullptr;
};

// Its address matters, not its value: being defined in the test's own binary, it lets
// moduleDirectory find the folder that binary lies in.
const int kAnchor = 0;

std::string besideTheTest(const char* name) {
  return platform::joinPath(platform::moduleDirectory(&kAnchor), name);
}

}  // namespace

const Paths& paths() {
  static const Paths built{besideTheTest("Dunmere.ds"), besideTheTest("Ostrel.dll"),
                           besideTheTest("TWAINDSM.dll"), besideTheTest("twain_32.dll")};
  return built;
}

std::unique_ptr<SourceLink> linkThroughManager(bool handOverMemory, std::string& error) {
  auto module = platform::DynamicLibrary::load(paths().module);
  if (!module) {
    error = platform::DynamicLibrary::lastError();
    return nullptr;
  }
  return std::make_unique<HostManagerLink>(std::move(module), handOverMemory);
}

}  // namespace conformance
