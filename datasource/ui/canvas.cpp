// Rasterising of the canvas operations and the built-in bitmap font.
#include "datasource/ui/canvas.h"

#include <algorithm>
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

// Null means there is nothing to draw and comes back for the space alone. A character without a
// glyph gets the box, so callers need only one null check.
const std::array<uint8_t, 8>* glyphOf(char c) {
  if (c == ' ') return nullptr;
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g.rows;
  return &kBoxGlyph;
}

}  // namespace

// Negative sizes become 0 and a scale below 1 becomes 1. The pixel store is sized from the
// corrected members, not the parameters, so width_ and height_ must be declared before pixels_; a
// raw negative size would turn into a huge allocation.
Canvas::Canvas(int width, int height, Rgb background, int scale)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      scale_(scale > 1 ? scale : 1),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background) {}

// Outside the canvas this answers a default Rgb, not the background colour.
Rgb Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

// The clipping for the drawing operations happens here, so they may pass coordinates that lie
// partly or wholly outside the canvas.
void Canvas::setPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = colour;
}

void Canvas::plot(int x, int y) {
  if (pen_.style == PenStyle::kDotted) {
    // A wide pen sets one square at the start of each dot, so dots and gaps are as long as it is
    // wide.
    const int step = dotPhase_++, width = std::max(pen_.width, 1);
    // With a pen 3 wide, step 0 draws a 3 x 3 square, steps 1 to 5 draw nothing and step 6 draws
    // the next, which leaves a gap of 3 on a horizontal or vertical line.
    if ((step / width) % 2 != 0 || step % width != 0) return;
  }
  if (pen_.width <= 1) {
    setPixel(x, y, pen_.colour);
    return;
  }
  // An odd width is centred on the point: 3 covers -1 to 1. An even one reaches one pixel further
  // left and up: 4 covers -2 to 1.
  const int before = pen_.width / 2;
  for (int dy = -before; dy < pen_.width - before; ++dy)
    for (int dx = -before; dx < pen_.width - before; ++dx) setPixel(x + dx, y + dy, pen_.colour);
}

// Restarts the dot pattern. lineTo leaves the phase alone, so dots run on around the corners of a
// connected outline.
void Canvas::moveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
  dotPhase_ = 0;
}

// Leaving out the end point lets the next segment draw it, so a shared corner is not plotted
// twice. A line of zero length draws nothing.
void Canvas::lineTo(int x, int y) {
  // Bresenham from the current point, excluding (x, y).
  int x0 = penX_, y0 = penY_;
  const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  // dy is kept negative so that one error term serves all directions. From (0, 0) to (3, 1), dx =
  // 3, dy = -1 and err starts at 2; the points plotted are (0, 0), (1, 0) and (2, 1).
  const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (x0 != x || y0 != y) {
    plot(x0, y0);
    // Taken once, before err changes, so both tests judge the same error and a diagonal step can
    // move x and y together.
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
  penX_ = x;
  penY_ = y;
}

// Right and bottom are exclusive, so the outline runs along right - 1 and bottom - 1. An empty or
// inverted rectangle draws nothing.
void Canvas::frameRect(const PixelRect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const int x1 = r.right - 1, y1 = r.bottom - 1;
  moveTo(r.left, r.top);
  lineTo(x1, r.top);
  lineTo(x1, y1);
  lineTo(r.left, y1);
  lineTo(r.left, r.top);
  // In a 1 x 1 rectangle all four lines have zero length, so its single pixel is plotted here.
  if (x1 == r.left && y1 == r.top) plot(r.left, r.top);
}

void Canvas::fillRect(const PixelRect& r, Rgb colour) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) setPixel(x, y, colour);
}

void Canvas::drawText(int x, int y, std::string_view text, Rgb colour) {
  int cx = x;
  for (std::size_t i = 0; i < text.size();) {
    // One character per cell: a UTF-8 sequence stays whole.
    std::size_t length = 1;
    // Bytes of the form 10xxxxxx continue a character: 0xC3 0xA9 gives length 2 and takes one
    // cell. For valid UTF-8 the advance agrees with textWidth.
    while (i + length < text.size() && (static_cast<uint8_t>(text[i + length]) & 0xC0) == 0x80)
      ++length;
    setCharacter(cx, y, text.substr(i, length), colour);
    i += length;
    cx += charWidth();
  }
}

void Canvas::setCharacter(int x, int y, std::string_view character, Rgb colour) {
  if (character == " ") return;
  // The built-in glyphs stand on the cell's ninth row; an outline face gets the same baseline.
  constexpr int kBaselineRow = 8;
  if (textSetter_ && scale_ > 1) {
    const TextCoverage cell =
        textSetter_(character, charWidth(), charHeight(), kBaselineRow * scale_);
    // A cell that is empty or has too few alpha values falls through to the built-in glyph; the
    // size test also keeps the index below within the vector.
    if (cell.width > 0 && cell.height > 0 &&
        cell.alpha.size() >= static_cast<std::size_t>(cell.width) * cell.height) {
      for (int row = 0; row < cell.height; ++row)
        for (int col = 0; col < cell.width; ++col) {
          const int a = cell.alpha[static_cast<std::size_t>(row) * cell.width + col];
          if (a == 0) continue;
          const Rgb under = pixel(x + col, y + row);
          // Blends with rounding: alpha 0 keeps the old value, 255 gives the new one, and 128
          // between 0 and 200 gives 100.
          const auto mix = [a](uint8_t from, uint8_t to) {
            return static_cast<uint8_t>((from * (255 - a) + to * a + 127) / 255);
          };
          setPixel(x + col, y + row,
                   Rgb{mix(under.r, colour.r), mix(under.g, colour.g), mix(under.b, colour.b)});
        }
      return;
    }
  }
  // A multi-byte character is replaced by 0x7F, which is not in the table and so shows as the box.
  const auto* g = glyphOf(character.size() == 1 ? character.front() : '\x7f');
  if (!g) return;
  // Glyph rows start one row down in the cell. At scale 2, row 0 fills y + 2 and y + 3, and each
  // glyph bit becomes a 2 x 2 block.
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 5; ++col)
      if ((*g)[static_cast<std::size_t>(row)] & (0x10 >> col))
        fillRect({x + col * scale_, y + (1 + row) * scale_, x + (col + 1) * scale_,
                  y + (2 + row) * scale_},
                 colour);
}

int Canvas::textWidth(std::string_view text) const {
  int characters = 0;
  for (char c : text)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++characters;
  return characters * charWidth();
}

// Nearest-neighbour scaling. Target pixels whose source position lies outside the image keep what
// was there.
void Canvas::stretchBgr24(const Bgr24Image& image, const PixelRect& source,
                          const PixelRect& target) {
  if (!image.bits || source.width() <= 0 || source.height() <= 0 || target.width() <= 0 ||
      target.height() <= 0)
    return;
  for (int ty = 0; ty < target.height(); ++ty) {
    // The product is formed in 64 bits so large sizes don't overflow. Shrinking 100 rows to 50,
    // target row 10 reads source row 20.
    const int sy =
        source.top + static_cast<int>(static_cast<int64_t>(ty) * source.height() / target.height());
    if (sy < 0 || sy >= image.height) continue;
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

// Bilinear scaling. Unlike stretchBgr24, parts of the source outside the image repeat its nearest
// edge pixels instead of being skipped.
void Canvas::smoothStretchBgr24(const Bgr24Image& image, const PixelRect& source,
                                const PixelRect& target) {
  // The clipped rectangle only limits which pixels are read; the mapping below still uses the full
  // source, so clipping doesn't change the scale.
  const PixelRect from{std::max(source.left, 0), std::max(source.top, 0),
                       std::min(source.right, image.width), std::min(source.bottom, image.height)};
  if (!image.bits || from.width() <= 0 || from.height() <= 0 || target.width() <= 0 ||
      target.height() <= 0)
    return;
  const auto at = [&](int sx, int sy) {
    const int storedRow = image.topDown ? sy : image.height - 1 - sy;
    return image.bits +
           static_cast<std::size_t>(storedRow) * static_cast<std::size_t>(image.stride) +
           3 * static_cast<std::size_t>(sx);
  };
  // Source positions of destination pixel centres in 1/256 pixel, clamped to the source edges.
  const auto position = [](int t, int sourceStart, int sourceSpan, int targetSpan, int first,
                           int last) {
    // Subtracting 128, half a pixel, aligns pixel centres. Stretching 2 pixels to 4, t = 0 gives
    // -64, clamped to 0, and t = 1 gives 64, a quarter of the way from pixel 0 to pixel 1.
    const int64_t p = (int64_t{2 * t + 1} * sourceSpan * 256) / (2 * targetSpan) - 128 +
                      int64_t{sourceStart} * 256;
    return std::clamp<int64_t>(p, int64_t{first} * 256, int64_t{last} * 256);
  };
  for (int ty = 0; ty < target.height(); ++ty) {
    const int64_t py =
        position(ty, source.top, source.height(), target.height(), from.top, from.bottom - 1);
    const int y0 = static_cast<int>(py >> 8), fy = static_cast<int>(py & 255);
    // On the last row the neighbour would lie past the edge, so the row is paired with itself.
    const int y1 = std::min(y0 + 1, from.bottom - 1);
    for (int tx = 0; tx < target.width(); ++tx) {
      const int64_t px =
          position(tx, source.left, source.width(), target.width(), from.left, from.right - 1);
      const int x0 = static_cast<int>(px >> 8), fx = static_cast<int>(px & 255);
      const int x1 = std::min(x0 + 1, from.right - 1);
      const uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
      uint8_t out[3];
      for (int k = 0; k < 3; ++k) {
        const int top = a[k] * (256 - fx) + b[k] * fx;
        const int bottom = c[k] * (256 - fx) + d[k] * fx;
        // The weights of both passes multiply to 65536, so adding 32768 before the shift rounds to
        // nearest. The largest sum fits easily in an int.
        out[k] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
      }
      setPixel(target.left + tx, target.top + ty, Rgb{out[2], out[1], out[0]});
    }
  }
}

std::vector<uint8_t> Canvas::toBgr24(bool padRows) const {
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
  // Padding rounds each row up to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16.
  // The extra bytes stay zero, and rows run top-down either way.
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
