// Calibration of colour models whose card has a dark and a white area.
#include "iolib/calibration/colour_positioning_engine.h"

#include <vector>

#include "common/controller_registers.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/register_image.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

namespace {
// Calibrates on a card with two areas by handing its own offset search, area search and code
// keeping to the shared two-area procedure as callbacks. The steps themselves come from
// ColourEngine. A search reads at most 50 blocks of 50 lines, 2500 lines in all.
constexpr int kSearchBlocks = 50;
constexpr uint32_t kSearchLines = 50;
}  // namespace

ColourPositioningEngine::ColourPositioningEngine(DeviceContext context) : ColourEngine(context) {}
ColourPositioningEngine::~ColourPositioningEngine() = default;

int32_t ColourPositioningEngine::LineOffset() { return CalibrationEngine::LineOffset(); }

int32_t ColourPositioningEngine::capturePeriodResolution() const {
  return table().fixedResolution();
}

CalibrationEngine::Lamp ColourPositioningEngine::darkShadingLamp() const { return Lamp::On; }

int32_t ColourPositioningEngine::Calibrate() {
  return calibrateOnTwoAreaCard({.lineOffset = [&](Lamp lamp) { return LineOffset(lamp) != 0; },
                                 .keepSearchCodes =
                                     [&] {
                                       // Copies are needed because LineOffset clears offset_ and
                                       // LineGain resets gain_, while a later area search still
                                       // has to work with the kept codes.
                                       for (std::size_t c = 0; c < 3; ++c) {
                                         keptOffset_[c] = offset_[c];
                                         keptGain_[c] = gain_[c];
                                       }
                                     },
                                 .searchArea = [&](CardArea area) { return searchArea(area); },
                                 .restBeforeLastWhiteSearch = true});
}

AreaSearchResult ColourPositioningEngine::searchArea(CardArea area) {
  const std::size_t w = lineWidth();
  // A colour line takes three bytes per pixel: with w = 1200 that is 3600 bytes a line and 180000
  // for a block of 50.
  return searchMovingCard(area, 3 * w, w, kSearchBlocks, kSearchLines, [&] {
    setFrontEndImage(keptOffset_, keptGain_);
    setLamp(kLampColour);
    // The card has to move while the blocks are read.
    setMotorMode(kMotorModeMove);
    setCaptureMotorPeriod(3);
  });
}

}  // namespace ostrel
