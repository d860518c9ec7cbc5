// The card finder and page finishing on drawn pages: a light card with dark ink (some of it
// touching the card's border) turned on a dark backing, in every layout; pages that show no
// card; and the crop-only, deskew-only and turned results.
#include "common/card_finish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quen::finish {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Drawn {
  uint32_t width = 0, height = 0;
  std::size_t stride = 0;
  Layout layout = Layout::Gray8;
  std::vector<uint8_t> pixels;
  std::array<Point, 4> corners{};
  [[nodiscard]] PageView view() const {
    return {pixels.data(), std::ptrdiff_t(stride), width, height, layout};
  }
};

// A card of w x h pixels centred at (cx, cy), turned by `degrees`; ink bars cross it, one
// reaching its left border. Each pixel takes the level of the point at its centre.
Drawn draw(Layout layout, uint32_t pageW, uint32_t pageH, double cx, double cy, double w, double h,
           double degrees) {
  Drawn d;
  d.width = pageW;
  d.height = pageH;
  d.layout = layout;
  d.stride = layout == Layout::Rgb24   ? pageW * 3
             : layout == Layout::Gray8 ? pageW
                                       : (pageW + 7) / 8;
  d.pixels.assign(d.stride * pageH, 0);
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  for (uint32_t y = 0; y < pageH; ++y) {
    for (uint32_t x = 0; x < pageW; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double u = dx * c + dy * s + w / 2, v = -dx * s + dy * c + h / 2;
      int level = 40;  // backing
      if (u >= 0 && u < w && v >= 0 && v < h) {
        level = 235;
        const bool ink = (v > h * 0.3 && v < h * 0.36 && u < w * 0.7) ||
                         (v > h * 0.6 && v < h * 0.63 && u > w * 0.2 && u < w * 0.9);
        if (ink) level = 20;
      }
      uint8_t* row = d.pixels.data() + y * d.stride;
      if (layout == Layout::Gray8) row[x] = uint8_t(level);
      if (layout == Layout::Rgb24) {
        row[3 * x] = uint8_t(level);
        row[3 * x + 1] = uint8_t(level * 0.9);
        row[3 * x + 2] = uint8_t(level * 0.8);
      }
      if (layout == Layout::Bits1 && level >= 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  const double hu[4] = {-w / 2, w / 2, w / 2, -w / 2}, hv[4] = {-h / 2, -h / 2, h / 2, h / 2};
  for (int i = 0; i < 4; ++i)
    d.corners[std::size_t(i)] = {cx + hu[i] * c - hv[i] * s, cy + hu[i] * s + hv[i] * c};
  return d;
}

TEST(CardFinish, FindsTheTurnedCardInEveryLayoutAndCutsItOutStraight) {
  struct Case {
    Layout layout;
    double degrees;
    double w, h;
  };
  const Case cases[] = {{Layout::Gray8, 3.2, 600, 340}, {Layout::Rgb24, -4.7, 600, 340},
                        {Layout::Bits1, 1.1, 580, 370}, {Layout::Gray8, 0.0, 600, 340},
                        {Layout::Rgb24, 2.4, 400, 600}, {Layout::Bits1, -0.3, 400, 600},
                        {Layout::Gray8, -1.0, 500, 330}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " angle " << c.degrees);
    const Drawn d = draw(c.layout, 760, 760, 371.3, 380.6, c.w, c.h, c.degrees);
    FinishedPage out;
    ASSERT_TRUE(finishPage(d.view(), {}, out));
    EXPECT_NEAR(out.card.angleDegrees, c.degrees, 0.1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(out.card.corners[std::size_t(i)].x, d.corners[std::size_t(i)].x, 1.0);
      EXPECT_NEAR(out.card.corners[std::size_t(i)].y, d.corners[std::size_t(i)].y, 1.0);
    }
    EXPECT_NEAR(out.width, c.w, 1.5);
    EXPECT_NEAR(out.height, c.h, 1.5);
    // Straight and cropped: the result's border rows and columns (inset by one) are card.
    const auto level = [&](uint32_t x, uint32_t y) {
      const uint8_t* row = out.pixels.data() + y * out.stride;
      if (c.layout == Layout::Bits1) return ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      return c.layout == Layout::Rgb24 ? int(row[3 * x]) : int(row[x]);
    };
    int dark = 0;
    for (uint32_t x = 2; x + 2 < out.width; ++x)
      dark += (level(x, 2) < 128) + (level(x, out.height - 3) < 128);
    for (uint32_t y = 2; y + 2 < out.height; ++y)
      dark += (level(2, y) < 128) + (level(out.width - 3, y) < 128);
    // The one ink bar that touches the left border.
    EXPECT_LE(dark, int(c.h * 0.07) + 4);
  }
}

TEST(CardFinish, ACardAgainstThePagesBordersEndsThere) {
  // Fed straight against the path's edge, with the page starting at its leading edge.
  for (Layout layout : {Layout::Gray8, Layout::Rgb24, Layout::Bits1}) {
    const Drawn d = draw(layout, 760, 500, 300, 170, 600, 340, 0.0);
    FinishedPage out;
    ASSERT_TRUE(finishPage(d.view(), {}, out));
    EXPECT_NEAR(out.card.angleDegrees, 0, 0.05);
    EXPECT_EQ(out.width, 600u);
    EXPECT_EQ(out.height, 340u);
    EXPECT_NEAR(out.origin.x, 0, 0.5);
    EXPECT_NEAR(out.origin.y, 0, 0.5);
  }
}

TEST(CardFinish, PagesWithoutACardAgainstABackingAreLeftAsTheyAre) {
  Drawn blank = draw(Layout::Gray8, 200, 200, 100, 100, 0, 0, 0);  // backing only
  FinishedPage out;
  out.width = 7;
  EXPECT_FALSE(finishPage(blank.view(), {}, out));
  EXPECT_EQ(out.width, 7u);
  std::fill(blank.pixels.begin(), blank.pixels.end(), uint8_t(230));  // card everywhere
  EXPECT_FALSE(finishPage(blank.view(), {}, out));
  EXPECT_FALSE(finishPage(PageView{}, {}, out));
}

TEST(CardFinish, CropOnlyDeskewOnlyAndTheHalfTurn) {
  const Drawn d = draw(Layout::Gray8, 700, 500, 340, 250, 500, 300, 4.0);
  FinishedPage crop;
  ASSERT_TRUE(finishPage(d.view(), {true, false, false, 0.0, 4}, crop));
  // The card's box, its rows padded to 4 bytes.
  EXPECT_NEAR(crop.width, 500 * std::cos(4 * kPi / 180) + 300 * std::sin(4 * kPi / 180), 3);
  EXPECT_EQ(crop.stride % 4, 0u);
  FinishedPage turned;
  ASSERT_TRUE(finishPage(d.view(), {false, true, false, 0.0, 1}, turned));
  EXPECT_EQ(turned.width, d.width);
  EXPECT_EQ(turned.height, d.height);
  FinishedPage straight, upsideDown;
  ASSERT_TRUE(finishPage(d.view(), {true, true, false, 0.0, 1}, straight));
  ASSERT_TRUE(finishPage(d.view(), {true, true, true, 0.0, 1}, upsideDown));
  ASSERT_EQ(straight.width, upsideDown.width);
  ASSERT_EQ(straight.height, upsideDown.height);
  for (uint32_t y = 0; y < straight.height; y += 7) {
    for (uint32_t x = 0; x < straight.width; x += 5) {
      ASSERT_EQ(
          straight.pixels[y * straight.stride + x],
          upsideDown
              .pixels[(straight.height - 1 - y) * upsideDown.stride + (straight.width - 1 - x)]);
    }
  }
}

}  // namespace
}  // namespace quen::finish
