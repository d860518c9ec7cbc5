// Small deterministic generators: the same seed always gives the same fixed pattern and noise,
// on every platform (no std:: distributions, whose output is implementation-defined).
#pragma once

#include <cstdint>

namespace sim {

[[nodiscard]] constexpr uint64_t splitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in [0, 1) from a hash value.
[[nodiscard]] constexpr double unitFromHash(uint64_t h) {
  return double(h >> 11) * (1.0 / 9007199254740992.0);
}

class XorShift {
 public:
  explicit XorShift(uint64_t seed) : state_(splitMix64(seed) | 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

}  // namespace sim
