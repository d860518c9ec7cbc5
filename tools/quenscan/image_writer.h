// Writes a scanned page as PNG (libpng), TIFF (libtiff) or BMP. The file appears under its
// name only when it is complete: it is written to a temporary name and renamed.
#pragma once

#include <string>

#include "tools/quenscan/image.h"

namespace quenscan {

enum class ImageFormat { Png, Tiff, Bmp };

// The format a file name asks for by its extension; Png when it names none we know.
[[nodiscard]] ImageFormat formatForPath(const std::string& path);
[[nodiscard]] bool formatAvailable(ImageFormat format);  // PNG/TIFF need the libraries at build
bool writeImage(const Image& image, const std::string& path, ImageFormat format, std::string& error);

}  // namespace quenscan
