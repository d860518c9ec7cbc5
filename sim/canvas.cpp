// Drawing for the built-in sheets.
#include "sim/canvas.h"

#include <algorithm>
#include <cmath>

namespace sim {

// Rasterises simple shapes into a row-by-row buffer of three bytes per pixel. The constructor
// paints the background; each fill method clips its loops to the canvas and writes through set(),
// so a later shape replaces what lies under it, without blending. release() moves the buffer out
// but leaves width and height as they were, so it must follow the last drawing call.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height) * 3) {
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = background.r;
    pixels_[i + 1] = background.g;
    pixels_[i + 2] = background.b;
  }
}

void Canvas::set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

void Canvas::fillRect(double x0, double y0, double x1, double y1, Rgb colour) {
  // The first column is the first whose centre is at or past x0, and xe is exclusive. An edge at
  // 2.5 gives 2 for either, so of two rectangles meeting there only the right one takes pixel 2.
  const int xs = std::max(0, int(std::ceil(x0 - 0.5)));
  const int xe = std::min(width_, int(std::ceil(x1 - 0.5)));
  const int ys = std::max(0, int(std::ceil(y0 - 0.5)));
  const int ye = std::min(height_, int(std::ceil(y1 - 0.5)));
  for (int y = ys; y < ye; ++y) {
    for (int x = xs; x < xe; ++x) set(x, y, colour);
  }
}

void Canvas::fillCircle(double cx, double cy, double radius, Rgb colour) {
  const int ys = std::max(0, int(std::floor(cy - radius)));
  const int ye = std::min(height_ - 1, int(std::ceil(cy + radius)));
  for (int y = ys; y <= ye; ++y) {
    const int xs = std::max(0, int(std::floor(cx - radius)));
    const int xe = std::min(width_ - 1, int(std::ceil(cx + radius)));
    for (int x = xs; x <= xe; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= radius * radius) set(x, y, colour);
    }
  }
}

void Canvas::fillTurnedSquare(double cx, double cy, double side, double degrees, Rgb colour) {
  const double a = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  // Must exceed the half diagonal, about 0.707 of the side, or a turned corner would be cut off.
  const double reach = side * 0.75;
  const int ys = std::max(0, int(cy - reach));
  const int ye = std::min(height_ - 1, int(cy + reach));
  const int xs = std::max(0, int(cx - reach));
  const int xe = std::min(width_ - 1, int(cx + reach));
  for (int y = ys; y <= ye; ++y) {
    for (int x = xs; x <= xe; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      // Turns the offset back by the angle into the square's own axes, where the test is a plain
      // half-side limit.
      const double u = dx * c + dy * s;
      const double v = -dx * s + dy * c;
      if (std::fabs(u) <= side / 2 && std::fabs(v) <= side / 2) set(x, y, colour);
    }
  }
}

}  // namespace sim
