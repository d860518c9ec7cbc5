// PNG sheets through libpng's simplified API: any PNG becomes 8-bit RGB; the physical size comes
// from the caller's dpi, else the file's pHYs chunk, else 300 dpi.
#include "sim/png/png_sheet_loader.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "sim/image_files.h"

namespace sim {
namespace {

// Pixels per inch from the pHYs chunk, 0 when it is absent or not in metres.
double pngDpi(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> head(8);
  if (!file.read(head.data(), 8)) return 0;
  // Chunks: length, type, data, CRC. pHYs precedes the image data.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char header[8];
    if (!file.read(reinterpret_cast<char*>(header), 8)) return 0;
    const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 |
                            uint32_t(header[2]) << 8 | header[3];
    const std::string type(reinterpret_cast<char*>(header + 4), 4);
    if (type == "IDAT" || type == "IEND") return 0;
    if (type == "pHYs" && length == 9) {
      unsigned char data[9];
      if (!file.read(reinterpret_cast<char*>(data), 9)) return 0;
      const uint32_t perMetre =
          uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
      return data[8] == 1 ? perMetre * 0.0254 : 0;
    }
    file.seekg(std::streamoff(length) + 4, std::ios::cur);
  }
  return 0;
}

}  // namespace

std::optional<Sheet> readPngSheet(const std::string& path, double dpi, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = kNotBuiltInFormat;
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || image.width > uint32_t(kMaxImageSide) ||
      image.height > uint32_t(kMaxImageSide)) {
    png_image_free(&image);
    if (error) *error = "PNG size out of range";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    if (error) *error = std::string("cannot read PNG: ") + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  const double resolution = chooseDpi(dpi, pngDpi(path));
  const size_t slash = path.find_last_of("/\\");
  return Sheet(slash == std::string::npos ? path : path.substr(slash + 1), image.width / resolution,
               image.height / resolution, int(image.width), int(image.height), std::move(rgb));
}

void registerPngSheetLoader() {
  static const bool registered = [] {
    registerSheetImageLoader(readPngSheet);
    return true;
  }();
  (void)registered;
}

}  // namespace sim
