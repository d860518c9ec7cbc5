// Decoders of the Windows picture files a module carries: device-independent bitmaps (.bmp),
// icons (.ico) and cursors (.cur), uncompressed at 1, 4, 8, 16, 24 or 32 bits per pixel. They
// give the pixels the Windows resource loader and GDI give for the same files. The bytes are
// not trusted: anything malformed, truncated or out of bounds gives an empty picture.
#pragma once

#include <cstdint>
#include <span>

#include "platform/module_resources.h"

namespace platform {

// A whole .bmp file, file header included.
[[nodiscard]] ModulePicture decodeBitmapFile(std::span<const uint8_t> file);
// A .ico file's image nearest to size x size, scaled to that size and drawn over a background
// colour (alpha-blended where the image has alpha, else through its mask). size: 1 to 256.
[[nodiscard]] ModulePicture decodeIconFile(std::span<const uint8_t> file, int size, uint8_t red,
                                           uint8_t green, uint8_t blue);
// A .cur file's image nearest to the usual 32 x 32 pointer, at its own size, with its hot spot.
[[nodiscard]] ModuleCursorPicture decodeCursorFile(std::span<const uint8_t> file);

}  // namespace platform
