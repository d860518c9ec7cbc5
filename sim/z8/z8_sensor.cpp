// Physics of the virtual ZT Z8's sensor and front end.
#include "sim/z8/z8_sensor.h"

#include <algorithm>
#include <cmath>

#include "sim/afe.h"

namespace sim::z8 {

// Turns the reflectance under a sensor pixel into a gray sample: LED signal first, then dark level
// and offset, then gain and noise. SensorModel draws its per-pixel pattern once from the seed,
// while sample takes temporal noise from a generator the caller owns, whose state runs on from
// sample to sample. toLevel is a separate last step that rounds and clamps to 0..255.
double gainFactor(uint8_t code) { return afeGain(code); }

double offsetCounts(uint8_t code) { return afeOffsetCounts(code); }

uint64_t NoiseSource::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
// never 1.
double NoiseSource::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double NoiseSource::gaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u = 0.0;
  // A zero is drawn again because its logarithm is minus infinity.
  do {
    u = uniform();
  } while (u <= 0.0);
  const double v = uniform();
  const double radius = std::sqrt(-2.0 * std::log(u));
  const double angle = 2.0 * 3.14159265358979323846 * v;
  spare_ = radius * std::sin(angle);
  haveSpare_ = true;
  return radius * std::cos(angle);
}

SensorModel::SensorModel(uint64_t seed) : response_(kSensorPixels), dark_(kSensorPixels) {
  NoiseSource pattern(seed ^ 0x5A385A38ull);
  for (uint32_t x = 0; x < kSensorPixels; ++x) {
    // The bow: brightest in the middle of the line, falling off towards both ends.
    const double position = (static_cast<double>(x) + 0.5) / kSensorPixels * 2.0 - 1.0;
    const double bow = 1.0 + physics::kBowAmplitude * (1.0 - 2.0 * position * position);
    const double scatter = 1.0 + physics::kPixelScatter * (2.0 * pattern.uniform() - 1.0);
    response_[x] = bow * scatter;
    dark_[x] = physics::kDarkMinCounts +
               (physics::kDarkMaxCounts - physics::kDarkMinCounts) * pattern.uniform();
  }
}

// An LED whose off time is not after its on time adds nothing; on 10, off 81 gives red 71 units,
// or 56.8 counts. Gain scales dark level and offset too, but not the noise. With sigma 0 the
// generator does not advance.
double SensorModel::sample(uint32_t x, double reflectance, bool lampOn, const Exposure& exposure,
                           const FrontEnd& frontEnd, NoiseSource& noise, double noiseSigma) const {
  double signal = 0.0;
  if (lampOn) {
    for (std::size_t led = 0; led < 3; ++led) {
      const double on = exposure.times[2 * led];
      const double off = exposure.times[2 * led + 1];
      signal += kLedCountsPerUnit[led] * std::max(0.0, off - on);
    }
    signal *= std::clamp(reflectance, 0.0, 1.0) * response_[x];
  }
  const double raw = signal + dark_[x] + offsetCounts(frontEnd.codes[4]);
  const double noiseCounts = noiseSigma > 0.0 ? noiseSigma * noise.gaussian() : 0.0;
  return raw * gainFactor(frontEnd.codes[5]) + noiseCounts;
}

uint8_t toLevel(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace sim::z8
