// Writes small bitmap files for the tests: any header form, depth, palette and pixel rows.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datasource/ui/dib_types.h"

namespace dunmere::testing {

// Builds bitmap files byte by byte from a plain description, so a test can ask for broken headers
// as easily as for valid ones. The defaults describe a valid 4 x 4 true-colour file, and a test
// changes just the fields it is about. writeBmp turns the description into a file, normally inside
// a TempFolder, which removes itself with its contents when the test ends.
struct BmpLayout {
  int width = 4;
  int height = 4;  // negative: top-down
  int bits = 24;
  uint32_t compression = 0;
  int32_t pelsPerMeter = 11811;
  bool coreHeader = false;
  uint16_t type = 0x4D42;
  uint32_t headerSizeOverride = 0;  // 0: the natural size
  std::vector<RgbQuad> palette;     // written as 3-byte entries for a core header
  std::vector<uint8_t> pixels;      // stored rows, already padded; empty: zeros
  // Negative means the offset is worked out from the header and palette size; zero is already an
  // override.
  int64_t offBitsOverride = -1;
};

inline std::string writeBmp(const std::filesystem::path& path, const BmpLayout& s) {
  std::vector<uint8_t> headers;
  auto put = [&headers](const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    headers.insert(headers.end(), b, b + n);
  };
  if (s.coreHeader) {
    BitmapCoreHeader core;
    // Core headers hold 16-bit sizes, so a negative, top-down height cannot be expressed in this
    // form.
    core.width = static_cast<uint16_t>(s.width);
    core.height = static_cast<uint16_t>(s.height);
    core.bitCount = static_cast<uint16_t>(s.bits);
    put(&core, sizeof core);
    for (const RgbQuad& q : s.palette) {
      const uint8_t bgr[3] = {q.blue, q.green, q.red};
      put(bgr, 3);
    }
  } else {
    BitmapInfoHeader info;
    info.size = s.headerSizeOverride ? s.headerSizeOverride : 40;
    info.width = s.width;
    info.height = s.height;
    info.bitCount = static_cast<uint16_t>(s.bits);
    info.compression = s.compression;
    info.xPelsPerMeter = info.yPelsPerMeter = s.pelsPerMeter;
    put(&info, sizeof info);
    for (const RgbQuad& q : s.palette) put(&q, sizeof q);
  }
  const int64_t stride = dibStride(s.width, s.bits);
  std::vector<uint8_t> pixels = s.pixels;
  // Zeros are supplied only when no pixels are given. A caller that declares an enormous image
  // passes a single byte to avoid this allocation.
  if (pixels.empty()) pixels.assign(static_cast<std::size_t>(stride * std::abs(s.height)), 0);
  BitmapFileHeader file;
  file.type = s.type;
  // The headers are gathered first because this offset depends on their length: 14 + 40 = 54
  // without a palette, or 14 + 12 + 768 = 794 for a core header with 256 colours.
  file.offBits = static_cast<uint32_t>(
      s.offBitsOverride >= 0 ? s.offBitsOverride : 14 + static_cast<int64_t>(headers.size()));
  file.size = static_cast<uint32_t>(14 + headers.size() + pixels.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(headers.data()),
            static_cast<std::streamsize>(headers.size()));
  out.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
  return path.string();
}

inline std::vector<RgbQuad> grayPalette() {
  std::vector<RgbQuad> p(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    p[static_cast<std::size_t>(i)] = RgbQuad{v, v, v, 0};
  }
  return p;
}

// A fresh folder per test under the system's temporary folder.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    // The process id separates test programs running at the same time, and the counter separates
    // folders within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("dunmere_ui_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace dunmere::testing
