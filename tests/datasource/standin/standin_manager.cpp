// A stand-in TWAIN source manager for Linux hosts: it loads the data source with dlopen in local
// scope, forwards the host's triplets to DS_Entry, and passes the source's DAT_NULL notices to
// the callback the host registered, as a manager without window messages does. Built twice:
// under the open-source manager's file name, and under a name the source cannot know.
#include "tests/datasource/standin/standin_manager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace twain;

namespace {

using DsEntry = TW_UINT16 (*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

struct Manager {
  std::string sourcePath;
  bool handOverEntry = false;
  void* library = nullptr;
  DsEntry source = nullptr;
  standin::NoticeCallback callback = nullptr;
};
Manager manager;

// The manager's memory functions, handed to the source with its entry: plain C allocations, as
// a Linux manager's are, counted so a host can tell where its memory came from.
int allocations = 0;
TW_HANDLE memAllocate(TW_UINT32 bytes) {
  ++allocations;
  return std::calloc(1, bytes);
}
void memFree(TW_HANDLE handle) { std::free(handle); }
TW_MEMREF memLock(TW_HANDLE handle) { return handle; }
void memUnlock(TW_HANDLE) {}

TW_UINT16 openSource(TW_IDENTITY* origin, TW_MEMREF data);

TW_UINT16 forward(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (!manager.source) return TWRC_FAILURE;
  // A manager calls the source with its own copy of the application's identity.
  TW_IDENTITY application = *origin;
  return manager.source(&application, dg, dat, msg, data);
}

}  // namespace

STANDIN_EXPORT int StandinManager_Allocations() { return allocations; }

STANDIN_EXPORT void StandinManager_Configure(const char* sourcePath, int handOverEntry) {
  manager.sourcePath = sourcePath;
  manager.handOverEntry = handOverEntry != 0;
}

STANDIN_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg,
                                   TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (!origin) return TWRC_FAILURE;
  // A notice from the source for the application.
  if (manager.source && origin->Id == standin::kSourceId && dat == DAT_NULL) {
    return manager.callback ? manager.callback(origin, destination, dg, dat, msg, data)
                            : TWRC_FAILURE;
  }
  if (dg != DG_CONTROL || destination) {
    return destination ? forward(origin, dg, dat, msg, data) : TWRC_FAILURE;
  }
  switch (dat) {
    case DAT_PARENT:
      return msg == MSG_OPENDSM || msg == MSG_CLOSEDSM ? TWRC_SUCCESS : TWRC_FAILURE;
    case DAT_CALLBACK:
      if (msg != MSG_REGISTER_CALLBACK || !data) return TWRC_FAILURE;
      manager.callback = static_cast<standin::CallbackRegistration*>(data)->callback;
      return TWRC_SUCCESS;
    case DAT_IDENTITY:
      if (msg == MSG_OPENDS) return openSource(origin, data);
      if (msg == MSG_CLOSEDS && manager.library) {
        const TW_UINT16 rc = forward(origin, dg, dat, msg, data);
        ::dlclose(manager.library);
        manager.library = nullptr;
        manager.source = nullptr;
        return rc;
      }
      return TWRC_FAILURE;
    default:
      return TWRC_FAILURE;
  }
}

namespace {

TW_UINT16 openSource(TW_IDENTITY* origin, TW_MEMREF data) {
  if (manager.library || !data) return TWRC_FAILURE;
  manager.library = ::dlopen(manager.sourcePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!manager.library) return TWRC_FAILURE;
  manager.source = reinterpret_cast<DsEntry>(::dlsym(manager.library, "DS_Entry"));
  if (!manager.source) return TWRC_FAILURE;
  if (manager.handOverEntry) {
    TW_ENTRYPOINT entryPoint{};
    entryPoint.Size = sizeof entryPoint;
    entryPoint.DSM_Entry = reinterpret_cast<TW_MEMREF>(&DSM_Entry);
    entryPoint.DSM_MemAllocate = reinterpret_cast<TW_MEMREF>(&memAllocate);
    entryPoint.DSM_MemFree = reinterpret_cast<TW_MEMREF>(&memFree);
    entryPoint.DSM_MemLock = reinterpret_cast<TW_MEMREF>(&memLock);
    entryPoint.DSM_MemUnlock = reinterpret_cast<TW_MEMREF>(&memUnlock);
    if (forward(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entryPoint) != TWRC_SUCCESS) {
      return TWRC_FAILURE;
    }
  }
  auto* source = static_cast<TW_IDENTITY*>(data);
  source->Id = standin::kSourceId;
  return forward(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, source);
}

}  // namespace
