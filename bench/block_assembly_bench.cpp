// Cost of assembling one image block (trailer removal, replication, flip, interleave, smoothing)
// next to a plain memcpy of the same number of delivered bytes, so the two can be compared
// within one run on one machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iolib/engine/block_assembler.h"

namespace {

using ostrel::BlockAssembler;
using ostrel::BlockOptions;
using ostrel::PixelFormat;

// A 2.2-inch-wide page at 600 dpi (scale 1) or 1200 dpi (scale 2), 64 lines per block.
constexpr uint32_t kOpticalWidth = 1320;
constexpr uint32_t kLinesPerBlock = 64;

struct Setup {
  const char* name;
  PixelFormat format;
  uint32_t scale;
  bool smooth;
};

std::vector<uint8_t> randomBytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void assembleBlock(benchmark::State& state, Setup setup) {
  BlockAssembler assembler;
  BlockOptions options{setup.format, kOpticalWidth * setup.scale, setup.scale};
  options.smooth = setup.smooth;
  assembler.configure(options);
  std::vector<uint8_t> destination(std::size_t(kLinesPerBlock) * assembler.lineBytes());
  if (setup.scale == 1) {
    const auto raw = randomBytes(assembler.rawBlockBytes(kLinesPerBlock));
    for (auto _ : state) {
      assembler.assembleBlock(raw.data(), kLinesPerBlock, destination.data());
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
  } else {
    const uint32_t rawLines = kLinesPerBlock / setup.scale;
    const uint32_t stride = assembler.upscaledBufferBytes();
    const auto raw = randomBytes(std::size_t(rawLines) * stride);
    for (auto _ : state) {
      for (uint32_t i = 0; i < kLinesPerBlock; ++i) {
        assembler.assembleUpscaledLine(raw.data() + std::size_t(i / setup.scale) * stride, i,
                                       kLinesPerBlock, destination.data());
      }
      assembler.finishBlock(destination.data(), kLinesPerBlock);
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
}

void copyBlock(benchmark::State& state, Setup setup) {
  const std::size_t bytes = std::size_t(kLinesPerBlock) *
                            ostrel::deliveredLineBytes(setup.format, kOpticalWidth * setup.scale);
  const auto source = randomBytes(bytes);
  std::vector<uint8_t> destination(bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  const Setup setups[] = {
      {"colour/s1/filter_off", PixelFormat::Colour24, 1, false},
      {"colour/s1/filter_on", PixelFormat::Colour24, 1, true},
      {"colour/s2/filter_off", PixelFormat::Colour24, 2, false},
      {"colour/s2/filter_on", PixelFormat::Colour24, 2, true},
      {"gray/s1/filter_off", PixelFormat::Gray8, 1, false},
      {"gray/s1/filter_on", PixelFormat::Gray8, 1, true},
      {"gray/s2/filter_off", PixelFormat::Gray8, 2, false},
      {"gray/s2/filter_on", PixelFormat::Gray8, 2, true},
      // Line art is never smoothed; one setting per scale.
      {"lineart/s1/filter_off", PixelFormat::Bits1, 1, false},
      {"lineart/s2/filter_off", PixelFormat::Bits1, 2, false},
  };
  for (const auto& setup : setups) {
    benchmark::RegisterBenchmark((std::string("assemble/") + setup.name).c_str(), assembleBlock,
                                 setup);
    benchmark::RegisterBenchmark((std::string("memcpy/") + setup.name).c_str(), copyBlock, setup);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
