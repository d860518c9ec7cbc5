// The scan the host set up: mode, resolution, brightness and frame, kept as ScanParams carries
// them to the I/O library, with the rules by which the host's TWAIN values become them.
#pragma once

#include <cstdint>

#include "common/scan_params.h"
#include "datasource/scan/io_library.h"

namespace dunmere {

class ScanSettings {
 public:
  [[nodiscard]] const quen::ScanParams& params() const { return params_; }
  // The whole set at once, as the control panel and the settings profile hand it back.
  void replace(const quen::ScanParams& params) { params_ = params; }

  // TWPT_ value of the scan mode: RGB for colour, GRAY for the gray modes, BW otherwise.
  [[nodiscard]] uint16_t pixelType() const;
  // Bits per sample of the pixel type: 24, 8 or 1.
  [[nodiscard]] uint16_t bitDepth() const;
  // BW scans line art, GRAY gray, anything else colour: gray on a scanner without colour.
  void choosePixelType(int pixelType, IoLibrary& scanner);
  void useLineArt();

  // The resolution in dots per inch, held within [lowest, highest].
  void chooseResolution(int dotsPerInch, int lowest, int highest);
  // TWAIN brightness (-1000 to 1000) as the record's -100..100, in steps of kTwainPerStep.
  static constexpr int kTwainPerStep = quen::kHostBrightnessPerStep;
  void chooseBrightness(int brightness);

  // Frame edges in hundredths of an inch, within the glass; false (and nothing kept) for a
  // frame outside it.
  [[nodiscard]] bool chooseFrame(int left, int top, int right, int bottom);
  void resetFrame();

  // The card finishing: straightening, and the quen::kTrimEdge* bits of the trimming.
  void chooseDeskew(bool on);
  void chooseTrimEdge(int16_t bit, bool on);

 private:
  quen::ScanParams params_{};
};

}  // namespace dunmere
