// The rules by which TWAIN values become scan settings.
#include "datasource/twain/scan_settings.h"

#include <algorithm>

#include "common/twain.h"
#include "datasource/scan/scan_profile.h"

namespace dunmere {
namespace {

// A host may set edges up to these, in hundredths of an inch.
constexpr int kMaxFrameVertical = 1000;
// That is 4.16 inches: chooseFrame() accepts an edge at 416 and refuses 417.
constexpr int kMaxFrameHorizontal = 416;

}  // namespace

uint16_t ScanSettings::pixelType() const {
  if (params_.scanMode == quen::kScanModeColour) return twain::TWPT_RGB;
  if (params_.scanMode == quen::kScanModeGray ||
      params_.scanMode == quen::kScanModeFourthLightGray) {
    return twain::TWPT_GRAY;
  }
  // Line art, halftone and any mode not named above count as black and white.
  return twain::TWPT_BW;
}

uint16_t ScanSettings::bitDepth() const {
  switch (pixelType()) {
    case twain::TWPT_RGB:
      return 24;
    case twain::TWPT_GRAY:
      return 8;
    default:
      return 1;
  }
}

void ScanSettings::choosePixelType(int pixelType, IoLibrary& scanner) {
  int16_t mode = pixelType == twain::TWPT_BW     ? quen::kScanModeLineArt
                 : pixelType == twain::TWPT_GRAY ? quen::kScanModeGray
                                                 : quen::kScanModeColour;
  // The scanner is asked only when colour was chosen. After the fall back to gray, pixelType() and
  // bitDepth() report gray too, so the host sees the mode that will be used.
  if (mode == quen::kScanModeColour && scanner.isCapableOf(kCapabilityColour) == 0)
    mode = quen::kScanModeGray;
  params_.scanMode = mode;
}

void ScanSettings::useLineArt() { params_.scanMode = quen::kScanModeLineArt; }

void ScanSettings::chooseResolution(int dotsPerInch, int lowest, int highest) {
  // Clamping comes before narrowing, so bounds that fit 16 bits keep the result in range; lowest
  // must not exceed highest. With bounds of 75 and 600, a request for 1200 becomes 600.
  params_.resolution = static_cast<int16_t>(std::clamp(dotsPerInch, lowest, highest));
}

void ScanSettings::chooseBrightness(int brightness) {
  // TWAIN's -1000..1000 spans the panel's whole -100..100: a hundredth would leave the lightest
  // TWAIN value at a tenth of the panel's range, a change of the page no one can see.
  params_.brightness = static_cast<int16_t>(std::clamp(brightness, -1000, 1000) / kTwainPerStep);
}

bool ScanSettings::chooseFrame(int left, int top, int right, int bottom) {
  auto within = [](int value, int high) { return value >= 0 && value <= high; };
  // Each edge is checked alone and their order is not compared: left 300 with right 100 passes, so
  // size calculations must cope with a negative width.
  if (!within(top, kMaxFrameVertical) || !within(bottom, kMaxFrameVertical) ||
      !within(left, kMaxFrameHorizontal) || !within(right, kMaxFrameHorizontal)) {
    return false;
  }
  params_.top = static_cast<int16_t>(top);
  params_.left = static_cast<int16_t>(left);
  params_.bottom = static_cast<int16_t>(bottom);
  params_.right = static_cast<int16_t>(right);
  return true;
}

void ScanSettings::resetFrame() {
  // The same constants that putDefaultFrame() reports to the host; the two must stay in step.
  params_.top = kDefaultFrameTop;
  params_.left = kDefaultFrameLeft;
  params_.bottom = kDefaultFrameBottom;
  params_.right = kDefaultFrameRight;
}

void ScanSettings::chooseDeskew(bool on) { params_.deskew = on ? 1 : 0; }

void ScanSettings::chooseTrimEdge(int16_t bit, bool on) {
  params_.trimEdge =
      static_cast<int16_t>(on ? (params_.trimEdge | bit) : (params_.trimEdge & ~bit));
}

}  // namespace dunmere
