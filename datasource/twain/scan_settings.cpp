// The rules by which TWAIN values become scan settings.
#include "datasource/twain/scan_settings.h"

#include <algorithm>

#include "datasource/scan/scan_profile.h"
#include "datasource/twain/twain.h"

namespace dunmere {
namespace {

// A host may set edges up to these, in hundredths of an inch.
constexpr int kMaxFrameVertical = 1000;
constexpr int kMaxFrameHorizontal = 416;

constexpr int16_t kGrayMode = 1;
constexpr int16_t kLineArtMode = 2;
constexpr int16_t kColourMode = 4;
constexpr int16_t kFourthLightGrayMode = 64;

}  // namespace

uint16_t ScanSettings::pixelType() const {
  if (params_.scanMode == kColourMode) return twain::TWPT_RGB;
  if (params_.scanMode == kGrayMode || params_.scanMode == kFourthLightGrayMode) {
    return twain::TWPT_GRAY;
  }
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
  int16_t mode = pixelType == twain::TWPT_BW     ? kLineArtMode
                 : pixelType == twain::TWPT_GRAY ? kGrayMode
                                                 : kColourMode;
  if (mode == kColourMode && scanner.isCapableOf(kCapabilityColour) == 0) mode = kGrayMode;
  params_.scanMode = mode;
}

void ScanSettings::useLineArt() { params_.scanMode = kLineArtMode; }

void ScanSettings::chooseResolution(int dotsPerInch, int lowest, int highest) {
  params_.resolution = static_cast<int16_t>(std::clamp(dotsPerInch, lowest, highest));
}

void ScanSettings::chooseBrightness(int brightness) {
  params_.brightness = static_cast<int16_t>(brightness / 100);
}

bool ScanSettings::chooseFrame(int left, int top, int right, int bottom) {
  auto within = [](int value, int high) { return value >= 0 && value <= high; };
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
  params_.top = kDefaultFrameTop;
  params_.left = kDefaultFrameLeft;
  params_.bottom = kDefaultFrameBottom;
  params_.right = kDefaultFrameRight;
}

}  // namespace dunmere
