// How the source tells its host that something happened. Window messages go to the host window
// (or, before the host gave one, to the calling thread's queue). A transfer-ready or
// close-request notice goes through the source manager's DSM_Entry when the source can find one
// (the way of source managers without window messages), else as a window message.
#pragma once

#include <cstdint>

#include "datasource/twain/dunmere_export.h"
#include "datasource/twain/twain.h"

namespace dunmere {

class SourceApp;

// The nudge a host window gets after most triplets: a key-down message, wParam 0x30, lParam 2.
inline constexpr uint32_t kNudgeMessage = 0x0100;
inline constexpr uintptr_t kNudgeWParam = 0x30;
inline constexpr intptr_t kNudgeLParam = 2;

using DsmEntryFunction = twain::TW_UINT16(DUNMERE_TWAIN_CALL*)(
    twain::TW_IDENTITY* origin, twain::TW_IDENTITY* destination, twain::TW_UINT32 dg,
    twain::TW_UINT16 dat, twain::TW_UINT16 msg, twain::TW_MEMREF data);

void postNudge(const SourceApp& app);
// MSG_XFERREADY or MSG_CLOSEDSREQ.
void notifyHost(SourceApp& app, twain::TW_UINT16 message);

// The source manager's entry: the one the manager handed over, else one exported to the whole
// process, else the one of a manager library that is loaded but keeps its symbols to itself.
// nullptr when there is none.
[[nodiscard]] DsmEntryFunction sourceManagerEntry(const SourceApp& app);

// Whether a notice can reach the host at all: through the manager's entry, to a live host
// window, or to a thread queue that the host reads.
[[nodiscard]] bool hostReachable(const SourceApp& app);

}  // namespace dunmere
