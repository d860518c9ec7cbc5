// The sensor's seeded fixed pattern: per native pixel and light source the relative response
// (the light guide's falloff from its LED end times a smooth bow across the line times a little
// per-pixel scatter), and per native pixel and front-end channel the dark signal in counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sensor_geometry.h"

namespace sim {

inline constexpr int kLightSources = 4;  // red, green, blue, fourth
inline constexpr int kAfeChannels = 3;

class FixedPattern {
 public:
  FixedPattern() = default;
  FixedPattern(const SensorGeometry& geometry, uint64_t seed);
  // Relative response of native pixel i to light source s (about 0.7 .. 1.3, mean about 1).
  [[nodiscard]] float response(int source, int pixel) const {
    return data_->response[source][pixel];
  }
  // Dark signal of native pixel i on front-end channel c, counts (1 .. 3).
  [[nodiscard]] float dark(int channel, int pixel) const { return data_->dark[channel][pixel]; }
  [[nodiscard]] int pixels() const { return data_->pixels; }

 private:
  struct Data {
    int pixels = 0;
    std::vector<float> response[kLightSources];
    std::vector<float> dark[kAfeChannels];
  };
  [[nodiscard]] static std::shared_ptr<const Data> generate(int pixels, uint64_t seed);

  // Never changes once made, so scanners of one seed share it.
  std::shared_ptr<const Data> data_ = std::make_shared<const Data>();
};

}  // namespace sim
