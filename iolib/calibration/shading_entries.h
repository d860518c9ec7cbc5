// Pixel shading tables as the controller's calibration memory holds them: one two-byte entry per
// sensor pixel, high byte first. Dark entries carry the 8-bit dark level times 256; gain entries
// are 16-bit factors with 16384 meaning x1.0. Also the fitting of a table to a scan window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

inline constexpr std::size_t kShadingEntryBytes = 2;
// A pixel that reads this level in the dark-corrected white capture gets the gain x1.0.
inline constexpr int32_t kShadingWhiteTarget = 239;
inline constexpr uint16_t kUnityGain = 0x4000;

// W dark entries from W averaged dark samples: [sample, 0] each.
[[nodiscard]] std::vector<uint8_t> darkEntries(std::span<const uint8_t> samples);
// The gain entry of one averaged white sample; a sample of 0 (no signal) gets x1.0.
[[nodiscard]] uint16_t gainEntry(uint8_t sample);
// W gain entries from W averaged white samples.
[[nodiscard]] std::vector<uint8_t> gainEntries(std::span<const uint8_t> samples);

// Fits a table of W entries (2 x W bytes) to a scan window in place: the window's first pixel
// `left` moves to entry 0, then the pixels left..right are reduced by `ratio` (optical
// resolution / scan resolution). Entries past the fitted ones keep their old values; the whole
// table stays valid for a full bank load. Positions beyond the table are clamped to it.
void resampleShading(std::span<uint8_t> entries, uint16_t left, uint16_t right, float ratio);

// Every entry set to one value, high byte first (zeroed dark tables, unity gain tables).
void fillEntries(std::span<uint8_t> entries, uint16_t value);

}  // namespace ostrel
