// A double of the open-source manager under its Windows file name "TWAINDSM.dll", for a host
// that loaded the source itself: it takes the source's notices for the application and keeps
// them for the test to read.
#include <atomic>

#include "common/twain.h"
#include "tests/datasource/twain/conformance/manager_double_export.h"

using namespace twain;

namespace {
std::atomic<int> readyNotices{0};
}  // namespace

MANAGER_DOUBLE_EXPORT TW_UINT16 TWAIN_CALL DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY*,
                                                     TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                     TW_MEMREF) {
  if (!origin || dg != DG_CONTROL || dat != DAT_NULL) return TWRC_FAILURE;
  if (msg == MSG_XFERREADY) ++readyNotices;
  return TWRC_SUCCESS;
}

MANAGER_DOUBLE_EXPORT int RecordingManager_ReadyNotices() { return readyNotices; }
