// ProgressDialog: the modeless window of an acquisition with a progress bar, a live thumbnail
// of the page growing as blocks arrive, and a Cancel button the acquisition polls.
#pragma once

#include <array>
#include <cstdint>

#include "datasource/scan/acquisition_dialogs.h"
#include "datasource/ui/canvas.h"
#include "datasource/ui/dialog_model.h"
#include "datasource/ui/dib_types.h"
#include "platform/global_memory.h"

namespace dunmere {

class UiServices;

// The 256-entry palettes of the thumbnail: the colour one (a 36-step gray ramp, the 6 x 6 x 6
// cube and white) and the gray one.
std::array<PaletteEntry, 256> colourPalette();
std::array<PaletteEntry, 256> grayPalette();

// Box reduction of `lines` source lines of `width` pixels into `rows` x `targetWidth` 24-bit
// pixels (blue, green, red; stride 3 x targetWidth rounded up to 4), by pixel type: 4 colour
// (3 bytes), 1 and 64 gray (1 byte), anything else bilevel (1 bit, most significant first).
// Source rows are padded to 4 bytes. Does nothing when a size is 0 or less.
void reduceBlock(int pixelType, const uint8_t* source, int32_t width, int32_t lines,
                 uint8_t* target, int32_t targetWidth, int32_t rows);

class ProgressDialog : public DialogModel, public ProgressReporter {
 public:
  static constexpr int kThumbnailBox = 1056;
  static constexpr int kProgressBar = 1006;
  static constexpr int kCancelButton = 2;

  // boxClient: the client size of the thumbnail box in pixels, as the view laid it out.
  ProgressDialog(UiServices& services, int languageId, int pixelType, bool show, int32_t width,
                 int32_t height, int boxClientWidth, int boxClientHeight);
  ~ProgressDialog() override;
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  // Builds the dialog: caption, palette, thumbnail size and buffer, progress range. False
  // when the thumbnail buffer cannot be allocated.
  bool create();

  [[nodiscard]] bool update(int percent, int32_t lines, const uint8_t* block) override;
  void onCancel() { cancelRequested_ = true; }
  void onOk() { cancelRequested_ = true; }

  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] int languageId() const { return languageId_; }
  [[nodiscard]] bool cancelRequested() const { return cancelRequested_; }
  [[nodiscard]] int32_t thumbnailWidth() const { return thumbWidth_; }
  [[nodiscard]] int32_t thumbnailHeight() const { return thumbHeight_; }
  [[nodiscard]] int32_t rowsProduced() const { return rowsProduced_; }
  [[nodiscard]] int32_t linesReceived() const { return linesReceived_; }
  [[nodiscard]] int32_t thumbnailStride() const { return stride_; }
  [[nodiscard]] const uint8_t* thumbnailRow(int32_t row) const;
  [[nodiscard]] const std::array<PaletteEntry, 256>& palette() const { return palette_; }
  [[nodiscard]] const BitmapInfoHeader& thumbnailHeader() const { return header_; }
  [[nodiscard]] int repaints() const { return repaints_; }

  // Draws the box: its raised bevel and the rows produced so far, centred, growing upward
  // from 4 pixels above the bottom edge. `box` is the box's client rectangle on the canvas.
  void paint(Canvas& canvas, const PixelRect& box) const;

 private:
  UiServices& services_;
  int languageId_;
  int16_t pixelType_;
  int16_t show_;
  int32_t imageWidth_;
  int32_t imageHeight_;
  int32_t linesReceived_ = 0;
  int32_t thumbWidth_ = 0;
  int32_t thumbHeight_ = 0;
  int32_t rowsProduced_ = 0;
  bool cancelRequested_ = false;
  bool visible_ = false;
  int boxClientWidth_;
  int boxClientHeight_;
  std::array<PaletteEntry, 256> palette_{};
  platform::GlobalHandle buffer_ = nullptr;
  uint8_t* rows_ = nullptr;
  uint8_t* spareRow_ = nullptr;
  BitmapInfoHeader header_{};
  int32_t stride_ = 0;
  int repaints_ = 0;
};

}  // namespace dunmere
