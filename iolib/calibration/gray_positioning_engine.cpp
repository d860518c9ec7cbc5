// Calibration of the one-channel model whose card has a dark and a white area.
#include "iolib/calibration/gray_positioning_engine.h"

#include <vector>

#include "common/controller_registers.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/reference_sheet_check.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/shading_files.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/register_io.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

namespace {

// A wider window than the colour search: 200 pixels, sums 800..2000 (mean level 4..10).
constexpr int32_t kGrayWindow = 200;
constexpr uint32_t kGrayLowSum = 800;
constexpr uint32_t kGrayHighSum = 2000;
// Lines averaged per capture in the offset, exposure and gain searches.
constexpr uint32_t kMeasureLines = 4;
// The front-end gain code while offsets and exposure are measured.
constexpr uint16_t kMeasuringGain = 1;
// At most 30 blocks of 100 lines, 3000 lines in all, are read before an area counts as not found.
constexpr int kSearchBlocks = 30;
constexpr uint32_t kSearchLines = 100;
// The gray signal runs through the blue front-end channel and its calibration-memory banks.
constexpr uint8_t kDarkBank = kDarkBanks[2];
constexpr uint8_t kGainBank = kGainBanks[2];
// The same dark limit as the colour search, mean level 4, over twice the width: 800 / 200 = 400 /
// 100.
constexpr MeasureWindow kGrayMeasure{kGrayWindow, kGrayLowSum};

}  // namespace

GrayPositioningEngine::GrayPositioningEngine(DeviceContext context) : CalibrationEngine(context) {}
GrayPositioningEngine::~GrayPositioningEngine() = default;

// The dark level comes from the dark area of the card under light; an engine for a plain white
// card overrides this with the lamp off.
CalibrationEngine::Lamp GrayPositioningEngine::darkShadingLamp() const { return Lamp::On; }

void GrayPositioningEngine::PrepareCalibration() { prepareAndPositionCard(); }

// There are no separate colour tables to measure. This and PixelGain report success so that a
// caller running all steps goes on; the gray steps write the tables under both names.
int32_t GrayPositioningEngine::PixelOffset() { return 1; }
int32_t GrayPositioningEngine::PixelGain() { return 1; }

int32_t GrayPositioningEngine::Calibrate() {
  // The base class runs the sequence for the two-area card and calls back for what is particular
  // to this engine: the offset search, keeping the codes and moving the card.
  return calibrateOnTwoAreaCard({.lineOffset = [&](Lamp lamp) { return LineOffset(lamp) != 0; },
                                 .keepSearchCodes =
                                     [&] {
                                       // A later offset search overwrites offset_, so the codes
                                       // used to find the areas are kept apart from it.
                                       keptOffset_ = offset_[kBlue];
                                       keptGain_ = gain_[kBlue];
                                     },
                                 .searchArea = [&](CardArea area) { return searchArea(area); }});
}

int32_t GrayPositioningEngine::LineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  // Only the blue slot is used, as the one channel is read through the blue front end. Code 0 is
  // the neutral start of the search.
  offset_[kBlue] = 0;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  scanEngine().LoadRegisters();
  setShading(kShadingToneOnly);
  // Set after LoadRegisters, which would otherwise undo it.
  image()[kRegSensorMode] = kSensorModeSingle;
  bool finished = false;
  for (int pass = 0; pass < kMaxOffsetPasses && !finished; ++pass) {
    // Repeated in each pass to send the code the last step left; the gain stays at the measuring
    // code, so only the offset changes the level.
    setFrontEndChannel(kBlue, offset_[kBlue], kMeasuringGain);
    setMotorMode(kMotorModeHeld);
    sendRegisterRun();
    if (!GetOneGrayLine(line.data(), lamp, kMeasureLines)) return 0;
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data(), kGrayWindow, maxAverage, lowSum, kGrayLowSum, static_cast<int32_t>(w));
    // A lowest window sum of 1400 (mean level 7) is accepted. With 600 (mean 3) the code is
    // stepped and the line captured again. Reaching code 31 or 63 also finishes the search.
    finished = StepOffset(lowSum, kGrayLowSum, kGrayHighSum, offset_[kBlue]) != 0;
  }
  // No accepted level within 32 passes: nothing is stored and the calibration stops here.
  if (!finished) return 0;
  return writeResult(kKeyLineOffsetB, offset_[kBlue]) ? 1 : 0;
}

int32_t GrayPositioningEngine::LineGain() {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  scanEngine().LoadRegisters();
  // Measured with the offset just found and the fixed measuring gain, so that the exposure does
  // not depend on an earlier gain code.
  setFrontEndChannel(kBlue, offset_[kBlue], kMeasuringGain);
  setShading(kShadingToneOnly);
  setMotorMode(kMotorModeHeld);
  image()[kRegSensorMode] = kSensorModeSingle;
  ResolutionTable& rt = table();

  // The exposure is set on the green LED alone.
  static constexpr ExposedLight kGreenLight[1] = {
      {0, &ResolutionTable::colourGreenOn, &ResolutionTable::colourGreenOff,
       &ResolutionTable::setColourGreenOff, kRegGreenOff, &ResolutionTable::setGrayGreenOff}};
  // The light has index 0 because the line has a single plane, not because of its colour. Its last
  // member sets the gray off time as well, so no callback has to derive gray times as in the
  // colour engine.
  const std::optional<Exposure> exposure =
      searchExposure([&] { return GetOneGrayLine(line.data(), Lamp::On, kMeasureLines); }, line, w,
                     kGreenLight, kGrayMeasure);
  if (!exposure) return 0;
  // The line the exposure was set on has to be the plain white of the calibration card.
  if (!looksLikeWhiteReference(line, w, trace())) return 0;

  gain_[kBlue] = 1;
  // Reads gain_ at the time of the call, so each capture measures with the code the search has
  // just set.
  const auto capture = [&] {
    setFrontEndChannel(kBlue, offset_[kBlue], gain_[kBlue]);
    return GetOneGrayLine(line.data(), Lamp::On, kMeasureLines);
  };
  // The span covers the blue code alone. The search changes it in place and returns one maximum,
  // at index 0.
  const auto gains = searchGains(exposure->capped, capture, line, w,
                                 std::span<uint16_t>(&gain_[kBlue], 1), kGrayMeasure);
  if (!gains) return 0;
  const uint32_t maximum = (*gains)[0];

  // Only the green times are stored, since the exposure search changed no other LED. A write that
  // fails ends the chain and fails the step.
  const bool written = writeResult(kKeyLineGainB, gain_[kBlue]) &&
                       writeResult(kKeyLineGainMaxB, maximum) &&
                       writeResult(kKeyAutoGreenEnd, rt.colourGreenOff()) &&
                       writeResult(kKeyAutoGrayGreenEnd, rt.grayGreenOff()) &&
                       writeResult(kKeyAutoClkEnd, exposure->clocks);
  return written ? 1 : 0;
}

int32_t GrayPositioningEngine::GrayPixelOffset() {
  const auto entries = writeGrayDarkShading();
  if (!entries) return 0;
  // The copy under the colour name has to follow every new gray table, or the two would come from
  // different calibrations.
  return copyShadingTable(kGrayDarkPrefix, kColourDarkPrefix, entries->size()) ? 1 : 0;
}

int32_t GrayPositioningEngine::GrayPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  setShading(whiteShadingMode(kKeyPixelOffset));
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  // Needs the table GrayPixelOffset wrote; without it there is no dark level to load and the step
  // fails.
  if (!readShadingTable(kGrayDarkPrefix, dark)) return 0;
  // Loaded before the capture, since the white line is read with the shading mode set above.
  loadBank(kDarkBank, dark);
  setGrayCapture();
  setMotorMode(kMotorModeHeld);
  std::vector<uint8_t> line(w);
  if (!GetOneGrayLine(line.data(), Lamp::On,
                      lineCount(kKeyGrayPixelsGainLines, kDefaultShadingLines))) {
    return 0;
  }
  const std::vector<uint8_t> entries = gainEntries(line);
  if (!writeShadingTable(kGrayGainPrefix, entries)) return 0;
  // Copied only after the gray table was written. The step succeeds only when both files are in
  // place.
  return copyShadingTable(kGrayGainPrefix, kColourGainPrefix, entries.size()) ? 1 : 0;
}

void GrayPositioningEngine::FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen,
                                         float gammaBlue) {
  if (!graphReady()) return;
  fillGrayGammaTable(fixed, gammaRed, gammaGreen, gammaBlue, kKeyFixGamma, kSectionGamma,
                     "FillGammaTbl");
}

std::vector<CalibrationEngine::StoredShading> GrayPositioningEngine::storedShading() const {
  // The gray tables, and the copies under the colour names that the scan loads.
  return {{kGrayDarkPrefix, 1, ShadingKind::Dark},
          {kColourDarkPrefix, 1, ShadingKind::Dark},
          {kGrayGainPrefix, 1, ShadingKind::Gain},
          {kColourGainPrefix, 1, ShadingKind::Gain}};
}

std::vector<const char*> GrayPositioningEngine::storedResults() const {
  // LineGain's brightest-window maximum is not listed, as no code is loaded from it.
  return {kKeyLineOffsetB, kKeyLineGainB, kKeyAutoGreenEnd, kKeyAutoGrayGreenEnd, kKeyAutoClkEnd};
}

void GrayPositioningEngine::FillCalibData() {
  if (!graphReady()) return;
  // Damaged tables or results would give a wrong page without a word: none of it is loaded.
  if (!storedCalibrationLoadable()) return;
  // The codes are stored as wider integers; both fit 16 bits because front-end codes don't exceed
  // 63.
  offset_[kBlue] = static_cast<uint16_t>(readResult(kKeyLineOffsetB));
  gain_[kBlue] = static_cast<uint16_t>(readResult(kKeyLineGainB));
  setFrontEndChannel(kBlue, offset_[kBlue], gain_[kBlue]);

  // A file that is missing or of another size than the table is no calibration.
  std::vector<uint8_t> entries(lineWidth() * kShadingEntryBytes);
  if (!readShadingFile(shadingPath(kGrayDarkPrefix), entries)) return;
  fitToScanWindow(entries);
  // Tested after the file was read and fitted, so a missing file ends the loading even with the
  // switch off. Zero entries subtract nothing.
  if (readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 0) {
    std::fill(entries.begin(), entries.end(), 0);
  }
  // Has to come before the next read: the same buffer then takes the gain table.
  loadBank(kDarkBank, entries);
  if (!readShadingFile(shadingPath(kGrayGainPrefix), entries)) return;
  fitToScanWindow(entries);
  // Unity gain leaves the levels as they are; zeros, as used for the dark table, would blacken the
  // page.
  if (readMain(kKeyPixelGain, kDefaultPixelSwitch) == 0) fillEntries(entries, kUnityGain);
  loadBank(kGainBank, entries);
}

AreaSearchResult GrayPositioningEngine::searchArea(CardArea area) {
  const std::size_t w = lineWidth();
  return searchMovingCard(area, w, w, kSearchBlocks, kSearchLines, [&] {
    // The search runs with the codes kept from the first offset search, not with offset_ and
    // gain_, which the later steps change.
    setFrontEndChannel(kBlue, keptOffset_, keptGain_);
    setGrayCapture();
    // The card has to move while the blocks are read.
    setMotorMode(kMotorModeMove);
    setCaptureMotorPeriod(1);
    loadGrayLedTimes();
  });
}

}  // namespace ostrel
