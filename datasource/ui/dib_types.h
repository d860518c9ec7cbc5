// The device-independent bitmap structures as they lie in a "BM" file and in memory
// (little-endian, packed), and the logical palette the drawing code builds from them.
#pragma once

#include <cstdint>

namespace dunmere {

#pragma pack(push, 1)
struct BitmapFileHeader {
  uint16_t type = 0;  // "BM" = 0x4D42
  uint32_t size = 0;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint32_t offBits = 0;  // offset of the pixel data from the start of the file
};

struct BitmapCoreHeader {  // the older 12-byte form
  uint32_t size = 12;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
};

struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: rows stored bottom-up
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

struct RgbQuad {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

struct LogPalette {
  uint16_t version = 0x300;
  uint16_t numEntries = 0;
  PaletteEntry entries[1];
};
#pragma pack(pop)

static_assert(sizeof(BitmapFileHeader) == 14);
static_assert(sizeof(BitmapCoreHeader) == 12);
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(RgbQuad) == 4);
static_assert(sizeof(LogPalette) == 8);

// Bytes of one stored row of `bits` per pixel, padded to a multiple of 4.
constexpr int64_t dibStride(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace dunmere
