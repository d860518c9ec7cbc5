// Seeded fixed pattern of the sensor.
#include "sim/fixed_pattern.h"

#include <cmath>
#include <deque>
#include <mutex>

#include "sim/physics_constants.h"
#include "sim/random.h"

namespace sim {

FixedPattern::FixedPattern(const SensorGeometry& geometry, uint64_t seed) : data_() {
  // The scanner is switched on afresh for every test and every fuzz input, while the pattern
  // depends only on the pixel count and the seed and takes a hash and a cosine per pixel: the
  // last few made are kept.
  struct Made {
    int pixels;
    uint64_t seed;
    std::shared_ptr<const Data> data;
  };
  static std::mutex mutex;
  static std::deque<Made> made;
  std::lock_guard lock(mutex);
  for (const Made& m : made) {
    if (m.pixels == geometry.totalPixels && m.seed == seed) {
      data_ = m.data;
      return;
    }
  }
  data_ = generate(geometry.totalPixels, seed);
  if (made.size() == 4) made.pop_front();
  made.push_back({geometry.totalPixels, seed, data_});
}

std::shared_ptr<const FixedPattern::Data> FixedPattern::generate(int pixels, uint64_t seed) {
  auto made = std::make_shared<Data>();
  made->pixels = pixels;
  const double pi = std::acos(-1.0);
  for (int s = 0; s < kLightSources; ++s) {
    // Each light guide bows a little differently: its peak sits somewhere near the middle.
    const uint64_t sourceSeed = splitMix64(seed * 0x100000001B3ull + uint64_t(s) + 1);
    const double peak = 0.4 + 0.2 * unitFromHash(sourceSeed);
    const double amplitude =
        physics::kBowAmplitude * (0.85 + 0.15 * unitFromHash(splitMix64(sourceSeed)));
    // Light-guide falloff from the LED end, scaled to a mean of 1 over the line.
    const double falloffScale =
        1.0 + physics::kLightGuideFalloffSpread *
                  (2.0 * unitFromHash(splitMix64(sourceSeed ^ 0xF00Dull)) - 1.0);
    const double linear = physics::kLightGuideLinearFalloff * falloffScale;
    const double quadratic = physics::kLightGuideQuadraticFalloff * falloffScale;
    const double meanFalloff = 1.0 - linear / 2.0 - quadratic / 3.0;
    made->response[s].resize(size_t(pixels));
    for (int i = 0; i < pixels; ++i) {
      const double u = (i + 0.5) / pixels;
      const double guide = (1.0 - linear * u - quadratic * u * u) / meanFalloff;
      // Cosine bow: +amplitude at the peak, about -amplitude at the ends.
      const double phase = u < peak ? (u / peak) * 0.5 : 0.5 + (u - peak) / (1.0 - peak) * 0.5;
      const double bow = -amplitude * std::cos(2.0 * pi * phase);
      const double scatter =
          physics::kPixelScatter *
          (2.0 * unitFromHash(splitMix64(sourceSeed ^ (uint64_t(i) << 20))) - 1.0);
      made->response[s][size_t(i)] = float(guide * (1.0 + bow) * (1.0 + scatter));
    }
  }
  for (int c = 0; c < kAfeChannels; ++c) {
    const uint64_t channelSeed = splitMix64(seed * 0x9E3779B1ull + 0x1000 + uint64_t(c));
    made->dark[c].resize(size_t(pixels));
    for (int i = 0; i < pixels; ++i) {
      const double u = unitFromHash(splitMix64(channelSeed ^ (uint64_t(i) << 24)));
      made->dark[c][size_t(i)] =
          float(physics::kDarkMinCounts + (physics::kDarkMaxCounts - physics::kDarkMinCounts) * u);
    }
  }
  return made;
}

}  // namespace sim
