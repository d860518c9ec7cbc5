// A small RGB drawing surface with the few operations the panels use (pens, solid and dotted
// lines, rectangles, fills, 3 x 3 handles, text in a built-in bitmap font, stretching of a
// 24-bit buffer), so frames, rulers and thumbnails render identically on every platform.
//
// A canvas may stand for a display denser than the layout: its scale is the number of device
// pixels per layout pixel. Its size and all coordinates are device pixels; what is sized in
// layout pixels (the font, the rulers' and the preview's features) reads scale() and draws at
// the device's own resolution, so nothing needs enlarging afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace dunmere {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{255, 0, 0};

// Half-open rectangle in pixels: left and top inside, right and bottom outside.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] int width() const { return right - left; }
  [[nodiscard]] int height() const { return bottom - top; }
  [[nodiscard]] bool contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  [[nodiscard]] PixelRect inflated(int d) const {
    return {left - d, top - d, right + d, bottom + d};
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class PenStyle { kSolid, kDotted };

struct Pen {
  Rgb colour = kBlack;
  int width = 1;
  PenStyle style = PenStyle::kSolid;
};

// Ink coverage of a text cell: `width` x `height` values, 0 untouched to 255 full ink, rows top
// first. Empty when the text could not be set.
struct TextCoverage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
};
// Sets one character (UTF-8) in an outline face of the window system on a cell of the given
// size in device pixels: centred across, its baseline `baseline` pixels from the top, its
// digits about as tall as the built-in font's at the same cell.
using TextSetter = std::function<TextCoverage(std::string_view character, int cellWidth,
                                              int cellHeight, int baseline)>;

class Canvas {
 public:
  Canvas(int width, int height, Rgb background = kWhite, int scale = 1);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // Device pixels per layout pixel (1 or more).
  [[nodiscard]] int scale() const { return scale_; }
  [[nodiscard]] Rgb pixel(int x, int y) const;
  void setPixel(int x, int y, Rgb colour);  // outside the surface: ignored

  void setPen(const Pen& pen) { pen_ = pen; }
  [[nodiscard]] const Pen& pen() const { return pen_; }
  // Lines as the usual window system draws them: the end point itself is left out, so a
  // polyline of several lineTo calls draws each corner once. A dotted pen alternates one pixel
  // on, one off, its phase carried along a polyline; a wide dotted pen sets one square of its
  // width, then leaves as many pixels out, so at a scale it keeps the look of the thin one.
  void moveTo(int x, int y);
  void lineTo(int x, int y);
  void line(int x0, int y0, int x1, int y1) {
    moveTo(x0, y0);
    lineTo(x1, y1);
  }
  // Hollow rectangle with the current pen: the outline runs along left, top, right - 1 and
  // bottom - 1 (a wide pen is centred on that path).
  void frameRect(const PixelRect& rect);
  void fillRect(const PixelRect& rect, Rgb colour);
  // A solid 3 x 3 square with its top-left pixel at (x, y): the sizing handles of an area.
  void handle3x3(int x, int y, Rgb colour) { fillRect({x, y, x + 3, y + 3}, colour); }

  // Text in cells of 6 x 10 layout pixels, top-left at (x, y), background untouched: in the
  // built-in 5 x 8 font, each of its pixels scale() x scale() device pixels, or, where a text
  // setter is given and the canvas is denser than the layout, in the window system's outline
  // face at the device's resolution, one character per cell either way.
  void drawText(int x, int y, std::string_view text, Rgb colour);
  void setTextSetter(TextSetter setter) { textSetter_ = std::move(setter); }
  [[nodiscard]] int textWidth(std::string_view text) const;
  [[nodiscard]] int charWidth() const { return kCharWidth * scale_; }
  [[nodiscard]] int charHeight() const { return kCharHeight * scale_; }
  static constexpr int kCharWidth = 6;
  static constexpr int kCharHeight = 10;

  // Nearest-pixel stretching (rows and columns dropped or repeated, never blended) of the
  // source rectangle of a 24-bit buffer (blue, green, red; rows `stride` bytes apart, the first
  // row of the buffer at the top when topDown, else at the bottom) onto the destination.
  struct Bgr24Image {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool topDown = false;
  };
  void stretchBgr24(const Bgr24Image& image, const PixelRect& source, const PixelRect& target);
  // The same stretching with each destination pixel interpolated between the four source
  // pixels nearest its centre (bilinear), for pictures shown at a density of their own.
  void smoothStretchBgr24(const Bgr24Image& image, const PixelRect& source,
                          const PixelRect& target);

  // Whole surface as blue, green, red rows of `width` pixels, top row first, each row padded to
  // a multiple of 4 bytes when padRows is set.
  [[nodiscard]] std::vector<uint8_t> toBgr24(bool padRows) const;

 private:
  void plot(int x, int y);
  void setCharacter(int x, int y, std::string_view character, Rgb colour);
  int width_;
  int height_;
  int scale_;
  TextSetter textSetter_;
  std::vector<Rgb> pixels_;
  Pen pen_;
  int penX_ = 0, penY_ = 0;
  int dotPhase_ = 0;
};

}  // namespace dunmere
