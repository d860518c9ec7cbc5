// Capability negotiation: what each capability answers to MSG_GET, MSG_GETCURRENT,
// MSG_GETDEFAULT, MSG_RESET and MSG_SET, and how the pixel type and bit depth follow the scan
// mode of ScanParams.
#pragma once

#include <cstdint>

namespace dunmere {

// TWPT_ value of a scan mode: RGB for 4, GRAY for 1 and 64, BW otherwise.
[[nodiscard]] uint16_t pixelTypeOfMode(int scanMode);
// 24 for mode 4, 8 for 1 and 64, else 1.
[[nodiscard]] uint16_t bitDepthOfMode(int scanMode);

}  // namespace dunmere
