// Image file output of the host tool.
#include "tools/quenscan/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define getpid _getpid
// The code below calls unlink and access by their POSIX names; these macros turn ::unlink into
// ::_unlink, so the call sites need no Windows branch.
#define unlink _unlink
#define access _access
// The mode value 2 asks _access for write permission.
#define W_OK 2
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if QUENSCAN_HAVE_PNG
#include <png.h>
#endif
#if QUENSCAN_HAVE_TIFF
#include <tiffio.h>
#endif
#if QUENSCAN_HAVE_JPEG
#include "tools/quenscan/jpeg_writer.h"
#endif
#if QUENSCAN_HAVE_PDF
#include "tools/quenscan/pdf_writer.h"
#endif

#include "platform/files.h"

namespace quenscan {
namespace {

// Writes the low byte first, whatever the byte order of the host, as BMP fields are little-endian:
// 0x1234 goes out as 34 12.
void put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void put32(std::ofstream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out.write(b, 4);
}

// Builds the whole file by hand: a 14-byte file header, a 40-byte info header, a grey palette for
// 1-bit and 8-bit pages, then the rows from the last to the first. It needs no library, so this
// format is there in every build.
bool writeBmp(const Image& image, const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + path;
    return false;
  }
  const uint16_t bitCount = static_cast<uint16_t>(image.samplesPerPixel * image.bitsPerSample);
  // 24-bit pages have no palette; 1-bit pages get 2 entries and 8-bit pages 256.
  const uint32_t colours = bitCount == 24 ? 0 : (1u << bitCount);
  // BMP rows are padded to a multiple of 4 bytes. A 24-bit row of 10 pixels holds 30 bytes: (240 +
  // 31) / 32 = 8 words, so the stride is 32.
  const uint32_t stride = ((image.width * bitCount + 31) / 32) * 4;
  // The pixels follow both headers and the palette: byte 54 for colour, 62 for 1-bit and 1078 for
  // 8-bit pages.
  const uint32_t offset = 14 + 40 + 4 * colours;
  // Dots per inch become dots per metre, rounded to nearest: 300 / 0.0254 is about 11811.02,
  // stored as 11811.
  const uint32_t pelsPerMeter = static_cast<uint32_t>(image.xDpi / 0.0254 + 0.5);
  out.put('B');
  out.put('M');
  put32(out, offset + stride * image.height);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, image.width);
  // A positive height declares the rows bottom-up, which the row loop below must match.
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
    // The 1-bit palette makes index 1 white, as in the image's own rows, so these are copied
    // without inverting; for 8 bits the index is the grey level itself.
    const auto level = static_cast<char>(colours == 2 ? (i ? 255 : 0) : i);
    const char entry[4] = {level, level, level, 0};
    out.write(entry, 4);
  }
  // One buffer serves all rows. The loop overwrites only the pixel bytes, so the padding at the
  // end keeps the zeros set here.
  std::vector<char> row(stride, 0);
  for (uint32_t y = image.height; y-- > 0;) {
    const uint8_t* src = image.row(y);
    if (bitCount == 24) {
      for (uint32_t x = 0; x < image.width; ++x) {
        // Swaps R, G, B to the B, G, R order of a BMP.
        row[3 * x] = static_cast<char>(src[3 * x + 2]);
        row[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
        row[3 * x + 2] = static_cast<char>(src[3 * x]);
      }
    } else {
      std::copy(src, src + image.bytesPerRow(), row.begin());
    }
    out.write(row.data(), stride);
  }
  // Rows may still sit in the stream's buffer; without the flush a full disk could go unnoticed by
  // the check below.
  out.flush();
  if (!out) {
    error = "write failed: " + path;
    return false;
  }
  return true;
}

#if QUENSCAN_HAVE_PNG
// Encodes to `stream` when one is given, and then `path` serves only the error texts; otherwise it
// opens and closes `path` itself.
bool writePng(const Image& image, const std::string& path, std::string& error, int level,
              FILE* stream) {
  FILE* file = stream ? stream : std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any png call below ends
  // in this branch. The null tests come first because png_jmpbuf needs a valid struct. Do not add
  // objects with destructors between here and the last png call, as the jump would skip them, and
  // do not change locals there that this branch reads.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!stream) std::fclose(file);
    error = "PNG encoding failed for " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, image.width, image.height, image.bitsPerSample,
               image.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The resolution must be set before png_write_info, which writes it out; zero means unknown and
  // leaves it out.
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
  // Closing or flushing writes out the last buffered bytes, so its result decides success. A
  // stream passed in belongs to the caller and stays open.
  const bool closed = stream ? std::fflush(file) == 0 : std::fclose(file) == 0;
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
  // Group 4 coding handles bilevel data only, so gray and colour pages take LZW, which is lossless
  // too.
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
  // The default strip size is worked out from the tags already set, so this comes after the size,
  // sample and compression tags.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  // TIFFWriteScanline takes a non-const buffer, so each row is handed over as a copy and the page
  // stays untouched.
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

std::optional<ImageFormat> formatForName(const std::string& name) {
  std::string lower = name;
  // tolower is undefined for negative values other than EOF, hence the unsigned char parameter for
  // names with non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "png") return ImageFormat::Png;
  if (lower == "tif" || lower == "tiff") return ImageFormat::Tiff;
  if (lower == "bmp") return ImageFormat::Bmp;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
  if (lower == "pdf") return ImageFormat::Pdf;
  return std::nullopt;
}

std::optional<ImageFormat> formatForPath(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  // The extension includes its dot: "page" gives an empty one and "page." just the dot, and both
  // count as none. "scan.TIFF" passes "TIFF" on to formatForName.
  if (ext.size() < 2) return std::nullopt;
  return formatForName(ext.substr(1));
}

// Settled when the tool is built. writeImage asks here first, since the switch cases of absent
// libraries are compiled out.
bool formatAvailable(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return QUENSCAN_HAVE_PNG != 0;
    case ImageFormat::Tiff:
      return QUENSCAN_HAVE_TIFF != 0;
    case ImageFormat::Bmp:
      return true;
    case ImageFormat::Jpeg:
      return QUENSCAN_HAVE_JPEG != 0;
    case ImageFormat::Pdf:
      return QUENSCAN_HAVE_PDF != 0;
  }
  return false;
}

namespace {

// The temporary file being written, for the interrupt handler: a fixed buffer, as a handler
// may touch nothing else.
char unfinished[4096];
volatile std::sig_atomic_t unfinishedSet = 0;

void setUnfinished(const std::string& path) {
  // The flag is dropped before the buffer changes and raised after the copy is complete, so an
  // interrupt in between never acts on a half-written name. A path that does not fit with its
  // terminating null stays unnoted.
  unfinishedSet = 0;
  if (path.size() >= sizeof unfinished) return;
  std::memcpy(unfinished, path.c_str(), path.size() + 1);
  unfinishedSet = 1;
}

std::string folderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name such as "page.bmp" has no parent, so the current folder stands for it.
  return folder.empty() ? std::string(".") : folder.string();
}

// A hidden file of its own beside the output, made exclusively under a random name: the output
// folder may be a shared one, where a guessable name could be a planted link. Empty (with the
// reason in the platform's last file error) when none can be made.
std::string temporaryFor(const std::string& path) {
  // Staying in the output's folder keeps the later rename within one file system. For
  // "scans/page.bmp" the name in "scans" starts with ".page.bmp.quenscan-" and ends in ".tmp".
  const std::filesystem::path p(path);
  std::string name;
  if (!platform::createTemporaryFile(folderOf(path), "." + p.filename().string() + ".quenscan-",
                                     ".tmp", name)) {
    return {};
  }
  return name;
}

}  // namespace

void removeUnfinishedOutput() {
  // Runs inside the signal handler, so it may use only the flag, the fixed buffer and unlink. The
  // flag is not reset: the callers in interrupt.cpp end the process soon after.
  if (unfinishedSet) ::unlink(unfinished);
}

std::string temporaryOutputName(const std::string& path) { return temporaryFor(path); }

#if !defined(_WIN32)
namespace {

// The mode any new file gets (0666 less the umask), learnt without setting the umask, which
// the tool's threads share: from the kernel's report, else from a probe made beside the file.
mode_t newFileMode(const std::string& beside) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    // The mask is octal and follows the 6 characters of "Umask:". A mask of 0022 gives 0666 &
    // ~0022 = 0644. If no digits are read, the search goes on and ends at the probe.
    const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6) return static_cast<mode_t>(0666 & ~mask);
  }
  const std::string probe = beside + ".mode";
  // The kernel applies the umask to this 0666, so the mode of the new file is the answer. O_EXCL
  // refuses a name that already exists; then, as on any other failure, 0644 is assumed.
  const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return 0644;
  struct stat info {};
  const bool known = ::fstat(descriptor, &info) == 0;
  ::close(descriptor);
  ::unlink(probe.c_str());
  return known ? (info.st_mode & 0666) : 0644;
}

}  // namespace
#endif

void giveNewFilePermissions(const std::string& staged) {
#if !defined(_WIN32)
  // The staging file is its user's alone; the page gets the permissions of any new file.
  ::chmod(staged.c_str(), newFileMode(staged));
#else
  (void)staged;
#endif
}
void noteUnfinishedOutput(const std::string& temporary) { setUnfinished(temporary); }
// Only forgets the name; the file itself must already be renamed or removed.
void clearUnfinishedOutput() { unfinishedSet = 0; }

bool outputWritable(const std::string& path, std::string& error) {
  if (path == "-") return true;
  namespace fs = std::filesystem;
  const std::string folder = folderOf(path);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "the folder " + folder + " does not exist; create it first or choose another file";
    return false;
  }
  if (fs::is_directory(path, ec)) {
    error = path + " is a folder; give a file name";
    return false;
  }
  // Creating a real file tests the folder by the same route writeImage takes later; the probe is
  // removed at once.
  const std::string probe = temporaryFor(path);
  if (probe.empty()) {
    error = "cannot create files in " + folder + " (" +
            platform::describeFileError(platform::lastFileError()) + ")";
    return false;
  }
  fs::remove(probe, ec);
  // On POSIX a rename needs write permission on the folder, not on the file it replaces, so a
  // read-only output would be overwritten without this check. Existence is tested first because
  // access also fails for a missing file.
  if (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0) {
    error = path + " exists and may not be overwritten (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool writeImage(const Image& image, const std::string& path, ImageFormat format, std::string& error,
                int pngLevel, int jpegQuality) {
  if (!formatAvailable(format)) {
    error = "this build cannot write that format (library missing); use .bmp";
    return false;
  }
  if (path == "-") {
#if defined(_WIN32)
    // In text mode Windows would expand each newline byte of the image to two bytes.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The encoders write files; the page goes through a temporary one to standard output,
    // except PNG, which libpng writes to the stream itself.
#if QUENSCAN_HAVE_PNG
    if (format == ImageFormat::Png) {
      const bool ok = writePng(image, "standard output", error, pngLevel, stdout);
      return ok;
    }
#endif
    // A file of its own, made exclusively: a guessed name in a shared folder is never used.
    std::string temporary;
    if (!platform::createTemporaryFile(std::string(), "quenscan-", ".tmp", temporary)) {
      error = "cannot create a temporary file in " + platform::temporaryFolder() + " (" +
              platform::describeFileError(platform::lastFileError()) + ")";
      return false;
    }
    setUnfinished(temporary);
    // The nested call gets a real path, so it takes the file route below, with its own staging
    // file and rename.
    bool ok = writeImage(image, temporary, format, error, pngLevel, jpegQuality);
    if (ok) {
      std::ifstream in(temporary, std::ios::binary);
      std::vector<char> buffer(1 << 16);
      while (ok && in) {
        // The last read comes up short and ends the loop, but gcount still tells how much to copy:
        // 100000 bytes go out as 65536 and then 34464.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        ok = std::fwrite(buffer.data(), 1, n, stdout) == n;
      }
      ok = ok && std::fflush(stdout) == 0;
      if (!ok) error = "cannot write the image to standard output";
    }
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    unfinishedSet = 0;
    return ok;
  }
  const std::string temporary = temporaryFor(path);
  if (temporary.empty()) {
    error = "cannot write " + path + " (" + platform::describeFileError(platform::lastFileError()) +
            ")";
    return false;
  }
  // Noted before the encoder starts, so that an interrupt during a long write removes the partial
  // file.
  setUnfinished(temporary);
  bool ok = false;
  switch (format) {
#if QUENSCAN_HAVE_PNG
    case ImageFormat::Png:
      ok = writePng(image, temporary, error, pngLevel, nullptr);
      break;
#endif
#if QUENSCAN_HAVE_TIFF
    case ImageFormat::Tiff:
      ok = writeTiff(image, temporary, error);
      break;
#endif
    case ImageFormat::Bmp:
      ok = writeBmp(image, temporary, error);
      break;
#if QUENSCAN_HAVE_JPEG
    case ImageFormat::Jpeg:
      ok = writeJpeg(image, temporary, jpegQuality, error);
      break;
#endif
#if QUENSCAN_HAVE_PDF
    case ImageFormat::Pdf:
      ok = writePdf(image, temporary, error);
      break;
#endif
    default:
      break;
  }
  if (!ok) error = "cannot write " + path + " (is the disk full?)";
  std::error_code ec;
  // Permissions are set before the rename, so the page never appears under its final name with the
  // staging file's private mode.
  if (ok) giveNewFilePermissions(temporary);
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      error = "cannot write " + path + ": " + ec.message();
      ok = false;
    }
  }
  // Covers a failed encoder and a failed rename alike, so no staging file is left behind by
  // either.
  if (!ok) std::filesystem::remove(temporary, ec);
  // Cleared last: an interrupt just before this finds the temporary name already gone and the
  // finished page untouched.
  unfinishedSet = 0;
  return ok;
}

}  // namespace quenscan
