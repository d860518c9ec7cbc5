/* The I/O interface header compiled as C: it must stay plain C, and its record must keep the
 * size the library reads. */
#include "common/ostrel.h"

_Static_assert(sizeof(OstrelScanParams) == 86, "the settings record is 86 bytes");

typedef int32_t(OSTREL_CALL* StartScanPageEntry)(const OstrelScanParams*, uint32_t*, uint32_t*);
_Static_assert(_Generic(&IO_StartScanPage, StartScanPageEntry : 1, default : 0),
               "a C caller spells the page entry as declared");
