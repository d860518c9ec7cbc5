// Size lines of the scan area.
#include "datasource/ui/size_lines.h"

#include <cstdio>

#include "datasource/ui/text_table.h"

namespace dunmere {
namespace {
// Row numbers in the text table; they must follow any change of the row order there.
constexpr int kRowImageSize = 16;
constexpr int kRowWidth = 17;
constexpr int kRowHeight = 18;

std::string format(const char* pattern, const std::string& label, double value, const char* unit) {
  char line[128];
  std::snprintf(line, sizeof line, pattern, label.c_str(), value, unit);
  return line;
}
}  // namespace

// Edges are hundredths of an inch, hence the division by 100. A width of 350 at 300 dpi is 1050
// pixels: 3152 bytes in colour, 1052 in gray, 132 in line art.
int64_t scanRowStride(const quen::ScanParams& p) {
  const int64_t pixels = int64_t{p.right - p.left} * p.resolution / 100;
  int64_t bytes = pixels;
  if (p.scanMode == quen::kScanModeColour)
    bytes = 3 * pixels;
  else if (p.scanMode == quen::kScanModeLineArt || p.scanMode == quen::kScanModeHalftone)
    bytes = (pixels + 7) / 8;
  return (bytes + 3) / 4 * 4;
}

SizeLines sizeLines(const quen::ScanParams& p, bool inches, int languageId) {
  double width = (p.right - p.left) / 100.0;
  double height = (p.bottom - p.top) / 100.0;
  // The edges stay in inches; only the printed values are converted, so 3.5 in prints as 8.9 cm.
  if (!inches) {
    width *= 2.54;
    height *= 2.54;
  }
  const char* unit = inches ? "in" : "cm";
  SizeLines lines;
  lines.width = format("%s: %4.1f %s", TextTable::text(kRowWidth, languageId), width, unit);
  lines.height = format("%s: %4.1f %s", TextTable::text(kRowHeight, languageId), height, unit);
  // The double factor keeps the product from being cut or overflowing early: 500 * 31.52 * 300 /
  // 1024 = 4617.19, printed as 4617.
  const double kilobytes =
      (p.bottom - p.top) * (static_cast<double>(scanRowStride(p)) / 100.0) * p.resolution / 1024.0;
  char line[128];
  std::snprintf(line, sizeof line, "%s: %d KB", TextTable::text(kRowImageSize, languageId).c_str(),
                static_cast<int>(kilobytes));
  lines.imageSize = line;
  return lines;
}

}  // namespace dunmere
