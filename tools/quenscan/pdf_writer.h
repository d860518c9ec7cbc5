// PDF output through cairo's PDF surface: each scanned card is one page of its own size at the
// resolution it was scanned with (pixels x 72 / dpi points), so a viewer prints it at its real
// size. A batch goes into one document page by page.
#pragma once

#include <memory>
#include <string>

#include "tools/quenscan/image.h"

namespace quenscan {

// One document, written under a temporary name beside `path` and renamed to it by finish();
// a document destroyed unfinished leaves no file.
class PdfDocument {
 public:
  // Null with a reason when the file cannot be started.
  static std::unique_ptr<PdfDocument> create(const std::string& path, std::string& error);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool addPage(const Image& image, std::string& error);
  bool finish(std::string& error);
  [[nodiscard]] int pages() const { return pages_; }

 private:
  PdfDocument(std::string path, std::string temporary, void* surface);
  std::string path_;
  std::string temporary_;
  void* surface_;  // cairo_surface_t
  int pages_ = 0;
  bool finished_ = false;
};

// A one-page PDF written straight to `file` (the caller handles temporary names).
bool writePdf(const Image& image, const std::string& file, std::string& error);

}  // namespace quenscan
