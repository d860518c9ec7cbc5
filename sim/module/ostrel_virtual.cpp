// The virtual scanner module's one export.
#include "sim/module_entry.h"

#if defined(_WIN32)
#define OSTREL_VIRTUAL_EXPORT __declspec(dllexport)
#else
#define OSTREL_VIRTUAL_EXPORT __attribute__((visibility("default")))
#endif

// C linkage keeps the exported name free of C++ mangling, so it can be looked up as
// OstrelVirtual_Open.
extern "C" OSTREL_VIRTUAL_EXPORT const virtual_module::Entries* OstrelVirtual_Open(
    platform::ClockState* hostClock) {
  return sim::openModule(hostClock);
}
