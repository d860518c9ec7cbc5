// Bitmap file and row buffer routines of the acquisition.
#include "datasource/scan/bitmap_routines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "datasource/twain/debug_trace.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

// Builds and edits uncompressed BMP files on disk and rearranges pixel rows in memory. Header
// fields are stored and read byte by byte, lowest byte first, so neither alignment nor the byte
// order of the machine matters. WriteNullBMP derives the whole layout from bytesPerRow and
// bmpHeaderSize and creates the file at full length before there are pixels; trimBmpFile later
// reads the layout back from that file's own headers and shortens it. flipRows and swapRedBlue
// change a caller's buffer in place and touch no file. Nothing is remembered between calls.
void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
  put16(at, value & 0xFFFF);
  put16(at + 2, value >> 16);
}
uint32_t get16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | (at[1] << 8)); }
uint32_t get32(const uint8_t* at) { return get16(at) | (get16(at + 2) << 16); }

// Any address inside this library, to find the drive it was loaded from.
const int kModuleAnchor = 0;

}  // namespace

// Rounds up to whole bytes first, then to a multiple of 4. At 1001 pixels, 1 bit gives 126 bytes
// and so 128, while 24 bits give 3003 and so 3004. A result of 0 marks an unsupported depth, which
// trimBmpFile relies on to refuse a file.
uint32_t bytesPerRow(int bitsPerPixel, int32_t width) {
  const auto w = static_cast<uint32_t>(width);
  switch (bitsPerPixel) {
    case 1:
      return ((w + 7) / 8 + 3) / 4 * 4;
    case 4:
      return ((w + 1) / 2 + 3) / 4 * 4;
    case 8:
      return (w + 3) / 4 * 4;
    case 24:
      return (3 * w + 3) / 4 * 4;
    default:
      return 0;
  }
}

int paletteEntries(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Gives 62 bytes for 1 bit, 118 for 4, 1078 for 8 and 54 for 24, since each palette entry takes 4
// bytes. This is also the offset at which the pixels start.
uint32_t bmpHeaderSize(int bitsPerPixel) {
  return static_cast<uint32_t>(kBmpFileHeaderSize + kBmpInfoHeaderSize +
                               4 * paletteEntries(bitsPerPixel));
}

bool freeSpaceSuffices(int64_t bytesFree, uint64_t bytesNeeded) {
  // The sign is tested before the cast, because a negative count would otherwise become a huge
  // unsigned number and pass.
  return bytesFree >= 0 && static_cast<uint64_t>(bytesFree) >= bytesNeeded;
}

int hasFreeSpace(uint64_t bytesNeeded) {
  const std::string folder = platform::moduleDirectory(&kModuleAnchor);
  // When the folder cannot be determined the answer is "no space", so WriteNullBMP stops before
  // creating anything.
  if (folder.empty()) return 0;
  return freeSpaceSuffices(platform::freeSpace(platform::driveRoot(folder)), bytesNeeded) ? 1 : 0;
}

int WriteNullBMP(const std::string& fileName, int bitsPerPixel, int resolution, int32_t width,
                 int32_t height, platform::FileError* failure) {
  platform::FileError unused = platform::FileError::None;
  // Binding to a local when the caller passed no pointer lets the code below set the reason
  // without testing for null each time.
  platform::FileError& why = failure ? *failure : unused;
  // Set ahead of the space test so that its early return already carries the reason. It is cleared
  // right after, so a page too large for the format returns 0 with None.
  why = platform::FileError::DiskFull;
  const uint32_t headerSize = bmpHeaderSize(bitsPerPixel);
  const uint32_t rowBytes = bytesPerRow(bitsPerPixel, width);
  // Widened before multiplying, so the product cannot wrap and the 32-bit limit below is tested
  // against the true size.
  const uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint32_t>(height);
  const uint64_t fileSize = headerSize + imageBytes;
  // Asks for half the file size on top, capped at 5,000,000 bytes: a file of 1,000,000 needs
  // 1,500,000 free, one of 25,000,000 needs 30,000,000.
  const uint64_t needed = fileSize + std::min<uint64_t>(fileSize / 2, 5'000'000);
  if (!hasFreeSpace(needed)) return 0;
  // A BMP's size fields are 32-bit; a page beyond that cannot be described.
  why = platform::FileError::None;
  if (fileSize > 0xFFFFFFFFull) return 0;

  // The trailing parentheses zero the buffer. The code below depends on it: the reserved fields,
  // the compression field (0 is uncompressed) and the black palette entries are never written.
  std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[headerSize]());
  if (!header) return -1;
  uint8_t* h = header.get();
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<uint32_t>(fileSize));
  put32(h + 10, headerSize);
  put32(h + 14, kBmpInfoHeaderSize);
  put32(h + 18, static_cast<uint32_t>(width));
  // A positive height is what declares the rows bottom-up; trimBmpFile and the card finishing
  // count on that order.
  put32(h + 22, static_cast<uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, static_cast<uint32_t>(bitsPerPixel));
  put32(h + 34, static_cast<uint32_t>(imageBytes));
  // Dots per inch to pixels per metre, multiplying first to keep precision: 300 gives 3,000,000 /
  // 254 = 11811.
  const auto pixelsPerMetre = static_cast<uint32_t>(resolution * 10000 / 254);
  put32(h + 38, pixelsPerMetre);
  put32(h + 42, pixelsPerMetre);
  const int entries = paletteEntries(bitsPerPixel);
  put32(h + 46, static_cast<uint32_t>(entries));
  put32(h + 50, static_cast<uint32_t>(entries));
  uint8_t* palette = h + 54;
  switch (bitsPerPixel) {
    case 1:
      // Entry 0 stays black from the zeroed buffer and entry 1 becomes white. Only 3 of the 4
      // bytes are set because the last one is reserved and stays 0.
      std::memset(palette + 4, 255, 3);
      break;
    case 4:
      for (int i = 0; i < 16; ++i) {
        // Steps of 16 would end at 240, so the last entry is forced to 255 to give true white.
        const auto level = static_cast<uint8_t>(i == 15 ? 255 : 16 * i);
        std::memset(palette + 4 * i, level, 3);
      }
      break;
    case 8:
      for (int i = 0; i < 256; ++i) std::memset(palette + 4 * i, i, 3);
      break;
    case 24:
      break;
    default:
      DebugTrace("misc.cpp::WriteNullBMP() error");
      break;
  }

  auto file = platform::File::open(fileName, platform::File::Mode::CreateAlways);
  if (!file) {
    why = platform::lastFileError();
    return 0;
  }
  if (file->write(h, headerSize) != static_cast<int64_t>(headerSize) ||
      !file->setLength(static_cast<int64_t>(fileSize))) {
    // The reason is read before closing and deleting, as either could replace the last error. The
    // file is closed before the delete because Windows can refuse to delete a file that is still
    // open.
    why = platform::lastFileError();
    file.reset();
    platform::deleteFile(fileName);
    return 0;
  }
  why = platform::FileError::None;
  return 1;
}

int trimBmpFile(const std::string& fileName, int32_t rowsKept, uint8_t* copyBuffer,
                std::size_t bufferSize) {
  auto file = platform::File::open(fileName, platform::File::Mode::OpenExisting);
  if (!file || !copyBuffer || bufferSize == 0 || rowsKept < 0) return 0;
  uint8_t headers[kBmpFileHeaderSize + kBmpInfoHeaderSize];
  if (file->read(headers, sizeof headers) != static_cast<int64_t>(sizeof headers)) return 0;
  const uint32_t pixelOffset = get32(headers + 10);
  const auto width = static_cast<int32_t>(get32(headers + 18));
  const auto oldHeight = static_cast<int32_t>(get32(headers + 22));
  const int bits = static_cast<int>(get16(headers + 28));
  const uint64_t rowBytes = bytesPerRow(bits, width);
  // Never move data from outside the file's own pixel area.
  if (rowBytes == 0 || oldHeight < rowsKept ||
      file->length() < static_cast<int64_t>(pixelOffset + rowBytes * oldHeight)) {
    return 0;
  }
  const uint64_t keptBytes = rowBytes * static_cast<uint64_t>(rowsKept);
  const uint64_t newSize = pixelOffset + keptBytes;
  put32(headers + 2, static_cast<uint32_t>(newSize));
  put32(headers + 22, static_cast<uint32_t>(rowsKept));
  // From here on the file is being changed, so a 0 returned later can leave it partly rewritten,
  // unlike the refusals above.
  if (file->seek(0, platform::File::Origin::Begin) != 0 ||
      file->write(headers, sizeof headers) != static_cast<int64_t>(sizeof headers)) {
    return 0;
  }
  // Skips the rows that were never filled. With 100 rows of 4 bytes and 60 kept, reading starts
  // 160 bytes into the pixel area and writing starts at its beginning.
  uint64_t from = pixelOffset + rowBytes * static_cast<uint64_t>(oldHeight - rowsKept);
  uint64_t to = pixelOffset;
  uint64_t left = keptBytes;
  // Source and target may overlap. Copying upwards works because the target never lies above the
  // source, so a write only covers bytes already read. With no rows kept the loop is skipped and
  // just the headers and palette remain.
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(left, bufferSize));
    if (file->seek(static_cast<int64_t>(from), platform::File::Origin::Begin) < 0 ||
        file->read(copyBuffer, chunk) != static_cast<int64_t>(chunk) ||
        file->seek(static_cast<int64_t>(to), platform::File::Origin::Begin) < 0 ||
        file->write(copyBuffer, chunk) != static_cast<int64_t>(chunk)) {
      return 0;
    }
    from += chunk;
    to += chunk;
    left -= chunk;
  }
  // The cut comes last, since the end of the file holds the rows being moved until the loop is
  // done.
  return file->setLength(static_cast<int64_t>(newSize)) ? 1 : 0;
}

void flipRows(uint8_t* rows, int32_t rowCount, uint32_t rowBytes) {
  if (!rows || rowCount < 2 || rowBytes == 0) return;
  std::vector<uint8_t> spare(rowBytes);
  // Swaps pairs from the outside inwards. Of 5 rows, 0 changes with 4 and 1 with 3, and the middle
  // row stays where it is.
  for (int32_t top = 0, bottom = rowCount - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = rows + static_cast<std::size_t>(top) * rowBytes;
    uint8_t* b = rows + static_cast<std::size_t>(bottom) * rowBytes;
    std::memcpy(spare.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, spare.data(), rowBytes);
  }
}

void swapRedBlue(uint8_t* rows, int32_t rowCount, uint32_t rowBytes) {
  if (!rows) return;
  for (int32_t row = 0; row < rowCount; ++row) {
    uint8_t* p = rows + static_cast<std::size_t>(row) * rowBytes;
    // The bound keeps the swap inside the row: in an 8-byte row holding two pixels, the groups at
    // 0 and 3 are swapped and the last two bytes are left alone. A second call restores the
    // original order.
    for (uint32_t i = 0; i + 3 <= rowBytes; i += 3) std::swap(p[i], p[i + 2]);
  }
}

}  // namespace dunmere
