// Finding a card on a scanned page and finishing the page: the card's edges against the
// feeder's dark backing, the angle it was fed at, and the page turned straight and cropped to
// the card. Pure image code on the standard library, shared by the data source, the SANE
// backend and the host tool.
//
// The card is found as the bright, convex region of the page: its border is lighter than the
// backing (true of paper and plastic cards, and of photos whose edges are not near black); ink
// inside it does not matter. Coordinates are pixels with (0, 0) at the top-left corner of the
// top-left pixel, so that pixel's centre is (0.5, 0.5); y grows downwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quen::finish {

enum class Layout : uint8_t {
  Gray8,  // one byte per pixel
  Rgb24,  // three bytes per pixel, in any channel order
  Bits1,  // eight pixels per byte, first pixel in the highest bit, 1 = white
};

// A page in memory: `top` points at the first byte of the top row; `stride` is the distance
// from one row to the next (negative for bottom-up rows, as in a device-independent bitmap).
struct PageView {
  const uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Layout layout = Layout::Gray8;
};

struct Point {
  double x = 0;
  double y = 0;
};

struct CardGeometry {
  bool found = false;
  double angleDegrees = 0;  // the card's turn, clockwise as the page shows it
  Point centre;
  double width = 0;   // along the card's own x axis (its edge nearest the page's top)
  double height = 0;  // along its y axis
  // Top-left, top-right, bottom-right, bottom-left of the card as it lies on the page.
  std::array<Point, 4> corners{};
};

// Where the card lies; found is false when the page shows no card against a backing (too
// little contrast, nothing bright, or the card runs off every edge).
[[nodiscard]] CardGeometry findCard(const PageView& page);

struct FinishOptions {
  bool crop = true;         // cut the page down to the card
  bool deskew = true;       // turn the card straight
  bool upsideDown = false;  // turn the result by 180 degrees (a card fed the wrong way round)
  // Pixels kept beyond each found edge. The result's size is rounded up to whole pixels,
  // which already keeps up to half a pixel beyond each edge (the most an edge can be off).
  double margin = 0.0;
  uint32_t rowAlignment = 1;  // output rows padded to a multiple of this many bytes
};

struct FinishedPage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::size_t stride = 0;  // bytes per output row, top row first
  std::vector<uint8_t> pixels;
  CardGeometry card;  // where the card lay on the input page
  // Maps an output pixel position to the input page: input = origin + x * xAxis + y * yAxis.
  Point origin;
  Point xAxis{1, 0};
  Point yAxis{0, 1};
};

// Finishes the page as the options ask. False when no card was found (or the result could not
// be allocated), with `out` untouched; the caller then keeps the page as scanned.
[[nodiscard]] bool finishPage(const PageView& page, const FinishOptions& options,
                              FinishedPage& out);

}  // namespace quen::finish
