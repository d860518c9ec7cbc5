// A double of a source manager module that is mapped into the process but never initialised:
// built as "twain_32.dll", the way the open-source manager maps Windows' own manager for its
// own ends. A source must not take its DSM_Entry while another manager is there; a call is
// counted and fails, as the real module's would at best.
#include <atomic>

#include "common/twain.h"
#include "tests/datasource/twain/conformance/manager_double_export.h"

using namespace twain;

namespace {
std::atomic<int> calls{0};
}  // namespace

MANAGER_DOUBLE_EXPORT TW_UINT16 TWAIN_CALL DSM_Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32,
                                                     TW_UINT16, TW_UINT16, TW_MEMREF) {
  ++calls;
  return TWRC_FAILURE;
}

MANAGER_DOUBLE_EXPORT int UninitialisedManager_Calls() { return calls; }
