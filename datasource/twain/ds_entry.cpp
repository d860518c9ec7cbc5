// DS_Entry: the C boundary. It hands the triplet to the dispatcher and lets no exception out.
#include "datasource/twain/ds_entry.h"

#include "datasource/twain/debug_trace.h"
#include "datasource/twain/dispatch.h"
#include "datasource/twain/module_owner.h"
#include "datasource/twain/source_app.h"
#include "platform/system_info.h"

// Read by the platform's file-version query, which scans the binary for this text.
QUEN_STAMP_FILE_VERSION("1.0.0.0");

twain::TW_UINT16 TWAIN_CALL DS_Entry(twain::TW_IDENTITY* pOrigin, twain::TW_UINT32 DG,
                                     twain::TW_UINT16 DAT, twain::TW_UINT16 MSG,
                                     twain::TW_MEMREF pData) {
  try {
    return dunmere::dispatchTriplet(dunmere::DunmereModule::instance().app(), pOrigin, DG, DAT, MSG,
                                    pData);
  } catch (...) {
    // Out of memory inside a handler, say: the host sees a failure with low memory.
    dunmere::DebugTrace("DS_Entry exception");
    return dunmere::DunmereModule::instance().app().session().fail(twain::TWCC_LOWMEMORY);
  }
}
