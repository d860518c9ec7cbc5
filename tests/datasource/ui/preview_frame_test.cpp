// The preview frame: zoom ranges, scrolling, the area rectangle and its refusal of small
// areas, rendering through the adjustment tables, grid, edges and rulers, checked by pixel, at
// one and at two device pixels per layout pixel.
#include "datasource/ui/preview_frame.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/datasource/ui/panel_fixture.h"

namespace dunmere {
namespace {

using testing::BmpLayout;
using testing::PanelTest;

constexpr Rgb kBackground{204, 204, 204};
constexpr Rgb kGridColour{224, 224, 224};

// 417 x 500 client pixels: one pixel per hundredth of an inch across, one per two down.
class PreviewFrameTest : public PanelTest {
 protected:
  static constexpr int kW = 417;
  static constexpr int kH = 500;

  PreviewFrame& open() {
    ctx_ = std::make_unique<UiContext>(context());
    frame_ = std::make_unique<PreviewFrame>(*ctx_, kW, kH);
    frame_->create();
    frame_->attach(&hRuler_, &vRuler_, &corner_, &colour_, &width_, &height_, &size_);
    frame_->setSize(kW, kH);
    frame_->setMode(1);
    return *frame_;
  }
  // A picture of the whole feed area at 100 dpi (3938 pixels per metre).
  void writeFeedAreaPicture() {
    BmpLayout layout;
    layout.width = 417;
    layout.height = 1000;
    layout.pelsPerMeter = 3938;
    testing::writeBmp(folder.path() / "Ostrel.bmp", layout);
  }
  // A 200 x 100 gray picture at 100 dpi whose column x has the level x (top row 255).
  void writeGrayRamp() {
    BmpLayout layout;
    layout.bits = 8;
    layout.width = 200;
    layout.height = 100;
    layout.pelsPerMeter = 3938;
    layout.palette = testing::grayPalette();
    layout.pixels.assign(200 * 100, 0);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        layout.pixels[static_cast<std::size_t>(y * 200 + x)] =
            static_cast<uint8_t>(y == 99 ? 255 : x);
    testing::writeBmp(folder.path() / "Ostrel.bmp", layout);
  }
  Canvas paint() {
    Canvas window(kW, kH, kBlack);
    frame_->paint(window);
    return window;
  }

  std::unique_ptr<UiContext> ctx_;
  std::unique_ptr<PreviewFrame> frame_;
  Ruler hRuler_{133, 18};
  Ruler vRuler_{18, 314};
  ControlState corner_, colour_, width_, height_, size_;
};

TEST_F(PreviewFrameTest, ZoomRangesAndScrollOffsets) {
  writeFeedAreaPicture();
  PreviewFrame& frame = open();
  ASSERT_TRUE(frame.imageLoaded());
  frame.setMode(0);
  EXPECT_EQ(frame.classCursor(), UiCursor::kZoom);
  for (int click = 0; click < 4; ++click) frame.onLeftButtonDown(10, 10);
  EXPECT_EQ(frame.zoom(), 4);
  EXPECT_EQ(frame.horizontalBar().max, 25);  // (417 x 4 - 417) / 50
  EXPECT_EQ(frame.verticalBar().max, 60);    // (1000 x 4 - 1000) / 50
  frame.onScroll(false, ScrollRequest::kPageDown);
  frame.onScroll(true, ScrollRequest::kThumbPosition, 70);
  EXPECT_EQ(frame.horizontalBar().position, 8);
  EXPECT_EQ(frame.scrollX(), 100);  // 8 steps of 50 / 4 hundredths
  EXPECT_EQ(frame.verticalBar().position, 60);
  EXPECT_EQ(frame.scrollY(), 750);
  EXPECT_EQ(hRuler_.scrollX(), 100);
  EXPECT_EQ(vRuler_.zoom(), 4);

  frame.onRightButtonDown(10, 10);
  EXPECT_EQ(frame.zoom(), 3);
  EXPECT_EQ(frame.horizontalBar().max, 16);
  EXPECT_EQ(frame.scrollX(), 100);
  frame.onRightButtonDoubleClick(10, 10);
  frame.onRightButtonDown(10, 10);
  frame.onRightButtonDown(10, 10);
  EXPECT_EQ(frame.zoom(), 1);
  EXPECT_EQ(frame.horizontalBar().max, 0);
  EXPECT_EQ(frame.scrollX(), 0);
  EXPECT_EQ(frame.scrollY(), 0);
}

TEST_F(PreviewFrameTest, WithoutAPictureOnlyBackgroundGridEdgesAndArea) {
  params.left = 100;
  params.top = 200;
  params.right = 300;
  params.bottom = 600;
  PreviewFrame& frame = open();
  EXPECT_FALSE(frame.imageLoaded());
  frame.setMode(0);
  frame.onLeftButtonDown(5, 5);
  EXPECT_EQ(frame.zoom(), 1);
  frame.setMode(1);
  frame.redraw(PreviewFrame::Redraw::Image);
  const Canvas w = paint();
  // Grid every half inch: x = i x 417 x 100 / 834, y = i x 500 x 100 / 2000.
  EXPECT_EQ(w.pixel(50, 10), kGridColour);
  EXPECT_EQ(w.pixel(10, 25), kGridColour);
  EXPECT_EQ(w.pixel(51, 10), kBackground);
  EXPECT_EQ(w.pixel(10, 26), kBackground);
  EXPECT_EQ(w.pixel(250, 497), kGridColour);  // down to H - 2, which is left out
  // Edges when neither scroll bar has a range.
  EXPECT_EQ(w.pixel(416, 10), kBlack);
  EXPECT_EQ(w.pixel(415, 10), (Rgb{128, 128, 128}));
  EXPECT_EQ(w.pixel(10, 499), kBlack);
  EXPECT_EQ(w.pixel(10, 498), (Rgb{128, 128, 128}));
  // The area: (101, 101) to (301, 301), red dots on every other pixel, 3 x 3 handles.
  EXPECT_EQ(frame.areaPixels(), (PixelRect{101, 101, 301, 301}));
  EXPECT_EQ(w.pixel(101, 101), kRed);
  EXPECT_EQ(w.pixel(107, 101), kRed);
  EXPECT_EQ(w.pixel(106, 101), kBackground);
  EXPECT_EQ(w.pixel(300, 152), kRed);  // the dots run on round the corner
  for (auto [x, y] : {std::pair{102, 102},
                      {298, 102},
                      {298, 298},
                      {102, 298},
                      {200, 102},
                      {200, 298},
                      {102, 200},
                      {298, 200}}) {
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) EXPECT_EQ(w.pixel(x + dx, y + dy), kRed) << x << "," << y;
  }
  EXPECT_EQ(w.pixel(105, 105), kBackground);
}

TEST_F(PreviewFrameTest, GrayPictureShownThroughTheTables) {
  writeGrayRamp();
  params.scanMode = 1;
  params.brightness = 10;
  PreviewFrame& frame = open();
  ASSERT_TRUE(frame.grayImage());
  frame.redraw(PreviewFrame::Redraw::Image);
  // 200 x 100 pixels at 100 dpi: 200 x 50 client pixels; column x shows level x + 10.
  EXPECT_EQ(frame.pictureRect(), (PixelRect{0, 0, 200, 50}));
  const Canvas& m = frame.memoryImage();
  EXPECT_EQ(m.pixel(0, 20), (Rgb{10, 10, 10}));
  EXPECT_EQ(m.pixel(57, 20), (Rgb{67, 67, 67}));
  EXPECT_EQ(m.pixel(57, 0), (Rgb{255, 255, 255}));  // the top row of the picture is on top
  EXPECT_EQ(m.pixel(220, 10), kBackground);

  // Moving the brightness changes the rendered pixels as the library's table says.
  params.brightness = -20;
  frame.redraw(PreviewFrame::Redraw::Image);
  EXPECT_EQ(frame.memoryImage().pixel(57, 20), (Rgb{37, 37, 37}));

  // Black and white: pure black up to table output 127, white from 128.
  params.scanMode = 2;
  params.brightness = 0;
  frame.redraw(PreviewFrame::Redraw::Image);
  EXPECT_EQ(frame.memoryImage().pixel(127, 20), kBlack);
  EXPECT_EQ(frame.memoryImage().pixel(128, 20), kWhite);

  // Colour mode with the red channel selected: three tables; inversion on top.
  params.scanMode = 4;
  params.channel = 1;
  params.redBrightness = 50;
  params.inversion = 1;
  frame.redraw(PreviewFrame::Redraw::Image);
  EXPECT_EQ(frame.memoryImage().pixel(100, 20), (Rgb{255 - 150, 155, 155}));
}

TEST_F(PreviewFrameTest, SmallAreasAreRefusedAndMovesStayInside) {
  params.left = 100;
  params.top = 200;
  params.right = 300;
  params.bottom = 600;
  params.scanSize = 3;
  int changes = 0;
  PreviewFrame& frame = open();
  frame.onAreaChanged = [&] { ++changes; };

  // A new rectangle of 0.3 inch across is refused.
  frame.onLeftButtonDown(320, 400);
  frame.onMouseMove(350, 480);
  frame.onLeftButtonUp(350, 480);
  EXPECT_EQ(params.left, 100);
  EXPECT_EQ(params.right, 300);
  EXPECT_EQ(params.bottom, 600);
  EXPECT_EQ(params.scanSize, 0);
  EXPECT_EQ(changes, 1);

  // Dragging the whole rectangle far left: the cursor is confined so it stops at the edge.
  width_.text = "unchanged";
  frame.onLeftButtonDown(200, 200);
  EXPECT_TRUE(services.clipped);
  EXPECT_EQ(services.clip.left, 200 - 101);
  frame.onMouseMove(-500, 200);
  frame.onLeftButtonUp(-500, 200);
  EXPECT_FALSE(services.clipped);
  EXPECT_EQ(params.left, 0);
  EXPECT_EQ(params.right, 200);
  EXPECT_EQ(width_.text, "unchanged");  // a pure move keeps the size lines

  // Far right: the rectangle's right edge stops inside the client area.
  const PixelRect before = frame.trackerRect();
  frame.onLeftButtonDown(before.left + 50, before.top + 50);
  frame.onLeftButtonUp(5000, before.top + 50);
  // The drawn rectangle keeps one pixel inside: areas convert back with the +1 of drawing.
  EXPECT_LE(frame.trackerRect().right, kW);
  EXPECT_EQ(params.right - params.left, 200);

  // Resizing by the bottom-right handle recomputes the size lines.
  const PixelRect r = frame.trackerRect();
  EXPECT_EQ(frame.cursorAt(r.right - 2, r.bottom - 2), UiCursor::kSizeNwse);
  EXPECT_EQ(frame.cursorAt(r.left + 50, r.top + 50), UiCursor::kSizeAll);
  frame.onLeftButtonDown(r.right - 2, r.bottom - 2);
  frame.onLeftButtonUp(r.right - 2, r.bottom + 98);
  EXPECT_EQ(params.bottom, (r.bottom + 100) * 1000 / kH);
  char expected[32];
  std::snprintf(expected, sizeof expected, "Height: %4.1f in",
                (params.bottom - params.top) / 100.0);
  EXPECT_EQ(height_.text, expected);
}

TEST_F(PreviewFrameTest, PaperSizeMenuSetsTheArea) {
  PreviewFrame& frame = open();
  std::vector<MenuItem> shown;
  frame.onPopupMenu = [&](const std::vector<MenuItem>& items, int, int) { shown = items; };
  frame.onRightButtonDown(30, 30);
  ASSERT_EQ(shown.size(), 5u);  // four sizes and the English separator
  EXPECT_EQ(shown[3].command, 1199);
  frame.onMenuCommand(1199);
  EXPECT_EQ(params.scanSize, 4);
  EXPECT_EQ(params.right, 400);
  EXPECT_EQ(params.bottom, 800);
  EXPECT_EQ(size_.text, "Image size: 8437 KB");  // 800 x 36.00 x 300 / 1024
}

TEST_F(PreviewFrameTest, RulerScales) {
  Ruler ruler(133, 18);
  ruler.set(true, 1, 0, 0);
  Canvas c(133, 18);
  ruler.paint(c);
  EXPECT_FALSE(ruler.invalidated());
  const Rgb silver{192, 192, 192};
  EXPECT_EQ(c.pixel(0, 5), kBlack);  // border
  EXPECT_EQ(c.pixel(20, 5), silver);
  // Inch marks at i x 133 x 100 / 417: 31, 63, 95; long ticks from H/2, embossed one pixel
  // right in white; half-inch ticks at +15 from 3H/4.
  EXPECT_EQ(c.pixel(31, 12), kBlack);
  EXPECT_EQ(c.pixel(32, 12), kWhite);
  EXPECT_EQ(c.pixel(31, 8), silver);
  EXPECT_EQ(c.pixel(46, 15), kBlack);
  EXPECT_EQ(c.pixel(46, 12), silver);
  // The number "1" is written at (31 - 2, 1) as " 1": white, then black one pixel lower right.
  EXPECT_EQ(c.pixel(29 + 6 + 2, 2), kWhite);
  EXPECT_EQ(c.pixel(30 + 6 + 2, 3), kBlack);

  // Centimetres: a mark every 133 x 10000 / 105918 pixels, long and numbered every 5 cm.
  ruler.set(false, 1, 0, 0);
  ruler.paint(c);
  EXPECT_EQ(c.pixel(12, 15), kBlack);
  EXPECT_EQ(c.pixel(12, 11), silver);     // short tick from 3H/4
  EXPECT_EQ(c.pixel(62, 10), kBlack);     // 5 cm: long
  EXPECT_EQ(c.pixel(62 + 2, 2), kWhite);  // "5" at (62, 1)

  // Vertical inches: marks at i x 314 x 100 / 1000 down, ticks from W/2 across.
  Ruler vertical(18, 314);
  vertical.set(true, 1, 0, 0);
  Canvas v(18, 314);
  vertical.paint(v);
  EXPECT_EQ(v.pixel(12, 31), kBlack);
  EXPECT_EQ(v.pixel(12, 32), kWhite);
  EXPECT_EQ(v.pixel(15, 46), kBlack);  // half inch at +15 from 3W/4
}

TEST_F(PreviewFrameTest, AtTwiceTheDensityTheRulersDrawInDevicePixels) {
  const Rgb silver{192, 192, 192};
  Ruler ruler(133, 18);
  ruler.set(true, 1, 0, 0);
  Canvas c(266, 36, kWhite, 2);
  ruler.paint(c);
  // The inch mark at 266 x 100 / 417 device pixels, from half the depth: one device pixel black
  // with its emboss one device pixel right, not a doubled two-pixel line.
  EXPECT_EQ(c.pixel(62, 25), silver);
  EXPECT_EQ(c.pixel(63, 25), kBlack);
  EXPECT_EQ(c.pixel(64, 25), kWhite);
  EXPECT_EQ(c.pixel(65, 25), silver);
  EXPECT_EQ(c.pixel(63, 17), silver);
  EXPECT_EQ(c.pixel(94, 30), kBlack);  // the half inch 31 device pixels on, from 3/4
  EXPECT_EQ(c.pixel(94, 26), silver);
  EXPECT_EQ(c.pixel(20, 0), kBlack);  // the border: one device pixel
  EXPECT_EQ(c.pixel(20, 1), silver);
  // " 1" at (63 - 4, 2): the top of the "1" is two device rows of the white copy, its black
  // copy one device pixel lower right.
  EXPECT_EQ(c.pixel(75, 3), silver);
  EXPECT_EQ(c.pixel(75, 4), kWhite);
  EXPECT_EQ(c.pixel(75, 5), kWhite);
  EXPECT_EQ(c.pixel(77, 6), kBlack);
  EXPECT_EQ(c.pixel(78, 6), silver);
}

TEST_F(PreviewFrameTest, AtTwiceTheDensityThePictureGridAndAreaUseDevicePixels) {
  writeGrayRamp();
  params.scanMode = 2;  // black up to column 127, white from 128: an edge to resample
  params.left = 100;
  params.top = 200;
  params.right = 300;
  params.bottom = 600;
  PreviewFrame& frame = open();
  frame.redraw(PreviewFrame::Redraw::Image);
  Canvas w(2 * kW, 2 * kH, kBlack, 2);
  frame.paint(w);
  // The picture over 400 x 100 device pixels, each sampled from the picture itself: the edge
  // between two source columns falls between device pixels and is softened, not doubled.
  EXPECT_EQ(w.pixel(253, 41), kBlack);
  EXPECT_EQ(w.pixel(254, 41), kBlack);
  EXPECT_EQ(w.pixel(255, 41), (Rgb{64, 64, 64}));
  EXPECT_EQ(w.pixel(256, 41), (Rgb{191, 191, 191}));
  EXPECT_EQ(w.pixel(257, 41), kWhite);
  EXPECT_EQ(w.pixel(410, 60), kBackground);
  // Grid lines one device pixel wide; the sunken edge two device pixels of each colour.
  EXPECT_EQ(w.pixel(99, 310), kBackground);
  EXPECT_EQ(w.pixel(100, 310), kGridColour);
  EXPECT_EQ(w.pixel(101, 310), kBackground);
  EXPECT_EQ(w.pixel(833, 310), kBlack);
  EXPECT_EQ(w.pixel(832, 310), kBlack);
  EXPECT_EQ(w.pixel(831, 310), (Rgb{128, 128, 128}));
  EXPECT_EQ(w.pixel(830, 310), (Rgb{128, 128, 128}));
  EXPECT_EQ(w.pixel(829, 310), kBackground);
  // The area (101, 101)-(301, 301) keeps its layout size: dots of two by two device pixels
  // every other layout pixel, handles of six by six.
  EXPECT_EQ(w.pixel(202, 202), kRed);
  EXPECT_EQ(w.pixel(203, 203), kRed);
  EXPECT_NE(w.pixel(204, 202), kRed);
  EXPECT_NE(w.pixel(205, 203), kRed);
  EXPECT_EQ(w.pixel(206, 202), kRed);
  EXPECT_EQ(w.pixel(204, 204), kRed);
  EXPECT_EQ(w.pixel(209, 209), kRed);
  EXPECT_NE(w.pixel(210, 210), kRed);
}

}  // namespace
}  // namespace dunmere
