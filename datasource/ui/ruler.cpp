// Painting of the four ruler scales. Every scale is drawn twice, the second time one pixel
// further right and down in the other colours, which gives the embossed look. On a denser
// canvas the scale is laid out in device pixels: the ticks stay one device pixel wide and fall
// on the device pixel nearest their place, the emboss stays one pixel, and the numbers keep
// their size in layout pixels.
#include "datasource/ui/ruler.h"

#include <cstdio>
#include <string>

namespace dunmere {
namespace {

constexpr Rgb kSilver{192, 192, 192};

std::string number(int value, bool padded) {
  char text[16];
  std::snprintf(text, sizeof text, padded ? "%2d" : "%d", value);
  return text;
}

}  // namespace

void Ruler::set(bool inches, int zoom, int scrollX, int scrollY) {
  inches_ = inches;
  zoom_ = zoom;
  scrollX_ = scrollX;
  scrollY_ = scrollY;
  invalid_ = true;
}

void Ruler::paint(Canvas& canvas) {
  const int n = canvas.scale();
  canvas.fillRect({0, 0, width_ * n, height_ * n}, kSilver);
  canvas.setPen({kBlack, 1, PenStyle::kSolid});
  canvas.frameRect({0, 0, width_ * n, height_ * n});
  if (inches_)
    paintInches(canvas);
  else
    paintCentimetres(canvas);
  invalid_ = false;
}

void Ruler::paintInches(Canvas& canvas) const {
  const bool across = horizontal();
  const int n = canvas.scale();
  const int length = (across ? width_ : height_) * n;  // along the scale, device pixels
  const int depth = (across ? height_ : width_) * n;   // across the scale
  const int field = across ? 417 : 1000;               // hundredths of an inch at zoom 1
  const int scroll = across ? scrollX_ : scrollY_;
  const int first = (scroll + 99) / 100;
  const int rest = scroll % 100;
  const int offset = rest != 0 ? 100 - rest : 0;
  const int x0 = zoom_ * length * offset / field;
  const int count = across ? (zoom_ + 3) / zoom_ + 1 : (zoom_ + 9) / zoom_;
  const int half = zoom_ * length * 100 / (2 * field);

  // A tick from `from` to the far edge at position p along the scale.
  auto tick = [&](int p, int from, int to) {
    if (across)
      canvas.line(p, from, p, to);
    else
      canvas.line(from, p, to, p);
  };
  for (int pass = 0; pass < 2; ++pass) {
    const int s = pass;  // the second pass is shifted by one pixel
    canvas.setPen({pass == 0 ? kBlack : kWhite, 1, PenStyle::kSolid});
    const Rgb textColour = pass == 0 ? kWhite : kBlack;
    if (pass == 0 && offset > 50) tick(x0 - half, 3 * depth / 4, depth);
    for (int i = 0; i < count; ++i) {
      const int p = x0 + i * length * zoom_ * 100 / field;
      if (p + 14 * n < length) {
        const std::string text = number(first + i, true);
        if (across)
          canvas.drawText(p - 2 * n + s, n + s, text, textColour);
        else
          canvas.drawText(n + s, p + s, text, textColour);
      }
      if (p < length) tick(p + s, depth / 2 + s, depth - s);
      if (p + half < length) tick(p + half + s, 3 * depth / 4 + s, depth - s);
    }
  }
}

void Ruler::paintCentimetres(Canvas& canvas) const {
  const bool across = horizontal();
  const int n = canvas.scale();
  const int length = (across ? width_ : height_) * n;
  const int depth = (across ? height_ : width_) * n;
  const int64_t field = across ? 105918 : 254000;  // zoom-1 field in ten-thousandths of a cm
  const int scroll = (across ? scrollX_ : scrollY_) * 254 / 100;  // hundredths of a cm
  const int first = (scroll + 99) / 100;
  const int rest = scroll % 100;
  const int offset = rest != 0 ? 100 - rest : 0;
  const int x0 = static_cast<int>(int64_t{zoom_} * length * offset * 100 / field);
  const int count = across ? (zoom_ + 9) / zoom_ + 1 : (zoom_ + 24) / zoom_;

  for (int pass = 0; pass < 2; ++pass) {
    const int s = pass;
    canvas.setPen({pass == 0 ? kBlack : kWhite, 1, PenStyle::kSolid});
    const Rgb textColour = pass == 0 ? kWhite : kBlack;
    for (int i = 0; i < count; ++i) {
      const int p = x0 + static_cast<int>(int64_t{i} * zoom_ * length * 10000 / field);
      if (p >= length) break;
      const int value = first + i;
      const bool major = value % 5 == 0;
      const int from = major ? depth / 2 : 3 * depth / 4;
      if (across)
        canvas.line(p + s, from + s, p + s, depth - s);
      else
        canvas.line(from + s, p + s, depth - s, p + s);
      if (major) {
        const std::string text = number(value, false);
        if (across) {
          if (p + canvas.textWidth(text) < length) canvas.drawText(p + s, n + s, text, textColour);
        } else if (p + canvas.charHeight() < length) {
          canvas.drawText(n + s, p + s, text, textColour);
        }
      }
    }
  }
}

}  // namespace dunmere
