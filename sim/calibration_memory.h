// The controller's calibration memory: banks 0-10, addressed by registers 3 (bank) and 4-5
// (byte offset, high byte first) and streamed through register 6. Banks 0/4/8 hold dark
// entries and 1/5/9 gain entries of red/green/blue (two bytes per output pixel, high byte
// first; 2 x sensor width bytes each); 2/6/10 hold the 4096-byte tone tables. Banks 3 and 7 do
// not exist. At power-on the banks pass the image through uncorrected.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class CalibrationMemory {
 public:
  static constexpr int kBanks = 11;
  static constexpr int kToneEntries = 4096;

  explicit CalibrationMemory(int sensorWidth = 0);
  [[nodiscard]] static bool isToneBank(int bank) { return bank == 2 || bank == 6 || bank == 10; }
  [[nodiscard]] static bool exists(int bank) {
    return bank >= 0 && bank < kBanks && bank != 3 && bank != 7;
  }
  [[nodiscard]] const std::vector<uint8_t>& bank(int bank) const { return banks_[size_t(bank)]; }
  [[nodiscard]] std::vector<uint8_t>& bank(int bank) { return banks_[size_t(bank)]; }

  // Shading entries of front-end channel c (0 red, 1 green, 2 blue) for output pixel j; beyond
  // the bank a dark entry reads 0 and a gain entry 16384 (x1.0).
  [[nodiscard]] uint32_t darkEntry(int channel, int pixel) const {
    return entry(channel * 4, pixel, 0);
  }
  [[nodiscard]] uint32_t gainEntry(int channel, int pixel) const {
    return entry(channel * 4 + 1, pixel, 16384);
  }
  [[nodiscard]] const uint8_t* toneTable(int channel) const {
    return banks_[size_t(channel * 4 + 2)].data();
  }

 private:
  [[nodiscard]] uint32_t entry(int bank, int pixel, uint32_t beyond) const {
    const std::vector<uint8_t>& b = banks_[size_t(bank)];
    const size_t at = size_t(pixel) * 2;
    return at + 1 < b.size() ? (uint32_t(b[at]) << 8) | b[at + 1] : beyond;
  }
  std::array<std::vector<uint8_t>, kBanks> banks_;
};

}  // namespace sim
