// Cost of assembling image blocks (trailer removal, replication, flip or half-turn, interleave,
// smoothing, inversion) next to a plain memcpy of the same number of delivered bytes. Each
// iteration times both, one after the other, so the "x_memcpy" ratio compares them under the same
// load; both on one block that stays in cache and on a whole page that does not. The memcpy reads
// the assembly's source buffer and writes its destination, and the buffers lie on 2 MiB pages
// where the system offers them: with 4 KiB pages, where they happened to fall made the in-cache
// figures of one build differ by up to 1.6 times from one process to the next. Times are the
// thread's processor time, so a busy machine that takes the processor away between the two does
// not count against either. Reading that clock costs microseconds on some virtual machines, so
// each timed stretch repeats its work until it has moved at least kTimedBytes.
//
//   taskset -c 1 bench_block_assembly --benchmark_filter=page/.*/avx2
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Every case runs on each row-kernel level the processor has ("/scalar", "/ssse3", "/avx2",
// "/gfni", "/avx512").
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "iolib/engine/block_assembler.h"
#include "iolib/engine/block_assembler_kernels.h"

namespace {

using ostrel::BlockAssembler;
using ostrel::BlockOptions;
using ostrel::KernelLevel;
using ostrel::PixelFormat;

// A 2.2-inch-wide sensor line at 600 dpi, scale 2 delivering 1200 dpi; 64 lines per block, and
// the longest item the feeder takes (6.5 inches) as the whole page.
constexpr uint32_t kOpticalWidth = 1320;
constexpr uint32_t kLinesPerBlock = 64;
constexpr uint32_t kPageRawLines = 3900;
constexpr std::size_t kTimedBytes = 32u << 20;

struct Setup {
  const char* name;
  PixelFormat format;
  uint32_t scale;
  bool rotate;
  bool smooth;
  bool invert = false;
};

struct Extent {
  const char* name;
  bool wholePage;
};

// Buffers on whole 2 MiB pages, asked to be backed by huge pages.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kPage = std::size_t{2} << 20;
  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(std::size_t count) {
    const std::size_t bytes = (count * sizeof(T) + kPage - 1) / kPage * kPage;
    void* memory = std::aligned_alloc(kPage, bytes);
    if (!memory) throw std::bad_alloc();
    (void)madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { std::free(memory); }
  bool operator==(const HugePageAllocator&) const { return true; }
};
using Buffer = std::vector<uint8_t, HugePageAllocator<uint8_t>>;

Buffer randomBytes(std::size_t count) {
  Buffer bytes(count);
  std::mt19937 random(7);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const uint32_t word = random();
    std::memcpy(bytes.data() + k, &word, 4);
  }
  for (; k < count; ++k) bytes[k] = static_cast<uint8_t>(random());
  return bytes;
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void assemble(benchmark::State& state, Setup setup, Extent extent, KernelLevel level) {
  if (!ostrel::forceKernelLevel(level)) {
    state.SkipWithError("processor lacks this level");
    return;
  }
  BlockAssembler assembler;
  BlockOptions options{setup.format, kOpticalWidth * setup.scale, setup.scale};
  options.rotate = setup.rotate;
  options.smooth = setup.smooth;
  options.invert = setup.invert;
  assembler.configure(options);
  const uint32_t lines = extent.wholePage ? kPageRawLines * setup.scale : kLinesPerBlock;
  // A page ends on a shorter block, so the assembly covers every line the memcpy copies.
  const uint32_t blocks = (lines + kLinesPerBlock - 1) / kLinesPerBlock;
  const std::size_t bytes = std::size_t(lines) * assembler.lineBytes();
  Buffer destination(bytes);

  const std::size_t rawLineStride =
      setup.scale == 1 ? assembler.rawBlockBytes(1) : assembler.upscaledBufferBytes();
  // Upscaled raw lines are fewer bytes than the delivered ones; the memcpy reads on past them.
  const auto raw = randomBytes(std::max(std::size_t(lines / setup.scale) * rawLineStride, bytes));
  const std::size_t passes = (kTimedBytes + bytes - 1) / bytes;

  double assembleSeconds = 0;
  double copySeconds = 0;
  const auto assemblePage = [&] {
    for (uint32_t block = 0; block < blocks; ++block) {
      const uint32_t first = block * kLinesPerBlock;
      const uint32_t count = std::min(kLinesPerBlock, lines - first);
      uint8_t* out = destination.data() + std::size_t(first) * assembler.lineBytes();
      if (setup.scale == 1) {
        assembler.assembleBlock(raw.data() + std::size_t(first) * rawLineStride, count, out);
        continue;
      }
      // As the scan engine does: one call per raw line, the block's first one perhaps already
      // partly served by the block before.
      const uint8_t* rawLine = raw.data() + std::size_t(first / setup.scale) * rawLineStride;
      for (uint32_t i = 0, served = first % setup.scale; i < count; served = 0) {
        const uint32_t copies = std::min(setup.scale - served, count - i);
        assembler.assembleUpscaledLines(rawLine, i, copies, count, out);
        rawLine += rawLineStride;
        i += copies;
      }
      assembler.finishBlock(out, count);
    }
  };
  for (auto _ : state) {
    const double start = threadSeconds();
    for (std::size_t pass = 0; pass < passes; ++pass) {
      assemblePage();
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
    const double assembled = threadSeconds();
    for (std::size_t pass = 0; pass < passes; ++pass) {
      std::memcpy(destination.data(), raw.data(), bytes);
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
    const double copied = threadSeconds();
    assembleSeconds += assembled - start;
    copySeconds += copied - assembled;
    state.SetIterationTime(assembled - start);
  }
  const double total = double(bytes) * double(passes) * double(state.iterations());
  state.SetBytesProcessed(int64_t(total));
  state.counters["memcpy_GBps"] = total / copySeconds / 1e9;
  state.counters["x_memcpy"] = assembleSeconds / copySeconds;
  ostrel::resetKernelLevel();
}

}  // namespace

int main(int argc, char** argv) {
  const Setup setups[] = {
      {"colour/s1/flip", PixelFormat::Colour24, 1, false, false},
      {"colour/s1/turn", PixelFormat::Colour24, 1, true, false},
      {"colour/s1/flip/filter", PixelFormat::Colour24, 1, false, true},
      {"colour/s2/flip", PixelFormat::Colour24, 2, false, false},
      {"colour/s2/turn", PixelFormat::Colour24, 2, true, false},
      {"colour/s2/flip/filter", PixelFormat::Colour24, 2, false, true},
      {"colour/s1/flip/invert", PixelFormat::Colour24, 1, false, false, true},
      {"colour/s1/flip/filter/invert", PixelFormat::Colour24, 1, false, true, true},
      {"gray/s1/flip", PixelFormat::Gray8, 1, false, false},
      {"gray/s1/turn", PixelFormat::Gray8, 1, true, false},
      {"gray/s1/flip/filter", PixelFormat::Gray8, 1, false, true},
      {"gray/s1/turn/invert", PixelFormat::Gray8, 1, true, false, true},
      {"gray/s2/flip", PixelFormat::Gray8, 2, false, false},
      {"gray/s2/turn", PixelFormat::Gray8, 2, true, false},
      {"gray/s2/flip/filter", PixelFormat::Gray8, 2, false, true},
      // Line art is never smoothed.
      {"lineart/s1/flip", PixelFormat::Bits1, 1, false, false},
      {"lineart/s1/turn", PixelFormat::Bits1, 1, true, false},
      {"lineart/s1/turn/invert", PixelFormat::Bits1, 1, true, false, true},
      {"lineart/s2/flip", PixelFormat::Bits1, 2, false, false},
      {"lineart/s2/turn", PixelFormat::Bits1, 2, true, false},
  };
  const Extent extents[] = {{"block", false}, {"page", true}};
  for (KernelLevel level : ostrel::kAllKernelLevels) {
    if (!ostrel::kernelLevelSupported(level)) continue;
    for (const auto& extent : extents) {
      for (const auto& setup : setups) {
        const std::string name =
            std::string(extent.name) + "/" + setup.name + "/" + ostrel::kernelLevelName(level);
        benchmark::RegisterBenchmark(name.c_str(), assemble, setup, extent, level)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
