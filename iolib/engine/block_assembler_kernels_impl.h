// What the portable and the vector line moves share: the pixel-doubling table, the portable set
// (the vector forms finish their lines' ends with it), and the vector sets of x86 builds.
#pragma once

#include <array>
#include <cstdint>

#include "iolib/engine/block_assembler_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define QUEN_X86_KERNELS 1
#else
#define QUEN_X86_KERNELS 0
#endif

namespace ostrel {

// A nibble of line art with each pixel doubled: bit i goes to bits 2i and 2i + 1, so the first
// (highest) pixel fills the two highest bits.
inline constexpr std::array<uint8_t, 16> kBitPairs = [] {
  std::array<uint8_t, 16> table{};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    unsigned doubled = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
      if (nibble & (1u << bit)) doubled |= 3u << (2 * bit);
    }
    table[nibble] = static_cast<uint8_t>(doubled);
  }
  return table;
}();

[[nodiscard]] const RowKernels& scalarRowKernels();

#if QUEN_X86_KERNELS
// Built with per-function target attributes, so the rest of the library keeps the baseline
// instruction set; call only when the processor runs the level.
[[nodiscard]] const RowKernels& ssse3RowKernels();
[[nodiscard]] const RowKernels& avx2RowKernels();
[[nodiscard]] const RowKernels& gfniRowKernels();
[[nodiscard]] const RowKernels& avx512RowKernels();
#endif

}  // namespace ostrel
