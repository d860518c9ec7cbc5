// A scanned page file finished as the host asked: the card found against the feeder's backing,
// cropped and turned straight (see common/card_finish.h).
#pragma once

#include <string>

#include "common/scan_params.h"

namespace dunmere {

// True when the record asks for the card to be cropped or turned straight.
[[nodiscard]] bool finishesCard(const quen::ScanParams& params);

// Rewrites the BMP file as the finished card. A page on which no card is found, or a file that
// cannot be read or written, stays as scanned (the page itself is good); false then.
bool finishCardInBmpFile(const std::string& fileName, const quen::ScanParams& params);

}  // namespace dunmere
