// The stand-in source manager's side of the contract with its test host: how the host points
// it at the data source and registers for the source's notices.
#pragma once

#include "common/twain.h"

namespace standin {

// The application's callback, called with the source's DAT_NULL notices as the manager got
// them (origin: the source's identity; destination: the application's).
using NoticeCallback = twain::TW_UINT16 (*)(twain::TW_IDENTITY* origin,
                                            twain::TW_IDENTITY* destination, twain::TW_UINT32 dg,
                                            twain::TW_UINT16 dat, twain::TW_UINT16 msg,
                                            twain::TW_MEMREF data);

// pData of DG_CONTROL / DAT_CALLBACK / MSG_REGISTER_CALLBACK (the first field of TW_CALLBACK).
struct CallbackRegistration {
  NoticeCallback callback;
};

// The Id the manager gives the source at MSG_OPENDS.
inline constexpr twain::TW_UINT32 kSourceId = 7;

}  // namespace standin

extern "C" {
// Which data source file to load at MSG_OPENDS, and whether to hand it the manager's entry
// with DAT_ENTRYPOINT (as a manager does for sources of the 2.x data-functionality flag).
using StandinManagerConfigureFunction = void (*)(const char* sourcePath, int handOverEntry);
// Blocks the manager's DSM_MemAllocate gave out (handed over together with the entry).
using StandinManagerAllocationsFunction = int (*)();
}
