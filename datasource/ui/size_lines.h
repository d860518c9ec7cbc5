// The three size lines under the sliders: width and height of the scan area in inches or
// centimetres, and the size of the image the scan will produce in kilobytes.
#pragma once

#include <string>

#include "common/scan_params.h"

namespace dunmere {

struct SizeLines {
  std::string width;      // "Width:  3.5 in"
  std::string height;     // "Height:  5.0 in"
  std::string imageSize;  // "Image size: 4617 KB"
};

[[nodiscard]] SizeLines sizeLines(const quen::ScanParams& params, bool inches, int languageId);

// Bytes of one image row of the scan: 3 per pixel in colour, 1 bit in line art and halftone,
// 1 byte otherwise, padded to 4.
[[nodiscard]] int64_t scanRowStride(const quen::ScanParams& params);

}  // namespace dunmere
