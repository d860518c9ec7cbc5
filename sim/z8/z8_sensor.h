// Physics of the virtual ZT Z8's contact image sensor and front end: 8-bit gray samples at
// 600 dpi from the reflectance under each sensor pixel, the LED exposure, a fixed pattern of
// per-pixel response and dark signal, and temporal noise. Every constant lives here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/physics_constants.h"

namespace sim::z8 {

inline constexpr uint32_t kOpticalDpi = 600;
// Sensor pixels across (a little over 4.2 inches at 600 dpi). Windows beyond are refused.
inline constexpr uint32_t kSensorPixels = 2560;

// Exposure of each LED in controller clocks: on time and off time for red, green and blue.
struct Exposure {
  std::array<uint16_t, 6> times{};  // on R, off R, on G, off G, on B, off B
};
// Front-end bytes: offset code and gain code for red, green and blue. Gray data is read
// through the blue channel.
struct FrontEnd {
  std::array<uint8_t, 6> codes{};  // offset R, gain R, offset G, gain G, offset B, gain B
};

// Counts of signal per unit reflectance and per exposure unit, per LED. This controller counts
// exposure in coarser units than the register models' clocks: with the device classes'
// exposure (71, 141, 71 units) and gain code 1, a white card of reflectance 0.92 reads about
// 210. The fixed pattern, dark signal, noise and front-end curves are the virtual scanner's
// (sim/physics_constants.h, sim/afe.h).
inline constexpr std::array<double, 3> kLedCountsPerUnit = {0.80, 0.88, 0.82};

// Gain factor of a front-end gain code (low 6 bits).
[[nodiscard]] double gainFactor(uint8_t code);
// Offset in counts of a front-end offset code: bits 0-4 magnitude (half counts), bit 5 sign.
[[nodiscard]] double offsetCounts(uint8_t code);

// A small deterministic generator (splitmix64) so that a seed gives the same data on every
// platform and standard library.
class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed) : state_(seed) {}
  [[nodiscard]] uint64_t next();
  [[nodiscard]] double uniform();   // [0, 1)
  [[nodiscard]] double gaussian();  // mean 0, sigma 1

 private:
  uint64_t state_;
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

class SensorModel {
 public:
  explicit SensorModel(uint64_t seed);

  // One sample of sensor pixel `x` over the given reflectance (0..1), before rounding, with
  // temporal noise of the given sigma in counts.
  [[nodiscard]] double sample(uint32_t x, double reflectance, bool lampOn, const Exposure& exposure,
                              const FrontEnd& frontEnd, NoiseSource& noise,
                              double noiseSigma = physics::kNoiseSigmaCounts) const;
  [[nodiscard]] double response(uint32_t x) const { return response_[x]; }
  [[nodiscard]] double dark(uint32_t x) const { return dark_[x]; }

 private:
  std::vector<double> response_;
  std::vector<double> dark_;
};

// Rounds and clamps a sample to an 8-bit level.
[[nodiscard]] uint8_t toLevel(double value);

}  // namespace sim::z8
