// Strip geometry and progress of the memory transfer's page.
#include "datasource/twain/memory_page.h"

#include <algorithm>
#include <climits>

#include "datasource/scan/bitmap_routines.h"

namespace dunmere {

int32_t MemoryPage::rowsFitting(uint32_t bufferLength) const {
  // A zero row size gives 0 rows instead of a division by zero. For example, 64,000 bytes with
  // 1200-byte rows hold 53.
  return rowBytes_ ? static_cast<int32_t>(std::min<uint32_t>(bufferLength / rowBytes_, INT16_MAX))
                   : 0;
}

void MemoryPage::begin(int startResult, int32_t width, int32_t height, int bitsPerPixel,
                       uint32_t bufferLength) {
  startResult_ = startResult;
  width_ = width;
  height_ = height;
  // Only the row size uses the clamped width; width_ keeps a negative value, so hasArea() is
  // false.
  rowBytes_ = bytesPerRow(bitsPerPixel, std::max(width_, 0));
  rowsPerStrip_ = rowsFitting(bufferLength);
  // With 3000 rows, strips of 50 become 49, and the last strip carries 11. A one-row strip is
  // never reduced to zero.
  if (rowsPerStrip_ > 1 && height_ > 0 && height_ % rowsPerStrip_ == 0) --rowsPerStrip_;
}

void MemoryPage::showProgress(std::unique_ptr<ProgressReporter> progress) {
  progress_ = std::move(progress);
  isNew_ = false;
}

void MemoryPage::end() {
  // begin() does not clear this count, so end() must run before another page begins.
  rowsDone_ = 0;
  isNew_ = true;
  progress_.reset();
}

bool MemoryPage::advance(int32_t reported, int32_t read, const uint8_t* block) {
  rowsDone_ += reported;
  // Needs showProgress() first and a height above 0. The 64-bit product cannot overflow: 750 of
  // 3000 rows gives 25.
  return progress_->update(static_cast<int>(int64_t{rowsDone_} * 100 / height_), read, block);
}

void MemoryPage::describeStrip(twain::TW_IMAGEMEMXFER& transfer, int32_t reported) const {
  transfer.Compression = twain::TWCP_NONE;
  transfer.BytesPerRow = rowBytes_;
  transfer.Columns = static_cast<twain::TW_UINT32>(width_);
  transfer.Rows = static_cast<twain::TW_UINT32>(reported);
  transfer.XOffset = 0;
  // advance() has already counted this strip: with 150 rows done and 50 reported, it starts at row
  // 100.
  transfer.YOffset = static_cast<twain::TW_UINT32>(rowsDone_ - reported);
  transfer.BytesWritten = rowBytes_ * static_cast<twain::TW_UINT32>(reported);
}

}  // namespace dunmere
