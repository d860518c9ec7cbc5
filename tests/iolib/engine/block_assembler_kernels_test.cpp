// Every vector form of the line moves against the portable form, on each level this processor
// runs, over lengths around the vector widths and sources and destinations at odd addresses.
#include "iolib/engine/block_assembler_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes past the end of a destination must stay as they were.
constexpr uint8_t kGuard = 0xA5;
constexpr std::size_t kSlack = 64;

const uint32_t kCounts[] = {1,  2,  3,  7,  15,  16,  17,  31,  32,  33,  47,  48,
                            63, 64, 65, 97, 127, 128, 129, 191, 192, 193, 1321};
const uint32_t kOffsets[] = {0, 1, 3};
const uint8_t kMasks[] = {0x00, 0xFF};

std::vector<KernelLevel> vectorLevels() {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : kAllKernelLevels) {
    if (level != KernelLevel::Scalar && kernelLevelSupported(level)) levels.push_back(level);
  }
  return levels;
}

// The byte `offset` past the first 32-byte boundary of `bytes`.
uint8_t* alignedAt(Bytes& bytes, std::size_t offset) {
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  return bytes.data() + ((32 - address % 32) % 32 + offset);
}

Bytes randomBytes(std::size_t count, std::mt19937& random) {
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// One move under test: runs the level's form on planes taken from `source` at `offset`, writing
// at `out` (and, for the scale 2 moves, at `twin` when it is not nullptr); `outBytes` is how much
// it delivers for `count`.
struct Move {
  const char* name;
  uint32_t planes;
  bool twinned;
  uint32_t (*outBytes)(uint32_t count);
  void (*run)(const RowKernels& k, const uint8_t* const* planes, uint8_t* out, uint8_t* twin,
              uint32_t count, uint8_t mask);
};

const Move kMoves[] = {
    {"copy", 1, false, [](uint32_t n) { return n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* /*twin*/, uint32_t n,
        uint8_t m) { k.copy(p[0], o, n, m); }},
    {"reverse", 1, false, [](uint32_t n) { return n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* /*twin*/, uint32_t n,
        uint8_t m) { k.reverse(p[0], o, n, m); }},
    {"reverseBits", 1, false, [](uint32_t n) { return n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* /*twin*/, uint32_t n,
        uint8_t m) { k.reverseBits(p[0], o, n, m); }},
    {"interleave", 3, false, [](uint32_t n) { return 3 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* /*twin*/, uint32_t n,
        uint8_t m) { k.interleave(p[0], p[1], p[2], o, n, m); }},
    {"interleaveTurned", 3, false, [](uint32_t n) { return 3 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* /*twin*/, uint32_t n,
        uint8_t m) { k.interleaveTurned(p[0], p[1], p[2], o, n, m); }},
    {"doubleBytes", 1, true, [](uint32_t n) { return 2 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.doubleBytes(p[0], o, t, n, m); }},
    {"doubleBytesTurned", 1, true, [](uint32_t n) { return 2 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.doubleBytesTurned(p[0], o, t, n, m); }},
    {"interleaveDoubled", 3, true, [](uint32_t n) { return 6 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.interleaveDoubled(p[0], p[1], p[2], o, t, n, m); }},
    {"interleaveDoubledTurned", 3, true, [](uint32_t n) { return 6 * n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.interleaveDoubledTurned(p[0], p[1], p[2], o, t, n, m); }},
    // `count` is the delivered bytes; the source holds (count + 1) / 2 bytes.
    {"doubleBits", 1, true, [](uint32_t n) { return n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.doubleBits(p[0], o, t, n, m); }},
    {"doubleBitsTurned", 1, true, [](uint32_t n) { return n; },
     [](const RowKernels& k, const uint8_t* const* p, uint8_t* o, uint8_t* t, uint32_t n,
        uint8_t m) { k.doubleBitsTurned(p[0], o, t, n, m); }},
};

// The delivered line with what follows it; with `withTwin`, the twin line (at another offset, so
// that its stores are not aligned as the line's are) must hold the same and is appended.
Bytes runMove(const Move& move, const RowKernels& kernels, const Bytes& source, uint32_t count,
              uint32_t offset, uint8_t mask, bool withTwin) {
  const uint8_t* planes[3];
  for (uint32_t p = 0; p < move.planes; ++p) planes[p] = source.data() + offset + p * (count + 5);
  const std::size_t bytes = move.outBytes(count);
  Bytes out(offset + bytes + kSlack, kGuard);
  Bytes twin(2 + bytes + kSlack, kGuard);
  move.run(kernels, planes, out.data() + offset, withTwin ? twin.data() + 2 : nullptr, count, mask);
  if (!withTwin) return out;
  EXPECT_TRUE(std::equal(twin.begin() + 2, twin.end(), out.begin() + offset));
  EXPECT_EQ(twin[0], kGuard);
  EXPECT_EQ(twin[1], kGuard);
  out.insert(out.end(), twin.begin(), twin.end());
  return out;
}

TEST(BlockAssemblerKernels, EveryVectorMoveMatchesThePortableOne) {
  const RowKernels& scalar = *rowKernelsFor(KernelLevel::Scalar);
  const auto levels = vectorLevels();
  if (levels.empty()) GTEST_SKIP() << "this processor runs no vector level";
  std::mt19937 random(11);
  for (KernelLevel level : levels) {
    const RowKernels& kernels = *rowKernelsFor(level);
    ASSERT_EQ(kernels.level, level);
    for (const Move& move : kMoves) {
      for (uint32_t count : kCounts) {
        for (uint32_t offset : kOffsets) {
          const Bytes source = randomBytes(offset + 3 * (count + 5), random);
          for (uint8_t mask : kMasks) {
            for (bool withTwin : {false, true}) {
              if (withTwin && !move.twinned) continue;
              SCOPED_TRACE(testing::Message() << kernelLevelName(level) << " " << move.name
                                              << " count " << count << " offset " << offset
                                              << " mask " << int(mask) << " twin " << withTwin);
              const Bytes expected = runMove(move, scalar, source, count, offset, mask, withTwin);
              ASSERT_EQ(runMove(move, kernels, source, count, offset, mask, withTwin), expected);
            }
          }
        }
      }
    }
  }
}

// Whole blocks: source lines with a trailer between them, delivered bottom line first. The
// destination sits at several alignments, as the half-turn of line art writes the block as one
// aligned stream whose vectors span delivered lines.
TEST(BlockAssemblerKernels, EveryVectorBlockMoveMatchesThePortableOne) {
  const RowKernels& scalar = *rowKernelsFor(KernelLevel::Scalar);
  const auto levels = vectorLevels();
  if (levels.empty()) GTEST_SKIP() << "this processor runs no vector level";
  const LineMove moves[] = {LineMove::Copy, LineMove::Reverse, LineMove::ReverseBits,
                            LineMove::Interleave, LineMove::InterleaveTurned};
  std::mt19937 random(17);
  for (KernelLevel level : levels) {
    for (LineMove lineMove : moves) {
      const bool colour =
          lineMove == LineMove::Interleave || lineMove == LineMove::InterleaveTurned;
      // 384 to 448 reach the longest lines the vector levels move unrolled, and past them.
      for (uint32_t count : {1u,   16u,  31u,  32u,  33u,  48u,  63u,  64u,  65u,  127u, 128u,
                             129u, 165u, 384u, 399u, 400u, 415u, 416u, 447u, 448u, 1321u}) {
        for (uint32_t lines : {1u, 2u, 5u, 64u}) {
          for (uint32_t outOffset : {0u, 1u, 2u, 17u, 31u}) {
            for (uint8_t mask : kMasks) {
              SCOPED_TRACE(testing::Message()
                           << kernelLevelName(level) << " move " << int(lineMove) << " count "
                           << count << " lines " << lines << " out offset " << outOffset << " mask "
                           << int(mask));
              const std::size_t planeStride = count + 2;
              const std::size_t inStride = (colour ? 3 : 1) * planeStride + 1;
              const std::size_t outBytes = std::size_t(lines) * (colour ? 3 : 1) * count;
              const Bytes source = randomBytes(1 + lines * inStride, random);
              Bytes expected(32 + outOffset + outBytes + kSlack, kGuard);
              Bytes actual = expected;
              BlockMove move{lineMove,
                             source.data() + 1,
                             inStride,
                             planeStride,
                             alignedAt(expected, outOffset),
                             count,
                             lines};
              scalar.block(move, mask);
              move.out = alignedAt(actual, outOffset);
              rowKernelsFor(level)->block(move, mask);
              const std::size_t window = outOffset + outBytes + kSlack;
              ASSERT_EQ(Bytes(alignedAt(actual, 0), alignedAt(actual, window)),
                        Bytes(alignedAt(expected, 0), alignedAt(expected, window)));
            }
          }
        }
      }
    }
  }
}

// The half-turn of doubled line art in one pass is the doubled line reversed, bytes and bits.
TEST(BlockAssemblerKernels, TurnedDoubledLineArtIsTheDoubledLineReversed) {
  const RowKernels& scalar = *rowKernelsFor(KernelLevel::Scalar);
  std::mt19937 random(19);
  for (KernelLevel level : kAllKernelLevels) {
    const RowKernels* kernels = rowKernelsFor(level);
    if (!kernels) continue;
    for (uint32_t count : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 130u, 255u, 257u, 331u}) {
      for (uint8_t mask : kMasks) {
        SCOPED_TRACE(testing::Message()
                     << kernelLevelName(level) << " count " << count << " mask " << int(mask));
        const Bytes source = randomBytes((count + 1) / 2, random);
        Bytes doubled(count), expected(count), actual(count);
        scalar.doubleBits(source.data(), doubled.data(), nullptr, count, 0);
        scalar.reverseBits(doubled.data(), expected.data(), count, mask);
        kernels->doubleBitsTurned(source.data(), actual.data(), nullptr, count, mask);
        ASSERT_EQ(actual, expected);
      }
    }
  }
}

// The smoothing filter written out: (the nine samples + 2 x centre) / 11 inside, the first and
// last `step` bytes as they are, all of a line shorter than 2 x step + 1 as it is.
Bytes smoothedByDefinition(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                           uint32_t count, uint32_t step, uint8_t mask) {
  Bytes out(here, here + count);
  for (uint32_t j = step; j + step < count; ++j) {
    unsigned total = 2u * here[j];
    for (const uint8_t* row : {above, here, below}) total += row[j - step] + row[j] + row[j + step];
    out[j] = static_cast<uint8_t>(total / 11);
  }
  for (auto& b : out) b ^= mask;
  return out;
}

// A block of `lines` lines through a level's smoothing pass; the delivered lines follow each
// other at `out`, kSlack guard bytes after them. The sums buffer has exactly the advertised size,
// followed by guard words that must stay untouched.
void smoothWith(const RowKernels& kernels, const std::vector<const uint8_t*>& lines, uint8_t* out,
                uint32_t count, uint32_t step, uint8_t mask) {
  constexpr uint16_t kSumGuard = 0xBEEF;
  const std::size_t words = smoothSumWords(count);
  std::vector<uint16_t> sums(words + kSlack, kSumGuard);
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    kernels.smoothPass(i < lines.size() ? lines[i] : nullptr, sums.data(),
                       i > 0 ? lines[i - 1] : nullptr, i > 0 ? out + (i - 1) * count : nullptr,
                       count, step, mask);
  }
  for (std::size_t k = words; k < sums.size(); ++k) {
    ASSERT_EQ(sums[k], kSumGuard) << "sums overrun at word " << k;
  }
}

TEST(BlockAssemblerKernels, SmoothingMatchesItsDefinitionOnEveryLevel) {
  // Besides the common lengths, the lengths around a vector of interior bytes for both steps,
  // and lines long enough for many vectors that end inside one.
  std::vector<uint32_t> counts(std::begin(kCounts), std::end(kCounts));
  counts.insert(counts.end(), {18, 19, 22, 23, 34, 35, 38, 39, 1029, 1034, 2100, 3960});
  std::mt19937 random(13);
  for (KernelLevel level : kAllKernelLevels) {
    const RowKernels* kernels = rowKernelsFor(level);
    if (!kernels) continue;
    for (uint32_t step : {1u, 3u}) {
      for (uint32_t count : counts) {
        for (uint32_t offset : kOffsets) {
          // Random rows, and rows of 255 next to 0 that push the sums to their extremes; blocks
          // of one line (its own neighbour both ways), two and four lines.
          for (bool extremes : {false, true}) {
            for (uint32_t blockLines : {1u, 2u, 4u}) {
              std::vector<Bytes> rows(blockLines);
              std::vector<const uint8_t*> lines;
              for (auto& row : rows) {
                row = randomBytes(offset + count, random);
                if (extremes) {
                  for (auto& b : row) b = (b & 1) ? 255 : 0;
                }
                lines.push_back(row.data() + offset);
              }
              for (uint8_t mask : kMasks) {
                SCOPED_TRACE(testing::Message()
                             << kernelLevelName(level) << " step " << step << " count " << count
                             << " offset " << offset << " extremes " << extremes << " lines "
                             << blockLines << " mask " << int(mask));
                Bytes expected(offset + blockLines * count + kSlack, kGuard);
                Bytes actual = expected;
                for (uint32_t i = 0; i < blockLines; ++i) {
                  const Bytes smoothed = smoothedByDefinition(lines[i > 0 ? i - 1 : 0], lines[i],
                                                              lines[i + 1 < blockLines ? i + 1 : i],
                                                              count, step, mask);
                  std::copy(smoothed.begin(), smoothed.end(),
                            expected.begin() + offset + i * count);
                }
                smoothWith(*kernels, lines, actual.data() + offset, count, step, mask);
                ASSERT_EQ(actual, expected);
              }
            }
          }
        }
      }
    }
  }
}

TEST(BlockAssemblerKernels, SmoothingKeepsTheEdgeBytesAndDividesByEleven) {
  // All-255 rows stay 255 (11 x 255 / 11); a lone 255 among zeros gives 3 x 255 / 11 = 69 in
  // its place and 255 / 11 = 23 beside it, and 255 / 11 in the lines above and below. Edge
  // bytes are the line's own.
  Bytes zeros(40, 0), lone(40, 0), full(40, 255);
  lone[20] = 255;
  lone[0] = 7;
  lone[39] = 9;
  for (KernelLevel level : kAllKernelLevels) {
    const RowKernels* kernels = rowKernelsFor(level);
    if (!kernels) continue;
    SCOPED_TRACE(kernelLevelName(level));
    Bytes out(3 * 40 + kSlack);
    smoothWith(*kernels, {full.data(), full.data(), full.data()}, out.data(), 40, 1, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), full);
    smoothWith(*kernels, {zeros.data(), lone.data(), zeros.data()}, out.data(), 40, 1, 0);
    const uint8_t* middle = out.data() + 40;
    EXPECT_EQ(middle[0], 7);
    EXPECT_EQ(middle[39], 9);
    EXPECT_EQ(middle[19], 23);
    EXPECT_EQ(middle[20], 69);
    EXPECT_EQ(middle[21], 23);
    EXPECT_EQ(middle[22], 0);
    EXPECT_EQ(out[20], 23);
    EXPECT_EQ(out[80 + 20], 23);
  }
}

// Also names the levels this processor runs, so a log shows what the other tests covered (under
// an emulator or on an old processor that may be fewer than expected).
TEST(BlockAssemblerKernels, ForcedLevelIsTheOneInUse) {
  std::string names;
  for (KernelLevel level : kAllKernelLevels) {
    const bool supported = kernelLevelSupported(level);
    EXPECT_EQ(forceKernelLevel(level), supported) << kernelLevelName(level);
    if (supported) {
      EXPECT_EQ(rowKernels().level, level);
      names += std::string(" ") + kernelLevelName(level);
    }
  }
  std::printf("levels under test:%s\n", names.c_str());
  resetKernelLevel();
  EXPECT_EQ(rowKernels().level, kernelLevelSupported(KernelLevel::Avx512)  ? KernelLevel::Avx512
                                : kernelLevelSupported(KernelLevel::Gfni)  ? KernelLevel::Gfni
                                : kernelLevelSupported(KernelLevel::Avx2)  ? KernelLevel::Avx2
                                : kernelLevelSupported(KernelLevel::Ssse3) ? KernelLevel::Ssse3
                                                                           : KernelLevel::Scalar);
}

}  // namespace
}  // namespace ostrel
