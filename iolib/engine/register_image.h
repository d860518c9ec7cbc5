// The library's mirror of the controller's 128 registers, indexed by register number. Scan
// programming and calibration change it and send it; 16-bit values are stored high byte first.
// One image per device graph, held in its scan state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/controller_registers.h"

namespace ostrel {

class RegisterImage {
 public:
  static constexpr std::size_t kSize = quen::controller::kRegisterCount;

  uint8_t& operator[](std::size_t reg) { return bytes_[reg % kSize]; }
  uint8_t operator[](std::size_t reg) const { return bytes_[reg % kSize]; }

  // A 16-bit value in registers reg (high byte) and reg + 1 (low byte).
  void set16(std::size_t reg, uint16_t value) {
    (*this)[reg] = static_cast<uint8_t>(value >> 8);
    (*this)[reg + 1] = static_cast<uint8_t>(value & 0xFF);
  }
  [[nodiscard]] uint16_t get16(std::size_t reg) const {
    return static_cast<uint16_t>(((*this)[reg] << 8) | (*this)[reg + 1]);
  }

  uint8_t* data() { return bytes_.data(); }
  [[nodiscard]] const uint8_t* data() const { return bytes_.data(); }
  void clear() { bytes_.fill(0); }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace ostrel
