// The triplet handlers behind the two dispatch tables. Each takes the application object, the
// message and the (already checked non-null) data pointer, and answers a TWAIN return code.
#pragma once

#include "common/twain.h"

namespace dunmere {

class SourceApp;

using TripletHandler = twain::TW_UINT16 (*)(SourceApp& app, twain::TW_UINT16 msg, void* data);

// Control group.
twain::TW_UINT16 handleStatus(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handlePendingTransfers(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleTransferGroup(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleIdentity(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleCapability(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleEvent(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleEnable(SourceApp& app, twain::TW_UINT16 msg, void* data);
// Calls IO_EndScan before its own state test, so it checks state and data itself.
twain::TW_UINT16 handleDisable(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleSetupMemoryTransfer(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleSetupFileTransfer(SourceApp& app, twain::TW_UINT16 msg, void* data);
// Keeps the source manager's entry point that a manager hands over.
twain::TW_UINT16 handleEntryPoint(SourceApp& app, twain::TW_UINT16 msg, void* data);

// Image group.
twain::TW_UINT16 handleImageInfo(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleImageLayout(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleNativeTransfer(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleFileTransfer(SourceApp& app, twain::TW_UINT16 msg, void* data);
twain::TW_UINT16 handleMemoryTransfer(SourceApp& app, twain::TW_UINT16 msg, void* data);
// Colour-response, palette and compression triplets the source does not support.
twain::TW_UINT16 handleUnsupportedImage(SourceApp& app, twain::TW_UINT16 msg, void* data);

}  // namespace dunmere
