// Block assembly: every image byte of a page passes through here once. The line moves (flip,
// half-turn, interleave, replication, inversion, smoothing) are the run-time chosen row kernels;
// this file decides which move each line needs and where it lands.
#include "iolib/engine/block_assembler.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ostrel {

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
  kernels_ = &rowKernels();
  if (options_.scale == 0) options_.scale = 1;
  lineBytes_ = deliveredLineBytes(options_.format, options_.width);
  smoothing_ = options_.smooth && options_.format != PixelFormat::Bits1 && lineBytes_ > 0;
  const uint32_t s = options_.scale;
  fastReplication_ = options_.format != PixelFormat::Bits1 && options_.width % s == 0;
  // Grows only: later blocks of the page reuse the line.
  if (s > 1 && !fastReplication_ && workLine_.size() < lineBytes_) workLine_.resize(lineBytes_);
  const bool rotate = options_.rotate;
  doubleLine_ = nullptr;
  doubleColourLine_ = nullptr;
  doublingCount_ = 0;
  if (s == 2 && options_.format == PixelFormat::Bits1) {
    // Delivered byte k is always source nibble k with its pixels doubled, whatever the width.
    doubleLine_ = rotate ? kernels_->doubleBitsTurned : kernels_->doubleBits;
    doublingCount_ = lineBytes_;
  } else if (s == 2 && fastReplication_) {
    doublingCount_ = options_.width / 2;
    if (options_.format == PixelFormat::Gray8) {
      doubleLine_ = rotate ? kernels_->doubleBytesTurned : kernels_->doubleBytes;
    } else {
      doubleColourLine_ = rotate ? kernels_->interleaveDoubledTurned : kernels_->interleaveDoubled;
    }
  }
  if (smoothing_) {
    if (window_.size() < 2 * std::size_t(lineBytes_)) window_.resize(2 * std::size_t(lineBytes_));
    if (scratch_.size() < lineBytes_) scratch_.resize(lineBytes_);
    // Colour at scale 1 keeps sums per plane, which takes a little more than one line's.
    if (sums_.size() < 3 * smoothSumWords(lineBytes_)) sums_.resize(3 * smoothSumWords(lineBytes_));
  }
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
  const uint8_t mask = lineMask();
  const bool rotate = options_.rotate;
  switch (options_.format) {
    case PixelFormat::Gray8:
      (rotate ? kernels_->reverse : kernels_->copy)(a, out, lineBytes_, mask);
      break;
    case PixelFormat::Bits1:
      (rotate ? kernels_->reverseBits : kernels_->copy)(a, out, lineBytes_, mask);
      break;
    case PixelFormat::Colour24:
      (rotate ? kernels_->interleaveTurned : kernels_->interleave)(a, b, c, out, options_.width,
                                                                   mask);
      break;
  }
}

void BlockAssembler::assembleBlock(const uint8_t* raw, uint32_t lines, uint8_t* destination) {
  const uint32_t rawLine = rawLineBytes(options_.format, options_.width);
  const uint32_t planeStride = options_.width + kLineTrailerBytes;
  if (!smoothing_) {
    const bool rotate = options_.rotate;
    BlockMove move{LineMove::Copy, raw, rawLine, planeStride, destination, lineBytes_, lines};
    switch (options_.format) {
      case PixelFormat::Gray8:
        move.move = rotate ? LineMove::Reverse : LineMove::Copy;
        break;
      case PixelFormat::Bits1:
        move.move = rotate ? LineMove::ReverseBits : LineMove::Copy;
        break;
      case PixelFormat::Colour24:
        move.move = rotate ? LineMove::InterleaveTurned : LineMove::Interleave;
        move.count = options_.width;
        break;
    }
    kernels_->block(move, lineMask());
    return;
  }
  assembleSmoothedLines(raw, 0, lines, lines, destination);
}

void BlockAssembler::assembleSmoothedLines(const uint8_t* raw, uint32_t first, uint32_t count,
                                           uint32_t lines, uint8_t* destination) {
  const uint32_t rawLine = rawLineBytes(options_.format, options_.width);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t i = first + k;
    const uint8_t* source = raw + static_cast<std::size_t>(k) * rawLine;
    // The next raw line and the next line written, fetched while this one is worked on: the
    // prefetcher does not follow plane streams or a destination that runs backwards by lines.
    if (k + 1 < count) {
      for (uint32_t b = 0; b < rawLine; b += 64) __builtin_prefetch(source + rawLine + b, 0, 3);
      uint8_t* next = destination + std::size_t(lines - 1 - i) * lineBytes_;
      for (uint32_t b = 0; b < lineBytes_; b += 64) __builtin_prefetch(next + b, 1, 3);
    }
    smoothRawLine(source, i > 0 ? source - rawLine : nullptr,
                  i > 0 ? destination + std::size_t(lines - i) * lineBytes_ : nullptr);
  }
  if (count > 0 && first + count == lines) {
    smoothRawLine(nullptr, raw + std::size_t(count - 1) * rawLine, destination);
  }
}

// Smoothing commutes with the line moves: a colour pixel's neighbours are its plane's
// neighbouring bytes, and the half-turn mirrors a filter that is symmetric. So the raw lines are
// smoothed as they stand (each plane alone) and only the result is moved into place, inverted
// on the way if asked.
void BlockAssembler::smoothRawLine(const uint8_t* raw, const uint8_t* centre, uint8_t* out) {
  const uint8_t invert = options_.invert ? 0xFF : 0x00;
  if (options_.format == PixelFormat::Gray8) {
    if (!options_.rotate) {
      kernels_->smoothPass(raw, sums_.data(), centre, out, lineBytes_, 1, invert);
      return;
    }
    kernels_->smoothPass(raw, sums_.data(), centre, out ? scratch_.data() : nullptr, lineBytes_, 1,
                         0);
    if (out) kernels_->reverse(scratch_.data(), out, lineBytes_, invert);
    return;
  }
  const uint32_t width = options_.width;
  const std::size_t planeStride = width + kLineTrailerBytes;
  for (uint32_t p = 0; p < 3; ++p) {
    kernels_->smoothPass(raw ? raw + p * planeStride : nullptr,
                         sums_.data() + p * smoothSumWords(width),
                         centre ? centre + p * planeStride : nullptr,
                         out ? scratch_.data() + p * width : nullptr, width, 1, 0);
  }
  if (!out) return;
  const uint8_t* planes = scratch_.data();
  (options_.rotate ? kernels_->interleaveTurned : kernels_->interleave)(
      planes, planes + width, planes + 2 * width, out, width, invert);
}

// Gray and colour lines whose width is a multiple of the scale (above 2): each raw byte becomes a
// run of `scale` equal bytes (in colour, `scale` equal pixels), written straight to its delivered
// place.
void BlockAssembler::emitReplicatedFast(const uint8_t* raw, uint8_t* out) const {
  const uint8_t mask = lineMask();
  const uint32_t s = options_.scale;
  const uint32_t sourcePixels = options_.width / s;
  const bool rotate = options_.rotate;
  if (options_.format == PixelFormat::Gray8) {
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
    const uint8_t first = (rotate ? a[source] : c[source]) ^ mask;
    const uint8_t second = b[source] ^ mask;
    const uint8_t third = (rotate ? c[source] : a[source]) ^ mask;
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
  if (options_.format != PixelFormat::Bits1) {
    const uint32_t count =
        options_.format == PixelFormat::Colour24 ? 3 * options_.width / s : options_.width / s;
    const uint32_t produced = std::min(count * s, lineBytes_);
    if (s == 2) {
      kernels_->doubleBytes(raw, work, nullptr, produced / 2, 0);  // produced is 2 x count here
    } else {
      for (uint32_t k = 0; k < produced; ++k) work[k] = raw[k / s];
    }
    std::memset(work + produced, 0, lineBytes_ - produced);
    return;
  }
  std::memset(work, 0, lineBytes_);
  const uint32_t produced = std::min(sourcePixels * s, lineBytes_ * 8);
  for (uint32_t t = 0; t < produced; ++t) {
    const uint32_t pixel = t / s;
    if ((raw[pixel >> 3] >> (7 - (pixel & 7))) & 1u) work[t >> 3] |= uint8_t(0x80u >> (t & 7));
  }
}

bool BlockAssembler::emitUpscaled(const uint8_t* raw, uint8_t* out, uint8_t* twin) {
  if (doubleLine_) {
    doubleLine_(raw, out, twin, doublingCount_, lineMask());
    return true;
  }
  if (doubleColourLine_) {
    const uint32_t n = doublingCount_;
    doubleColourLine_(raw, raw + n, raw + 2 * n, out, twin, n, lineMask());
    return true;
  }
  if (fastReplication_) {
    emitReplicatedFast(raw, out);
    return false;
  }
  replicateToWorkLine(raw);
  const uint8_t* work = workLine_.data();
  emitLine(work, work + options_.width, work + 2 * options_.width, out);
  return false;
}

void BlockAssembler::placeUpscaledLines(const uint8_t* rawLine, uint32_t index, uint32_t copies,
                                        uint32_t lines, uint8_t* destination) {
  if (copies == 0) return;
  if (!smoothing_) {
    // Arrival order runs up the block: each copy lies just above the one before.
    uint8_t* out = destination + static_cast<std::size_t>(lines - 1 - index) * lineBytes_;
    const bool twinned = emitUpscaled(rawLine, out, copies > 1 ? out - lineBytes_ : nullptr);
    for (uint32_t c = twinned ? 2 : 1; c < copies; ++c) {
      uint8_t* copy = out - std::size_t(c) * lineBytes_;
      std::memcpy(copy, copy + lineBytes_, lineBytes_);
    }
    return;
  }
  // Smoothing tells the copies apart (their neighbours differ), so each is delivered by itself
  // from the one line made.
  uint8_t* line = window_.data();
  uint8_t* edges = line + lineBytes_;
  (void)emitUpscaled(rawLine, line, nullptr);
  const uint32_t step = options_.format == PixelFormat::Colour24 ? 3 : 1;
  const uint32_t kept = std::min(step, lineBytes_);
  for (uint32_t i = index; i < index + copies; ++i) {
    smoothWindowLine(line, i > 0 ? edges : nullptr,
                     i > 0 ? destination + std::size_t(lines - i) * lineBytes_ : nullptr);
    // The smoothing reads no more of a line before it than the first and last pixel.
    std::memcpy(edges, line, kept);
    std::memcpy(edges + lineBytes_ - kept, line + lineBytes_ - kept, kept);
  }
}

void BlockAssembler::finishBlock(uint8_t* destination, uint32_t lines) {
  if (smoothing_ && lines > 0) smoothWindowLine(nullptr, window_.data() + lineBytes_, destination);
}

// Upscaled lines are smoothed as delivered, with a horizontal step of one pixel (3 bytes in
// colour, so each channel is smoothed with itself).
void BlockAssembler::smoothWindowLine(const uint8_t* line, const uint8_t* centre, uint8_t* out) {
  kernels_->smoothPass(line, sums_.data(), centre, out, lineBytes_,
                       options_.format == PixelFormat::Colour24 ? 3 : 1,
                       options_.invert ? 0xFF : 0x00);
}

}  // namespace ostrel
