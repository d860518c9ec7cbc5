// PNG files as virtual-scanner sheets (libpng). Call registerPngSheetLoader() once before
// Sheet::fromImageFile is given PNG files.
#pragma once

#include <optional>
#include <string>

#include "sim/sheet.h"

namespace sim {

void registerPngSheetLoader();
// Reads a PNG directly; nullopt with a reason for files that are no PNG or cannot be read.
[[nodiscard]] std::optional<Sheet> readPngSheet(const std::string& path, double dpi,
                                                std::string* error);

}  // namespace sim
