// The small control triplets that only read or move the source's state: status, pending
// transfers, transfer group, and the image triplets the source does not support.
#include <cstring>

#include "datasource/twain/handlers.h"
#include "datasource/twain/source_app.h"

namespace dunmere {

using namespace twain;

TW_UINT16 handleStatus(SourceApp& app, TW_UINT16, void* data) {
  auto* status = static_cast<TW_STATUS*>(data);
  status->ConditionCode = app.conditionCode;
  status->Reserved = app.statusData;
  app.conditionCode = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 handlePendingTransfers(SourceApp& app, TW_UINT16 msg, void* data) {
  auto* pending = static_cast<TW_PENDINGXFERS*>(data);
  switch (msg) {
    case MSG_GET:
      pending->Count = static_cast<TW_UINT16>(app.pendingTransfers);
      return TWRC_SUCCESS;
    case MSG_ENDXFER: {
      // PageManager keeps asking for pages on its own, so its count is left as it is.
      const int16_t count = app.hostIs("PageManager") ? app.pendingTransfers : int16_t{0};
      app.pendingTransfers = count;
      pending->Count = static_cast<TW_UINT16>(count);
      app.state = count != 0 ? 6 : 5;
      return TWRC_SUCCESS;
    }
    default:  // MSG_RESET
      app.pendingTransfers = 0;
      pending->Count = 0;
      app.state = 5;
      return TWRC_SUCCESS;
  }
}

TW_UINT16 handleTransferGroup(SourceApp&, TW_UINT16, void* data) {
  const TW_UINT32 group = DG_IMAGE;
  std::memcpy(data, &group, sizeof group);
  return TWRC_SUCCESS;
}

TW_UINT16 handleUnsupportedImage(SourceApp& app, TW_UINT16, void*) {
  return failWith(app, TWCC_BADPROTOCOL);
}

}  // namespace dunmere
