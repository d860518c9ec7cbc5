// A small RGB raster for drawing the built-in sheets.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct Rgb {
  uint8_t r, g, b;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background);
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  void set(int x, int y, Rgb colour);
  // Pixels whose centres lie inside the shape (coordinates in pixels).
  void fillRect(double x0, double y0, double x1, double y1, Rgb colour);
  void fillCircle(double cx, double cy, double radius, Rgb colour);
  // Square of side `side` centred at (cx, cy), turned by `degrees`.
  void fillTurnedSquare(double cx, double cy, double side, double degrees, Rgb colour);
  [[nodiscard]] std::vector<uint8_t> release() { return std::move(pixels_); }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace sim
