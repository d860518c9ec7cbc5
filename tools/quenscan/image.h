// A scanned page as the host tool holds it: rows top-down, samples in R, G, B order, 1-bit rows
// packed with the first pixel in the highest bit (1 = white), 8-bit gray or 24-bit colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenscan {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samplesPerPixel = 1;  // 1 or 3
  uint16_t bitsPerSample = 8;    // 1 or 8
  uint32_t xDpi = 0;
  uint32_t yDpi = 0;
  std::vector<uint8_t> pixels;  // height rows of bytesPerRow()

  [[nodiscard]] uint32_t bytesPerRow() const {
    return (width * samplesPerPixel * bitsPerSample + 7) / 8;
  }
  [[nodiscard]] const uint8_t* row(uint32_t y) const { return pixels.data() + y * bytesPerRow(); }
  [[nodiscard]] uint8_t* row(uint32_t y) { return pixels.data() + y * bytesPerRow(); }
};

// Reads a device-independent bitmap (info header, palette, bottom-up or top-down rows padded
// to 4 bytes, BGR order) from memory. False with a reason when the bitmap is malformed.
bool imageFromDib(const uint8_t* dib, std::size_t size, Image& image, std::string& error);
// Reads a BMP file (file header + DIB).
bool imageFromBmpFile(const std::string& path, Image& image, std::string& error);

}  // namespace quenscan
