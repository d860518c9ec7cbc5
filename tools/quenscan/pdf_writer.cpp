// PDF pages from scanned images with cairo.
#include "tools/quenscan/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <utility>

#include "tools/quenscan/image_writer.h"

namespace quenscan {
namespace {

// Draws scanned images as PDF pages, each sized from its pixels and resolution. writePdf makes a
// one-page file directly under its name. PdfDocument takes several pages: create opens a temporary
// file, addPage draws into it and finish renames it to the wanted path. Without finish, the
// destructor removes the temporary file. Both ways share startDocument, drawPage and endDocument.
constexpr double kPointsPerInch = 72.0;

cairo_surface_t* asSurface(void* surface) { return static_cast<cairo_surface_t*>(surface); }

// The page as a cairo image: cairo has no 8-bit gray format it paints as gray, so every page
// becomes RGB24; cairo's PDF surface sees gray or black-and-white content and embeds it as a
// gray or 1-bit image again.
cairo_surface_t* pageSurface(const Image& image) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(image.width), static_cast<int>(image.height));
  // A failed surface is returned as it is: used as a source it puts the drawing context into an
  // error state, which drawPage reports.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // Direct access to the pixels must sit between this flush and the mark_dirty below, or cairo may
  // work with stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* source = image.row(y);
    auto* target = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t r, g, b;
      if (image.bitsPerSample == 1) {
        // The leftmost pixel is the highest bit: x = 10 reads source[1] with mask 0x20. A set bit
        // is white.
        r = g = b = (source[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      } else if (image.samplesPerPixel == 3) {
        r = source[3 * x];
        g = source[3 * x + 1];
        b = source[3 * x + 2];
      } else {
        r = g = b = source[x];
      }
      // RGB24 is one native 32-bit word per pixel with red above green above blue, so 0x12, 0x34,
      // 0x56 give 0xFF123456.
      target[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

double pageSize(uint32_t pixels, uint32_t dpi) {
  // 1700 pixels at 200 dpi give 612 points, or 8.5 in. An unknown resolution of 0 counts as 72,
  // one point per pixel.
  return pixels * kPointsPerInch / (dpi ? dpi : kPointsPerInch);
}

bool drawPage(cairo_surface_t* document, const Image& image, std::string& error) {
  const double width = pageSize(image.width, image.xDpi);
  const double height = pageSize(image.height, image.yDpi ? image.yDpi : image.xDpi);
  cairo_pdf_surface_set_size(document, width, height);
  cairo_surface_t* page = pageSurface(image);
  cairo_t* cr = cairo_create(document);
  // From here one unit is one image pixel, 0.36 points in the example of 1700 pixels on 612
  // points.
  cairo_scale(cr, width / image.width, height / image.height);
  cairo_set_source_surface(cr, page, 0, 0);
  // The scanned pixels as they are: a viewer that enlarges the page shows them, not a blur.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_show_page(cr);
  // The context keeps its first error, so one check covers the drawing calls; it must come before
  // the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(page);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("PDF page failed: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

cairo_surface_t* startDocument(const std::string& file, std::string& error) {
  // The size is set again for each page before it is drawn.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kPointsPerInch, kPointsPerInch);
  // cairo returns an error surface rather than null, so the status tells whether the file could be
  // opened.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = "cannot create " + file + " (" + cairo_status_to_string(cairo_surface_status(surface)) +
            ")";
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "quenscan");
  return surface;
}

bool endDocument(cairo_surface_t* surface, const std::string& file, std::string& error) {
  // Finishing writes out the rest of the file, so write errors can show up only after it and the
  // status is read then.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + file + " (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool writePdf(const Image& image, const std::string& file, std::string& error) {
  cairo_surface_t* surface = startDocument(file, error);
  if (!surface) return false;
  const bool drawn = drawPage(surface, image, error);
  // The document is ended even after a failed drawing, to release the surface; the separate text
  // keeps the drawing error from being overwritten.
  std::string endError;
  const bool ended = endDocument(surface, file, endError);
  if (drawn && !ended) error = endError;
  return drawn && ended;
}

std::unique_ptr<PdfDocument> PdfDocument::create(const std::string& path, std::string& error) {
  std::string temporary = temporaryOutputName(path);
  if (temporary.empty()) {
    error = "cannot create files beside " + path;
    return nullptr;
  }
  // Noted before the file is created; each later way out, here, in finish or in the destructor,
  // clears the note.
  noteUnfinishedOutput(temporary);
  cairo_surface_t* surface = startDocument(temporary, error);
  if (!surface) {
    clearUnfinishedOutput();
    return nullptr;
  }
  return std::unique_ptr<PdfDocument>(new PdfDocument(path, std::move(temporary), surface));
}

PdfDocument::PdfDocument(std::string path, std::string temporary, void* surface)
    : path_(std::move(path)), temporary_(std::move(temporary)), surface_(surface) {}

PdfDocument::~PdfDocument() {
  // After finish the surface is already destroyed and must not be destroyed again. Otherwise it
  // goes first, since that closes the file, and then the file is removed.
  if (finished_) return;
  cairo_surface_destroy(asSurface(surface_));
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  clearUnfinishedOutput();
}

bool PdfDocument::addPage(const Image& image, std::string& error) {
  if (finished_) return false;
  if (!drawPage(asSurface(surface_), image, error)) return false;
  ++pages_;
  return true;
}

bool PdfDocument::finish(std::string& error) {
  if (finished_) return false;
  // Set before anything can fail, because endDocument destroys the surface even on an error.
  finished_ = true;
  std::error_code ec;
  bool ok = endDocument(asSurface(surface_), temporary_, error);
  if (ok) {
    // Permissions are set before the rename, so the file already has them when it appears under
    // its final name.
    giveNewFilePermissions(temporary_);
    std::filesystem::rename(temporary_, path_, ec);
    if (ec) {
      error = "cannot write " + path_ + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) std::filesystem::remove(temporary_, ec);
  clearUnfinishedOutput();
  return ok;
}

}  // namespace quenscan
