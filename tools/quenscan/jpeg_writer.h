// JPEG output through libjpeg(-turbo): baseline JFIF with the page's resolution in its density
// fields. Line art has no 1-bit JPEG form and is written as 8-bit gray.
#pragma once

#include <string>

#include "tools/quenscan/image.h"

namespace quenscan {

// Quality 1 (smallest) .. 100 (best).
bool writeJpeg(const Image& image, const std::string& path, int quality, std::string& error);

}  // namespace quenscan
