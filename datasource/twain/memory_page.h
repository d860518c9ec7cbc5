// The page a memory transfer delivers strip by strip over several DAT_IMAGEMEMXFER calls: its
// size in pixels, the rows per strip, how far it has come, and its progress dialog.
#pragma once

#include <cstdint>
#include <memory>

#include "common/twain.h"
#include "datasource/scan/acquisition_dialogs.h"

namespace dunmere {

class MemoryPage {
 public:
  // No page under way: the next call starts one.
  [[nodiscard]] bool isNew() const { return isNew_; }

  // The page the scanner started: startResult is the library's answer (above 0 when it
  // started), the size in pixels as the page-size rule left it. Strips hold as many rows as the
  // host's first buffer takes, one fewer when that would end the page on a full strip.
  void begin(int startResult, int32_t width, int32_t height, int bitsPerPixel,
             uint32_t bufferLength);
  // The progress shown while the page runs; from here on the page is under way.
  void showProgress(std::unique_ptr<ProgressReporter> progress);
  // Forgets the page, its progress dialog with it.
  void end();

  [[nodiscard]] int startResult() const { return startResult_; }
  [[nodiscard]] bool scannerStarted() const { return startResult_ > 0; }
  [[nodiscard]] bool hasArea() const { return width_ > 0 && height_ > 0; }
  [[nodiscard]] int32_t width() const { return width_; }
  [[nodiscard]] int32_t height() const { return height_; }
  [[nodiscard]] uint32_t rowBytes() const { return rowBytes_; }
  [[nodiscard]] int32_t rowsPerStrip() const { return rowsPerStrip_; }
  // Whole rows a buffer of this many bytes holds (a strip is counted in 16 bits).
  [[nodiscard]] int32_t rowsFitting(uint32_t bufferLength) const;
  [[nodiscard]] int32_t rowsLeft() const { return height_ - rowsDone_; }
  [[nodiscard]] bool complete() const { return rowsDone_ >= height_; }

  // Counts the rows handed to the host and shows the progress with the rows read (the block as
  // the library delivered it). False once the user asked to stop.
  [[nodiscard]] bool advance(int32_t reported, int32_t read, const uint8_t* block);
  // Describes the strip just counted to the host: its rows and where they sit in the page.
  void describeStrip(twain::TW_IMAGEMEMXFER& transfer, int32_t reported) const;

 private:
  bool isNew_ = true;
  int startResult_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t rowBytes_ = 0;
  int32_t rowsPerStrip_ = 0;
  int32_t rowsDone_ = 0;
  std::unique_ptr<ProgressReporter> progress_;
};

}  // namespace dunmere
