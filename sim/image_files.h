// Reading sheet images from BMP and PPM/PGM files, with checks that keep hostile files from
// making us read out of bounds or allocate without limit.
#pragma once

#include <optional>
#include <string>

#include "sim/sheet.h"

namespace sim {

// Reason given when a file is in none of the formats read here (another loader may know it).
inline constexpr const char* kNotBuiltInFormat = "not a BMP or PPM file";
// Largest image side accepted, in pixels.
inline constexpr int kMaxImageSide = 30000;
// Resolution assumed when neither the caller nor the file says.
inline constexpr double kDefaultImageDpi = 300.0;

[[nodiscard]] std::optional<Sheet> readBuiltInImageFile(const std::string& path, double dpi,
                                                        std::string& error);

// Physical size for an image: the caller's dpi when above 0, else the file's, else the default.
[[nodiscard]] double chooseDpi(double requested, double fromFile);

}  // namespace sim
