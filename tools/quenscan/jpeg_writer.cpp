// JPEG encoding of a scanned page with libjpeg.
#include "tools/quenscan/jpeg_writer.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace quenscan {
namespace {

// libjpeg reports errors through a callback that must not return: it jumps back to the writer.
struct ErrorManager {
  // Must stay the first member: libjpeg holds a pointer to it, which jpegFailed casts back to the
  // whole structure.
  jpeg_error_mgr base;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegFailed(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->back, 1);
}

// A 1-bit row (first pixel in the highest bit, 1 = white) as 8-bit levels.
void expandLineArt(const uint8_t* bits, uint32_t width, std::vector<uint8_t>& levels) {
  // Pixel 9 is in byte 1 under the mask 0x80 >> 1 = 0x40. The caller provides room for `width`
  // levels.
  for (uint32_t x = 0; x < width; ++x) {
    levels[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
  }
}

}  // namespace

bool writeJpeg(const Image& image, const std::string& path, int quality, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  jpeg_compress_struct info{};
  ErrorManager manager{};
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpegFailed;
  // Made before setjmp, so that a jump back does not leave its scope and it is still freed on
  // return.
  std::vector<uint8_t> levels(image.width);
  // Returns 0 when first called and 1 after jpegFailed jumps here, so it must come before the
  // first libjpeg call that can fail.
  if (setjmp(manager.back)) {
    jpeg_destroy_compress(&info);
    std::fclose(file);
    error = std::string("JPEG encoding failed: ") + manager.message;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = image.samplesPerPixel == 3 ? 3 : 1;
  info.in_color_space = image.samplesPerPixel == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Needs the input color space set above, and resets quality and density, so both are set after
  // it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (image.xDpi) {
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;  // dots per inch
    info.X_density = static_cast<UINT16>(image.xDpi);
    // A page with only a horizontal resolution gets it for both directions.
    info.Y_density = static_cast<UINT16>(image.yDpi ? image.yDpi : image.xDpi);
  }
  jpeg_start_compress(&info, TRUE);
  // libjpeg advances next_scanline with each row written, so the loop needs no counter of its own.
  while (info.next_scanline < info.image_height) {
    const uint8_t* source = image.row(info.next_scanline);
    if (image.bitsPerSample == 1) {
      expandLineArt(source, image.width, levels);
      source = levels.data();
    }
    // libjpeg's row type is not const, though it only reads the pixels.
    auto* row = const_cast<JSAMPROW>(source);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Closing writes out what is still buffered, so a full disk may show only here.
  if (std::fclose(file) != 0) {
    error = "write failed: " + path;
    return false;
  }
  return true;
}

}  // namespace quenscan
