// Device-independent bitmap files and row buffers: the row-size rule, the empty page file that
// blocks are written into in place, the trim of a page that ended early, the free-space test,
// and the in-place row flip and red/blue exchange of the memory transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace dunmere {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;

// Bytes of one row padded to 4 bytes for 1, 4, 8 or 24 bits per pixel; 0 for other depths.
[[nodiscard]] uint32_t bytesPerRow(int bitsPerPixel, int32_t width);

// Palette entries of a depth: 2, 16, 256, or 0 for 24 bits.
[[nodiscard]] int paletteEntries(int bitsPerPixel);
[[nodiscard]] uint32_t bmpHeaderSize(int bitsPerPixel);

// Writes an empty bottom-up BMP of the final size (headers and palette, pixel area left to the
// file system). 1 written; 0 not enough disk space or the file could not be created (what the
// system said in `failure`, when given); -1 no memory for the header.
int WriteNullBMP(const std::string& fileName, int bitsPerPixel, int resolution, int32_t width,
                 int32_t height, platform::FileError* failure = nullptr);

// Shortens a page file to the rows kept: the blocks were written from the end of the pixel area
// backwards, so the kept rows are the last ones in the file. 1 on success, 0 when the file
// cannot be opened or its headers are unreadable or inconsistent (the file is then unchanged).
int trimBmpFile(const std::string& fileName, int32_t rowsKept, uint8_t* copyBuffer,
                std::size_t bufferSize);

// 1 when the drive of the data source library has at least the bytes needed free, else 0.
int hasFreeSpace(uint64_t bytesNeeded);
// The comparison itself, in 64 bits: drives above 4 GiB are the rule.
[[nodiscard]] bool freeSpaceSuffices(int64_t bytesFree, uint64_t bytesNeeded);

void flipRows(uint8_t* rows, int32_t rowCount, uint32_t rowBytes);
// Exchanges bytes 0 and 2 of every complete 3-byte pixel of each row.
void swapRedBlue(uint8_t* rows, int32_t rowCount, uint32_t rowBytes);

}  // namespace dunmere
