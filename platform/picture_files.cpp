// Windows bitmap, icon and cursor files decoded with every offset and size checked against the
// bytes there are, in 64-bit arithmetic so that no field can wrap a bound.
#include "platform/picture_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

namespace platform {
namespace {

// Larger sides than any picture a module carries; they keep the arithmetic below far from
// overflow and refuse headers that claim absurd sizes.
constexpr int64_t kMaxSide = 16384;
constexpr int kLargestIcon = 256;
constexpr int kUsualCursorSize = 32;
constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint16_t kIconFile = 1, kCursorFile = 2;

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] bool has(uint64_t offset, uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  [[nodiscard]] std::optional<uint32_t> u8(uint64_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return bytes_[offset];
  }
  [[nodiscard]] std::optional<uint32_t> u16(uint64_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8;
  }
  [[nodiscard]] std::optional<uint32_t> u32(uint64_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8 |
           uint32_t{bytes_[offset + 2]} << 16 | uint32_t{bytes_[offset + 3]} << 24;
  }
  [[nodiscard]] std::optional<int64_t> i32(uint64_t offset) const {
    const auto v = u32(offset);
    if (!v) return std::nullopt;
    return static_cast<int64_t>(static_cast<int32_t>(*v));
  }
  [[nodiscard]] std::span<const uint8_t> span(uint64_t offset, uint64_t count) const {
    return has(offset, count) ? bytes_.subspan(offset, count) : std::span<const uint8_t>();
  }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

struct Colour {
  uint8_t blue = 0, green = 0, red = 0, alpha = 0;
};

// A device-independent bitmap: its header, colour table and pixel rows (and for icons and
// cursors the 1-bit mask after them), all checked to lie inside the bytes.
struct Dib {
  int width = 0, height = 0;  // of the picture; an icon's header counts its mask's rows too
  bool topDown = false;
  int bitCount = 0;
  std::span<const uint8_t> palette;  // 4 bytes an entry
  std::span<const uint8_t> pixels;
  uint64_t stride = 0;
  std::span<const uint8_t> mask;  // icons and cursors: 1 = the background shows
  uint64_t maskStride = 0;

  [[nodiscard]] Colour at(int x, int y) const {
    const uint64_t row = static_cast<uint64_t>(topDown ? y : height - 1 - y);
    const uint8_t* line = pixels.data() + row * stride;
    Colour c;
    switch (bitCount) {
      case 1:
      case 4:
      case 8: {
        const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bitCount);
        const unsigned shift = static_cast<unsigned>(8 - bitCount - bit % 8);
        const uint64_t index = (line[bit / 8] >> shift) & ((1u << bitCount) - 1);
        // An index past the table shows black, as GDI draws it.
        if (index * 4 + 3 < palette.size()) {
          const uint8_t* p = palette.data() + index * 4;
          c = {p[0], p[1], p[2], 0};
        }
        break;
      }
      case 16: {  // 5 bits each of red, green and blue
        const uint32_t v = line[x * 2] | uint32_t{line[x * 2 + 1]} << 8;
        const auto expand = [](uint32_t five) {
          return static_cast<uint8_t>(five << 3 | five >> 2);
        };
        c = {expand(v & 31), expand(v >> 5 & 31), expand(v >> 10 & 31), 0};
        break;
      }
      case 24:
        c = {line[x * 3], line[x * 3 + 1], line[x * 3 + 2], 0};
        break;
      case 32:
        c = {line[x * 4], line[x * 4 + 1], line[x * 4 + 2], line[x * 4 + 3]};
        break;
      default:
        break;
    }
    return c;
  }

  // Icons and cursors only: whether the background shows through at a pixel.
  [[nodiscard]] bool masked(int x, int y) const {
    const uint64_t row = static_cast<uint64_t>(height - 1 - y);
    return (mask[row * maskStride + static_cast<uint64_t>(x) / 8] >> (7 - x % 8)) & 1;
  }

  [[nodiscard]] bool hasAlpha() const {
    if (bitCount != 32) return false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y).alpha != 0) return true;
    return false;
  }
};

// The bitmap whose header starts at `header`. pixelOffset: where the rows start, 0 for right
// after the colour table. An icon's header counts the colour image and its mask as one picture
// twice as high, stored bottom-up.
std::optional<Dib> parseDib(const Bytes& bytes, uint64_t header, uint64_t pixelOffset,
                            bool iconImage) {
  const auto headerSize = bytes.u32(header);
  const auto width = bytes.i32(header + 4);
  const auto height = bytes.i32(header + 8);
  const auto bitCount = bytes.u16(header + 14);
  const auto compression = bytes.u32(header + 16);
  const auto coloursUsed = bytes.u32(header + 32);
  if (!headerSize || *headerSize < 40 || !bytes.has(header, *headerSize) || !coloursUsed) return {};
  if (*compression != kUncompressed) return {};
  static constexpr std::array<uint32_t, 6> kDepths = {1, 4, 8, 16, 24, 32};
  if (std::find(kDepths.begin(), kDepths.end(), *bitCount) == kDepths.end()) return {};
  Dib dib;
  dib.bitCount = static_cast<int>(*bitCount);
  int64_t rows = *height;
  if (iconImage) {
    if (rows <= 0 || rows % 2 != 0) return {};
    rows /= 2;
  } else if (rows < 0) {
    dib.topDown = true;
    rows = -rows;
  }
  if (*width <= 0 || *width > kMaxSide || rows <= 0 || rows > kMaxSide) return {};
  dib.width = static_cast<int>(*width);
  dib.height = static_cast<int>(rows);

  // The colour table follows the header; depths above 8 bits may carry one that nothing uses.
  const uint64_t tableSize = *bitCount <= 8 ? 1u << *bitCount : 256;
  const uint64_t entries = *coloursUsed != 0 ? *coloursUsed : (*bitCount <= 8 ? tableSize : 0);
  if (entries > tableSize) return {};
  const uint64_t paletteAt = header + *headerSize;
  if (!bytes.has(paletteAt, entries * 4)) return {};
  dib.palette = bytes.span(paletteAt, entries * 4);

  const uint64_t pixelsAt = pixelOffset != 0 ? pixelOffset : paletteAt + entries * 4;
  if (pixelsAt < paletteAt + entries * 4) return {};
  dib.stride = (static_cast<uint64_t>(dib.width) * *bitCount + 31) / 32 * 4;
  const uint64_t pixelBytes = dib.stride * static_cast<uint64_t>(rows);
  if (!bytes.has(pixelsAt, pixelBytes)) return {};
  dib.pixels = bytes.span(pixelsAt, pixelBytes);
  if (iconImage) {
    dib.maskStride = (static_cast<uint64_t>(dib.width) + 31) / 32 * 4;
    const uint64_t maskBytes = dib.maskStride * static_cast<uint64_t>(rows);
    if (!bytes.has(pixelsAt + pixelBytes, maskBytes)) return {};
    dib.mask = bytes.span(pixelsAt + pixelBytes, maskBytes);
  }
  return dib;
}

struct IconImage {
  Dib dib;
  int hotX = 0, hotY = 0;  // cursors
};

// The images of an icon or cursor file that decode; PNG-compressed images are not among them.
std::vector<IconImage> iconImages(std::span<const uint8_t> file, uint32_t type) {
  const Bytes bytes(file);
  const auto reserved = bytes.u16(0);
  const auto fileType = bytes.u16(2);
  const auto count = bytes.u16(4);
  std::vector<IconImage> images;
  if (!count || *reserved != 0 || *fileType != type || *count == 0) return images;
  // A directory that claims more entries than the file holds is not a directory.
  if (!bytes.has(6, uint64_t{*count} * 16)) return images;
  for (uint32_t i = 0; i < *count; ++i) {
    const uint64_t entry = 6 + uint64_t{i} * 16;
    const auto hotX = bytes.u16(entry + 4);
    const auto hotY = bytes.u16(entry + 6);
    const auto size = bytes.u32(entry + 8);
    const auto offset = bytes.u32(entry + 12);
    const Bytes image(bytes.span(*offset, *size));
    if (image.size() == 0 || image.size() != *size) continue;
    if (auto dib = parseDib(image, 0, 0, true)) {
      IconImage found{*dib, static_cast<int>(*hotX), static_cast<int>(*hotY)};
      images.push_back(found);
    }
  }
  return images;
}

// The image nearest to size x size; of equal sizes the deepest, as the resource loader picks.
const IconImage* nearest(const std::vector<IconImage>& images, int size) {
  const IconImage* best = nullptr;
  for (const IconImage& image : images) {
    if (!best) {
      best = &image;
      continue;
    }
    const int distance = std::abs(image.dib.width - size);
    const int bestDistance = std::abs(best->dib.width - size);
    if (distance < bestDistance ||
        (distance == bestDistance && image.dib.bitCount > best->dib.bitCount))
      best = &image;
  }
  return best;
}

ModulePicture blankPicture(int width, int height) {
  ModulePicture picture;
  picture.width = width;
  picture.height = height;
  picture.stride = (width * 3 + 3) & ~3;
  picture.bgr.assign(static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(height),
                     0);
  return picture;
}

}  // namespace

ModulePicture decodeBitmapFile(std::span<const uint8_t> file) {
  const Bytes bytes(file);
  const auto magic = bytes.u16(0);
  const auto pixelOffset = bytes.u32(10);
  if (!magic || *magic != 0x4D42 || !pixelOffset) return {};  // "BM"
  const auto dib = parseDib(bytes, 14, *pixelOffset, false);
  if (!dib) return {};
  ModulePicture picture = blankPicture(dib->width, dib->height);
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x) {
      const Colour c = dib->at(x, y);
      uint8_t* to = &picture.bgr[static_cast<std::size_t>(y * picture.stride + x * 3)];
      to[0] = c.blue;
      to[1] = c.green;
      to[2] = c.red;
    }
  return picture;
}

ModulePicture decodeIconFile(std::span<const uint8_t> file, int size, uint8_t red, uint8_t green,
                             uint8_t blue) {
  if (size <= 0 || size > kLargestIcon) return {};
  const std::vector<IconImage> images = iconImages(file, kIconFile);
  const IconImage* image = nearest(images, size);
  if (!image) return {};
  const Dib& dib = image->dib;
  const bool alpha = dib.hasAlpha();
  ModulePicture picture = blankPicture(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Scaled to the size asked for by taking the nearest pixel.
      const int sx = x * dib.width / size, sy = y * dib.height / size;
      const Colour c = dib.at(sx, sy);
      const std::array<uint8_t, 3> source = {c.blue, c.green, c.red};
      const std::array<uint8_t, 3> background = {blue, green, red};
      uint8_t* to = &picture.bgr[static_cast<std::size_t>(y * picture.stride + x * 3)];
      for (int k = 0; k < 3; ++k) {
        if (alpha) {
          to[k] = static_cast<uint8_t>(
              (source[k] * c.alpha + background[k] * (255 - c.alpha) + 127) / 255);
        } else {
          // The mask keeps the background where it is set, then the image is combined by
          // exclusive or: black over a set mask is transparent, colour over it inverts.
          to[k] = static_cast<uint8_t>((dib.masked(sx, sy) ? background[k] : 0) ^ source[k]);
        }
      }
    }
  return picture;
}

ModuleCursorPicture decodeCursorFile(std::span<const uint8_t> file) {
  const std::vector<IconImage> images = iconImages(file, kCursorFile);
  const IconImage* image = nearest(images, kUsualCursorSize);
  if (!image) return {};
  const Dib& dib = image->dib;
  if (image->hotX >= dib.width || image->hotY >= dib.height) return {};
  const bool alpha = dib.hasAlpha();
  ModuleCursorPicture cursor;
  cursor.width = dib.width;
  cursor.height = dib.height;
  cursor.hotX = image->hotX;
  cursor.hotY = image->hotY;
  cursor.rgba.resize(static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.height) *
                     4);
  for (int y = 0; y < dib.height; ++y)
    for (int x = 0; x < dib.width; ++x) {
      const Colour c = dib.at(x, y);
      uint8_t* to = &cursor.rgba[(static_cast<std::size_t>(y) * dib.width + x) * 4];
      to[0] = c.red;
      to[1] = c.green;
      to[2] = c.blue;
      // Without alpha the mask decides; pixels that would invert the screen show as drawn.
      to[3] = alpha ? c.alpha
                    : (dib.masked(x, y) && c.red == 0 && c.green == 0 && c.blue == 0 ? 0 : 255);
    }
  return cursor;
}

}  // namespace platform
