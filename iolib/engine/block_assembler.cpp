// Block assembly: every image byte of a page passes through here once, so the line passes are
// written as plain loops over contiguous memory, with the flip, half-turn, interleave and
// inversion folded into the single pass that moves the bytes.
#include "iolib/engine/block_assembler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace ostrel {
namespace {

constexpr std::array<uint8_t, 256> makeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) reversed |= 0x80u >> bit;
    }
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}

// Each bit doubled: the high nibble becomes the first output byte, the low nibble the second.
constexpr std::array<uint16_t, 256> makeBitDoubling() {
  std::array<uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned doubled = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) doubled |= 3u << (2 * bit);
    }
    table[value] = static_cast<uint16_t>(doubled);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kBitReversal = makeBitReversal();
constexpr std::array<uint16_t, 256> kBitDoubling = makeBitDoubling();

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t reverseBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Four pixels whose first, second and third bytes come from the bytes of x, y and z (in
// memory order) as three 32-bit words: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
void storeFourPixels(uint8_t* out, uint32_t x, uint32_t y, uint32_t z) {
  store32(out, (x & 0xFFu) | ((y & 0xFFu) << 8) | ((z & 0xFFu) << 16) | ((x & 0xFF00u) << 16));
  store32(out + 4, ((y >> 8) & 0xFFu) | (z & 0xFF00u) | (x & 0xFF0000u) | ((y & 0xFF0000u) << 8));
  store32(out + 8, ((z >> 16) & 0xFFu) | ((x >> 16) & 0xFF00u) | ((y >> 8) & 0xFF0000u) |
                       (z & 0xFF000000u));
}

// Colour planes: the third plane's byte comes first in a delivered pixel. Four pixels per step
// as whole words where the byte order allows.
void interleaveFlipped(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                       uint32_t width, uint8_t mask) {
  uint32_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint32_t wideMask = mask * 0x01010101u;
    for (; j + 4 <= width; j += 4) {
      storeFourPixels(out + 3 * j, load32(c + j) ^ wideMask, load32(b + j) ^ wideMask,
                      load32(a + j) ^ wideMask);
    }
  }
  for (; j < width; ++j) {
    out[3 * j] = c[j] ^ mask;
    out[3 * j + 1] = b[j] ^ mask;
    out[3 * j + 2] = a[j] ^ mask;
  }
}

// Half-turn: the line runs backwards, and since the planes swap places with the bytes, the first
// plane's byte now leads each pixel.
void interleaveRotated(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                       uint32_t width, uint8_t mask) {
  uint32_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint32_t wideMask = mask * 0x01010101u;
    for (; j + 4 <= width; j += 4) {
      const uint32_t source = width - 4 - j;  // the four source pixels, backwards
      storeFourPixels(out + 3 * j, reverseBytes32(load32(a + source)) ^ wideMask,
                      reverseBytes32(load32(b + source)) ^ wideMask,
                      reverseBytes32(load32(c + source)) ^ wideMask);
    }
  }
  for (; j < width; ++j) {
    const uint32_t source = width - 1 - j;
    out[3 * j] = a[source] ^ mask;
    out[3 * j + 1] = b[source] ^ mask;
    out[3 * j + 2] = c[source] ^ mask;
  }
}

void copyMasked(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  if (mask == 0) {
    std::memcpy(out, in, bytes);
    return;
  }
  for (uint32_t k = 0; k < bytes; ++k) out[k] = in[k] ^ mask;
}

void reverseMasked(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  for (uint32_t k = 0; k < bytes; ++k) out[k] = in[bytes - 1 - k] ^ mask;
}

void reverseBitsMasked(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  for (uint32_t k = 0; k < bytes; ++k) out[k] = kBitReversal[in[bytes - 1 - k]] ^ mask;
}

// Every byte twice, eight source bytes per step: the bytes are spread to every other place of
// a 64-bit word and the word is or-ed with itself shifted by one byte.
void doubleBytes(const uint8_t* in, uint8_t* out, uint32_t count, uint8_t mask) {
  const uint64_t wideMask = mask ? ~uint64_t{0} : 0;
  uint32_t q = 0;
  for (; std::endian::native == std::endian::little && q + 8 <= count; q += 8) {
    uint64_t word;
    std::memcpy(&word, in + q, 8);
    word ^= wideMask;
    for (int half = 0; half < 2; ++half) {
      uint64_t spread = half == 0 ? (word & 0xFFFFFFFFu) : (word >> 32);
      spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFull;
      spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFull;
      spread |= spread << 8;
      std::memcpy(out + 2 * q + 8 * half, &spread, 8);
    }
  }
  for (; q < count; ++q) {
    out[2 * q] = in[q] ^ mask;
    out[2 * q + 1] = in[q] ^ mask;
  }
}

// Line art at scale 2 with whole source bytes: each byte becomes two through a table.
void doubleBits(const uint8_t* in, uint8_t* out, uint32_t count, uint8_t mask) {
  for (uint32_t q = 0; q < count; ++q) {
    const uint16_t doubled = kBitDoubling[in[q]];
    out[2 * q] = static_cast<uint8_t>(doubled >> 8) ^ mask;
    out[2 * q + 1] = static_cast<uint8_t>(doubled & 0xFF) ^ mask;
  }
}

}  // namespace

uint8_t reverseBits(uint8_t value) { return kBitReversal[value]; }

PixelFormat pixelFormatForMode(int mode) {
  switch (mode) {
    case 1:
    case 64:
    case 65:
      return PixelFormat::Gray8;
    case 2:
    case 3:
      return PixelFormat::Bits1;
    default:
      return PixelFormat::Colour24;
  }
}

uint32_t deliveredLineBytes(PixelFormat format, uint32_t width) {
  switch (format) {
    case PixelFormat::Gray8:
      return width;
    case PixelFormat::Bits1:
      return width / 8;
    case PixelFormat::Colour24:
      return 3 * width;
  }
  return 0;
}

uint32_t rawLineBytes(PixelFormat format, uint32_t width) {
  const uint32_t planes = format == PixelFormat::Colour24 ? 3 : 1;
  return deliveredLineBytes(format, width) + planes * kLineTrailerBytes;
}

void BlockAssembler::configure(const BlockOptions& options) {
  options_ = options;
  if (options_.scale == 0) options_.scale = 1;
  lineBytes_ = deliveredLineBytes(options_.format, options_.width);
  smoothing_ = options_.smooth && options_.format != PixelFormat::Bits1;
  const uint32_t s = options_.scale;
  fastReplication_ = options_.format != PixelFormat::Bits1 && options_.width % s == 0;
  // Grows only: later blocks of the page reuse the line.
  if (s > 1 && !fastReplication_ && workLine_.size() < lineBytes_) workLine_.resize(lineBytes_);
}

uint32_t BlockAssembler::rawBlockBytes(uint32_t lines) const {
  return lines * rawLineBytes(options_.format, options_.width);
}

uint32_t BlockAssembler::upscaledPlaneBytes() const {
  const uint32_t perScale = lineBytes_ / options_.scale;
  return options_.format == PixelFormat::Colour24 ? perScale / 3 : perScale;
}

uint32_t BlockAssembler::upscaledRequestBytes() const {
  return upscaledPlaneBytes() + kLineTrailerBytes;
}

uint32_t BlockAssembler::upscaledBufferBytes() const {
  const uint32_t planes = options_.format == PixelFormat::Colour24 ? 3 : 1;
  return planes * upscaledPlaneBytes() + kLineTrailerBytes;
}

void BlockAssembler::emitLine(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                              uint8_t* out) const {
  const uint8_t mask = invertInLinePass() ? 0xFF : 0x00;
  switch (options_.format) {
    case PixelFormat::Gray8:
      if (options_.rotate) {
        reverseMasked(a, out, lineBytes_, mask);
      } else {
        copyMasked(a, out, lineBytes_, mask);
      }
      break;
    case PixelFormat::Bits1:
      if (options_.rotate) {
        reverseBitsMasked(a, out, lineBytes_, mask);
      } else {
        copyMasked(a, out, lineBytes_, mask);
      }
      break;
    case PixelFormat::Colour24:
      if (options_.rotate) {
        interleaveRotated(a, b, c, out, options_.width, mask);
      } else {
        interleaveFlipped(a, b, c, out, options_.width, mask);
      }
      break;
  }
}

void BlockAssembler::assembleBlock(const uint8_t* raw, uint32_t lines, uint8_t* destination) {
  const uint32_t rawLine = rawLineBytes(options_.format, options_.width);
  const uint32_t planeStride = options_.width + kLineTrailerBytes;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* source = raw + static_cast<std::size_t>(i) * rawLine;
    uint8_t* out = destination + static_cast<std::size_t>(lines - 1 - i) * lineBytes_;
    emitLine(source, source + planeStride, source + 2 * planeStride, out);
  }
  finishBlock(destination, lines);
}

// Gray and colour lines whose width is a multiple of the scale: each raw byte becomes a run of
// `scale` equal bytes (in colour, `scale` equal pixels), written straight to its delivered place.
void BlockAssembler::emitReplicatedFast(const uint8_t* raw, uint8_t* out) const {
  const uint8_t mask = invertInLinePass() ? 0xFF : 0x00;
  const uint32_t s = options_.scale;
  const uint32_t sourcePixels = options_.width / s;
  const bool rotate = options_.rotate;
  if (options_.format == PixelFormat::Gray8) {
    if (s == 2 && !rotate) {
      doubleBytes(raw, out, sourcePixels, mask);
      return;
    }
    for (uint32_t q = 0; q < sourcePixels; ++q) {
      const uint8_t v = raw[rotate ? sourcePixels - 1 - q : q] ^ mask;
      std::memset(out + static_cast<std::size_t>(q) * s, v, s);
    }
    return;
  }
  const uint8_t* a = raw;
  const uint8_t* b = raw + sourcePixels;
  const uint8_t* c = raw + 2 * sourcePixels;
  for (uint32_t q = 0; q < sourcePixels; ++q) {
    const uint32_t source = rotate ? sourcePixels - 1 - q : q;
    uint8_t first = c[source] ^ mask;
    const uint8_t second = b[source] ^ mask;
    uint8_t third = a[source] ^ mask;
    if (rotate) std::swap(first, third);
    uint8_t* pixel = out + 3 * static_cast<std::size_t>(q) * s;
    for (uint32_t r = 0; r < s; ++r) {
      pixel[3 * r] = first;
      pixel[3 * r + 1] = second;
      pixel[3 * r + 2] = third;
    }
  }
}

// The general replication into one arrival-order line: 8-bit data repeats each of the first
// width / scale bytes (colour: all 3 x width / scale bytes) `scale` times; 1-bit data repeats each
// of the first width / scale pixels. Bytes the replication does not reach stay 0.
void BlockAssembler::replicateToWorkLine(const uint8_t* raw) {
  const uint32_t s = options_.scale;
  uint8_t* work = workLine_.data();
  const uint32_t sourcePixels = options_.width / s;
  if (options_.format == PixelFormat::Bits1 && doublesWholeBytes()) {
    doubleBits(raw, work, sourcePixels / 8, 0);
    return;
  }
  std::memset(work, 0, lineBytes_);
  if (options_.format != PixelFormat::Bits1) {
    const uint32_t count = options_.format == PixelFormat::Colour24 ? 3 * options_.width / s
                                                                    : options_.width / s;
    const uint32_t produced = std::min(count * s, lineBytes_);
    for (uint32_t k = 0; k < produced; ++k) work[k] = raw[k / s];
    return;
  }
  const uint32_t produced = std::min(sourcePixels * s, lineBytes_ * 8);
  for (uint32_t t = 0; t < produced; ++t) {
    const uint32_t pixel = t / s;
    if ((raw[pixel >> 3] >> (7 - (pixel & 7))) & 1u) work[t >> 3] |= uint8_t(0x80u >> (t & 7));
  }
}

bool BlockAssembler::doublesWholeBytes() const {
  return options_.scale == 2 && options_.width % 16 == 0;
}

void BlockAssembler::assembleUpscaledLine(const uint8_t* rawLine, uint32_t index, uint32_t lines,
                                          uint8_t* destination) {
  uint8_t* out = destination + static_cast<std::size_t>(lines - 1 - index) * lineBytes_;
  if (fastReplication_) {
    emitReplicatedFast(rawLine, out);
    return;
  }
  if (options_.format == PixelFormat::Bits1 && doublesWholeBytes() && !options_.rotate) {
    doubleBits(rawLine, out, options_.width / 16, invertInLinePass() ? 0xFF : 0x00);
    return;
  }
  replicateToWorkLine(rawLine);
  const uint8_t* work = workLine_.data();
  emitLine(work, work + options_.width, work + 2 * options_.width, out);
}

void BlockAssembler::finishBlock(uint8_t* destination, uint32_t lines) {
  if (smoothing_) smooth(destination, lines);
}

// 3x3 smoothing with a horizontal step of one pixel (3 bytes in colour, so each channel is
// smoothed with itself): all nine samples plus twice the centre again, divided by 11. The block's
// first and last lines stand in for the missing lines above and below; the first and last pixel
// of each line keep their values. Works from unfiltered copies of the lines above and at the
// current one, and from the still unfiltered line below.
void BlockAssembler::smooth(uint8_t* destination, uint32_t lines) {
  const uint32_t length = lineBytes_;
  const uint32_t d = options_.format == PixelFormat::Colour24 ? 3 : 1;
  const uint8_t mask = options_.invert ? 0xFF : 0x00;
  if (lines == 0) return;
  if (length < 2 * d + 1) {
    if (mask) {
      for (std::size_t k = 0; k < std::size_t(lines) * length; ++k) destination[k] ^= mask;
    }
    return;
  }
  rowAbove_.resize(length);
  rowHere_.resize(length);
  columnSums_.resize(length);
  std::memcpy(rowAbove_.data(), destination, length);
  for (uint32_t i = 0; i < lines; ++i) {
    uint8_t* line = destination + static_cast<std::size_t>(i) * length;
    std::memcpy(rowHere_.data(), line, length);
    const uint8_t* above = rowAbove_.data();
    const uint8_t* here = rowHere_.data();
    const uint8_t* below = i + 1 < lines ? line + length : here;
    uint16_t* sums = columnSums_.data();
    for (uint32_t j = 0; j < length; ++j) {
      sums[j] = static_cast<uint16_t>(above[j] + here[j] + below[j]);
    }
    for (uint32_t j = d; j < length - d; ++j) {
      const unsigned total = sums[j - d] + sums[j] + sums[j + d] + 2u * here[j];
      line[j] = static_cast<uint8_t>(total / 11u) ^ mask;
    }
    if (mask) {
      for (uint32_t j = 0; j < d; ++j) {
        line[j] = here[j] ^ mask;
        line[length - d + j] = here[length - d + j] ^ mask;
      }
    }
    std::swap(rowAbove_, rowHere_);
  }
}

}  // namespace ostrel
