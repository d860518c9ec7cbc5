// Image file output of the host tool.
#include "tools/quenscan/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#if QUENSCAN_HAVE_PNG
#include <png.h>
#endif
#if QUENSCAN_HAVE_TIFF
#include <tiffio.h>
#endif

namespace quenscan {
namespace {

void put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void put32(std::ofstream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out.write(b, 4);
}

bool writeBmp(const Image& image, const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + path;
    return false;
  }
  const uint16_t bitCount = static_cast<uint16_t>(image.samplesPerPixel * image.bitsPerSample);
  const uint32_t colours = bitCount == 24 ? 0 : (1u << bitCount);
  const uint32_t stride = ((image.width * bitCount + 31) / 32) * 4;
  const uint32_t offset = 14 + 40 + 4 * colours;
  const uint32_t pelsPerMeter = static_cast<uint32_t>(image.xDpi / 0.0254 + 0.5);
  out.put('B');
  out.put('M');
  put32(out, offset + stride * image.height);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, image.width);
  put32(out, image.height);
  put16(out, 1);
  put16(out, bitCount);
  put32(out, 0);
  put32(out, stride * image.height);
  put32(out, pelsPerMeter);
  put32(out, pelsPerMeter);
  put32(out, colours);
  put32(out, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    const auto level = static_cast<char>(colours == 2 ? (i ? 255 : 0) : i);
    const char entry[4] = {level, level, level, 0};
    out.write(entry, 4);
  }
  std::vector<char> row(stride, 0);
  for (uint32_t y = image.height; y-- > 0;) {
    const uint8_t* src = image.row(y);
    if (bitCount == 24) {
      for (uint32_t x = 0; x < image.width; ++x) {
        row[3 * x] = static_cast<char>(src[3 * x + 2]);
        row[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
        row[3 * x + 2] = static_cast<char>(src[3 * x]);
      }
    } else {
      std::copy(src, src + image.bytesPerRow(), row.begin());
    }
    out.write(row.data(), stride);
  }
  out.flush();
  if (!out) {
    error = "write failed: " + path;
    return false;
  }
  return true;
}

#if QUENSCAN_HAVE_PNG
bool writePng(const Image& image, const std::string& path, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "PNG encoding failed for " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, image.bitsPerSample,
               image.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.xDpi) {
    const auto ppm = static_cast<png_uint_32>(image.xDpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!closed) error = "write failed: " + path;
  return closed;
}
#endif

#if QUENSCAN_HAVE_TIFF
bool writeTiff(const Image& image, const std::string& path, std::string& error) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) {
    error = "cannot create " + path;
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               image.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               image.bitsPerSample == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  if (image.bitsPerSample == 1) {
    // CCITT wants 0 = white; our rows hold 1 = white.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  }
  if (image.xDpi) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.yDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(image.bytesPerRow());
  bool ok = true;
  for (uint32_t y = 0; y < image.height && ok; ++y) {
    std::copy(image.row(y), image.row(y) + row.size(), row.begin());
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  if (!ok) error = "TIFF encoding failed for " + path;
  return ok;
}
#endif

}  // namespace

ImageFormat formatForPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
  if (ext == ".bmp") return ImageFormat::Bmp;
  return ImageFormat::Png;
}

bool formatAvailable(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return QUENSCAN_HAVE_PNG != 0;
    case ImageFormat::Tiff: return QUENSCAN_HAVE_TIFF != 0;
    case ImageFormat::Bmp: return true;
  }
  return false;
}

bool writeImage(const Image& image, const std::string& path, ImageFormat format, std::string& error) {
  if (!formatAvailable(format)) {
    error = "this build cannot write that format (library missing); use .bmp";
    return false;
  }
  const std::string temporary = path + ".part";
  bool ok = false;
  switch (format) {
#if QUENSCAN_HAVE_PNG
    case ImageFormat::Png: ok = writePng(image, temporary, error); break;
#endif
#if QUENSCAN_HAVE_TIFF
    case ImageFormat::Tiff: ok = writeTiff(image, temporary, error); break;
#endif
    case ImageFormat::Bmp: ok = writeBmp(image, temporary, error); break;
    default: break;
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      error = "cannot rename into " + path + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) std::filesystem::remove(temporary, ec);
  return ok;
}

}  // namespace quenscan
