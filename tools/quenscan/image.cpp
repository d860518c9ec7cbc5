// Decoding of device-independent bitmaps as the data source hands them over.
#include "tools/quenscan/image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace quenscan {
namespace {

// Turns an uncompressed 1, 8 or 24-bit bitmap into an Image with top-down rows and R, G, B
// samples. The file reader only loads the bytes, checks the signature and passes everything after
// the 14-byte file header to the in-memory decoder. The decoder checks the header fields and the
// total size before it reads palette or pixels, and fills the Image only after those checks, so a
// rejected bitmap leaves it unchanged.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool imageFromDib(const uint8_t* dib, std::size_t size, Image& image, std::string& error) {
  if (size < 40 || le32(dib) < 40) {
    error = "bitmap header too short";
    return false;
  }
  const uint32_t headerSize = le32(dib);
  const int32_t width = static_cast<int32_t>(le32(dib + 4));
  const int32_t rawHeight = static_cast<int32_t>(le32(dib + 8));
  const uint16_t bitCount = le16(dib + 14);
  const uint32_t compression = le32(dib + 16);
  uint32_t colours = le32(dib + 32);
  if (width <= 0 || rawHeight == 0 || compression != 0 ||
      (bitCount != 1 && bitCount != 8 && bitCount != 24)) {
    error = "unsupported bitmap (" + std::to_string(bitCount) + " bits, compression " +
            std::to_string(compression) + ")";
    return false;
  }
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  if (bitCount == 24) colours = 0;
  const bool bottomUp = rawHeight > 0;
  // Widening before the negation matters for the lowest 32-bit height, whose positive value does
  // not fit in int32_t.
  const uint32_t height =
      static_cast<uint32_t>(bottomUp ? rawHeight : -static_cast<int64_t>(rawHeight));
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
  // gives 8 words, so 32 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
  const uint64_t paletteBytes = 4ull * colours;
  const uint64_t needed = headerSize + paletteBytes + stride * height;
  if (headerSize > size || needed > size) {
    error = "bitmap data shorter than its header says";
    return false;
  }
  const uint8_t* palette = dib + headerSize;
  const uint8_t* bits = palette + paletteBytes;

  image.width = static_cast<uint32_t>(width);
  image.height = height;
  image.bitsPerSample = bitCount == 1 ? 1 : 8;
  image.samplesPerPixel = bitCount == 24 ? 3 : 1;
  const auto pelsPerMeter = le32(dib + 24);
  // Pixels per metre become dots per inch with rounding: 11811 * 0.0254 + 0.5 is 300.4994, cut to
  // 300. The horizontal figure serves both axes.
  image.xDpi = image.yDpi = static_cast<uint32_t>(pelsPerMeter * 0.0254 + 0.5);
  image.pixels.assign(static_cast<std::size_t>(image.bytesPerRow()) * height, 0);

  // A 1-bit bitmap whose palette entry 0 is white stores white as 0: flip to the 1 = white form.
  const bool invertBits = bitCount == 1 && colours >= 1 && palette[0] > 128;
  // An 8-bit palette that is not the identity gray ramp is applied through its green entries.
  uint8_t grayMap[256];
  // Starting from the identity keeps indexes beyond a short palette defined; with 16 entries, 16
  // to 255 map to themselves.
  for (int i = 0; i < 256; ++i) grayMap[i] = static_cast<uint8_t>(i);
  if (bitCount == 8) {
    for (uint32_t i = 0; i < colours && i < 256; ++i) grayMap[i] = palette[4 * i + 1];
  }

  for (uint32_t y = 0; y < height; ++y) {
    // A bottom-up bitmap of 3 rows fills image row 0 from stored row 2.
    const uint8_t* src = bits + stride * (bottomUp ? height - 1 - y : y);
    uint8_t* dst = image.row(y);
    const uint32_t n = image.bytesPerRow();
    if (bitCount == 24) {
      for (uint32_t x = 0; x < image.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    } else if (bitCount == 8) {
      for (uint32_t x = 0; x < n; ++x) dst[x] = grayMap[src[x]];
    } else {
      for (uint32_t x = 0; x < n; ++x) dst[x] = invertBits ? static_cast<uint8_t>(~src[x]) : src[x];
    }
  }
  return true;
}

bool imageFromBmpFile(const std::string& path, Image& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // The size test comes first, so the signature bytes and the 54 header bytes exist before they
  // are read or skipped.
  if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M') {
    error = path + " is not a BMP file";
    return false;
  }
  return imageFromDib(bytes.data() + 14, bytes.size() - 14, image, error);
}

}  // namespace quenscan
