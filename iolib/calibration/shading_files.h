// The shading data files of the model's data folder: prefix + resolution file number + ".dat",
// headerless, the entries exactly as the controller's calibration memory takes them. Files are
// only ever replaced whole, and a file of any other size than its table is no table at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr char kColourDarkPrefix[] = "PixOff";  // red, green, blue planes: 6 x W bytes
inline constexpr char kGrayDarkPrefix[] = "PixOffG";   // one plane: 2 x W bytes
inline constexpr char kColourGainPrefix[] = "PixGan";  // 6 x W bytes
inline constexpr char kGrayGainPrefix[] = "PixGanG";   // 2 x W bytes
// The fourth light source: the measured tables and the copies scans load.
inline constexpr char kFourthMeasuredDarkPrefix[] = "PxOffGF";
inline constexpr char kFourthDarkPrefix[] = "PixOffF";
inline constexpr char kFourthMeasuredGainPrefix[] = "PxGanGF";
inline constexpr char kFourthGainPrefix[] = "PixGanF";

// "PixOff6.dat" and the like.
[[nodiscard]] std::string shadingFileName(std::string_view prefix, int32_t fileNumber);
// The file in a data folder (the folder ends with a separator, as the model gives it).
[[nodiscard]] std::string shadingFilePath(const std::string& dataFolder, std::string_view prefix,
                                          int32_t fileNumber);

// Replaces the file through a temporary file and a rename; false (old file untouched) when it
// cannot be written.
[[nodiscard]] bool writeShadingFile(const std::string& path, std::span<const uint8_t> entries);
// Fills `entries` from the file; false, with `entries` untouched, when the file is missing,
// unreadable or not exactly entries.size() bytes long.
[[nodiscard]] bool readShadingFile(const std::string& path, std::span<uint8_t> entries);
// Copies a file of exactly `bytes` bytes to another name, atomically as above.
[[nodiscard]] bool copyShadingFile(const std::string& from, const std::string& to,
                                   std::size_t bytes);

}  // namespace ostrel
