// Ruler: the inch or centimetre scale above and beside the preview frame for the part of the
// feed area that is visible at the frame's zoom and scroll position.
#pragma once

#include "datasource/ui/canvas.h"

namespace dunmere {

class Ruler {
 public:
  Ruler(int clientWidth, int clientHeight) : width_(clientWidth), height_(clientHeight) {}

  // Setting the values invalidates the ruler.
  void set(bool inches, int zoom, int scrollX, int scrollY);
  [[nodiscard]] bool horizontal() const { return width_ > height_; }
  [[nodiscard]] bool inches() const { return inches_; }
  [[nodiscard]] int zoom() const { return zoom_; }
  [[nodiscard]] int scrollX() const { return scrollX_; }
  [[nodiscard]] int scrollY() const { return scrollY_; }
  [[nodiscard]] bool invalidated() const { return invalid_; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  // Paints the whole client area (width x height layout pixels at the canvas origin, each
  // canvas.scale() device pixels across).
  void paint(Canvas& canvas);

 private:
  void paintInches(Canvas& canvas) const;
  void paintCentimetres(Canvas& canvas) const;

  int width_;
  int height_;
  bool inches_ = true;
  int zoom_ = 1;
  int scrollX_ = 0;
  int scrollY_ = 0;
  bool invalid_ = true;
};

}  // namespace dunmere
