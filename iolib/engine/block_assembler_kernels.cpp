// The portable line moves (the reference the vector forms are tested against, and what runs on
// processors without SSSE3) and the run-time choice of the form block assembly uses.
#include "iolib/engine/block_assembler_kernels.h"

#include <array>
#include <atomic>
#include <cstring>

#include "iolib/engine/block_assembler.h"
#include "iolib/engine/block_assembler_kernels_impl.h"

namespace ostrel {
namespace {

// Holds the plain C++ form of each line move and picks, at run time, the table of function
// pointers that rowKernels() hands out. A move reads one line, or three colour planes, XORs the
// bytes with a mask (0xFF inverts, 0 leaves them) and writes the delivered line; the doubling
// moves can also repeat it into a twin, and blockScalar runs a move over a whole block.
// rowKernels() fills activeKernels on first use, and forceKernelLevel() and resetKernelLevel()
// replace it. A caller that stored the returned reference keeps the old table, as BlockAssembler
// does until its next configure.
constexpr std::array<uint8_t, 256> makeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bit 0 lands on 0x80 and bit 7 on 0x01, so 0x06 (bits 1 and 2) becomes 0x40 | 0x20 = 0x60.
      if (value & (1u << bit)) reversed |= 0x80u >> bit;
    }
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kBitReversal = makeBitReversal();

void copyScalar(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  if (mask == 0) {
    std::memcpy(out, in, bytes);
    return;
  }
  for (uint32_t k = 0; k < bytes; ++k) out[k] = in[k] ^ mask;
}

void reverseScalar(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  // Reads from the far end while writing from the near one, so `in` and `out` must be separate
  // buffers.
  for (uint32_t k = 0; k < bytes; ++k) out[k] = in[bytes - 1 - k] ^ mask;
}

void reverseBitsScalar(const uint8_t* in, uint8_t* out, uint32_t bytes, uint8_t mask) {
  // Swapping the bytes alone would leave the eight pixels inside each one in their old order, so
  // the bits are mirrored too: 0xC0 0x00 becomes 0x00 0x03.
  for (uint32_t k = 0; k < bytes; ++k) out[k] = kBitReversal[in[bytes - 1 - k]] ^ mask;
}

void interleaveScalar(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                      uint32_t pixels, uint8_t mask) {
  // The third plane's byte leads: a = 10, b = 20, c = 30 is stored as 30, 20, 10, or as 225, 235,
  // 245 with mask 0xFF.
  for (uint32_t j = 0; j < pixels; ++j) {
    out[3 * j] = c[j] ^ mask;
    out[3 * j + 1] = b[j] ^ mask;
    out[3 * j + 2] = a[j] ^ mask;
  }
}

// The planes swap places with the bytes in a half-turn, so the first plane's byte leads.
void interleaveTurnedScalar(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                            uint32_t pixels, uint8_t mask) {
  for (uint32_t j = 0; j < pixels; ++j) {
    const uint32_t source = pixels - 1 - j;
    out[3 * j] = a[source] ^ mask;
    out[3 * j + 1] = b[source] ^ mask;
    out[3 * j + 2] = c[source] ^ mask;
  }
}

void copyToTwin(const uint8_t* out, uint8_t* twin, std::size_t bytes) {
  // Copies the finished line, so the mask is already in it and must not be applied again.
  if (twin) std::memcpy(twin, out, bytes);
}

// `count` is the number of source bytes; twice as many are written to `out`, and to `twin` if
// there is one.
void doubleBytesScalar(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t count,
                       uint8_t mask) {
  for (uint32_t q = 0; q < count; ++q) {
    out[2 * q] = in[q] ^ mask;
    out[2 * q + 1] = in[q] ^ mask;
  }
  copyToTwin(out, twin, 2 * std::size_t(count));
}

void doubleBytesTurnedScalar(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t count,
                             uint8_t mask) {
  for (uint32_t q = 0; q < count; ++q) {
    out[2 * q] = in[count - 1 - q] ^ mask;
    out[2 * q + 1] = in[count - 1 - q] ^ mask;
  }
  copyToTwin(out, twin, 2 * std::size_t(count));
}

void interleaveDoubledScalar(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                             uint8_t* twin, uint32_t pixels, uint8_t mask) {
  // `pixels` counts source pixels, each of which fills six delivered bytes.
  for (uint32_t q = 0; q < pixels; ++q) {
    uint8_t* pixel = out + 6 * static_cast<std::size_t>(q);
    pixel[0] = pixel[3] = c[q] ^ mask;
    pixel[1] = pixel[4] = b[q] ^ mask;
    pixel[2] = pixel[5] = a[q] ^ mask;
  }
  copyToTwin(out, twin, 6 * std::size_t(pixels));
}

void interleaveDoubledTurnedScalar(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                   uint8_t* out, uint8_t* twin, uint32_t pixels, uint8_t mask) {
  for (uint32_t q = 0; q < pixels; ++q) {
    const uint32_t source = pixels - 1 - q;
    uint8_t* pixel = out + 6 * static_cast<std::size_t>(q);
    pixel[0] = pixel[3] = a[source] ^ mask;
    pixel[1] = pixel[4] = b[source] ^ mask;
    pixel[2] = pixel[5] = c[source] ^ mask;
  }
  copyToTwin(out, twin, 6 * std::size_t(pixels));
}

void doubleBitsScalar(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t outBytes,
                      uint8_t mask) {
  // Here the count is of delivered bytes, and it may be odd: for 3, the nibbles read are in[0]
  // high, in[0] low and in[1] high.
  for (uint32_t k = 0; k < outBytes; ++k) {
    const unsigned nibble = (k & 1) ? in[k / 2] & 0x0Fu : in[k / 2] >> 4;
    out[k] = kBitPairs[nibble] ^ mask;
  }
  copyToTwin(out, twin, outBytes);
}

// For each interior byte j: at sums[j] the newest line's horizontal sum h(j) (the byte and its
// two neighbours), at sums[half + j] the part of the next delivered line known so far: the line
// above's h(j) and the centre line's h(j) + 2 x byte j.
void smoothPassScalar(const uint8_t* line, uint16_t* sums, const uint8_t* centre, uint8_t* out,
                      uint32_t bytes, uint32_t step, uint8_t mask) {
  // With at most two pixels there is no interior byte, so the line is delivered unfiltered and the
  // sums are not touched.
  if (bytes < 2 * step + 1) {
    if (out) {
      for (uint32_t j = 0; j < bytes; ++j) out[j] = centre[j] ^ mask;
    }
    return;
  }
  if (out) {
    // The first and last pixel lack a neighbour on one side and pass through unfiltered. On this
    // path nothing else of `centre` is read, which lets placeUpscaledLines keep only those edges.
    for (uint32_t j = 0; j < step; ++j) {
      out[j] = centre[j] ^ mask;
      out[bytes - step + j] = centre[bytes - step + j] ^ mask;
    }
  }
  uint16_t* partial = sums + smoothSumWords(bytes) / 2;
  for (uint32_t j = step; j < bytes - step; ++j) {
    // After the last line there is nothing below, so that line's own sum, still in sums[j], stands
    // in for it.
    const unsigned below =
        line ? unsigned(line[j - step] + line[j] + line[j + step]) : unsigned(sums[j]);
    // The weights are 3 for the centre byte and 1 for its eight neighbours, 11 in all. A flat area
    // of 100 gives a partial of 300 + 300 + 200, plus 300 below, and 1100 / 11 = 100. The largest
    // total, 11 x 255 = 2805, fits the 16-bit sums.
    if (out) out[j] = static_cast<uint8_t>((partial[j] + below) / 11u) ^ mask;
    if (!line) continue;
    // A null `out` marks the first line of a block, whose own sum replaces the missing line above.
    // Stale sums from an earlier block are therefore not read, and no clearing is needed between
    // blocks. Otherwise sums[j] still holds the previous line's sum, so it must be read before it
    // is overwritten below.
    const unsigned above = out ? sums[j] : below;
    partial[j] = static_cast<uint16_t>(above + below + 2u * line[j]);
    sums[j] = static_cast<uint16_t>(below);
  }
}

// Delivered byte k is the doubled line's byte outBytes - 1 - k with its bits reversed.
void doubleBitsTurnedScalar(const uint8_t* in, uint8_t* out, uint8_t* twin, uint32_t outBytes,
                            uint8_t mask) {
  for (uint32_t k = 0; k < outBytes; ++k) {
    const uint32_t j = outBytes - 1 - k;
    // The half is chosen by the mirrored index j, not k: with outBytes = 3, the first delivered
    // byte comes from the high nibble of in[1].
    const unsigned nibble = (j & 1) ? in[j / 2] & 0x0Fu : in[j / 2] >> 4;
    out[k] = kBitReversal[kBitPairs[nibble]] ^ mask;
  }
  copyToTwin(out, twin, outBytes);
}

void blockScalar(const BlockMove& move, uint8_t mask) {
  const bool colour = move.move == LineMove::Interleave || move.move == LineMove::InterleaveTurned;
  // `count` is in pixels for the colour moves and in bytes for the others, so only colour needs
  // the factor 3.
  const std::size_t outBytes = colour ? 3 * std::size_t(move.count) : move.count;
  for (uint32_t i = 0; i < move.lines; ++i) {
    const uint8_t* in = move.in + i * move.inStride;
    uint8_t* out = move.out + (move.lines - 1 - i) * outBytes;
    // Only the interleaving moves read `b` and `c`. For a colour width of 100, assembleBlock
    // passes a plane stride of 102 and a line stride of 306, so the two trailer bytes after each
    // plane are stepped over.
    const uint8_t* b = in + move.planeStride;
    const uint8_t* c = in + 2 * move.planeStride;
    switch (move.move) {
      case LineMove::Copy:
        copyScalar(in, out, move.count, mask);
        break;
      case LineMove::Reverse:
        reverseScalar(in, out, move.count, mask);
        break;
      case LineMove::ReverseBits:
        reverseBitsScalar(in, out, move.count, mask);
        break;
      case LineMove::Interleave:
        interleaveScalar(in, b, c, out, move.count, mask);
        break;
      case LineMove::InterleaveTurned:
        interleaveTurnedScalar(in, b, c, out, move.count, mask);
        break;
    }
  }
}

// The entries are matched to the members by position. Several moves share a signature, so swapping
// two of them would still compile.
constexpr RowKernels kScalarKernels = {
    KernelLevel::Scalar,     copyScalar,
    reverseScalar,           reverseBitsScalar,
    interleaveScalar,        interleaveTurnedScalar,
    doubleBytesScalar,       doubleBytesTurnedScalar,
    interleaveDoubledScalar, interleaveDoubledTurnedScalar,
    doubleBitsScalar,        smoothPassScalar,
    doubleBitsTurnedScalar,  blockScalar,
};

const RowKernels* bestKernels() {
  // Tried in order of preference; rowKernelsFor answers nullptr for a level this processor or
  // build lacks, and the scalar table ends the chain, so the result is never null.
  if (const RowKernels* avx512 = rowKernelsFor(KernelLevel::Avx512)) return avx512;
  if (const RowKernels* gfni = rowKernelsFor(KernelLevel::Gfni)) return gfni;
  if (const RowKernels* avx2 = rowKernelsFor(KernelLevel::Avx2)) return avx2;
  if (const RowKernels* ssse3 = rowKernelsFor(KernelLevel::Ssse3)) return ssse3;
  return &kScalarKernels;
}

// The level in use. Chosen on first use; only the test hook changes it afterwards.
std::atomic<const RowKernels*> activeKernels{nullptr};

}  // namespace

uint8_t reverseBits(uint8_t value) { return kBitReversal[value]; }

const RowKernels& scalarRowKernels() { return kScalarKernels; }

const char* kernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::Scalar:
      return "scalar";
    case KernelLevel::Ssse3:
      return "ssse3";
    case KernelLevel::Avx2:
      return "avx2";
    case KernelLevel::Gfni:
      return "gfni";
    case KernelLevel::Avx512:
      return "avx512";
  }
  return "?";
}

bool kernelLevelSupported(KernelLevel level) {
  if (level == KernelLevel::Scalar) return true;
#if QUEN_X86_KERNELS
  // Needed in case this runs before the static constructors have, for example from another static
  // initialiser; repeating it is harmless.
  __builtin_cpu_init();
  if (level == KernelLevel::Ssse3) return __builtin_cpu_supports("ssse3");
  if (level == KernelLevel::Avx2) return __builtin_cpu_supports("avx2");
  if (level == KernelLevel::Gfni) {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
  }
  // The processor check also asks whether the system saves the 64-byte registers.
  if (level == KernelLevel::Avx512) {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
  }
#endif
  return false;
}

const RowKernels* rowKernelsFor(KernelLevel level) {
  // Checked first so that a table is not handed out when the processor lacks its instructions.
  if (!kernelLevelSupported(level)) return nullptr;
  switch (level) {
    case KernelLevel::Scalar:
      return &kScalarKernels;
#if QUEN_X86_KERNELS
    case KernelLevel::Ssse3:
      return &ssse3RowKernels();
    case KernelLevel::Avx2:
      return &avx2RowKernels();
    case KernelLevel::Gfni:
      return &gfniRowKernels();
    case KernelLevel::Avx512:
      return &avx512RowKernels();
#else
    default:
      break;
#endif
  }
  return nullptr;
}

const RowKernels& rowKernels() {
  const RowKernels* kernels = activeKernels.load(std::memory_order_acquire);
  if (!kernels) {
    // Threads that arrive here together may each make the choice, but they find the same table, so
    // storing it twice does no harm.
    kernels = bestKernels();
    activeKernels.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

bool forceKernelLevel(KernelLevel level) {
  const RowKernels* kernels = rowKernelsFor(level);
  // An unsupported level leaves the active table as it was.
  if (!kernels) return false;
  activeKernels.store(kernels, std::memory_order_release);
  return true;
}

void resetKernelLevel() { activeKernels.store(bestKernels(), std::memory_order_release); }

}  // namespace ostrel
