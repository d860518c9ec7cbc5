// Compares a page a SANE frontend wrote as PNM (P4 line art with 1 for black, P5 gray, P6 RGB)
// with the page the TWAIN host tool wrote as BMP for the same settings, pixel for pixel.
// Exit 0 when equal; otherwise the sizes or the first differing byte on stderr, exit 1.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quenscan/image.h"

namespace {

struct Pnm {
  char kind = 0;
  unsigned width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Skips blanks and comment lines, then reads a decimal number.
bool number(const std::string& data, std::size_t& at, unsigned& value) {
  for (;;) {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    if (at >= data.size() || data[at] != '#') break;
    while (at < data.size() && data[at] != '\n') ++at;
  }
  const std::size_t start = at;
  value = 0;
  while (at < data.size() && data[at] >= '0' && data[at] <= '9')
    value = value * 10 + (data[at++] - '0');
  return at > start;
}

bool readPnm(const char* path, Pnm& pnm) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 3 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) {
    return false;
  }
  pnm.kind = data[1];
  std::size_t at = 2;
  unsigned maxValue = 1;
  if (!number(data, at, pnm.width) || !number(data, at, pnm.height)) return false;
  if (pnm.kind != '4' && (!number(data, at, maxValue) || maxValue != 255)) return false;
  ++at;  // the one blank before the samples
  const std::size_t rowBytes = pnm.kind == '4'   ? (pnm.width + 7) / 8
                               : pnm.kind == '5' ? pnm.width
                                                 : 3 * std::size_t{pnm.width};
  if (data.size() - at != rowBytes * pnm.height) return false;
  pnm.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE.pnm PAGE.bmp\n", argv[0]);
    return 2;
  }
  Pnm sane;
  if (!readPnm(argv[1], sane)) {
    std::fprintf(stderr, "%s: not a complete PNM page\n", argv[1]);
    return 1;
  }
  quenscan::Image twain;
  std::string error;
  if (!quenscan::imageFromBmpFile(argv[2], twain, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  const char kind = twain.bitsPerSample == 1 ? '4' : twain.samplesPerPixel == 1 ? '5' : '6';
  if (kind != sane.kind || twain.width != sane.width || twain.height != sane.height) {
    std::fprintf(stderr, "sizes differ: P%c %ux%u against P%c %ux%u\n", sane.kind, sane.width,
                 sane.height, kind, twain.width, twain.height);
    return 1;
  }
  // The host tool keeps line art with 1 for white.
  if (kind == '4') {
    for (uint8_t& byte : twain.pixels) byte = static_cast<uint8_t>(~byte);
  }
  for (std::size_t i = 0; i < sane.pixels.size(); ++i) {
    if (sane.pixels[i] != twain.pixels[i]) {
      std::fprintf(stderr, "first difference at byte %zu (row %zu)\n", i, i / twain.bytesPerRow());
      return 1;
    }
  }
  return 0;
}
