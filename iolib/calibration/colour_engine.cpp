// Calibration of the red, green and blue channels of the colour models.
#include "iolib/calibration/colour_engine.h"

#include <algorithm>
#include <vector>

#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/reference_sheet_check.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/shading_files.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/transport/usb_transport.h"

namespace ostrel {

namespace {

constexpr uint8_t kDarkBanks[3] = {0, 4, 8};
constexpr uint8_t kGainBanks[3] = {1, 5, 9};
// Shading unit modes (register 66): tone tables only, or dark subtraction and tone tables.
constexpr uint8_t kShadingToneOnly = 0x20;
constexpr uint8_t kShadingDarkAndTone = 0x24;
// Register 69 lets the motor run during a capture; 0 holds the medium still.
constexpr uint8_t kMotorHeld = 0;
constexpr uint8_t kMotorReleased = 0x13;

std::span<uint8_t> plane(std::vector<uint8_t>& table, std::size_t index, std::size_t bytes) {
  return std::span<uint8_t>(table).subspan(index * bytes, bytes);
}

}  // namespace

ColourEngine::ColourEngine() = default;
ColourEngine::~ColourEngine() = default;

uint8_t ColourEngine::measuringGainCode(std::size_t) const { return 1; }
bool ColourEngine::setsFrontEndGains() const { return true; }
CalibrationEngine::Lamp ColourEngine::darkShadingLamp() const { return Lamp::Off; }
void ColourEngine::afterRegisterReload() {}

int32_t ColourEngine::Calibrate() {
  if (!beginCalibration(4)) return 0;
  if (!runSteps()) return failCalibration();
  if (calibratesBothResolutions()) {
    table().select300();
    if (!runSteps()) return failCalibration();
  }
  lampOff();
  return 1;
}

bool ColourEngine::runSteps() {
  PrepareCalibration();
  return LineOffset() && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
         GrayPixelGain();
}

void ColourEngine::PrepareCalibration() { prepareAndPositionCard(); }

int32_t ColourEngine::LineOffset() { return LineOffset(Lamp::Off); }

int32_t ColourEngine::LineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(3 * w);
  for (uint16_t& code : offset_) code = 0;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  scanEngine().LoadRegisters();
  afterRegisterReload();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  for (std::size_t c = 0; c < 3; ++c) r[59 + c] = measuringGainCode(c);
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;

  bool finished[3] = {false, false, false};
  for (int pass = 0; pass < kMaxOffsetPasses; ++pass) {
    for (std::size_t c = 0; c < 3; ++c) r[56 + c] = static_cast<uint8_t>(offset_[c]);
    r[69] = kMotorHeld;
    sendRegisterRun();
    if (!GetOneLine(line.data(), lamp, 5)) return 0;
    for (std::size_t c = 0; c < 3; ++c) {
      if (finished[c]) continue;
      uint32_t maxAverage = 0;
      uint32_t lowSum = 0;
      WindowStats(line.data() + c * w, kOffsetWindow, maxAverage, lowSum, kOffsetLowSum,
                  static_cast<int32_t>(w));
      finished[c] = StepOffset(lowSum, kOffsetLowSum, kOffsetHighSum, offset_[c]) != 0;
    }
    if (finished[0] && finished[1] && finished[2]) break;
    traceFormat("sOffsetR=%02xh,ddR=%u  ,sOffsetG=%02xh,ddG=%u  ,sOffsetB=%02xh,ddB=%u", offset_[0],
                finished[0] ? 1u : 0u, offset_[1], finished[1] ? 1u : 0u, offset_[2],
                finished[2] ? 1u : 0u);
  }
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
  RegisterImage& r = image();
  for (std::size_t c = 0; c < 3; ++c) {
    r[56 + c] = static_cast<uint8_t>(offset_[c]);
    r[59 + c] = measuringGainCode(c);
  }
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;
  r[66] = kShadingToneOnly;
  r[69] = kMotorHeld;

  ResolutionTable& rt = table();
  const auto brightest = [&](std::size_t c) {
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data() + c * w, kOffsetWindow, maxAverage, lowSum, kOffsetLowSum,
                static_cast<int32_t>(w));
    return maxAverage;
  };

  uint32_t maxima[3] = {0, 0, 0};
  bool capped = false;
  int32_t clocks = rt.minLinePeriod();
  for (int pass = 0; pass < kMaxExposurePasses; ++pass) {
    if (!GetOneLine(line.data(), Lamp::On, 5)) return 0;
    const int32_t on[3] = {rt.colourRedOn(), rt.colourGreenOn(), rt.colourBlueOn()};
    const int32_t off[3] = {rt.colourRedOff(), rt.colourGreenOff(), rt.colourBlueOff()};
    int32_t newOff[3];
    for (std::size_t c = 0; c < 3; ++c) {
      maxima[c] = brightest(c);
      if (maxima[c] == 0) return 0;
      newOff[c] = exposedOffTime(on[c], off[c], maxima[c]);
    }
    const LinePeriod period =
        linePeriodFor(std::max({newOff[0], newOff[1], newOff[2]}), rt.minLinePeriod(),
                      model().maxLinePeriod(), model().linePeriodCap());
    if (period.tooLong) return 0;
    if (period.capped) {
      for (int32_t& t : newOff) t = cappedOffTime(t, period.capRatio);
      capped = true;
    }
    clocks = period.clocks;
    rt.setMinLinePeriod(clocks);
    rt.setColourRedOff(newOff[0]);
    rt.setColourGreenOff(newOff[1]);
    rt.setColourBlueOff(newOff[2]);
    const GrayLedTimes gray =
        grayTimesFromColour(rt.grayRedOn(), on[0], newOff[0], on[1], newOff[1], on[2], newOff[2]);
    rt.setGrayRedOff(gray.redOff);
    rt.setGrayGreenOn(gray.greenOn);
    rt.setGrayGreenOff(gray.greenOff);
    rt.setGrayBlueOn(gray.blueOn);
    rt.setGrayBlueOff(gray.blueOff);
    r.set16(32, static_cast<uint16_t>(clocks));
    r.set16(46, static_cast<uint16_t>(newOff[0]));
    r.set16(50, static_cast<uint16_t>(newOff[1]));
    r.set16(54, static_cast<uint16_t>(newOff[2]));
    if (capped) break;
  }
  // The line the exposure was set on has to be the plain white of the calibration card.
  if (!looksLikeWhiteReference(line, w)) return 0;

  if (setsFrontEndGains()) {
    for (uint16_t& code : gain_) code = 1;
    const int passes = capped ? 3 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t c = 0; c < 3; ++c) r[59 + c] = static_cast<uint8_t>(gain_[c]);
      if (!GetOneLine(line.data(), Lamp::On, 4)) return 0;
      for (std::size_t c = 0; c < 3; ++c) {
        maxima[c] = brightest(c);
        GainToCode(static_cast<float>(kWhiteTarget) / static_cast<float>(maxima[c]), gain_[c]);
      }
    }
  }

  const bool written =
      writeResult(kKeyLineGainR, gain_[0]) && writeResult(kKeyLineGainG, gain_[1]) &&
      writeResult(kKeyLineGainB, gain_[2]) && writeResult(kKeyLineGainMaxR, maxima[0]) &&
      writeResult(kKeyLineGainMaxG, maxima[1]) && writeResult(kKeyLineGainMaxB, maxima[2]) &&
      writeResult(kKeyAutoRedEnd, rt.colourRedOff()) &&
      writeResult(kKeyAutoGreenEnd, rt.colourGreenOff()) &&
      writeResult(kKeyAutoBlueEnd, rt.colourBlueOff()) &&
      writeResult(kKeyAutoGrayRedEnd, rt.grayRedOff()) &&
      writeResult(kKeyAutoGrayGreenEnd, rt.grayGreenOff()) &&
      writeResult(kKeyAutoGrayBlueEnd, rt.grayBlueOff()) && writeResult(kKeyAutoClkEnd, clocks);
  return written ? 1 : 0;
}

int32_t ColourEngine::PixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  afterRegisterReload();
  transport().ResetPulse();
  setFrontEndImage();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[69] = kMotorHeld;
  std::vector<uint8_t> line(3 * w);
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
  RegisterImage& r = image();
  r[66] =
      readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 1 ? kShadingDarkAndTone : kShadingToneOnly;
  setFrontEndImage();
  std::vector<uint8_t> dark(3 * planeBytes);
  if (!readShadingTable(kColourDarkPrefix, dark)) return 0;
  for (std::size_t c = 0; c < 3; ++c) loadBank(kDarkBanks[c], plane(dark, c, planeBytes));

  const uint32_t lines = lineCount(kKeyPixelGainLines, kDefaultShadingLines);
  std::vector<uint8_t> line(3 * w);
  transport().WriteRegister(69, kMotorHeld);
  r[69] = kMotorHeld;
  if (!GetOneLine(line.data(), Lamp::On, lines)) return 0;
  transport().WriteRegister(69, kMotorReleased);
  return writeShadingTable(kColourGainPrefix, gainEntries(line)) ? 1 : 0;
}

int32_t ColourEngine::GrayPixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  afterRegisterReload();
  transport().ResetPulse();
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[38] = 20;
  r[41] = 3;
  r[69] = kMotorHeld;
  std::vector<uint8_t> line(w);
  if (!GetOneGrayLine(line.data(), darkShadingLamp(),
                      lineCount(kKeyGrayPixelsOffsetLines, kDefaultShadingLines))) {
    return 0;
  }
  return writeShadingTable(kGrayDarkPrefix, darkEntries(line)) ? 1 : 0;
}

int32_t ColourEngine::GrayPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  afterRegisterReload();
  RegisterImage& r = image();
  r[66] =
      readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 1 ? kShadingDarkAndTone : kShadingToneOnly;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  if (!readShadingTable(kGrayDarkPrefix, dark)) return 0;
  loadBank(kDarkBanks[2], dark);
  r[38] = 20;
  r[41] = 3;
  r[69] = kMotorHeld;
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
  const std::size_t first = std::min<std::size_t>(1000, w - kSpan);
  std::vector<uint8_t> line(3 * w);
  int32_t i = 0;
  for (; i < 100; ++i) {
    image()[78] = 2;
    if (!GetOneLine(line.data(), Lamp::On, 1)) break;
    uint32_t sum = 0;
    for (std::size_t k = first; k < first + kSpan; ++k) sum += line[k];
    if (sum / kSpan < 100) break;
  }
  traceFormat("Fisrt Line at %d line!", i);
  return i;
}

void ColourEngine::FillCalibData() {
  if (!graphReady()) return;
  loadStoredCodes();
  RegisterImage& r = image();
  for (std::size_t c = 0; c < 3; ++c) {
    r[56 + c] = static_cast<uint8_t>(offset_[c]);
    r[59 + c] = static_cast<uint8_t>(gain_[c]);
  }

  const std::size_t planeBytes = lineWidth() * kShadingEntryBytes;
  const bool gray = scanParams().scanMode == 1;
  // A file that is missing or of another size than the table is no calibration: loading it
  // would put garbage into the shading unit.
  const auto readPlanes = [&](const char* colourPrefix, const char* grayPrefix,
                              std::vector<uint8_t>& planes) {
    if (!readShadingFile(shadingPath(colourPrefix), planes)) return false;
    if (!gray) return true;
    std::fill(planes.begin(), planes.begin() + 2 * planeBytes, 0);
    return readShadingFile(shadingPath(grayPrefix), plane(planes, 2, planeBytes));
  };

  std::vector<uint8_t> dark(3 * planeBytes);
  if (!readPlanes(kColourDarkPrefix, kGrayDarkPrefix, dark)) return;
  for (std::size_t c = 0; c < 3; ++c) fitToScanWindow(plane(dark, c, planeBytes));
  if (readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 0) std::fill(dark.begin(), dark.end(), 0);
  for (std::size_t c = 0; c < 3; ++c) loadBank(kDarkBanks[c], plane(dark, c, planeBytes));

  std::vector<uint8_t> gains(3 * planeBytes);
  if (!readPlanes(kColourGainPrefix, kGrayGainPrefix, gains)) return;
  for (std::size_t c = 0; c < 3; ++c) fitToScanWindow(plane(gains, c, planeBytes));
  if (readMain(kKeyPixelGain, kDefaultPixelSwitch) == 0) fillEntries(gains, kUnityGain);
  for (std::size_t c = 0; c < 3; ++c) loadBank(kGainBanks[c], plane(gains, c, planeBytes));
}

}  // namespace ostrel
