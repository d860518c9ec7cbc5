// The SSSE3, AVX2 and AVX-512 line moves. Every function here carries its instruction set as a
// target attribute (the library itself is built for the baseline: x86-64, or SSE2 on 32-bit
// Windows), and the run-time choice calls a set only on a processor that has it. The 16- and
// 32-byte sets are one source, block_assembler_kernels_x86.inc, compiled once per vector width; the
// 64-byte set, whose permutes and masks make a different shape, is
// block_assembler_kernels_avx512.inc.
#include "iolib/engine/block_assembler_kernels_impl.h"

#if QUEN_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ostrel {
namespace {

// A byte-shuffle plan for 16 source positions of each of `Planes` planes: output piece k (16
// bytes) takes its byte i from plane p at index[k][p][i]; 0x80 yields 0 so pieces from several
// planes are or-ed together. Each 16-byte row is stored twice so AVX2 loads both lanes at once.
template <int Planes, int Pieces>
struct ShufflePlan {
  static constexpr int kPlanes = Planes;
  static constexpr int kPieces = Pieces;
  alignas(32) uint8_t index[Pieces][Planes][32];
  bool uses[Pieces][Planes];
};

struct Source {
  int plane;
  int index;
};

template <int Planes, int Pieces, class Map>
constexpr ShufflePlan<Planes, Pieces> makePlan(Map map) {
  ShufflePlan<Planes, Pieces> plan{};
  for (int k = 0; k < Pieces; ++k) {
    for (int p = 0; p < Planes; ++p) {
      for (int i = 0; i < 32; ++i) plan.index[k][p][i] = 0x80;
      plan.uses[k][p] = false;
    }
  }
  for (int m = 0; m < 16 * Pieces; ++m) {
    const Source s = map(m);
    plan.index[m / 16][s.plane][m % 16] = static_cast<uint8_t>(s.index);
    plan.index[m / 16][s.plane][16 + m % 16] = static_cast<uint8_t>(s.index);
    plan.uses[m / 16][s.plane] = true;
  }
  return plan;
}

// Delivered colour bytes: the third plane first; in a half-turn the first plane first and the
// sixteen source pixels backwards.
constexpr auto kInterleave = makePlan<3, 3>([](int m) { return Source{2 - m % 3, m / 3}; });
constexpr auto kInterleaveTurned = makePlan<3, 3>([](int m) { return Source{m % 3, 15 - m / 3}; });
constexpr auto kInterleaveDoubled = makePlan<3, 6>([](int m) { return Source{2 - m % 3, m / 6}; });
constexpr auto kInterleaveDoubledTurned = makePlan<3, 6>([](int m) {
  return Source{m % 3, 15 - m / 6};
});
constexpr auto kReverse = makePlan<1, 1>([](int m) { return Source{0, 15 - m}; });
constexpr auto kDouble = makePlan<1, 2>([](int m) { return Source{0, m / 2}; });
constexpr auto kDoubleTurned = makePlan<1, 2>([](int m) { return Source{0, 15 - m / 2}; });

// Nibble lookups of line art, each row twice for the two AVX2 lanes.
struct NibbleTable {
  alignas(32) uint8_t bytes[32];
};

template <class Map>
constexpr NibbleTable makeNibbleTable(Map map) {
  NibbleTable table{};
  for (int i = 0; i < 32; ++i) table.bytes[i] = map(i % 16);
  return table;
}

constexpr uint8_t reverseNibble(int n) {
  return static_cast<uint8_t>(((n & 1) << 3) | ((n & 2) << 1) | ((n & 4) >> 1) | ((n & 8) >> 3));
}

constexpr NibbleTable kNibbleReversedLow = makeNibbleTable([](int n) { return reverseNibble(n); });
constexpr NibbleTable kNibbleReversedHigh =
    makeNibbleTable([](int n) { return static_cast<uint8_t>(reverseNibble(n) << 4); });
constexpr NibbleTable kNibbleDoubled = makeNibbleTable([](int n) { return kBitPairs[n]; });
// A doubled nibble with its bits reversed is the doubled reversed nibble.
constexpr NibbleTable kNibbleDoubledReversed =
    makeNibbleTable([](int n) { return kBitPairs[reverseNibble(n)]; });

// x / 11 for every x up to 11 x 255 as the high half of x times this factor.
constexpr uint16_t kElevenths = 5958;
constexpr bool elevenhsExact() {
  for (unsigned x = 0; x <= 11 * 255; ++x) {
    if ((x * kElevenths) >> 16 != x / 11) return false;
  }
  return true;
}
static_assert(elevenhsExact());

// Line art lines up to this long (and a part vector), over 5 inches at 600 dpi, are moved with
// their vector steps unrolled.
constexpr uint32_t kUnrolledLineBytes = 384;

// Where the bytes a block move works on now lie in its next line, relative to the current ones
// (0 when there is no next line): the move asks for them to be fetched into the cache, as the
// hardware prefetcher does not follow several plane streams and a destination that runs
// backwards by lines.
struct Ahead {
  std::ptrdiff_t in = 0;
  std::ptrdiff_t out = 0;
};

// Where a line's twin (see RowKernels) continues once the first `bytes` of the line are done.
inline uint8_t* twinAfter(uint8_t* twin, std::size_t bytes) {
  return twin ? twin + bytes : nullptr;
}

// GCC 12 drops _mm_prefetch inside functions with a target attribute; the builtin stays.
inline void fetch(const uint8_t* p) { __builtin_prefetch(p, 0, 3); }

// Every line of a block through `line(in, out, ahead)`, each line fetching the next one's bytes
// ahead; one loop per line move, so nothing is decided per line. Inlined into each level's block
// move, whose instruction set the line then takes. The loop's values are taken out of `move`
// first: the image stores might alias it, so the compiler would read them back from memory on
// every line, and such a read stalls whenever its address matches a pending store's in the low
// 12 bits, which depends on where the stack happens to lie.
template <class Line>
inline __attribute__((always_inline)) void eachLine(const BlockMove& move, std::size_t outBytes,
                                                    Line line) {
  const uint32_t lines = move.lines;
  const std::size_t inStride = move.inStride;
  const uint8_t* in = move.in;
  uint8_t* out = move.out + std::size_t(lines) * outBytes;
  for (uint32_t i = 0; i < lines; ++i) {
    Ahead ahead;
    if (i + 1 < lines) {
      ahead.in = static_cast<std::ptrdiff_t>(inStride);
      ahead.out = -static_cast<std::ptrdiff_t>(outBytes);
    }
    out -= outBytes;
    line(in, out, ahead);
    in += inStride;
  }
}

}  // namespace

#define QUEN_KERNEL_NS ssse3
#define QUEN_KERNEL_LEVEL KernelLevel::Ssse3
#define QUEN_KT __attribute__((target("ssse3")))
#define QUEN_VEC_BYTES 16
#define QUEN_GFNI 0
#include "iolib/engine/block_assembler_kernels_x86.inc"
#undef QUEN_KERNEL_NS
#undef QUEN_KERNEL_LEVEL
#undef QUEN_KT
#undef QUEN_VEC_BYTES
#undef QUEN_GFNI

#define QUEN_KERNEL_NS avx2
#define QUEN_KERNEL_LEVEL KernelLevel::Avx2
#define QUEN_KT __attribute__((target("avx2")))
#define QUEN_VEC_BYTES 32
#define QUEN_GFNI 0
#include "iolib/engine/block_assembler_kernels_x86.inc"
#undef QUEN_KERNEL_NS
#undef QUEN_KERNEL_LEVEL
#undef QUEN_KT
#undef QUEN_VEC_BYTES
#undef QUEN_GFNI

#define QUEN_KERNEL_NS gfni
#define QUEN_KERNEL_LEVEL KernelLevel::Gfni
#define QUEN_KT __attribute__((target("avx2,gfni")))
#define QUEN_VEC_BYTES 32
#define QUEN_GFNI 1
#include "iolib/engine/block_assembler_kernels_x86.inc"
#undef QUEN_KERNEL_NS
#undef QUEN_KERNEL_LEVEL
#undef QUEN_KT
#undef QUEN_VEC_BYTES
#undef QUEN_GFNI

#include "iolib/engine/block_assembler_kernels_avx512.inc"

const RowKernels& ssse3RowKernels() { return ssse3::kKernels; }
const RowKernels& avx2RowKernels() { return avx2::kKernels; }
const RowKernels& gfniRowKernels() { return gfni::kKernels; }
const RowKernels& avx512RowKernels() { return avx512::kKernels; }

}  // namespace ostrel

#endif
