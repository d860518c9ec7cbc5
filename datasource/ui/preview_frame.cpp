// Preview frame: image loading, rendering through the adjustment tables, zoom and scrolling,
// the area rectangle and its tracking, the grid and the size lines.
#include "datasource/ui/preview_frame.h"

#include <algorithm>
#include <cstring>

#include "datasource/scan/io_library.h"
#include "datasource/scan/scan_profile.h"
#include "datasource/ui/size_lines.h"
#include "datasource/ui/text_table.h"
#include "platform/paths.h"

namespace dunmere {
namespace {

// Shows a stored preview picture with the scan area on top and turns mouse and scroll events into
// a new area, zoom or scroll. render() runs the picture through the tone tables into a buffer and
// draws it with grid and edges into memory_; paint() copies that, or redraws it at the window's
// scale, and adds the area. The area lives in the shared scan settings in hundredths of an inch,
// while tracker_ is its copy in client pixels that hit tests and drags work on. A drag runs from
// button down through the moves to button up, which settles the area and calls onAreaChanged.
// Nothing but paint() draws on the window; the other methods raise repaints_ to ask for it.
constexpr Rgb kBackground{204, 204, 204};
constexpr Rgb kGrid{224, 224, 224};
constexpr Rgb kEdgeGray{128, 128, 128};
// Side of the square in which hitTest() catches a handle, in client pixels. paint() draws the
// handles 3 pixels wide, so the grip is larger than what is seen.
constexpr int kHandleSize = 6;
constexpr int kMinimumArea = 50;  // hundredths of an inch: half an inch either way
constexpr const char* kPreviewFile = "Ostrel.bmp";
constexpr const char* kDefaultPreviewFile = "default.src";

// Bytes in a row of 24-bit pixels, padded to a multiple of four as bitmap rows are: 5 pixels take
// 15 bytes and give 16.
int stride24(int width) { return (3 * width + 3) / 4 * 4; }

}  // namespace

PreviewFrame::PreviewFrame(UiContext& context, int clientWidth, int clientHeight)
    : context_(context),
      memory_(clientWidth, clientHeight, kBackground),
      width_(clientWidth),
      height_(clientHeight) {
  // The tables start as the identity, so they are usable before the first buildTables().
  for (auto& table : tables_)
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
}

PreviewFrame::~PreviewFrame() = default;

void PreviewFrame::create() {
  loadImage();
  hBar_ = {};
  vBar_ = {};
  zoom_ = 1;
  scrollX_ = scrollY_ = 0;
}

// The frame keeps these pointers without owning them, so the controls and rulers must outlive it
// or be attached anew. The rulers are set at once; the size lines wait for setUnit() or a redraw()
// that includes them.
void PreviewFrame::attach(Ruler* horizontal, Ruler* vertical, ControlState* unitCorner,
                          ControlState* pixelColour, ControlState* widthLine,
                          ControlState* heightLine, ControlState* imageSizeLine) {
  hRuler_ = horizontal;
  vRuler_ = vertical;
  unitCorner_ = unitCorner;
  pixelColour_ = pixelColour;
  widthLine_ = widthLine;
  heightLine_ = heightLine;
  imageSizeLine_ = imageSizeLine;
  updateRulers();
}

// The old rendering has the wrong size, so memoryReady_ is cleared and the next paint() renders.
// The tracker is in client pixels and has to be worked out again for the new scale.
void PreviewFrame::setSize(int clientWidth, int clientHeight) {
  width_ = clientWidth;
  height_ = clientHeight;
  memory_ = Canvas(width_, height_, kBackground);
  memoryReady_ = false;
  trackerFromArea();
}

void PreviewFrame::setUnit(bool inches) {
  inches_ = inches;
  if (unitCorner_) unitCorner_->text = inches ? " In" : "Cm";
  updateRulers();
  updateSizeLines();
}

void PreviewFrame::setMode(int mode) {
  mode_ = static_cast<int16_t>(mode);
  if (mode_ == 0) {
    classCursor_ = UiCursor::kZoom;
  } else {
    classCursor_ = UiCursor::kArrow;
    // Leaving zoom mode goes back to zoom 1, because areaFromPixels() converts without regard to
    // zoom. Setting 2 first makes the step down to 1 a real change; at zoom 1 already, zoomStep()
    // would return early and skip the scroll ranges, rulers and render.
    zoom_ = 2;
    zoomStep(-1);
  }
}

void PreviewFrame::redraw(Redraw what) {
  switch (what) {
    case Redraw::SizeLinesAndImage:
      updateSizeLines();
      render();
      ++repaints_;
      break;
    case Redraw::SizeLines:
      updateSizeLines();
      break;
    case Redraw::Image:
      render();
      ++repaints_;
      break;
    case Redraw::SizeLinesImageAndTracker:
      updateSizeLines();
      render();
      trackerFromArea();
      ++repaints_;
      break;
    // No render is needed when just the area changed: paint() draws the rectangle over the
    // finished picture each time.
    case Redraw::SizeLinesAndTracker:
      updateSizeLines();
      trackerFromArea();
      ++repaints_;
      break;
    case Redraw::Reload:
      // Zoom and scroll go back before the rulers and the render, which both read them.
      zoom_ = 1;
      scrollX_ = scrollY_ = 0;
      hBar_.position = vBar_.position = 0;
      loadImage();
      updateRulers();
      updateSizeLines();
      render();
      ++repaints_;
      break;
    case Redraw::Repaint:
      ++repaints_;
      break;
  }
}

// Leaves imageLoaded_ false on each early return, and render() then shows the bare field with its
// grid. The flag is set last, once bits, sizes and buffer belong together.
void PreviewFrame::loadImage() {
  imageLoaded_ = false;
  imageBits_ = nullptr;
  renderBuffer_.clear();
  grayImage_ = false;
  auto image = std::make_unique<TBitmapFile>();
  // The last preview is the user's own; the picture shown without one ships with the module.
  const std::string userFolder = context_.previewFolder();
  const std::string preview =
      userFolder.empty() ? std::string() : platform::joinPath(userFolder, kPreviewFile);
  // An empty preview folder, or a preview that does not open, leads to the default picture; if
  // that fails too, there is no image.
  if (preview.empty() || !image->Open(preview.c_str())) {
    const std::string fallback = platform::joinPath(context_.dataFolder(), kDefaultPreviewFile);
    if (!image->Open(fallback.c_str())) {
      image_.reset();
      return;
    }
  }
  image->CreateCBitmap(nullptr);
  const bool gray = image->IsGrayScale() != 0;
  const int bits = image->GetBITMAPINFOHEADER()->bitCount;
  // Only 24-bit colour and 8-bit gray pictures can be shown through the tables; reading any
  // other depth as one of those would run past its pixels.
  if (!image->GetBmpbit() || !(bits == 24 || (bits == 8 && gray)) || image->GetWidth() <= 0) {
    image_.reset();
    return;
  }
  imageBits_ = image->GetBmpbit();
  imageWidth_ = image->GetWidth();
  imageHeight_ = image->GetHeight();
  imageTopDown_ = image->IsUpSideDown() == 0;
  // The buffer holds 24-bit rows even for a gray source, in the source's own row order.
  // imageTopDown_ tells the drawing code which end comes first, so no rows are flipped here.
  renderBuffer_.assign(
      static_cast<std::size_t>(stride24(imageWidth_)) * static_cast<std::size_t>(imageHeight_), 0);
  renderHeader_ = *image->GetBITMAPINFOHEADER();
  if (gray) {
    renderHeader_.bitCount = 24;
    renderHeader_.sizeImage = 0;
    renderHeader_.clrUsed = 0;
    renderHeader_.clrImportant = 0;
  }
  grayImage_ = gray;
  // Moving the pointer leaves the object where it is, so imageBits_, taken from it above, still
  // holds. It must be renewed whenever image_ is replaced.
  image_ = std::move(image);
  imageLoaded_ = true;
}

int PreviewFrame::dotsPerInch() {
  const int d = image_ ? image_->GetXrel() : 0;
  // The floor of 30 also covers a file without a resolution and keeps the divisions by this value
  // away from zero. A picture 125 pixels wide with resolution 0 counts as 125 * 100 / 30 = 416
  // hundredths.
  return d < 30 ? 30 : d;
}

// Each table maps a picture byte to the byte shown. The tables are rebuilt from the identity for
// every render, so adjustments do not pile up.
void PreviewFrame::buildTables() {
  const quen::ScanParams& p = context_.params;
  const auto fill = [&](std::array<uint8_t, 256>& table, int group) {
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    const int16_t* g = p.toneGroup(group);
    context_.io.adjustChannelValue(table.data(), g[0], g[1], g[2], g[3], g[4]);
  };
  // Separate groups 1 to 3 for red, green and blue apply in colour mode with a channel from 1 to 3
  // chosen. Any other channel value or mode uses group 0 for all three.
  if (p.scanMode == quen::kScanModeColour && p.channel >= 1 && p.channel <= 3) {
    fill(tables_[0], 1);
    fill(tables_[1], 2);
    fill(tables_[2], 3);
  } else {
    fill(tables_[0], 0);
    // Line art is cut to black and white after the tone adjustment: an adjusted 127 becomes 0 and
    // 128 becomes 255. This comes before the copies below so that all three tables agree.
    if (p.scanMode == quen::kScanModeLineArt)
      for (auto& v : tables_[0]) v = v > 127 ? 255 : 0;
    tables_[1] = tables_[0];
    tables_[2] = tables_[0];
  }
  // Inversion comes last, so it turns the adjusted result around: 200 becomes 55, and line art
  // swaps black and white.
  if (p.inversion != 0)
    for (auto& table : tables_)
      for (auto& v : table) v = static_cast<uint8_t>(255 - v);
}

// Needs a loaded image and current tables. It reads the untouched source bits and writes the whole
// picture, not just the visible part, into renderBuffer_.
void PreviewFrame::fillRenderBuffer() {
  const bool colourMode = context_.params.scanMode == quen::kScanModeColour;
  const auto& red = tables_[0];
  const auto& green = tables_[1];
  const auto& blue = tables_[2];
  // Gray rows hold one byte per pixel and are padded to four as well: a width of 5 takes 8 bytes
  // in the source but 16 in the target.
  const std::size_t sourceStride =
      static_cast<std::size_t>(grayImage_ ? (imageWidth_ + 3) / 4 * 4 : stride24(imageWidth_));
  const std::size_t targetStride = static_cast<std::size_t>(stride24(imageWidth_));
  for (int y = 0; y < imageHeight_; ++y) {
    const uint8_t* in = imageBits_ + sourceStride * static_cast<std::size_t>(y);
    uint8_t* out = renderBuffer_.data() + targetStride * static_cast<std::size_t>(y);
    for (int x = 0; x < imageWidth_; ++x, out += 3) {
      if (grayImage_) {
        const uint8_t g = in[x];
        if (colourMode) {
          // Bitmap pixels are stored blue, green, red, while the tables are ordered red, green,
          // blue.
          out[0] = blue[g];
          out[1] = green[g];
          out[2] = red[g];
        } else {
          out[0] = out[1] = out[2] = red[g];
        }
      } else {
        const uint8_t* px = in + 3 * x;
        if (colourMode) {
          out[0] = blue[px[0]];
          out[1] = green[px[1]];
          out[2] = red[px[2]];
        } else {
          // Outside colour mode the green byte stands for the brightness of the pixel and goes
          // through the first table, which then equals the other two.
          out[0] = out[1] = out[2] = red[px[1]];
        }
      }
    }
  }
}

void PreviewFrame::render() {
  memory_ = Canvas(width_, height_, kBackground);
  memoryReady_ = true;
  ++renders_;
  // With the size at zero drawField() leaves the picture out, so a missing image or one without
  // extent does not show stale contents.
  pictureWidth_ = pictureHeight_ = 0;
  if (imageLoaded_) {
    const int d = dotsPerInch();
    const int wideHundredths = imageWidth_ * 100 / d;
    const int highHundredths = imageHeight_ * 100 / d;
    // Both extents are divisors below; a picture under a hundredth of an inch would round to zero.
    if (wideHundredths > 0 && highHundredths > 0) {
      // The scroll offset in hundredths becomes source pixels to skip. For 834 pixels at 200 dots
      // per inch the width is 417 hundredths, so scrollX_ 100 skips 834 * 100 / 417 = 200 pixels.
      const int sourceX = imageWidth_ * scrollX_ / wideHundredths;
      const int sourceWidth = imageWidth_ - sourceX;
      const int skippedRows = imageHeight_ * scrollY_ / highHundredths;
      const int sourceHeight = imageHeight_ - skippedRows;
      // Size on the client of what remains, which may reach past its edge. The 634 pixels left in
      // that example are 317 hundredths; at zoom 2 in a client 417 wide they take 634 pixels. The
      // 64-bit product keeps the multiplication from overflowing.
      pictureWidth_ =
          static_cast<int>(int64_t{sourceWidth * 100 / d} * zoom_ * width_ / kFieldWidth);
      pictureHeight_ =
          static_cast<int>(int64_t{sourceHeight * 100 / d} * zoom_ * height_ / kFieldHeight);
      pictureSource_ = {sourceX, skippedRows, sourceX + sourceWidth, skippedRows + sourceHeight};
      // The tables must be ready before the buffer is filled through them, and the buffer before
      // drawField() stretches it.
      buildTables();
      fillRenderBuffer();
    }
  }
  drawField(memory_);
}

// Changes no state and relies on the last render() for picture size, source part and buffer. Sizes
// are in layout pixels and are multiplied by the target's scale.
void PreviewFrame::drawField(Canvas& target) const {
  const int n = target.scale();
  const int width = width_ * n, height = height_ * n;
  target.fillRect({0, 0, width, height}, kBackground);
  if (pictureWidth_ > 0 && pictureHeight_ > 0) {
    const Canvas::Bgr24Image picture{renderBuffer_.data(), imageWidth_, imageHeight_,
                                     stride24(imageWidth_), imageTopDown_};
    // On a denser display the picture is resampled for the device pixels from its own
    // resolution, which the preview scan has to spare at the usual zoom.
    if (n == 1)
      target.stretchBgr24(picture, pictureSource_, {0, 0, pictureWidth_, pictureHeight_});
    else
      target.smoothStretchBgr24(picture, pictureSource_,
                                {0, 0, pictureWidth_ * n, pictureHeight_ * n});
  }
  // Half-inch grid of the zoom-1 field where the picture does not cover, in lines one device
  // pixel wide.
  const int pictureRight = pictureWidth_ * n, pictureBottom = pictureHeight_ * n;
  target.setPen({kGrid, 1, PenStyle::kSolid});
  for (int i = 1;; ++i) {
    // Half an inch is 50 of 417 hundredths, or 100 / 834 of the width: a client 417 wide gets
    // lines at 50, 100 and so on up to 400. The grid follows neither zoom nor scroll.
    const int x = i * width * 100 / 834;
    if (x >= width) break;
    // A line that would cross the picture starts at its lower edge, and it stops two layout pixels
    // short to leave room for the sunken edge.
    target.line(x, x < pictureRight ? pictureBottom : 0, x, height - 2 * n);
  }
  for (int i = 1;; ++i) {
    // Half an inch of the 1000 hundredths is a twentieth of the height: 50 pixels in a client 1000
    // high.
    const int y = i * height * 100 / 2000;
    if (y >= height) break;
    target.line(y < pictureBottom ? pictureRight : 0, y, width - 2 * n, y);
  }
  // The sunken edge keeps its width in layout pixels.
  if (vBar_.max == 0) {
    // The right edge is drawn just while there is no vertical scroll range, and the bottom edge
    // likewise for the horizontal one.
    target.fillRect({width - n, 0, width, height}, kBlack);
    target.fillRect({width - 2 * n, 0, width - n, height}, kEdgeGray);
  }
  if (hBar_.max == 0) {
    target.fillRect({0, height - n, width, height}, kBlack);
    target.fillRect({0, height - 2 * n, width, height - n}, kEdgeGray);
  }
}

// Converts the area to client pixels at the current zoom and scroll, one pixel right and down of
// the scaled value: left 100 at zoom 1 in a client 417 wide gives 101. Parts scrolled out of view
// come out negative or past the client size.
PixelRect PreviewFrame::areaPixels() const {
  const quen::ScanParams& p = context_.params;
  const auto px = [&](int hundredths, int scroll) {
    return static_cast<int>(int64_t{hundredths - scroll} * width_ * zoom_ / kFieldWidth) + 1;
  };
  const auto py = [&](int hundredths, int scroll) {
    return static_cast<int>(int64_t{hundredths - scroll} * height_ * zoom_ / kFieldHeight) + 1;
  };
  return {px(p.left, scrollX_), py(p.top, scrollY_), px(p.right, scrollX_), py(p.bottom, scrollY_)};
}

void PreviewFrame::paint(Canvas& window) {
  // Covers the first paint and the one after setSize(), when memory_ holds no rendering yet.
  if (!memoryReady_) render();
  const int n = window.scale();
  if (n == 1) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) window.setPixel(x, y, memory_.pixel(x, y));
  } else {
    drawField(window);
  }
  // The area's dots and handles keep their size in layout pixels: the pen, as wide as one,
  // runs through the middle of the layout pixels of the outline.
  const auto at = [n](int v) { return v * n + n / 2; };
  const PixelRect a = areaPixels();
  window.setPen({kRed, n, PenStyle::kDotted});
  // Right and bottom are exclusive, so the last pixel inside is converted and one added; at scale
  // 1 this gives back a.right and a.bottom.
  window.frameRect({at(a.left), at(a.top), at(a.right - 1) + 1, at(a.bottom - 1) + 1});
  // Start of the middle handles less one: an area 100 wide gives left + 48, so the handle begins
  // at left + 49.
  const int mx = (a.right - a.left - 3) / 2 + a.left;
  const int my = (a.bottom - a.top - 3) / 2 + a.top;
  const std::array<std::array<int, 2>, 8> handles = {{{a.left + 1, a.top + 1},
                                                      {a.right - 3, a.top + 1},
                                                      {a.right - 3, a.bottom - 3},
                                                      {a.left + 1, a.bottom - 3},
                                                      {mx + 1, a.top + 1},
                                                      {mx + 1, a.bottom - 3},
                                                      {a.left + 1, my + 1},
                                                      {a.right - 3, my + 1}}};
  for (const auto& h : handles)
    window.fillRect({h[0] * n, h[1] * n, (h[0] + 3) * n, (h[1] + 3) * n}, kRed);
}

void PreviewFrame::updateSizeLines() {
  const SizeLines lines = sizeLines(context_.params, inches_, context_.languageId());
  if (widthLine_) widthLine_->text = lines.width;
  if (heightLine_) heightLine_->text = lines.height;
  if (imageSizeLine_) imageSizeLine_->text = lines.imageSize;
}

void PreviewFrame::updateRulers() {
  if (hRuler_) hRuler_->set(inches_, zoom_, scrollX_, scrollY_);
  if (vRuler_) vRuler_->set(inches_, zoom_, scrollX_, scrollY_);
}

// Must follow every change of the area or client size made outside a drag; otherwise hitTest()
// would look for the handles in their old place.
void PreviewFrame::trackerFromArea() { tracker_ = areaPixels(); }

void PreviewFrame::zoomStep(int delta) {
  // Without a picture there is nothing to enlarge: the state is reset and no render or repaint is
  // asked for.
  if (!imageLoaded_) {
    zoom_ = 1;
    hBar_ = {};
    vBar_ = {};
    scrollX_ = scrollY_ = 0;
    return;
  }
  const int zoom = std::clamp(zoom_ + delta, 1, 4);
  if (zoom == zoom_) return;
  zoom_ = static_cast<int16_t>(zoom);
  const int d = dotsPerInch();
  const double wide = imageWidth_ * 100 / d;
  const double high = imageHeight_ * 100 / d;
  // One bar step is 50 hundredths of the enlarged picture. A picture 417 wide has no range at zoom
  // 1, and (834 - 417) / 50 = 8 steps at zoom 2.
  hBar_.max = std::max(0, static_cast<int>((wide * zoom - kFieldWidth) / 50.0));
  vBar_.max = std::max(0, static_cast<int>((high * zoom - kFieldHeight) / 50.0));
  // Keeps the same spot at the left edge as far as the new range allows. Going from zoom 2 to 3
  // with scrollX_ 100 gives position 100 * 3 / 50 = 6, and 6 * 50 / 3 = 100 again. The scroll is
  // written back from the position so that the two agree after rounding and capping.
  hBar_.position = std::min(scrollX_ * zoom / 50, hBar_.max);
  scrollX_ = static_cast<int16_t>(hBar_.position * 50 / zoom);
  vBar_.position = std::min(scrollY_ * zoom / 50, vBar_.max);
  scrollY_ = static_cast<int16_t>(vBar_.position * 50 / zoom);
  updateRulers();
  render();
  ++repaints_;
}

void PreviewFrame::onScroll(bool vertical, ScrollRequest request, int thumbPosition) {
  ScrollBar& bar = vertical ? vBar_ : hBar_;
  int position = bar.position;
  switch (request) {
    case ScrollRequest::kLineUp:
      position -= 1;
      break;
    case ScrollRequest::kLineDown:
      position += 1;
      break;
    case ScrollRequest::kPageUp:
      // A page is eight steps, 400 hundredths of the enlarged picture, a little less than the
      // field's width of 417.
      position -= 8;
      break;
    case ScrollRequest::kPageDown:
      position += 8;
      break;
    case ScrollRequest::kThumbPosition:
      position = thumbPosition;
      break;
    case ScrollRequest::kOther:
      return;
  }
  position = std::clamp(position, 0, bar.max);
  // At either end of the range, or for a thumb let go where it was, the costly render is skipped.
  if (position == bar.position) return;
  bar.position = position;
  (vertical ? scrollY_ : scrollX_) = static_cast<int16_t>(position * 50 / zoom_);
  updateRulers();
  render();
  ++repaints_;
}

// Works on half-open rectangles and returns the first match. Corners come before edges and edges
// before the inside, which decides where handles overlap on a small area. An empty or inverted
// tracker gives no hit.
PreviewFrame::Hit PreviewFrame::hitTest(int x, int y) const {
  const PixelRect& r = tracker_;
  if (r.right <= r.left || r.bottom <= r.top) return Hit::kNone;
  const auto in = [&](int left, int top) {
    return x >= left && x < left + kHandleSize && y >= top && y < top + kHandleSize;
  };
  const int cx = (r.left + r.right) / 2 - kHandleSize / 2;
  const int cy = (r.top + r.bottom) / 2 - kHandleSize / 2;
  if (in(r.left, r.top)) return Hit::kTopLeft;
  if (in(r.right - kHandleSize, r.top)) return Hit::kTopRight;
  if (in(r.right - kHandleSize, r.bottom - kHandleSize)) return Hit::kBottomRight;
  if (in(r.left, r.bottom - kHandleSize)) return Hit::kBottomLeft;
  if (in(cx, r.top)) return Hit::kTop;
  if (in(r.right - kHandleSize, cy)) return Hit::kRight;
  if (in(cx, r.bottom - kHandleSize)) return Hit::kBottom;
  if (in(r.left, cy)) return Hit::kLeft;
  if (r.contains(x, y)) return Hit::kInside;
  return Hit::kNone;
}

UiCursor PreviewFrame::cursorAt(int x, int y) const {
  // In area mode the cursor comes from the same hit test as the button press, so it shows which
  // drag would start there.
  if (mode_ != 1) return classCursor_;
  switch (hitTest(x, y)) {
    case Hit::kTopLeft:
    case Hit::kBottomRight:
      return UiCursor::kSizeNwse;
    case Hit::kTopRight:
    case Hit::kBottomLeft:
      return UiCursor::kSizeNesw;
    case Hit::kTop:
    case Hit::kBottom:
      return UiCursor::kSizeNs;
    case Hit::kLeft:
    case Hit::kRight:
      return UiCursor::kSizeWe;
    case Hit::kInside:
      return UiCursor::kSizeAll;
    case Hit::kNone:
      break;
  }
  return classCursor_;
}

void PreviewFrame::clampToClip(int& x, int& y) const {
  if (!clipping_) return;
  // The right and bottom limits are exclusive, hence the - 1. The inner max keeps the upper bound
  // from falling below the lower one, which std::clamp requires.
  x = std::clamp(x, clip_.left, std::max(clip_.left, clip_.right - 1));
  y = std::clamp(y, clip_.top, std::max(clip_.top, clip_.bottom - 1));
}

void PreviewFrame::onLeftButtonDown(int x, int y) {
  if (mode_ == 0) {
    zoomStep(+1);
    return;
  }
  quen::ScanParams& p = context_.params;
  // Kept so that finishAreaChange() can put the old area back if the new one is too small.
  savedTop_ = p.top;
  savedBottom_ = p.bottom;
  savedRight_ = p.right;
  savedLeft_ = p.left;
  clip_ = {0, 0, width_, height_};
  const Hit hit = hitTest(x, y);
  if (hit != Hit::kNone) {
    tracking_ = hit;
    // Moves are computed from this starting rectangle and the total distance, not step by step, so
    // no error builds up.
    trackStart_ = tracker_;
    if (hit == Hit::kInside) {
      // The rectangle must not leave the client area while it moves.
      clip_.left += x - tracker_.left;
      clip_.top += y - tracker_.top;
      clip_.right -= tracker_.right - x;
      clip_.bottom -= tracker_.bottom - y;
    }
  } else {
    // A press outside the rectangle starts a new one from that point.
    dragging_ = true;
  }
  startX_ = endX_ = x;
  startY_ = endY_ = y;
  clipping_ = true;
  context_.services.clipCursor(&clip_);
}

void PreviewFrame::onMouseMove(int x, int y) {
  clampToClip(x, y);
  if (tracking_ != Hit::kNone) {
    const int dx = x - startX_, dy = y - startY_;
    PixelRect r = trackStart_;
    switch (tracking_) {
      case Hit::kInside:
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        break;
      case Hit::kTopLeft:
        r.left += dx;
        r.top += dy;
        break;
      case Hit::kTopRight:
        r.right += dx;
        r.top += dy;
        break;
      case Hit::kBottomRight:
        r.right += dx;
        r.bottom += dy;
        break;
      case Hit::kBottomLeft:
        r.left += dx;
        r.bottom += dy;
        break;
      case Hit::kTop:
        r.top += dy;
        break;
      case Hit::kBottom:
        r.bottom += dy;
        break;
      case Hit::kLeft:
        r.left += dx;
        break;
      case Hit::kRight:
        r.right += dx;
        break;
      case Hit::kNone:
        break;
    }
    // The settings stay as they were until the button is released; resizing may turn the rectangle
    // inside out, which areaFromPixels() sorts then.
    tracker_ = r;
    return;
  }
  if (dragging_) {
    endX_ = x;
    endY_ = y;
    // A new rectangle, unlike a tracked one, goes into the settings on every move, so each repaint
    // shows it growing.
    areaFromPixels(startX_, startY_, endX_, endY_);
    ++repaints_;
  }
}

void PreviewFrame::onLeftButtonUp(int x, int y) {
  if (tracking_ != Hit::kNone) {
    // The final point is handled as one more move while tracking_ and clipping_ are still set, so
    // it is clamped and applied like the others.
    onMouseMove(x, y);
    const bool resized = tracking_ != Hit::kInside;
    tracking_ = Hit::kNone;
    clipping_ = false;
    context_.services.clipCursor(nullptr);
    areaFromPixels(tracker_.left, tracker_.top, tracker_.right, tracker_.bottom);
    finishAreaChange(resized);
    return;
  }
  if (dragging_) {
    // Must come before clipping_ is cleared, since clampToClip() does nothing afterwards.
    clampToClip(x, y);
    dragging_ = false;
    clipping_ = false;
    context_.services.clipCursor(nullptr);
    endX_ = x;
    endY_ = y;
    areaFromPixels(startX_, startY_, endX_, endY_);
    finishAreaChange(true);
  }
}

// Corners may come in any order, so a drag up or to the left works too. Zoom and scroll are not
// taken into account, and width_ and height_ must not be zero. In a client 208 wide, x 104 becomes
// 104 * 417 / 208 = 208 hundredths.
void PreviewFrame::areaFromPixels(int x0, int y0, int x1, int y1) {
  quen::ScanParams& p = context_.params;
  p.left = static_cast<int16_t>(std::min(x0, x1) * kFieldWidth / width_);
  p.top = static_cast<int16_t>(std::min(y0, y1) * kFieldHeight / height_);
  p.right = static_cast<int16_t>(std::max(x0, x1) * kFieldWidth / width_);
  p.bottom = static_cast<int16_t>(std::max(y0, y1) * kFieldHeight / height_);
}

void PreviewFrame::finishAreaChange(bool resized) {
  quen::ScanParams& p = context_.params;
  // Falling short in one direction is enough to restore all four sides: 40 by 300 is refused, 50
  // by 50 is kept. A plain click beside the rectangle makes an empty area and so ends here as
  // well.
  if (p.right - p.left < kMinimumArea || p.bottom - p.top < kMinimumArea) {
    p.scanSize = 0;
    p.top = savedTop_;
    p.bottom = savedBottom_;
    p.right = savedRight_;
    p.left = savedLeft_;
  }
  // The tracker is renewed before the callback, so the page finds area and tracker in agreement.
  // The callback runs even when the old area was restored.
  trackerFromArea();
  if (onAreaChanged) onAreaChanged();
  if (resized) updateSizeLines();
  ++repaints_;
}

// The second press of a double click arrives as this event instead of a button down, so it takes
// its own zoom step and quick clicking keeps zooming.
void PreviewFrame::onLeftButtonDoubleClick(int, int) {
  if (mode_ == 0) zoomStep(+1);
}

void PreviewFrame::onRightButtonDown(int x, int y) {
  if (mode_ == 0) {
    zoomStep(-1);
    return;
  }
  // In area mode the choice comes back through onMenuCommand(); with no handler set, the click
  // does nothing.
  if (onPopupMenu)
    onPopupMenu(paperSizeMenu(TextTable::languageIndex(context_.languageId())), x, y);
}

void PreviewFrame::onRightButtonDoubleClick(int, int) {
  if (mode_ == 0) zoomStep(-1);
}

void PreviewFrame::onMenuCommand(int command) {
  if (command < kPaperCommandFirst || command > kPaperCommandFirst + 3) return;
  // Maps the four commands to sizes 1 to 4: 1196 gives 1 and 1199 gives 4. The size lines and
  // tracker are brought up to date before the page is told.
  setPaperSize(context_.params, command - (kPaperCommandFirst - 1));
  redraw(Redraw::SizeLinesAndTracker);
  if (onAreaChanged) onAreaChanged();
}

}  // namespace dunmere
