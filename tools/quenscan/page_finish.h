// The tool's finishing of a scanned card: found against the feeder's backing, turned straight
// and cropped to the card (see common/card_finish.h).
#pragma once

#include "tools/quenscan/image.h"

namespace quenscan {

struct PageFinish {
  bool crop = true;
  bool deskew = true;
  bool upsideDown = false;
};

// Finishes the page in place. A page on which no card can be found (no backing around it) is
// left as scanned; false then.
bool finishPage(Image& page, const PageFinish& finish);

}  // namespace quenscan
