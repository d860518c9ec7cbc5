// The drawing canvas: line ends, dotted and wide pens, outlines, fills, text and stretching, and
// the same at a display's density (device pixels per layout pixel).
#include "datasource/ui/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace dunmere {
namespace {

TEST(Canvas, LinesLeaveOutTheirEndPoint) {
  Canvas c(10, 10, kWhite);
  c.line(1, 1, 5, 1);
  EXPECT_EQ(c.pixel(1, 1), kBlack);
  EXPECT_EQ(c.pixel(4, 1), kBlack);
  EXPECT_EQ(c.pixel(5, 1), kWhite);
  c.setPen({kRed, 1, PenStyle::kDotted});
  c.moveTo(0, 3);
  c.lineTo(4, 3);
  c.lineTo(4, 6);  // the dots run on round the corner
  EXPECT_EQ(c.pixel(0, 3), kRed);
  EXPECT_EQ(c.pixel(1, 3), kWhite);
  EXPECT_EQ(c.pixel(2, 3), kRed);
  EXPECT_EQ(c.pixel(4, 3), kRed);
  EXPECT_EQ(c.pixel(4, 4), kWhite);
  EXPECT_EQ(c.pixel(4, 5), kRed);
}

TEST(Canvas, OutlinesFillsAndHandles) {
  Canvas c(20, 20, kWhite);
  c.setPen({kBlack, 3, PenStyle::kSolid});
  c.frameRect({5, 5, 15, 15});  // path along 5 and 14, three pixels wide
  EXPECT_EQ(c.pixel(4, 10), kBlack);
  EXPECT_EQ(c.pixel(6, 10), kBlack);
  EXPECT_EQ(c.pixel(7, 10), kWhite);
  EXPECT_EQ(c.pixel(15, 10), kBlack);
  EXPECT_EQ(c.pixel(16, 10), kWhite);
  c.fillRect({8, 8, 10, 10}, kRed);
  EXPECT_EQ(c.pixel(9, 9), kRed);
  EXPECT_EQ(c.pixel(10, 9), kWhite);
  c.handle3x3(0, 0, kRed);
  EXPECT_EQ(c.pixel(2, 2), kRed);
  EXPECT_EQ(c.pixel(3, 2), kWhite);
  c.setPixel(-1, 50, kRed);  // outside: ignored
}

TEST(Canvas, TextAndStretching) {
  Canvas c(40, 12, kWhite);
  c.drawText(0, 0, "1", kBlack);
  EXPECT_EQ(c.pixel(2, 1), kBlack);  // the top of the "1"
  EXPECT_EQ(c.textWidth("12"), 12);

  // 2 x 2 top-down image stretched to 4 x 4: each source pixel becomes a 2 x 2 block.
  const uint8_t bits[] = {0, 0,   255, 255, 0,   0,   0, 0,   // red, blue (+2 padding)
                          0, 255, 0,   255, 255, 255, 0, 0};  // green, white
  Canvas s(4, 4, kBlack);
  s.stretchBgr24({bits, 2, 2, 8, true}, {0, 0, 2, 2}, {0, 0, 4, 4});
  EXPECT_EQ(s.pixel(1, 1), kRed);
  EXPECT_EQ(s.pixel(2, 0), (Rgb{0, 0, 255}));
  EXPECT_EQ(s.pixel(0, 3), (Rgb{0, 255, 0}));
  EXPECT_EQ(s.pixel(3, 3), kWhite);
  // Stored bottom-up, the same buffer shows upside down; half-size drops rows and columns.
  Canvas half(1, 1, kBlack);
  half.stretchBgr24({bits, 2, 2, 8, false}, {0, 0, 2, 2}, {0, 0, 1, 1});
  EXPECT_EQ(half.pixel(0, 0), (Rgb{0, 255, 0}));
}

// Rows of a column that hold a colour.
int rowsOf(const Canvas& c, int x, Rgb colour) {
  int rows = 0;
  for (int y = 0; y < c.height(); ++y) rows += c.pixel(x, y) == colour;
  return rows;
}

TEST(Canvas, AtTwiceTheDensityTextAndDotsKeepTheirLayoutSize) {
  // The "1" of the built-in font: its stem (column 2) runs down all seven rows of the glyph,
  // each font pixel two by two device pixels at scale 2, in a cell of 12 x 20.
  Canvas one(6, 10, kWhite);
  one.drawText(0, 0, "1", kBlack);
  Canvas two(12, 20, kWhite, 2);
  two.drawText(0, 0, "1", kBlack);
  EXPECT_EQ(rowsOf(one, 2, kBlack), 7);
  EXPECT_EQ(rowsOf(two, 4, kBlack), 14);
  EXPECT_EQ(rowsOf(two, 5, kBlack), 14);
  EXPECT_EQ(two.pixel(4, 1), kWhite);  // the top of the glyph: device row 2, not 1
  EXPECT_EQ(two.pixel(4, 2), kBlack);
  EXPECT_EQ(two.textWidth("12"), 24);
  EXPECT_EQ(two.textWidth("\u00e9a"), 24);  // a UTF-8 character takes one cell

  // A wide dotted pen sets squares of its width with as much left out between them: through
  // the middle of layout pixels, the dots of a thin pen at twice the size.
  Canvas dots(10, 4, kWhite, 2);
  dots.setPen({kRed, 2, PenStyle::kDotted});
  dots.line(1, 1, 9, 1);
  for (int x = 0; x < 10; ++x)
    for (int y : {0, 1})
      EXPECT_EQ(dots.pixel(x, y) == kRed, x == 0 || x == 1 || x == 4 || x == 5) << x;
  EXPECT_EQ(dots.pixel(0, 2), kWhite);
}

TEST(Canvas, AWindowSystemFaceSetsTheTextOfDenserCanvasesOnly) {
  struct Call {
    std::string character;
    int width, height, baseline;
  };
  std::vector<Call> calls;
  // A face that inks the cell's left half fully and the next column half.
  const TextSetter face = [&calls](std::string_view character, int width, int height,
                                   int baseline) {
    calls.push_back({std::string(character), width, height, baseline});
    TextCoverage cell{width, height, std::vector<uint8_t>(std::size_t(width) * height, 0)};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width / 2; ++x) cell.alpha[std::size_t(y * width + x)] = 255;
      cell.alpha[std::size_t(y * width + width / 2)] = 128;
    }
    return cell;
  };
  Canvas two(24, 20, kWhite, 2);
  two.setTextSetter(face);
  two.drawText(0, 0, "1 \u00e9", kBlack);  // the space sets nothing
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].character, "1");
  EXPECT_EQ(calls[1].character, "\u00e9");
  EXPECT_EQ((std::array{calls[0].width, calls[0].height, calls[0].baseline}),
            (std::array{12, 20, 16}));  // the cell and its baseline in device pixels
  EXPECT_EQ(two.pixel(5, 10), kBlack);
  EXPECT_EQ(two.pixel(6, 10), (Rgb{127, 127, 127}));  // half ink over white
  EXPECT_EQ(two.pixel(7, 10), kWhite);

  // At one device pixel per layout pixel the built-in font stays, pixel for pixel.
  calls.clear();
  Canvas one(6, 10, kWhite);
  one.setTextSetter(face);
  one.drawText(0, 0, "1", kBlack);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(one.pixel(2, 1), kBlack);
}

TEST(Canvas, SmoothStretchingInterpolatesBetweenSourcePixels) {
  // Black and white side by side, four times as wide: the outer pixels keep the source's
  // colours, the inner ones step between them.
  const uint8_t bits[] = {0, 0, 0, 255, 255, 255, 0, 0};
  Canvas c(8, 1, kRed);
  c.smoothStretchBgr24({bits, 2, 1, 8, true}, {0, 0, 2, 1}, {0, 0, 8, 1});
  EXPECT_EQ(c.pixel(0, 0), kBlack);
  EXPECT_EQ(c.pixel(1, 0), kBlack);
  EXPECT_EQ(c.pixel(6, 0), kWhite);
  EXPECT_EQ(c.pixel(7, 0), kWhite);
  for (int x = 2; x < 6; ++x) {
    EXPECT_LT(c.pixel(x - 1, 0).g, c.pixel(x, 0).g) << x;
    EXPECT_EQ(c.pixel(x, 0).r, c.pixel(x, 0).b) << x;
  }
  EXPECT_EQ(c.pixel(3, 0).g, 96);  // 0.375 of the way: centre at 0.875 source pixels
  // Only what the source rectangle holds is read, even at its edges.
  Canvas edge(2, 1, kRed);
  edge.smoothStretchBgr24({bits, 2, 1, 8, true}, {1, 0, 2, 1}, {0, 0, 2, 1});
  EXPECT_EQ(edge.pixel(0, 0), kWhite);
  EXPECT_EQ(edge.pixel(1, 0), kWhite);
}

}  // namespace
}  // namespace dunmere
