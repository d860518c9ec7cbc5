// The per-line byte moves of block assembly, in one portable form and in vector forms chosen
// once at run time by what the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// Instruction sets the line moves are built for, from the portable form up.
enum class KernelLevel : uint8_t {
  Scalar,  // plain C++, the reference every other form must match byte for byte
  Ssse3,   // 16-byte byte shuffles
  Avx2,    // 32-byte byte shuffles
  Gfni,    // AVX2 with the Galois-field byte transforms, which reverse a byte's bits at once
  Avx512,  // 64-byte permutes across the whole vector, masked line ends, Galois-field transforms
           // (AVX-512 BW and VBMI with GFNI)
};

inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::Scalar, KernelLevel::Ssse3,
                                                   KernelLevel::Avx2, KernelLevel::Gfni,
                                                   KernelLevel::Avx512};

[[nodiscard]] const char* kernelLevelName(KernelLevel level);

// The line moves a whole block can be made of.
enum class LineMove : uint8_t { Copy, Reverse, ReverseBits, Interleave, InterleaveTurned };

// A block of `lines` source lines, `inStride` bytes apart (in colour each holds three planes,
// `planeStride` bytes apart), moved line by line: source line i becomes delivered line
// lines - 1 - i of `out`, the controller sending the bottom line first. `count` is what the line
// move takes: bytes, or pixels in colour.
struct BlockMove {
  LineMove move;
  const uint8_t* in;
  std::size_t inStride;
  std::size_t planeStride;
  uint8_t* out;
  uint32_t count;
  uint32_t lines;
};

// One delivered line's worth of each move. `mask` is 0x00, or 0xFF to deliver 255 - value.
// Sources and destinations never overlap. "Turned" forms belong to the half-turn: the line runs
// backwards. The scale 2 moves take a `twin` line (or nullptr) that receives the same bytes as
// `out`: each raw line is delivered twice, and writing both copies from the same registers costs
// far less than making one and copying it.
struct RowKernels {
  KernelLevel level;
  // Gray and line art lines as they are.
  void (*copy)(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask);
  // Gray half-turn: the bytes in reverse order.
  void (*reverse)(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask);
  // Line art half-turn: the bytes in reverse order and the bits of each byte reversed too.
  void (*reverseBits)(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask);
  // Colour planes a, b, c of `pixels` bytes each into pixels c b a; turned, pixels a b c taken
  // from the last pixel backwards.
  void (*interleave)(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                     uint32_t pixels, uint8_t mask);
  void (*interleaveTurned)(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                           uint32_t pixels, uint8_t mask);
  // Scale 2 gray: each of `count` source bytes twice (turned: from the last one backwards).
  void (*doubleBytes)(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t count, uint8_t mask);
  void (*doubleBytesTurned)(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t count,
                            uint8_t mask);
  // Scale 2 colour: as interleave, each of `pixels` source pixels delivered twice.
  void (*interleaveDoubled)(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                            uint8_t* twin, uint32_t pixels, uint8_t mask);
  void (*interleaveDoubledTurned)(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                  uint8_t* out, uint8_t* twin, uint32_t pixels, uint8_t mask);
  // Scale 2 line art: delivered byte k holds the four pixels of source nibble k (high nibble
  // first), each pixel twice.
  void (*doubleBits)(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t outBytes,
                     uint8_t mask);
  // 3x3 smoothing, pixel step `step` bytes: each byte becomes (the nine samples + 2 x centre) /
  // 11; the first and last `step` bytes keep their value, and so does every byte of a line
  // shorter than 2 x step + 1. A block goes through in one pass, a line at a time, so that the
  // work on one line is shared by the three delivered lines that use it: `sums` (smoothSumWords
  // words, laid out as the level likes) carries what the lines taken so far contribute. The
  // block's first line opens the pass (out is nullptr); each later line delivers the one before
  // it, whose bytes are `centre` (for the edges), into `out`; a last call without a line
  // delivers the last one. The lines above the first and below the last are their own.
  void (*smoothPass)(const uint8_t* line, uint16_t* sums, const uint8_t* centre, uint8_t* out,
                     uint32_t bytes, uint32_t step, uint8_t mask);
  // Line art half-turn at scale 2: doubleBits, then reverseBits of the result, in one pass.
  void (*doubleBitsTurned)(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t outBytes,
                           uint8_t mask);
  // A whole block of one line move. The vector forms fetch the next line's source and
  // destination into the cache while they work on the current one: the hardware prefetcher
  // does not follow three interleaved plane streams and a destination that runs backwards by
  // lines but forwards within each.
  void (*block)(const BlockMove& move, uint8_t mask);
};

// Room for the smoothing sums of a line: two kinds of sums, each with a vector's worth of slack.
[[nodiscard]] constexpr std::size_t smoothSumWords(uint32_t bytes) {
  return 2 * (std::size_t(bytes) + 32);
}

// Whether this processor runs the level (Scalar always; the vector levels only on x86 builds).
[[nodiscard]] bool kernelLevelSupported(KernelLevel level);
// The moves of one level, or nullptr when the processor cannot run it.
[[nodiscard]] const RowKernels* rowKernelsFor(KernelLevel level);
// The moves block assembly uses: the highest supported level unless a test forced another.
[[nodiscard]] const RowKernels& rowKernels();
// Test hook: makes `level` the one rowKernels answers (false, and no change, when the processor
// cannot run it). Assemblers pick up the change at their next configure.
bool forceKernelLevel(KernelLevel level);
// Back to the highest supported level.
void resetKernelLevel();

}  // namespace ostrel
