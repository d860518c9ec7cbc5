// The small control triplets that only read or move the source's state: status, pending
// transfers, transfer group, and the image triplets the source does not support.
#include <cstring>

#include "datasource/scan/io_library.h"
#include "datasource/twain/handlers.h"
#include "datasource/twain/source_app.h"

namespace dunmere {

using namespace twain;

TW_UINT16 handleStatus(SourceApp& app, TW_UINT16, void* data) {
  *static_cast<TW_STATUS*>(data) = app.session().takeStatus();
  return TWRC_SUCCESS;
}

TW_UINT16 handlePendingTransfers(SourceApp& app, TW_UINT16 msg, void* data) {
  auto* pending = static_cast<TW_PENDINGXFERS*>(data);
  switch (msg) {
    case MSG_GET:
      pending->Count = static_cast<TW_UINT16>(app.transfers().pending());
      return TWRC_SUCCESS;
    case MSG_ENDXFER: {
      // The batch goes on while the feeder holds another sheet, so a host that transfers until
      // the count is 0 gets every sheet and then stops.
      IoLibrary& io = app.driver().io();
      const bool sheetWaiting = io.isCapableOf(kCapabilitySheetFeeder) != 0 && io.isPaperOn() != 0;
      pending->Count = static_cast<TW_UINT16>(app.transfers().endPage(sheetWaiting));
      app.session().moveTo(app.transfers().stateAfterTransfer());
      return TWRC_SUCCESS;
    }
    default:  // MSG_RESET
      app.transfers().cancelPages();
      pending->Count = 0;
      app.session().moveTo(app.transfers().stateAfterTransfer());
      return TWRC_SUCCESS;
  }
}

TW_UINT16 handleTransferGroup(SourceApp&, TW_UINT16, void* data) {
  const TW_UINT32 group = DG_IMAGE;
  std::memcpy(data, &group, sizeof group);
  return TWRC_SUCCESS;
}

TW_UINT16 handleUnsupportedImage(SourceApp& app, TW_UINT16, void*) {
  return app.session().fail(TWCC_BADPROTOCOL);
}

}  // namespace dunmere
