// Whether the stored calibration of a resolution can be used: every shading file a calibration
// leaves has the size of its table and entries a measurement can give, and every result in the
// settings file is a number within its range. Damaged data is never loaded: a scan with it would
// come out too dark, striped or black without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

class SettingsFile;

enum class ShadingKind {
  Dark,  // [level, 0] per pixel: a level below kMaxDarkLevel, the low byte zero
  Gain,  // 16-bit factors, 0x4000 = 1.0, within what the white target can give, mostly < 2.0
};

// A dark level at or above this is no measurement with the lamp off.
inline constexpr uint8_t kMaxDarkLevel = 128;
// Gains the calibration can give: 239 / 255 (the brightest sample) to the cap 65535.
inline constexpr uint16_t kMinGainEntry = 15355;
// The median gain of a table measured on the white card: at most twice 1.0 (0x4000).
inline constexpr uint16_t kMaxMedianGain = 2 * 0x4000;

enum class CalibrationState {
  Valid,
  Missing,     // no calibration data at all: not calibrated yet
  Damaged,     // present but not usable: calibrate again
  Unreadable,  // present but cannot be read (permission, input/output error)
};

struct CalibrationVerdict {
  CalibrationState state = CalibrationState::Valid;
  std::string reason;  // what is wrong, naming the file, in the user's terms
  [[nodiscard]] bool valid() const { return state == CalibrationState::Valid; }
};

// One shading file of `bytes` bytes (a whole number of two-byte entries).
[[nodiscard]] CalibrationVerdict checkShadingFile(const std::string& path, std::size_t bytes,
                                                  ShadingKind kind);
// Entries already read.
[[nodiscard]] bool shadingEntriesPlausible(std::span<const uint8_t> entries, ShadingKind kind,
                                           std::string& reason);
// The settings file and the given results of `section`.
[[nodiscard]] CalibrationVerdict checkStoredResults(const SettingsFile& settings,
                                                    const char* section,
                                                    std::span<const char* const> keys);

}  // namespace ostrel
