// BMP (uncompressed 8, 24 and 32 bits, either row order) and PPM/PGM (binary, 8 or 16 bits).
#include "sim/image_files.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace sim {
namespace {

// Loads a whole file into memory, picks a decoder by its first bytes and turns either format into
// top-down RGB, three bytes per pixel, for a Sheet. Each decoder checks the header and the extent
// of the pixel data before it allocates the picture, because the byte readers and pixel loops do
// no bounds checks of their own. A failure returns an empty optional with the reason in error; an
// unknown format gets the fixed text kNotBuiltInFormat, which lets a caller tell it from a damaged
// file.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // tellg gives -1 on failure, which ends up here too. The limit has to be tested before the
  // resize below, as the size decides how much is allocated. An empty file passes and is later
  // turned down as an unknown format.
  if (size < 0 || size_t(size) > kMaxFileBytes) {
    error = "file too large: " + path;
    return false;
  }
  file.seekg(0, std::ios::beg);
  bytes.resize(size_t(size));
  if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// The caller must have checked that at + 3 lies inside the buffer. Putting the value together by
// shifts makes it independent of the host's byte order: 28 00 00 00 in hex gives 40.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Sheet> makeSheet(const std::string& path, int width, int height, double dpi,
                               std::vector<uint8_t> rgb) {
  return Sheet(baseName(path), width / dpi, height / dpi, width, height, std::move(rgb));
}

std::optional<Sheet> readBmp(const std::vector<uint8_t>& b, const std::string& path, double dpi,
                             std::string& error) {
  // 14 bytes of file header plus 40 of info header; the fixed offsets read below all lie within
  // these 54.
  if (b.size() < 54) {
    error = "truncated BMP header";
    return std::nullopt;
  }
  const uint32_t dataOffset = le32(b, 10);
  const uint32_t headerSize = le32(b, 14);
  if (headerSize < 40 || 14 + size_t(headerSize) > b.size()) {
    error = "unsupported BMP header";
    return std::nullopt;
  }
  const int32_t width = int32_t(le32(b, 18));
  const int32_t rawHeight = int32_t(le32(b, 22));
  const uint16_t bits = le16(b, 28);
  const uint32_t compression = le32(b, 30);
  const int32_t pixelsPerMeter = int32_t(le32(b, 38));
  const bool topDown = rawHeight < 0;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32 bits.
  // It becomes 2147483648 here and fails the size check.
  const int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    error = "BMP size out of range";
    return std::nullopt;
  }
  if (compression != 0 && !(compression == 3 && bits == 32)) {
    error = "compressed BMP not supported";
    return std::nullopt;
  }
  if (bits != 8 && bits != 24 && bits != 32) {
    error = "BMP bit depth not supported";
    return std::nullopt;
  }
  // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
  // stored in 16.
  const size_t stride = (size_t(width) * bits / 8 + 3) & ~size_t(3);
  // The offset is compared first so that the subtraction cannot wrap below zero.
  if (dataOffset > b.size() || stride * size_t(height) > b.size() - dataOffset) {
    error = "truncated BMP pixel data";
    return std::nullopt;
  }
  // All 256 entries exist and start black, so a pixel byte beyond the colours in the file still
  // finds an entry.
  std::vector<uint8_t> palette(256 * 3, 0);
  if (bits == 8) {
    uint32_t colours = le32(b, 46);
    if (colours == 0 || colours > 256) colours = 256;
    const size_t paletteAt = 14 + headerSize;
    // dataOffset is already known to lie within the file, so a palette that ends before it can be
    // read without further checks.
    if (paletteAt + size_t(colours) * 4 > dataOffset) {
      error = "truncated BMP palette";
      return std::nullopt;
    }
    for (uint32_t i = 0; i < colours; ++i) {
      palette[i * 3] = b[paletteAt + i * 4 + 2];
      palette[i * 3 + 1] = b[paletteAt + i * 4 + 1];
      palette[i * 3 + 2] = b[paletteAt + i * 4];
    }
  }
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int64_t y = 0; y < height; ++y) {
    // A positive height means the bottom row comes first: of three rows, output row 0 is then file
    // row 2.
    const size_t fileRow = size_t(topDown ? y : height - 1 - y);
    const uint8_t* src = b.data() + dataOffset + fileRow * stride;
    uint8_t* dst = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int32_t x = 0; x < width; ++x, dst += 3) {
      if (bits == 8) {
        std::memcpy(dst, &palette[size_t(src[x]) * 3], 3);
      } else {
        // Stored as blue, green, red; with 32 bits the fourth byte is skipped.
        const uint8_t* p = src + size_t(x) * (bits / 8);
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      }
    }
  }
  // Converts pixels per metre to dpi: 11811 gives about 300. Zero or a negative value counts as
  // not stated.
  const double fileDpi = pixelsPerMeter > 0 ? pixelsPerMeter * 0.0254 : 0.0;
  return makeSheet(path, width, int(height), chooseDpi(dpi, fileDpi), std::move(rgb));
}

// Reads the next header number of a PPM/PGM, skipping white space and comments.
bool pnmNumber(const std::vector<uint8_t>& b, size_t& at, long& value) {
  while (at < b.size()) {
    if (b[at] == '#') {
      while (at < b.size() && b[at] != '\n') ++at;
    } else if (std::isspace(b[at])) {
      ++at;
    } else {
      break;
    }
  }
  if (at >= b.size() || !std::isdigit(b[at])) return false;
  value = 0;
  while (at < b.size() && std::isdigit(b[at])) {
    value = value * 10 + (b[at] - '0');
    // Tested after every digit, so the value stays far below the range of long however many digits
    // follow.
    if (value > 1000000) return false;
    ++at;
  }
  return true;
}

std::optional<Sheet> readPnm(const std::vector<uint8_t>& b, const std::string& path, double dpi,
                             std::string& error) {
  const bool colour = b[1] == '6';
  size_t at = 2;
  long width = 0, height = 0, maxValue = 0;
  if (!pnmNumber(b, at, width) || !pnmNumber(b, at, height) || !pnmNumber(b, at, maxValue) ||
      at >= b.size() || !std::isspace(b[at])) {
    error = "malformed PPM header";
    return std::nullopt;
  }
  // Skips exactly one white space byte. The samples start right after it, and the first may itself
  // have the value of a white space character.
  ++at;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      maxValue <= 0 || maxValue > 65535) {
    error = "PPM size or depth out of range";
    return std::nullopt;
  }
  const size_t channels = colour ? 3 : 1;
  const size_t sampleBytes = maxValue > 255 ? 2 : 1;
  const size_t needed = size_t(width) * size_t(height) * channels * sampleBytes;
  if (b.size() - at < needed) {
    error = "truncated PPM pixel data";
    return std::nullopt;
  }
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  const uint8_t* src = b.data() + at;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    for (size_t c = 0; c < 3; ++c) {
      // A gray file has one sample per pixel, which is repeated for all three channels.
      const size_t sample = i * channels + (colour ? c : 0);
      const long value =
          sampleBytes == 2 ? (src[sample * 2] << 8 | src[sample * 2 + 1]) : src[sample];
      // Scales to 0..255, rounding down: 512 of 1023 gives 127. The cap handles samples above the
      // stated maximum, which would otherwise wrap in the byte.
      rgb[i * 3 + c] = uint8_t(std::min(255L, value * 255 / maxValue));
    }
  }
  return makeSheet(path, int(width), int(height), chooseDpi(dpi, 0), std::move(rgb));
}

}  // namespace

double chooseDpi(double requested, double fromFile) {
  if (requested > 0) return requested;
  if (fromFile > 0) return fromFile;
  return kDefaultImageDpi;
}

std::optional<Sheet> readBuiltInImageFile(const std::string& path, double dpi, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes, error)) return std::nullopt;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
    return readBmp(bytes, path, dpi, error);
  if (bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6'))
    return readPnm(bytes, path, dpi, error);
  error = kNotBuiltInFormat;
  return std::nullopt;
}

}  // namespace sim
