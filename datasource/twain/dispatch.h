// The two dispatch tables of DS_Entry: for each triplet, the state the handler demands and the
// handler, or the text with which an unknown triplet is rejected.
#pragma once

#include "common/twain.h"

namespace dunmere {

class SourceApp;

// Steps of DS_Entry after the argument checks: identity copy, nudge, group dispatch.
twain::TW_UINT16 dispatchTriplet(SourceApp& app, const twain::TW_IDENTITY* origin,
                                 twain::TW_UINT32 dg, twain::TW_UINT16 dat, twain::TW_UINT16 msg,
                                 void* data);

}  // namespace dunmere
