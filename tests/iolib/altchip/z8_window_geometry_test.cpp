// Window geometry of the alternate controller: outputs, padding to 64 and the limits.
#include "iolib/altchip/z8_window_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel::zt {
namespace {

struct GeometryCase {
  const char* name;
  uint32_t target;
  uint32_t width;
  uint32_t lines;
  uint16_t outputPixels;
  uint16_t inputPixels;
  uint16_t outputLines;
};

TEST(Z8WindowGeometry, CountsPadsAndSpansTheSensor) {
  const GeometryCase cases[] = {
      // 2 inches at 600 dpi: 1200 outputs padded to 1216, one sensor pixel each.
      {"600 dpi page", 600, 1200, 600, 1216, 1216, 600},
      // 600 steps at 300 dpi: 300 hits plus the last step, 302 when even, 320 padded; 638
      // steps reach 320 outputs (319 hits by step 637, the last missing one on step 638).
      {"300 dpi, last step counts", 300, 600, 600, 320, 638, 300},
      // The calibration window: 1344 is already a multiple of 64.
      {"calibration", 600, 1344, 512, 1344, 1344, 512},
      // Width rounded up to 4 first: 1201 -> 1204 outputs -> 1216.
      {"width rounded to 4", 600, 1201, 1, 1216, 1216, 1},
      // 200 dpi over 1200 sensor pixels: 400 hits, padded to 448, 1340 steps for 448.
      {"200 dpi", 200, 1200, 1200, 448, 1340, 400},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowGeometry g;
    ASSERT_TRUE(computeWindowGeometry(600, 600, c.target, c.target, c.width, c.lines, g));
    EXPECT_EQ(g.outputPixels, c.outputPixels);
    EXPECT_EQ(g.inputPixels, c.inputPixels);
    EXPECT_EQ(g.outputLines, c.outputLines);
    EXPECT_EQ(g.inputLines, c.lines);
    EXPECT_EQ(g.outputPixels % 64, 0);
  }
}

// The sensor pixels each delivered pixel averages tile the window without gap or overlap,
// each at most as wide as the reduction.
TEST(Z8WindowGeometry, OutputSpansTileTheWindow) {
  for (const uint32_t target : {100u, 150u, 200u, 300u, 400u, 600u}) {
    SCOPED_TRACE(target);
    WindowGeometry g;
    ASSERT_TRUE(computeWindowGeometry(600, 600, target, target, 1200, 1, g));
    const std::vector<PixelSpan> spans = outputSpans(600, target, g.inputPixels, g.outputPixels);
    ASSERT_EQ(spans.size(), g.outputPixels);
    uint32_t next = 0;
    for (const PixelSpan& span : spans) {
      ASSERT_EQ(span.first, next);
      ASSERT_GT(span.last, span.first);
      ASSERT_LE(span.last - span.first, (600 + target - 1) / target);
      next = span.last;
    }
    EXPECT_EQ(next, g.inputPixels);
  }
  // At 300 dpi the first step is a hit of its own and the window's last step ends the last
  // pixel: 638 steps for 320 pixels.
  const std::vector<PixelSpan> spans = outputSpans(600, 300, 638, 320);
  EXPECT_EQ(spans.front().last, 1u);
  EXPECT_EQ(spans[1].first, 1u);
  EXPECT_EQ(spans[1].last, 3u);
  EXPECT_EQ(spans.back().first, 637u);
  EXPECT_EQ(spans.back().last, 638u);
}

TEST(Z8WindowGeometry, RefusesWindowsOutsideTheLimits) {
  struct Refused {
    const char* name;
    uint32_t target, width, lines;
  };
  const Refused cases[] = {
      {"resolution 0", 0, 1200, 100},
      {"above optical", 601, 1200, 100},
      {"width above 14400 after rounding", 600, 14401, 100},
      {"lines above 14400", 600, 1200, 14401},
      {"no width", 600, 0, 100},
      {"no lines", 600, 1200, 0},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    WindowGeometry g;
    EXPECT_FALSE(computeWindowGeometry(600, 600, c.target, c.target, c.width, c.lines, g));
  }
  WindowGeometry g;
  EXPECT_TRUE(computeWindowGeometry(600, 600, 600, 600, 14400, 14400, g));
  EXPECT_EQ(g.outputPixels, 14400);
  EXPECT_EQ(g.outputLines, 14400);
}

}  // namespace
}  // namespace ostrel::zt
