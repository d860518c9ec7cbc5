// The data source's single entry point, as the source manager calls it.
#pragma once

#include "common/twain.h"
#include "datasource/twain/dunmere_export.h"

extern "C" DUNMERE_EXPORT twain::TW_UINT16 TWAIN_CALL DS_Entry(twain::TW_IDENTITY* pOrigin,
                                                               twain::TW_UINT32 DG,
                                                               twain::TW_UINT16 DAT,
                                                               twain::TW_UINT16 MSG,
                                                               twain::TW_MEMREF pData);
