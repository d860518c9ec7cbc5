// Calibration of the red, green and blue channels of the colour models.
#include "iolib/calibration/colour_engine.h"

#include <algorithm>
#include <vector>

#include "common/controller_registers.h"
#include "iolib/api/scan_trace.h"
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

namespace ostrel {

using namespace quen::controller;

namespace {

// Calibrates a three-channel scanner in six steps that build on each other. The offset search
// fills offset_, the exposure and gain search works with those codes and fills gain_, and the dark
// shading is measured with both. The white shading steps read the dark tables back from their
// files, so a step can't run before the one that feeds it. Captured lines and shading tables hold
// one plane per channel: red, green, blue. FillCalibData later loads the stored codes and tables
// for a scan, putting the gray tables in the blue plane.
std::span<uint8_t> plane(std::vector<uint8_t>& table, std::size_t index, std::size_t bytes) {
  return std::span<uint8_t>(table).subspan(index * bytes, bytes);
}

}  // namespace

ColourEngine::ColourEngine(DeviceContext context) : CalibrationEngine(context) {}
ColourEngine::~ColourEngine() = default;

// Code 1 lies near the bottom of the gain curve, a factor of about 0.97, so the exposure is set
// almost without amplification. Derived engines may choose another code per channel.
uint8_t ColourEngine::measuringGainCode(std::size_t) const { return 1; }
bool ColourEngine::setsFrontEndGains() const { return true; }

int32_t ColourEngine::Calibrate() {
  return calibrateEachResolution(4, [&] { return runSteps(); });
}

bool ColourEngine::runSteps() {
  PrepareCalibration();
  // The chain stops at the first step that returns 0, so no later step works with codes or tables
  // that were not measured.
  return LineOffset() && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
         GrayPixelGain();
}

void ColourEngine::PrepareCalibration() { prepareAndPositionCard(); }

int32_t ColourEngine::LineOffset() { return LineOffset(Lamp::Off); }

std::array<uint16_t, 3> ColourEngine::measuringGains() const {
  return {measuringGainCode(kRed), measuringGainCode(kGreen), measuringGainCode(kBlue)};
}

int32_t ColourEngine::LineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  // Three planes of w bytes: red starts at 0, green at w, blue at 2 * w.
  std::vector<uint8_t> line(3 * w);
  for (uint16_t& code : offset_) code = 0;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  // The registers are reloaded before the settings below are made, so that the reload can't undo
  // them.
  scanEngine().LoadRegisters();
  // Hook for derived engines with registers of their own to set again after a reload.
  afterRegisterReload();
  setShading(kShadingToneOnly);
  const std::array<uint16_t, 3> gains = measuringGains();

  bool finished[3] = {false, false, false};
  for (int pass = 0; pass < kMaxOffsetPasses; ++pass) {
    // Sent anew in each pass, because StepOffset has changed the codes of the unfinished channels
    // since the last capture.
    setFrontEndImage(offset_, gains);
    setMotorMode(kMotorModeHeld);
    sendRegisterRun();
    if (!GetOneLine(line.data(), lamp, 5)) return 0;
    for (std::size_t c = 0; c < 3; ++c) {
      // A finished channel keeps its code while the others go on; another step could move it out
      // of the accepted range.
      if (finished[c]) continue;
      uint32_t maxAverage = 0;
      uint32_t lowSum = 0;
      WindowStats(line.data() + c * w, kOffsetWindow, maxAverage, lowSum, kOffsetLowSum,
                  static_cast<int32_t>(w));
      // The channel is finished when its level is accepted or its code reaches a saturation point,
      // 31 or 63. A lowest window sum of 700 (mean level 7) is accepted; 300 is too dark and steps
      // the code for the next pass.
      finished[c] = StepOffset(lowSum, kOffsetLowSum, kOffsetHighSum, offset_[c]) != 0;
    }
    if (finished[0] && finished[1] && finished[2]) break;
    traceFormat(trace(), "sOffsetR=%02xh,ddR=%u  ,sOffsetG=%02xh,ddG=%u  ,sOffsetB=%02xh,ddB=%u",
                offset_[0], finished[0] ? 1u : 0u, offset_[1], finished[1] ? 1u : 0u, offset_[2],
                finished[2] ? 1u : 0u);
  }
  // A channel still unfinished after 32 passes fails the step, and none of the three codes is
  // stored.
  if (!(finished[0] && finished[1] && finished[2])) return 0;
  const bool written = writeResult(kKeyLineOffsetR, offset_[0]) &&
                       writeResult(kKeyLineOffsetG, offset_[1]) &&
                       writeResult(kKeyLineOffsetB, offset_[2]);
  return written ? 1 : 0;
}

int32_t ColourEngine::LineGain() {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(3 * w);
  scanEngine().LoadRegisters();
  afterRegisterReload();
  // The new offsets go with the measuring gains here, not with gain_, which is set only after the
  // exposure is fixed.
  setFrontEndImage(offset_, measuringGains());
  setShading(kShadingToneOnly);
  setMotorMode(kMotorModeHeld);

  ResolutionTable& rt = table();
  // Each row ties a plane of the line to its LED: the on time, the off time with its setter, and
  // the off register.
  static constexpr ExposedLight kLights[3] = {
      {kRed, &ResolutionTable::colourRedOn, &ResolutionTable::colourRedOff,
       &ResolutionTable::setColourRedOff, kRegRedOff},
      {kGreen, &ResolutionTable::colourGreenOn, &ResolutionTable::colourGreenOff,
       &ResolutionTable::setColourGreenOff, kRegGreenOff},
      {kBlue, &ResolutionTable::colourBlueOn, &ResolutionTable::colourBlueOff,
       &ResolutionTable::setColourBlueOff, kRegBlueOff},
  };
  // The gray captures light the LEDs one after another, a third of their colour time each.
  const auto grayFollows = [&](const Exposure& e) {
    // With gray red on at 50 and all colour LEDs on at 100 and off at 400, 700 and 1000, the
    // thirds are 100, 200 and 300 clocks: red 50-150, green 154-354, blue 358-658.
    const GrayLedTimes gray =
        grayTimesFromColour(rt.grayRedOn(), rt.colourRedOn(), e.offTimes[0], rt.colourGreenOn(),
                            e.offTimes[1], rt.colourBlueOn(), e.offTimes[2]);
    // The gray red on time is the fixed start of the sequence, so only the other five times are
    // stored.
    rt.setGrayRedOff(gray.redOff);
    rt.setGrayGreenOn(gray.greenOn);
    rt.setGrayGreenOff(gray.greenOff);
    rt.setGrayBlueOn(gray.blueOn);
    rt.setGrayBlueOff(gray.blueOff);
  };
  const std::optional<Exposure> exposure =
      searchExposure([&] { return GetOneLine(line.data(), Lamp::On, 5); }, line, w, kLights,
                     kOffsetMeasure, grayFollows);
  if (!exposure) return 0;
  // These stay the recorded maxima when the front-end gains are fixed; otherwise the gain search
  // replaces them.
  std::array<uint32_t, 3> maxima = exposure->maxima;
  // The line the exposure was set on has to be the plain white of the calibration card.
  if (!looksLikeWhiteReference(line, w, trace())) return 0;

  if (setsFrontEndGains()) {
    for (uint16_t& code : gain_) code = 1;
    // The search changes gain_ in place, so each capture has to set the front-end registers again
    // to measure with the new codes.
    const auto capture = [&] {
      setFrontEndImage();
      return GetOneLine(line.data(), Lamp::On, 4);
    };
    // The search is told whether the line-period cap shortened the LED times, since the light then
    // falls short of what the exposure asked for.
    const auto gains = searchGains(exposure->capped, capture, line, w, gain_, kOffsetMeasure);
    if (!gains) return 0;
    maxima = *gains;
  }

  // The LED times are read back from the table, where the exposure search and grayFollows left
  // them.
  const bool written =
      writeResult(kKeyLineGainR, gain_[0]) && writeResult(kKeyLineGainG, gain_[1]) &&
      writeResult(kKeyLineGainB, gain_[2]) && writeResult(kKeyLineGainMaxR, maxima[0]) &&
      writeResult(kKeyLineGainMaxG, maxima[1]) && writeResult(kKeyLineGainMaxB, maxima[2]) &&
      writeResult(kKeyAutoRedEnd, rt.colourRedOff()) &&
      writeResult(kKeyAutoGreenEnd, rt.colourGreenOff()) &&
      writeResult(kKeyAutoBlueEnd, rt.colourBlueOff()) &&
      writeResult(kKeyAutoGrayRedEnd, rt.grayRedOff()) &&
      writeResult(kKeyAutoGrayGreenEnd, rt.grayGreenOff()) &&
      writeResult(kKeyAutoGrayBlueEnd, rt.grayBlueOff()) &&
      writeResult(kKeyAutoClkEnd, exposure->clocks);
  return written ? 1 : 0;
}

int32_t ColourEngine::PixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  afterRegisterReload();
  transport().ResetPulse();
  // Offsets and gains are final by now, so the dark level is measured with the codes the scan will
  // use.
  setFrontEndImage();
  setShading(kShadingToneOnly);
  setMotorMode(kMotorModeHeld);
  std::vector<uint8_t> line(3 * w);
  // Derived engines choose the lamp: off for the sensor's dark level, on when the card shows its
  // dark area.
  if (!GetOneLine(line.data(), darkShadingLamp(), lineCount(kKeyPixelOffsetLines, shadingLines_))) {
    return 0;
  }
  return writeShadingTable(kColourDarkPrefix, darkEntries(line)) ? 1 : 0;
}

int32_t ColourEngine::PixelGain() {
  const std::size_t w = lineWidth();
  const std::size_t planeBytes = w * kShadingEntryBytes;
  scanEngine().LoadRegisters();
  afterRegisterReload();
  setShading(whiteShadingMode(kKeyPixelOffset));
  setFrontEndImage();
  std::vector<uint8_t> dark(3 * planeBytes);
  // This is the table PixelOffset wrote. Without it the step fails before any white line is
  // captured.
  if (!readShadingTable(kColourDarkPrefix, dark)) return 0;
  // The dark tables go into their banks before the capture, since the white line is read with the
  // shading mode set above.
  for (std::size_t c = 0; c < 3; ++c) loadBank(kDarkBanks[c], plane(dark, c, planeBytes));

  const uint32_t lines = lineCount(kKeyPixelGainLines, kDefaultShadingLines);
  std::vector<uint8_t> line(3 * w);
  transport().WriteRegister(kRegMotorMode, kMotorModeHeld);
  setMotorMode(kMotorModeHeld);
  if (!GetOneLine(line.data(), Lamp::On, lines)) return 0;
  transport().WriteRegister(kRegMotorMode, kMotorModeMove);
  return writeShadingTable(kColourGainPrefix, gainEntries(line)) ? 1 : 0;
}

int32_t ColourEngine::GrayPixelOffset() { return writeGrayDarkShading() ? 1 : 0; }

int32_t ColourEngine::GrayPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  afterRegisterReload();
  setShading(whiteShadingMode(kKeyPixelOffset));
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  if (!readShadingTable(kGrayDarkPrefix, dark)) return 0;
  // The gray signal runs through the blue channel, so its single dark table goes into the blue
  // bank.
  loadBank(kDarkBanks[kBlue], dark);
  setGrayCapture();
  setMotorMode(kMotorModeHeld);
  std::vector<uint8_t> line(w);
  if (!GetOneGrayLine(line.data(), Lamp::On,
                      lineCount(kKeyGrayPixelsGainLines, kDefaultShadingLines))) {
    return 0;
  }
  return writeShadingTable(kGrayGainPrefix, gainEntries(line)) ? 1 : 0;
}

void ColourEngine::FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue) {
  if (!graphReady()) return;
  fillColourGammaTables(fixed, gammaRed, gammaGreen, gammaBlue);
}

int32_t ColourEngine::FindFirstLine() {
  if (!graphReady()) return 0;
  const std::size_t w = lineWidth();
  // Red pixels 1000-1199, or the last 200 of a narrower line.
  constexpr std::size_t kSpan = 200;
  if (w < kSpan) return 0;
  // A line of 1100 pixels gives 900, so pixels 900-1099 are averaged; from 1200 pixels on it is
  // 1000.
  const std::size_t first = std::min<std::size_t>(1000, w - kSpan);
  std::vector<uint8_t> line(3 * w);
  int32_t i = 0;
  for (; i < 100; ++i) {
    image()[kRegEdgeSearch] = kEdgeSearchValue;
    if (!GetOneLine(line.data(), Lamp::On, 1)) break;
    uint32_t sum = 0;
    for (std::size_t k = first; k < first + kSpan; ++k) sum += line[k];
    // Integer division: a sum of 19999 gives 99 and ends the search, 20000 gives 100 and goes on.
    if (sum / kSpan < 100) break;
  }
  traceFormat(trace(), "Fisrt Line at %d line!", i);
  return i;
}

std::vector<CalibrationEngine::StoredShading> ColourEngine::storedShading() const {
  // Names the tables the steps write, with their plane counts. A table added to the steps or
  // renamed has to be changed here too.
  return {{kColourDarkPrefix, 3, ShadingKind::Dark},
          {kColourGainPrefix, 3, ShadingKind::Gain},
          {kGrayDarkPrefix, 1, ShadingKind::Dark},
          {kGrayGainPrefix, 1, ShadingKind::Gain}};
}

std::vector<const char*> ColourEngine::storedResults() const {
  // The brightest-window maxima that LineGain also writes are not listed, since loading a
  // calibration does not need them.
  return {kKeyLineOffsetR, kKeyLineOffsetG,    kKeyLineOffsetB,      kKeyLineGainR,
          kKeyLineGainG,   kKeyLineGainB,      kKeyAutoRedEnd,       kKeyAutoGreenEnd,
          kKeyAutoBlueEnd, kKeyAutoGrayRedEnd, kKeyAutoGrayGreenEnd, kKeyAutoGrayBlueEnd,
          kKeyAutoClkEnd};
}

void ColourEngine::FillCalibData() {
  if (!graphReady()) return;
  // Damaged tables or results would give a wrong page without a word: none of it is loaded.
  if (!storedCalibrationLoadable()) return;
  // The codes have to be in offset_ and gain_ before the front-end registers are set from them.
  loadStoredCodes();
  setFrontEndImage();

  const std::size_t planeBytes = lineWidth() * kShadingEntryBytes;
  const bool gray = scanParams().scanMode == quen::kScanModeGray;
  // A file that is missing or of another size than the table is no calibration: loading it
  // would put garbage into the shading unit.
  const auto readPlanes = [&](const char* colourPrefix, const char* grayPrefix,
                              std::vector<uint8_t>& planes) {
    // A gray scan needs the colour file too: it is read first, then its planes are replaced.
    if (!readShadingFile(shadingPath(colourPrefix), planes)) return false;
    if (!gray) return true;
    // Red and green are cleared and the third plane takes the gray table, so the same three-bank
    // loading below serves both modes.
    std::fill(planes.begin(), planes.begin() + 2 * planeBytes, 0);
    return readShadingFile(shadingPath(grayPrefix), plane(planes, 2, planeBytes));
  };

  std::vector<uint8_t> dark(3 * planeBytes);
  if (!readPlanes(kColourDarkPrefix, kGrayDarkPrefix, dark)) return;
  // Each plane is a line of its own and is fitted alone; fitting the whole buffer would mix the
  // channels.
  for (std::size_t c = 0; c < 3; ++c) fitToScanWindow(plane(dark, c, planeBytes));
  // Zero entries subtract nothing. The switch acts after the file was read, so a missing file ends
  // the loading even when the correction is off.
  if (readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 0) std::fill(dark.begin(), dark.end(), 0);
  for (std::size_t c = 0; c < 3; ++c) loadBank(kDarkBanks[c], plane(dark, c, planeBytes));

  std::vector<uint8_t> gains(3 * planeBytes);
  if (!readPlanes(kColourGainPrefix, kGrayGainPrefix, gains)) return;
  for (std::size_t c = 0; c < 3; ++c) fitToScanWindow(plane(gains, c, planeBytes));
  // With the switch off the entries become unity gain, not zero as for the dark table, because a
  // gain of zero would blacken the page.
  if (readMain(kKeyPixelGain, kDefaultPixelSwitch) == 0) fillEntries(gains, kUnityGain);
  for (std::size_t c = 0; c < 3; ++c) loadBank(kGainBanks[c], plane(gains, c, planeBytes));
}

}  // namespace ostrel
