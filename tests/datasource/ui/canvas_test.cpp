// The drawing canvas: line ends, dotted and wide pens, outlines, fills, text and stretching.
#include "datasource/ui/canvas.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(Canvas::textWidth("12"), 12);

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

}  // namespace
}  // namespace dunmere
