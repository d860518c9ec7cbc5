// Block assembly: hand-worked layouts, and the fast line passes against a step-by-step model of
// the delivered bytes over a table of formats, scales, turns, smoothing and inversion.
#include "iolib/engine/block_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "iolib/engine/block_assembler_kernels.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The output starts as 0xEE bytes, so a byte the assembler leaves unwritten shows up as a
// mismatch. configure must come first, since lineBytes sizes the output from the options.
// assembleBlock alone delivers the final bytes here, smoothing and inversion included. The caller
// supplies `lines` raw lines with their trailers.
Bytes assembleAtScaleOne(const BlockOptions& options, const Bytes& raw, uint32_t lines) {
  BlockAssembler assembler;
  assembler.configure(options);
  Bytes out(std::size_t(lines) * assembler.lineBytes(), 0xEE);
  assembler.assembleBlock(raw.data(), lines, out.data());
  return out;
}

TEST(BlockAssembler, ColourLineIsInterleavedThirdPlaneFirst) {
  // r0..r3, g0..g3, b0..b3 as 0x10.., 0x20.., 0x30.., each plane followed by two trailer bytes.
  const Bytes raw = {0x10, 0x11, 0x12, 0x13, 0xF1, 0xF2, 0x20, 0x21, 0x22,
                     0x23, 0xF3, 0xF4, 0x30, 0x31, 0x32, 0x33, 0xF5, 0xF6};
  BlockOptions options{PixelFormat::Colour24, 4};
  EXPECT_EQ(assembleAtScaleOne(options, raw, 1),
            (Bytes{0x30, 0x20, 0x10, 0x31, 0x21, 0x11, 0x32, 0x22, 0x12, 0x33, 0x23, 0x13}));

  // With one line, the half-turn is the unturned line read backwards byte by byte. The pixels swap
  // ends and each triple swaps its channel order, so the line now starts with 0x13, 0x23, 0x33.
  options.rotate = true;
  EXPECT_EQ(assembleAtScaleOne(options, raw, 1),
            (Bytes{0x13, 0x23, 0x33, 0x12, 0x22, 0x32, 0x11, 0x21, 0x31, 0x10, 0x20, 0x30}));
}

// The options build up on one struct: lines bottom first, then every byte of the block reversed,
// then each byte taken from 255, as in 255 - 6 = 249. The 0xF0 trailers must not reach the output
// in any of them.
TEST(BlockAssembler, GrayBlockIsFlippedOrTurned) {
  const Bytes raw = {1, 2, 0xF0, 0xF0, 3, 4, 0xF0, 0xF0, 5, 6, 0xF0, 0xF0};
  BlockOptions options{PixelFormat::Gray8, 2};
  EXPECT_EQ(assembleAtScaleOne(options, raw, 3), (Bytes{5, 6, 3, 4, 1, 2}));
  options.rotate = true;
  EXPECT_EQ(assembleAtScaleOne(options, raw, 3), (Bytes{6, 5, 4, 3, 2, 1}));
  options.invert = true;
  EXPECT_EQ(assembleAtScaleOne(options, raw, 3), (Bytes{249, 250, 251, 252, 253, 254}));
}

TEST(BlockAssembler, TurnedLineArtReversesTheBitOrder) {
  // Pixels 0 and 1 black in the first byte, pixel 15 black in the second.
  const Bytes raw = {0xC0, 0x01, 0x00, 0x00};
  BlockOptions options{PixelFormat::Bits1, 16};
  options.rotate = true;
  // Reversing the bytes gives 0x01, 0xC0, and reversing the bits in each gives 0x80, 0x03. Doing
  // only one of the two would leave pixels out of place.
  EXPECT_EQ(assembleAtScaleOne(options, raw, 1), (Bytes{0x80, 0x03}));
  options.invert = true;
  EXPECT_EQ(assembleAtScaleOne(options, raw, 1), (Bytes{0x7F, 0xFC}));
}

TEST(BlockAssembler, DoubledLineArtPixelsArePackedAgain) {
  BlockAssembler assembler;
  // The width counts delivered pixels, so 16 pixels at scale 2 need 8 scanned pixels, which is one
  // raw byte plus the trailer.
  assembler.configure({PixelFormat::Bits1, 16, 2});
  ASSERT_EQ(assembler.upscaledRequestBytes(), 1u + kLineTrailerBytes);
  const Bytes raw = {0x80, 0xF0, 0xF0};
  Bytes out(2);
  assembler.assembleUpscaledLines(raw.data(), 0, 1, 1, out.data());
  assembler.finishBlock(out.data(), 1);
  EXPECT_EQ(out, (Bytes{0xC0, 0x00}));

  // Each bit is written twice: 1010 becomes 1100 1100 (0xCC) and 0101 becomes 0011 0011 (0x33).
  // The bytes are compared before any finishBlock call, as without smoothing or inversion they are
  // already final.
  const Bytes mixed = {0xA5, 0xF0, 0xF0};  // 1010 0101
  assembler.assembleUpscaledLines(mixed.data(), 0, 1, 1, out.data());
  EXPECT_EQ(out, (Bytes{0xCC, 0x33}));
}

TEST(BlockAssembler, SmoothingWeighsTheCentreThreeTimes) {
  // One gray line: the block's only line stands in above and below, so the centre column sums
  // 3 x 110 and the centre counts twice more: (330 + 220) / 11 = 50. Edge bytes stay.
  BlockOptions options{PixelFormat::Gray8, 3};
  options.smooth = true;
  EXPECT_EQ(assembleAtScaleOne(options, {0, 110, 0, 0xF0, 0xF0}, 1), (Bytes{0, 50, 0}));
  // Inversion acts on the smoothed values: 255 - 50 = 205 in the middle, and the kept edge bytes 0
  // become 255.
  options.invert = true;
  EXPECT_EQ(assembleAtScaleOne(options, {0, 110, 0, 0xF0, 0xF0}, 1), (Bytes{255, 205, 255}));

  // Colour smooths each channel with its own neighbours (step of three bytes): a lone red
  // pixel between black ones in a one-line block.
  BlockOptions colour{PixelFormat::Colour24, 3};
  colour.smooth = true;
  const Bytes raw = {0, 110, 0, 0xF0, 0xF0, 0, 0, 0, 0xF0, 0xF0, 0, 0, 0, 0xF0, 0xF0};
  // Only bytes 3 to 5 are smoothed, as the first and last pixel are edges. Red sits at byte 5 and
  // gives 50. With a step of one byte, the green at byte 4 would pick up its red neighbour and
  // give 3 x 110 / 11 = 30 instead of 0.
  EXPECT_EQ(assembleAtScaleOne(colour, raw, 1), (Bytes{0, 0, 0, 0, 0, 50, 0, 0, 0}));
}

// At scale 1 each colour plane carries its own two-byte trailer, six bytes a line. Above scale 1 a
// request covers one plane and its trailer, while the buffer holds three planes back to back with
// a single trailer at the end.
TEST(BlockAssembler, RawSizesCountTheTrailers) {
  BlockAssembler assembler;
  assembler.configure({PixelFormat::Colour24, 660});
  EXPECT_EQ(assembler.lineBytes(), 1980u);
  EXPECT_EQ(assembler.rawBlockBytes(10), 10u * (1980 + 6));
  assembler.configure({PixelFormat::Bits1, 640});
  EXPECT_EQ(assembler.rawBlockBytes(3), 3u * (80 + 2));
  assembler.configure({PixelFormat::Colour24, 1320, 2});
  EXPECT_EQ(assembler.upscaledPlaneBytes(), 660u);
  EXPECT_EQ(assembler.upscaledRequestBytes(), 662u);
  EXPECT_EQ(assembler.upscaledBufferBytes(), 3u * 660 + 2);
}

// ---- Step-by-step model of a block -----------------------------------------------------------

struct ModelCase {
  PixelFormat format;
  // Pixels as delivered, after scaling; the scanned width is this divided by the scale.
  uint32_t width;
  uint32_t scale;
  // Delivered lines, which need not be a multiple of the scale.
  uint32_t lines;
};

// Both divisions round down: colour of width 18 at scale 3 gives 54 / 3 = 18, then 6 bytes a
// plane, while width 17 at scale 2 gives 51 / 2 = 25, then 8.
uint32_t rawPlaneBytes(PixelFormat format, uint32_t width, uint32_t scale) {
  const uint32_t perScale = deliveredLineBytes(format, width) / scale;
  return format == PixelFormat::Colour24 ? perScale / 3 : perScale;
}

// Each raw line of the block as the reader stores it: scale 1 the streamed line with trailers,
// above 1 the planes at 0, p, 2p followed by a trailer.
std::vector<Bytes> makeRawLines(const ModelCase& c, std::mt19937& random) {
  std::vector<Bytes> lines;
  // Rounded up, so a block that ends inside a group of repeated lines still has its source: 7
  // lines at scale 3 need 3 raw lines, the last used once.
  const uint32_t count = c.scale == 1 ? c.lines : (c.lines + c.scale - 1) / c.scale;
  const uint32_t bytes = c.scale == 1 ? rawLineBytes(c.format, c.width)
                                      : (c.format == PixelFormat::Colour24 ? 3 : 1) *
                                                rawPlaneBytes(c.format, c.width, c.scale) +
                                            kLineTrailerBytes;
  for (uint32_t i = 0; i < count; ++i) {
    Bytes line(bytes);
    // Trailer bytes are random too, so at scale 1 a trailer copied into the image would differ
    // from the model.
    for (auto& b : line) b = static_cast<uint8_t>(random());
    lines.push_back(line);
  }
  return lines;
}

// A slow reference that finishes each stage over the whole block before the next. The order
// matters: smoothing comes after delivery order and interleaving, so its neighbours are those of
// the delivered block, and inversion comes last.
Bytes modelBlock(const ModelCase& c, const BlockOptions& o, const std::vector<Bytes>& rawLines) {
  const uint32_t length = deliveredLineBytes(c.format, c.width);
  const uint32_t w = c.width;
  const uint32_t s = c.scale;
  // 1. Work lines in arrival order.
  Bytes work(std::size_t(c.lines) * length, 0);
  for (uint32_t i = 0; i < c.lines; ++i) {
    uint8_t* line = work.data() + std::size_t(i) * length;
    if (s == 1) {
      const Bytes& raw = rawLines[i];
      if (c.format == PixelFormat::Colour24) {
        for (int plane = 0; plane < 3; ++plane) {
          // Steps over the two trailer bytes after each plane, leaving the three planes adjacent
          // in the work line.
          std::copy_n(raw.begin() + plane * (w + 2), w, line + plane * w);
        }
      } else {
        std::copy_n(raw.begin(), length, line);
      }
      continue;
    }
    const Bytes& raw = rawLines[i / s];
    if (c.format == PixelFormat::Bits1) {
      const uint32_t pixels = w / s;
      // Raw pixel p sets the bits p x s to p x s + s - 1, highest bit first: pixel 1 at scale 3
      // sets bits 3 to 5, 0x1C. Bits past the last whole raw pixel stay 0, such as the final one
      // of width 1061 at scale 2.
      for (uint32_t t = 0; t < pixels * s && t / 8 < length; ++t) {
        const uint32_t p = t / s;
        if ((raw[p / 8] >> (7 - p % 8)) & 1) line[t / 8] |= uint8_t(0x80 >> (t % 8));
      }
    } else {
      // Colour is stretched as one run of samples, not plane by plane. What the rounding leaves
      // over stays 0: gray of width 41 at scale 2 has 20 samples, filling 40 bytes and leaving the
      // last one zero.
      const uint32_t count = c.format == PixelFormat::Colour24 ? 3 * w / s : w / s;
      for (uint32_t k = 0; k < count * s; ++k) line[k] = raw[k / s];
    }
  }
  // 2. Delivery order.
  Bytes out(work.size());
  const std::size_t size = work.size();
  if (!o.rotate) {
    for (uint32_t i = 0; i < c.lines; ++i) {
      std::copy_n(work.begin() + std::size_t(c.lines - 1 - i) * length, length,
                  out.begin() + std::size_t(i) * length);
    }
  } else {
    // Reversing the whole block puts the last line first and mirrors each line in one go. For
    // colour it also swaps the first and third planes, which the interleaving below turns into the
    // reversed channel order.
    for (std::size_t k = 0; k < size; ++k) {
      out[k] = work[size - 1 - k];
      if (c.format == PixelFormat::Bits1) out[k] = reverseBits(out[k]);
    }
  }
  // 3. Interleave.
  if (c.format == PixelFormat::Colour24) {
    for (uint32_t i = 0; i < c.lines; ++i) {
      uint8_t* line = out.data() + std::size_t(i) * length;
      // The planes are copied out first, because the interleaved triples overwrite the same line.
      Bytes planes(line, line + length);
      for (uint32_t j = 0; j < w; ++j) {
        line[3 * j] = planes[2 * w + j];
        line[3 * j + 1] = planes[w + j];
        line[3 * j + 2] = planes[j];
      }
    }
  }
  // 4. Smoothing from a padded copy.
  if (o.smooth && c.format != PixelFormat::Bits1) {
    const uint32_t d = c.format == PixelFormat::Colour24 ? 3 : 1;
    Bytes padded(std::size_t(c.lines + 2) * length);
    for (uint32_t r = 0; r < c.lines + 2; ++r) {
      const uint32_t from = r == 0 ? 0 : (r == c.lines + 1 ? c.lines - 1 : r - 1);
      std::copy_n(out.begin() + std::size_t(from) * length, length,
                  padded.begin() + std::size_t(r) * length);
    }
    for (uint32_t i = 0; i < c.lines; ++i) {
      // Leaves the first and last d bytes alone. Written as a sum, the test cannot wrap below zero
      // on a short line: colour of width 1 has length 3 and d = 3, so nothing is smoothed.
      for (uint32_t j = d; j + d < length; ++j) {
        int total = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0) continue;
            total += padded[std::size_t(i + 1 + dr) * length + j + dc * int(d)];
          }
        }
        // Eight neighbours plus three times the centre make a weight of 11, so the quotient stays
        // within 0 to 255. Reading from the padded copy keeps values already smoothed out of later
        // sums.
        total += 3 * padded[std::size_t(i + 1) * length + j];
        out[std::size_t(i) * length + j] = static_cast<uint8_t>(std::clamp(total / 11, 0, 255));
      }
    }
  }
  // 5. Inversion.
  if (o.invert) {
    // Inverting before smoothing would round the other way: a lone 1 among zeros smooths to 5 / 11
    // = 0 and inverts to 255, but inverted first it gives 2800 / 11 = 254.
    for (auto& b : out) b = static_cast<uint8_t>(255 - b);
  }
  return out;
}

// Upscaled lines go in one call per raw line, as the scan engine places them (the last raw line
// cut short where the block ends), or with `oneByOne` in one call per output line.
Bytes fastBlock(const ModelCase& c, const BlockOptions& o, const std::vector<Bytes>& rawLines,
                bool oneByOne) {
  BlockAssembler assembler;
  assembler.configure(o);
  Bytes out(std::size_t(c.lines) * assembler.lineBytes(), 0xEE);
  if (c.scale == 1) {
    Bytes raw;
    for (const auto& line : rawLines) raw.insert(raw.end(), line.begin(), line.end());
    assembler.assembleBlock(raw.data(), c.lines, out.data());
  } else {
    // Each raw line made for the model must be at least as long as the buffer the assembler asks
    // for.
    EXPECT_LE(assembler.upscaledBufferBytes(), rawLines.front().size());
    for (uint32_t i = 0; i < c.lines;) {
      // For 7 lines at scale 3 the calls cover 3, 3 and 1 lines. `i` counts in arrival order; the
      // assembler gets the block height to place the lines in delivery order.
      const uint32_t copies = oneByOne ? 1 : std::min(c.scale - i % c.scale, c.lines - i);
      assembler.assembleUpscaledLines(rawLines[i / c.scale].data(), i, copies, c.lines, out.data());
      i += copies;
    }
    // Called once, after every line of the block has been placed.
    assembler.finishBlock(out.data(), c.lines);
  }
  return out;
}

TEST(BlockAssembler, LinePassesDeliverTheSameBytesAsTheStepByStepModel) {
  // Small widths, and widths beyond one or several vectors that end inside one.
  const ModelCase cases[] = {
      {PixelFormat::Gray8, 40, 1, 5},    {PixelFormat::Gray8, 41, 1, 4},
      {PixelFormat::Gray8, 40, 2, 6},    {PixelFormat::Gray8, 42, 3, 7},
      {PixelFormat::Gray8, 41, 2, 4},    {PixelFormat::Gray8, 2, 1, 3},
      {PixelFormat::Colour24, 16, 1, 4}, {PixelFormat::Colour24, 17, 1, 3},
      {PixelFormat::Colour24, 16, 2, 6}, {PixelFormat::Colour24, 18, 3, 5},
      {PixelFormat::Colour24, 17, 2, 4}, {PixelFormat::Bits1, 64, 1, 5},
      {PixelFormat::Bits1, 64, 2, 6},    {PixelFormat::Bits1, 96, 3, 6},
      {PixelFormat::Bits1, 40, 2, 4},    {PixelFormat::Bits1, 36, 1, 2},
      {PixelFormat::Gray8, 16, 1, 1},    {PixelFormat::Colour24, 8, 2, 1},
      {PixelFormat::Gray8, 1, 1, 2},     {PixelFormat::Colour24, 1, 1, 2},
      {PixelFormat::Gray8, 133, 1, 4},   {PixelFormat::Gray8, 134, 2, 5},
      {PixelFormat::Colour24, 71, 1, 3}, {PixelFormat::Colour24, 98, 2, 4},
      {PixelFormat::Colour24, 67, 2, 3}, {PixelFormat::Bits1, 1048, 1, 3},
      {PixelFormat::Bits1, 1048, 2, 4},  {PixelFormat::Bits1, 1061, 2, 2},
  };
  for (KernelLevel level : kAllKernelLevels) {
    if (!forceKernelLevel(level)) continue;
    // Seeded anew for each level, so all levels work on the same raw bytes.
    std::mt19937 random(5);
    for (const auto& c : cases) {
      const auto rawLines = makeRawLines(c, random);
      // The three low bits run through all eight combinations of turn, smoothing and inversion on
      // the same raw lines. Line art is included with smoothing set, which must leave it
      // unchanged.
      for (int flags = 0; flags < 8; ++flags) {
        BlockOptions o{c.format, c.width, c.scale};
        o.rotate = flags & 1;
        o.smooth = flags & 2;
        o.invert = flags & 4;
        SCOPED_TRACE(testing::Message()
                     << kernelLevelName(level) << " format " << int(c.format) << " width "
                     << c.width << " scale " << c.scale << " lines " << c.lines << " rotate "
                     << o.rotate << " smooth " << o.smooth << " invert " << o.invert);
        const Bytes expected = modelBlock(c, o, rawLines);
        EXPECT_EQ(fastBlock(c, o, rawLines, false), expected);
        if (c.scale > 1) {
          EXPECT_EQ(fastBlock(c, o, rawLines, true), expected);
        }
      }
    }
  }
  // The forced level outlives the loop, so it is released for the tests that follow. The
  // comparisons use EXPECT, so a mismatch does not skip this call.
  resetKernelLevel();
}

}  // namespace
}  // namespace ostrel
