// Thumbnail sizing, block reduction, palettes and painting of the progress dialog.
#include "datasource/ui/progress_dialog.h"

#include <algorithm>
#include <cstring>

#include "datasource/ui/text_table.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {
namespace {

// Row 21 of the interface texts is "Cancel"; inserting a row above it there means changing this
// number too.
constexpr int kRowCancel = 21;
constexpr const char* kProductName = "QuenScan M3";

// Bytes of one 24-bit row, padded to a multiple of 4: 5 pixels take 15 bytes and give 16.
int32_t stride24(int32_t width) { return (3 * width + 3) / 4 * 4; }

}  // namespace

// Fills 36 grays, then 216 cube colours, then white: 36 + 216 = 252, so entries 252 to 255 are the
// white ones.
std::array<PaletteEntry, 256> colourPalette() {
  std::array<PaletteEntry, 256> p{};
  for (int k = 0; k < 36; ++k) {
    // Runs from 3 to 248 in steps of 7; pure black and pure white come from the corners of the
    // cube instead.
    const auto v = static_cast<uint8_t>(3 + 7 * k);
    p[static_cast<std::size_t>(k)] = {v, v, v, 0};
  }
  static constexpr uint8_t kLevels[6] = {0, 51, 102, 153, 204, 255};
  int index = 36;
  // Red runs fastest, so a colour sits at 36 + r + 6 * g + 36 * b; full red (5, 0, 0) is entry 41.
  for (int b = 0; b < 6; ++b)
    for (int g = 0; g < 6; ++g)
      for (int r = 0; r < 6; ++r)
        p[static_cast<std::size_t>(index++)] = {kLevels[r], kLevels[g], kLevels[b], 0};
  for (; index < 256; ++index) p[static_cast<std::size_t>(index)] = {255, 255, 255, 0};
  return p;
}

std::array<PaletteEntry, 256> grayPalette() {
  std::array<PaletteEntry, 256> p{};
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<uint8_t>(k);
    p[static_cast<std::size_t>(k)] = {v, v, v, 0};
  }
  return p;
}

// Averages a rectangle of source pixels into each target pixel. Channels are copied in the order
// they arrive, so a colour source must already be blue, green, red for the target to be so.
void reduceBlock(int pixelType, const uint8_t* source, int32_t width, int32_t lines,
                 uint8_t* target, int32_t targetWidth, int32_t rows) {
  if (targetWidth <= 0 || rows <= 0 || width <= 0 || lines <= 0 || !source || !target) return;
  enum class Kind { kColour, kGray, kBilevel };
  const Kind kind = pixelType == 4                        ? Kind::kColour
                    : (pixelType == 1 || pixelType == 64) ? Kind::kGray
                                                          : Kind::kBilevel;
  // Widened to 64 bits before multiplying. A row of 5 pixels takes 16 bytes in colour, 8 in gray
  // and 4 in bilevel.
  const int64_t sourceStride = kind == Kind::kColour ? (3 * int64_t{width} + 3) / 4 * 4
                               : kind == Kind::kGray ? (int64_t{width} + 3) / 4 * 4
                                                     : ((int64_t{width} + 7) / 8 + 3) / 4 * 4;
  const int64_t targetStride = stride24(targetWidth);
  const int32_t rowsPer = lines / rows, rowRest = lines % rows;
  const int32_t colsPer = width / targetWidth, colRest = width % targetWidth;
  int32_t rowAcc = 0, colAcc = 0;
  for (int32_t i = 0; i < rows; ++i) {
    int32_t height = rowsPer;
    rowAcc += rowRest;
    if (rowAcc > rows) {
      rowAcc -= rows;
      ++height;
    }
    const int64_t firstLine = int64_t{rowsPer} * i + int64_t{rowRest} * i / rows;
    uint8_t* out = target + targetStride * i;
    for (int32_t j = 0; j < targetWidth; ++j) {
      int32_t w = colsPer;
      colAcc += colRest;
      if (colAcc > targetWidth) {
        colAcc -= targetWidth;
        ++w;
      }
      const int64_t firstPixel = int64_t{colsPer} * j + int64_t{colRest} * j / targetWidth;
      int64_t sum[3] = {0, 0, 0};
      int64_t count = 0;
      // The extra tests against lines and width keep the last blocks inside the source.
      for (int64_t y = firstLine; y < firstLine + height && y < lines; ++y) {
        const uint8_t* row = source + sourceStride * y;
        for (int64_t x = firstPixel; x < firstPixel + w && x < width; ++x) {
          if (kind == Kind::kColour) {
            for (int k = 0; k < 3; ++k) sum[k] += row[3 * x + k];
          } else if (kind == Kind::kGray) {
            sum[0] += row[x];
          } else if (row[x / 8] & (0x80 >> (x % 8))) {
            // The leftmost pixel is the top bit: pixel 10 is tested in byte 1 with mask 0x20. A
            // set bit counts as white.
            ++sum[0];
          }
          ++count;
        }
      }
      uint8_t* px = out + 3 * j;
      // A block that covers no source pixel leaves the target as it was and avoids a division by
      // zero.
      if (count == 0) continue;
      if (kind == Kind::kColour) {
        for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(sum[k] / count);
      } else {
        // Bilevel blocks become the share of set bits on a 0 to 255 scale: 12 of 16 set gives 12 *
        // 255 / 16 = 191.
        const auto v =
            static_cast<uint8_t>(kind == Kind::kGray ? sum[0] / count : sum[0] * 255 / count);
        px[0] = px[1] = px[2] = v;
      }
    }
  }
}

ProgressDialog::ProgressDialog(UiServices& services, int languageId, int pixelType, bool show,
                               int32_t width, int32_t height, int boxClientWidth,
                               int boxClientHeight)
    : DialogModel(kTemplateProgress),
      services_(services),
      languageId_(languageId),
      pixelType_(static_cast<int16_t>(pixelType)),
      show_(show ? 1 : 0),
      imageWidth_(width),
      imageHeight_(height),
      boxClientWidth_(boxClientWidth),
      boxClientHeight_(boxClientHeight) {}

// rows_ and spareRow_ point into this locked block, so both end with it; the lock is released
// before the free.
ProgressDialog::~ProgressDialog() {
  if (buffer_) {
    platform::globalUnlock(buffer_);
    platform::globalFree(buffer_);
  }
}

// Run this before the first update(): until rows_ is set, update() moves the bar but builds no
// thumbnail. On failure it returns before the bar is set up and visible_ stays false.
bool ProgressDialog::create() {
  caption = kProductName;
  control(kCancelButton).text = TextTable::text(kRowCancel, languageId_);
  palette_ = pixelType_ == 4 ? colourPalette() : grayPalette();
  if (show_ == 1) {
    // Leaves 4 pixels free on each side, which matches the bottom gap paint() keeps.
    int32_t tw = boxClientWidth_ - 8, th = boxClientHeight_ - 8;
    if (tw > imageWidth_ && th > imageHeight_) {
      tw = imageWidth_;  // never enlarged
      th = imageHeight_;
    }
    if (imageWidth_ > 0 && imageHeight_ > 0) {
      // Cross-multiplying compares the two shapes without fractions. A 200 x 300 space and a 1000
      // x 1200 image give 300000 > 240000, so the width is the limit and the height becomes 1200 *
      // 200 / 1000 = 240.
      if (int64_t{th} * imageWidth_ > int64_t{tw} * imageHeight_)
        th = static_cast<int32_t>(int64_t{imageHeight_} * tw / imageWidth_);
      else
        tw = static_cast<int32_t>(int64_t{imageWidth_} * th / imageHeight_);
    }
    // With a width divisible by 4, three bytes per pixel already fill whole 4-byte groups and rows
    // need no padding.
    tw -= tw % 4;
    thumbWidth_ = tw > 0 ? tw : 0;
    thumbHeight_ = th > 0 ? th : 0;
    stride_ = stride24(thumbWidth_);
    // Two rows more than the picture: the last of them is the spare row update() swaps through,
    // out of reach of the thumbnail.
    const std::size_t bytes =
        static_cast<std::size_t>(stride_) * static_cast<std::size_t>(thumbHeight_ + 2);
    // Zeroed, so rows not yet produced read as black; at least 1 byte is requested even when the
    // thumbnail has no width.
    buffer_ = platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit,
                                    bytes > 0 ? bytes : 1);
    if (!buffer_) return false;
    rows_ = static_cast<uint8_t*>(platform::globalLock(buffer_));
    spareRow_ =
        rows_ + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(thumbHeight_ + 1);
    header_ = BitmapInfoHeader{};
    header_.size = 40;
    header_.width = thumbWidth_;
    // A negative height marks a top-down bitmap: the first row in memory is the top one.
    header_.height = -thumbHeight_;
    header_.planes = 1;
    header_.bitCount = 24;
    header_.xPelsPerMeter = header_.yPelsPerMeter = 100;
  }
  ControlState& bar = control(kProgressBar);
  bar.rangeMin = 0;
  bar.rangeMax = 100;
  bar.position = 0;
  control(kThumbnailBox).visible = show_ == 1;
  visible_ = show_ == 1;
  if (visible_) ++repaints_;
  return true;
}

// Called per block. False means the user cancelled, and that block is then neither counted nor
// drawn.
bool ProgressDialog::update(int percent, int32_t lines, const uint8_t* block) {
  // Waiting window messages run first, so a click on Cancel can set the flag before it is tested
  // below.
  services_.pumpMessages();
  if (cancelRequested_) return false;
  control(kProgressBar).position = percent;
  if (show_ == 1 && lines > 0 && rows_ && imageHeight_ > 0) {
    linesReceived_ += lines;
    // Derived from the running total, so rounding does not add up: with 100 thumbnail rows for
    // 1000 lines, two blocks of 25 lines give 2 rows, then 5 - 2 = 3. A block too short for a new
    // row still counts.
    int32_t newRows =
        static_cast<int32_t>(int64_t{thumbHeight_} * linesReceived_ / imageHeight_) - rowsProduced_;
    // A scanner that delivers more lines than it announced must not write past the buffer.
    newRows = std::min(newRows, thumbHeight_ - rowsProduced_);
    if (newRows > 0) {
      uint8_t* first =
          rows_ + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rowsProduced_);
      reduceBlock(pixelType_, block, imageWidth_, lines, first, thumbWidth_, newRows);
      // Blocks come last-scanned line first: turn the new rows round through the spare row.
      for (int32_t a = 0, b = newRows - 1; a < b; ++a, --b) {
        uint8_t* ra = first + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(a);
        uint8_t* rb = first + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(b);
        std::memcpy(spareRow_, ra, static_cast<std::size_t>(stride_));
        std::memcpy(ra, rb, static_cast<std::size_t>(stride_));
        std::memcpy(rb, spareRow_, static_cast<std::size_t>(stride_));
      }
      rowsProduced_ += newRows;
      ++repaints_;
    }
  }
  return true;
}

// The limit is the full height, not rowsProduced_, so a row still to come can be read. The pointer
// lives as long as the dialog.
const uint8_t* ProgressDialog::thumbnailRow(int32_t row) const {
  if (!rows_ || row < 0 || row >= thumbHeight_) return nullptr;
  return rows_ + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(row);
}

void ProgressDialog::paint(Canvas& canvas, const PixelRect& box) const {
  if (show_ != 1) return;
  const int left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  canvas.setPen({kWhite, 1, PenStyle::kSolid});
  canvas.moveTo(left + 1, bottom - 2);
  canvas.lineTo(left + 1, top + 1);
  canvas.lineTo(right - 1, top + 1);
  canvas.setPen({Rgb{128, 128, 128}, 1, PenStyle::kSolid});
  canvas.moveTo(right, top + 1);
  canvas.lineTo(right, bottom);
  canvas.lineTo(left + 1, bottom);
  if (rowsProduced_ <= 0) return;
  // Source and target rectangles have the same size, so nothing is scaled. With the bottom at 300
  // and 40 rows, the picture covers 256 to 296.
  const int x0 = left + (box.width() - thumbWidth_) / 2;
  const int y0 = bottom - 4 - rowsProduced_;
  Canvas::Bgr24Image image{rows_, thumbWidth_, rowsProduced_, stride_, true};
  canvas.stretchBgr24(image, {0, 0, thumbWidth_, rowsProduced_},
                      {x0, y0, x0 + thumbWidth_, y0 + rowsProduced_});
}

}  // namespace dunmere
