// Rasterising of the canvas operations and the built-in bitmap font.
#include "datasource/ui/canvas.h"

#include <array>
#include <cstdlib>

namespace dunmere {
namespace {

// 5 x 8 glyphs, one byte per row, bit 4 the leftmost column. The panels only draw ruler
// numbers and short values, so digits and a few signs suffice; other characters show as a box.
struct Glyph {
  char c;
  std::array<uint8_t, 8> rows;
};
// Each row byte uses its low five bits. The first row of '1' is 0x04, binary 00100, so only the
// middle column is lit, while the first row of '7' is 0x1F and lights all five. The order of
// entries does not matter, because glyphOf searches the table from start to end.
constexpr std::array<Glyph, 16> kGlyphs = {{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E, 0x00}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F, 0x00}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E, 0x00}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02, 0x00}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E, 0x00}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E, 0x00}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08, 0x00}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E, 0x00}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00, 0x00}},
}};
constexpr std::array<uint8_t, 8> kBoxGlyph = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00};

// A space gives null, which drawText takes as "advance but draw nothing". Other results point into
// the constant tables above, so they stay valid for the whole run.
const std::array<uint8_t, 8>* glyphOf(char c) {
  if (c == ' ') return nullptr;
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g.rows;
  return &kBoxGlyph;
}

}  // namespace

// A negative size becomes 0 and gives an empty surface. The pixel count uses the clamped members,
// which works because width_ and height_ are declared before pixels_ and so are initialised first.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background) {}

// Outside the surface the answer is black, the default Rgb, and not the background colour.
Rgb Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

// Lines, fills, text and stretched images all write through here, so this one test clips every
// drawing operation.
void Canvas::setPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = colour;
}

void Canvas::plot(int x, int y) {
  if (pen_.style == PenStyle::kDotted) {
    // The phase advances for skipped pixels too. With a wide pen a dot is a whole square, since
    // the phase counts path points and not painted pixels.
    const bool on = (dotPhase_++ % 2) == 0;
    if (!on) return;
  }
  if (pen_.width <= 1) {
    setPixel(x, y, pen_.colour);
    return;
  }
  // The square is centred on the point for odd widths and leans left and up for even ones: width 3
  // covers offsets -1 to 1, width 4 covers -2 to 1.
  const int before = pen_.width / 2;
  for (int dy = -before; dy < pen_.width - before; ++dy)
    for (int dx = -before; dx < pen_.width - before; ++dx) setPixel(x + dx, y + dy, pen_.colour);
}

void Canvas::moveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
  dotPhase_ = 0;
}

void Canvas::lineTo(int x, int y) {
  // Bresenham from the current point, excluding (x, y).
  int x0 = penX_, y0 = penY_;
  // dy is kept negative, so err is the sum of both distances. From (0, 0) to (3, 1), dx is 3, dy
  // is -1 and err starts at 2; the loop plots (0, 0), (1, 0) and (2, 1) and stops on reaching (3,
  // 1).
  const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (x0 != x || y0 != y) {
    plot(x0, y0);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  // The end point becomes the current point although it was not drawn; a following lineTo draws it
  // as its own start.
  penX_ = x;
  penY_ = y;
}

void Canvas::frameRect(const PixelRect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const int x1 = r.right - 1, y1 = r.bottom - 1;
  moveTo(r.left, r.top);
  lineTo(x1, r.top);
  lineTo(x1, y1);
  lineTo(r.left, y1);
  lineTo(r.left, r.top);
  // In a 1 x 1 rectangle all four lines have zero length and plot nothing, so the single pixel is
  // drawn here.
  if (x1 == r.left && y1 == r.top) plot(r.left, r.top);
}

// An empty or inverted rectangle runs no loop pass and draws nothing.
void Canvas::fillRect(const PixelRect& r, Rgb colour) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) setPixel(x, y, colour);
}

void Canvas::drawText(int x, int y, std::string_view text, Rgb colour) {
  int cx = x;
  // The text is taken byte by byte, so a multi-byte UTF-8 character shows as one box per byte.
  for (char c : text) {
    if (const auto* g = glyphOf(c)) {
      // Column 0 tests bit 0x10 and column 4 tests bit 0x01. The extra 1 in y leaves a blank row
      // above the glyph inside the 10-pixel cell.
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 5; ++col)
          if ((*g)[static_cast<std::size_t>(row)] & (0x10 >> col))
            setPixel(cx + col, y + 1 + row, colour);
    }
    cx += kCharWidth;
  }
}

// The width includes the blank column after the last character: "12" measures 12 pixels.
int Canvas::textWidth(std::string_view text) { return static_cast<int>(text.size()) * kCharWidth; }

void Canvas::stretchBgr24(const Bgr24Image& image, const PixelRect& source,
                          const PixelRect& target) {
  // Besides skipping empty work, this keeps the divisions by the target size below from dividing
  // by zero.
  if (!image.bits || source.width() <= 0 || source.height() <= 0 || target.width() <= 0 ||
      target.height() <= 0)
    return;
  for (int ty = 0; ty < target.height(); ++ty) {
    // The product is formed in 64 bits so that large sizes cannot overflow. Stretching 2 source
    // rows to 4 target rows reads rows 0, 0, 1, 1.
    const int sy =
        source.top + static_cast<int>(static_cast<int64_t>(ty) * source.height() / target.height());
    // Source positions outside the image are skipped, leaving the target pixels there as they
    // were.
    if (sy < 0 || sy >= image.height) continue;
    // A bottom-up buffer stores the top image row last: with height 10, row 0 is stored as row 9.
    const int storedRow = image.topDown ? sy : image.height - 1 - sy;
    const uint8_t* row =
        image.bits + static_cast<std::size_t>(storedRow) * static_cast<std::size_t>(image.stride);
    for (int tx = 0; tx < target.width(); ++tx) {
      const int sx = source.left +
                     static_cast<int>(static_cast<int64_t>(tx) * source.width() / target.width());
      if (sx < 0 || sx >= image.width) continue;
      const uint8_t* p = row + 3 * static_cast<std::size_t>(sx);
      setPixel(target.left + tx, target.top + ty, Rgb{p[2], p[1], p[0]});
    }
  }
}

std::vector<uint8_t> Canvas::toBgr24(bool padRows) const {
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
  // Rounds up to a multiple of 4: five pixels take 15 bytes, padded to 16. The padding bytes keep
  // the zero that the vector is filled with.
  const std::size_t stride = padRows ? (rowBytes + 3) / 4 * 4 : rowBytes;
  std::vector<uint8_t> out(stride * static_cast<std::size_t>(height_), 0);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p =
          out.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return out;
}

}  // namespace dunmere
