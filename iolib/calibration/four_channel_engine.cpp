// Calibration of the models with a fourth light source.
#include "iolib/calibration/four_channel_engine.h"

#include <algorithm>
#include <vector>

#include "iolib/api/device_graph.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/shading_files.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

namespace {

constexpr uint8_t kRegLight = 90;
constexpr uint16_t kInitialColourGain = 25;
constexpr uint32_t kMeasureLines = 4;
constexpr uint32_t kStartWaitMs = 20;         // after the start, before the first read
constexpr uint32_t kFourthWarmUpMs = 1000;    // the fourth source reaching its level
constexpr uint32_t kFourthStartWaitMs = 200;
constexpr uint8_t kDarkBank = 8;
constexpr uint8_t kGainBank = 9;
constexpr uint8_t kShadingToneOnly = 0x20;
constexpr uint8_t kShadingDarkAndTone = 0x24;
constexpr uint8_t kMotorHeld = 0;

}  // namespace

FourChannelEngine::FourChannelEngine() {
  for (uint16_t& code : gain_) code = kInitialColourGain;
}
FourChannelEngine::~FourChannelEngine() = default;

int32_t FourChannelEngine::LineOffset() { return CalibrationEngine::LineOffset(); }
uint8_t FourChannelEngine::measuringGainCode(std::size_t channel) const {
  return static_cast<uint8_t>(gain_[channel % 3]);
}
bool FourChannelEngine::setsFrontEndGains() const { return false; }
void FourChannelEngine::afterRegisterReload() { image()[kRegLight] = light_; }

void FourChannelEngine::setLight(uint8_t light) {
  light_ = light;
  image()[kRegLight] = light;
  transport().WriteRegister(kRegLight, light);
}

void FourChannelEngine::PrepareCalibration() {
  scanEngine().LoadRegisters();
  afterRegisterReload();
  ProgramRegisters();
  for (uint16_t& code : offset_) code = 0;
  fourthOffset_ = 0;
  // Read as the other engines do; this scanner does not move the card here.
  (void)readMain(kKeyTestProgram, kDefaultTestProgram);
  (void)readMain(kKeyFastStepSize, model().fastStepSize());
  transport().WriteRegister(7, 0);
}

bool FourChannelEngine::runColourSteps() {
  PrepareCalibration();
  setLight(kColourLight);
  return LineOffset(Lamp::Off) && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
         GrayPixelGain();
}

bool FourChannelEngine::runFourthSteps() {
  PrepareCalibration();
  setLight(kFourthLight);
  return fourthLineOffset(Lamp::Off) && fourthLineGain() && fourthPixelOffset() &&
         fourthPixelGain();
}

int32_t FourChannelEngine::Calibrate() {
  if (!beginCalibration(4)) return 0;
  // The first pass starts with the feed-back move of the facade; its result does not matter.
  PrepareCalibration();
  setLight(kColourLight);
  if (ScannerDevice* device = graph().device) (void)device->FeedBack();
  if (!(LineOffset(Lamp::Off) && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
        GrayPixelGain())) {
    return failCalibration();
  }
  if (!runFourthSteps()) return failCalibration();
  if (calibratesBothResolutions()) {
    table().select300();
    if (!runColourSteps() || !runFourthSteps()) return failCalibration();
  }
  lampOff();
  return 1;
}

// --- captures ------------------------------------------------------------------------------

// The register refresh without its closing stop; the low byte of the red LED's on time is
// cleared in the image (it goes out with the next block write), the motor held, then stop,
// the warm-up, stop again and start.
bool FourChannelEngine::startCapture(uint8_t* raw, uint8_t* buffer, std::size_t lineBytes,
                                     uint32_t lines, uint32_t warmUpMs, uint32_t startWaitMs) {
  ProgramRegisters(false);
  image()[45] = 0;
  UsbTransport& t = transport();
  t.WriteRegister(69, 0);
  t.WriteRegister(7, 0);
  if (warmUpMs != 0) platform::sleepMilliseconds(warmUpMs);
  t.WriteRegister(7, 0);
  t.WriteRegister(7, 3);
  platform::sleepMilliseconds(startWaitMs);
  return finishCapture(raw, buffer, lineBytes, lines);
}

bool FourChannelEngine::GetOneLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = 3 * lineWidth();
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  RegisterImage& r = image();
  r[41] = lamp == Lamp::On ? 2 : 0;
  setCaptureMotorPeriod(3);
  return startCapture(raw.get(), buffer, lineBytes, lines, 0, kStartWaitMs);
}

bool FourChannelEngine::GetOneGrayLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = lineWidth();
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  RegisterImage& r = image();
  r[41] = lamp == Lamp::On ? 3 : 0;
  setCaptureMotorPeriod(1);
  loadGrayLedTimes();
  return startCapture(raw.get(), buffer, lineBytes, lines, 0, kStartWaitMs);
}

bool FourChannelEngine::captureFourth(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = lineWidth();
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  RegisterImage& r = image();
  r[41] = lamp == Lamp::On ? 3 : 0;
  r[38] = 20;
  r.set16(48, static_cast<uint16_t>(table().grayFourthOn()));
  r.set16(50, static_cast<uint16_t>(table().grayFourthOff()));
  // The fourth source needs a second to reach its level.
  return startCapture(raw.get(), buffer, lineBytes, lines,
                      lamp == Lamp::On ? kFourthWarmUpMs : 0, kFourthStartWaitMs);
}

// --- fourth-channel steps ------------------------------------------------------------------

void FourChannelEngine::setFourthFrontEndImage() {
  RegisterImage& r = image();
  r[58] = static_cast<uint8_t>(fourthOffset_);
  r[61] = static_cast<uint8_t>(fourthGain_);
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;
}

bool FourChannelEngine::fourthLineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[56] = 0;
  r[57] = 0;
  r[58] = 0;
  for (std::size_t reg = 59; reg <= 61; ++reg) r[reg] = static_cast<uint8_t>(fourthGain_);
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;
  bool finished = false;
  for (int pass = 0; pass < kMaxOffsetPasses && !finished; ++pass) {
    r[58] = static_cast<uint8_t>(fourthOffset_);
    r[69] = kMotorHeld;
    sendRegisterRun();
    if (!captureFourth(line.data(), lamp, kMeasureLines)) return false;
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data(), kOffsetWindow, maxAverage, lowSum, kOffsetLowSum,
                static_cast<int32_t>(w));
    finished = StepOffset(lowSum, kOffsetLowSum, kOffsetHighSum, fourthOffset_) != 0;
  }
  return finished && writeResult(kKeyLineOffsetF, fourthOffset_);
}

bool FourChannelEngine::fourthLineGain() {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  setFourthFrontEndImage();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[69] = kMotorHeld;
  ResolutionTable& rt = table();
  const auto brightest = [&] {
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data(), kOffsetWindow, maxAverage, lowSum, kOffsetLowSum,
                static_cast<int32_t>(w));
    return maxAverage;
  };

  uint32_t maximum = 0;
  bool capped = false;
  int32_t clocks = rt.minLinePeriod();
  int32_t fourthOff = rt.fourthOff();
  for (int pass = 0; pass < kMaxExposurePasses; ++pass) {
    if (!captureFourth(line.data(), Lamp::On, kMeasureLines)) return false;
    maximum = brightest();
    if (maximum == 0) return false;
    fourthOff = exposedOffTime(rt.fourthOn(), rt.fourthOff(), maximum);
    const LinePeriod period = linePeriodFor(fourthOff, rt.minLinePeriod(), model().maxLinePeriod(),
                                            model().linePeriodCap());
    if (period.tooLong) return false;
    if (period.capped) {
      fourthOff = cappedOffTime(fourthOff, period.capRatio);
      capped = true;
    }
    clocks = period.clocks;
    rt.setMinLinePeriod(clocks);
    rt.setFourthOff(fourthOff);
    rt.setGrayFourthOff(fourthOff);
    r.set16(32, static_cast<uint16_t>(clocks));
    r.set16(50, static_cast<uint16_t>(fourthOff));
    if (capped) break;
  }

  // The gain passes go on from the current code.
  const int passes = capped ? 3 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    r[61] = static_cast<uint8_t>(fourthGain_);
    if (!captureFourth(line.data(), Lamp::On, kMeasureLines)) return false;
    maximum = brightest();
    GainToCode(static_cast<float>(kWhiteTarget) / static_cast<float>(maximum), fourthGain_);
  }

  return writeResult(kKeyLineGainF, fourthGain_) && writeResult(kKeyLineGainMaxF, maximum) &&
         writeResult(kKeyAutoFourEnd, fourthOff) && writeResult(kKeyAutoGrayFourEnd, fourthOff) &&
         writeResult(kKeyAutoFourClkEnd, clocks);
}

bool FourChannelEngine::fourthPixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  transport().ResetPulse();
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFourthFrontEndImage();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[38] = 20;
  r[41] = 3;
  std::vector<uint8_t> line(w);
  if (!captureFourth(line.data(), Lamp::Off, lineCount(kKeyFourPixelsOffsetLines, shadingLines_))) {
    return false;
  }
  const std::vector<uint8_t> entries = darkEntries(line);
  return writeShadingTable(kFourthMeasuredDarkPrefix, entries) &&
         copyShadingTable(kFourthMeasuredDarkPrefix, kFourthDarkPrefix, entries.size());
}

bool FourChannelEngine::fourthPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  RegisterImage& r = image();
  r[66] =
      readMain(kKeyPixelOffsetF, kDefaultPixelSwitch) == 1 ? kShadingDarkAndTone : kShadingToneOnly;
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFourthFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  if (!readShadingTable(kFourthMeasuredDarkPrefix, dark)) return false;
  UsbTransport& t = transport();
  t.WriteRegister(3, kDarkBank);
  t.WriteRegister(4, 0);
  t.WriteRegister(5, 0);
  t.WriteRegisters(6, dark.data(), static_cast<uint32_t>(dark.size()), false);
  r[38] = 20;
  r[41] = 3;
  std::vector<uint8_t> line(w);
  if (!captureFourth(line.data(), Lamp::On, lineCount(kKeyFourPixelsGainLines, shadingLines_))) {
    return false;
  }
  const std::vector<uint8_t> entries = gainEntries(line);
  return writeShadingTable(kFourthMeasuredGainPrefix, entries) &&
         copyShadingTable(kFourthMeasuredGainPrefix, kFourthGainPrefix, entries.size());
}

// --- scans ---------------------------------------------------------------------------------

void FourChannelEngine::FillFGammaTbl(int32_t fixed, float gammaRed, float gammaGreen,
                                      float gammaBlue) {
  if (!graphReady()) return;
  fillGrayGammaTable(fixed, gammaRed, gammaGreen, gammaBlue, kKeyFixGammaF, kSectionGammaF,
                     "FillFGammaTbl");
}

void FourChannelEngine::loadFourthTable(std::span<uint8_t> entries, const char* switchKey,
                                        bool gain, uint8_t bank) {
  fitToScanWindow(entries);
  if (readMain(switchKey, kDefaultPixelSwitch) == 0) {
    fillEntries(entries, gain ? kUnityGain : 0);
  }
  loadBank(bank, entries);
}

void FourChannelEngine::FillFCalibData() {
  if (!graphReady()) return;
  traceLine("FillFCalibData");
  fourthOffset_ = static_cast<uint16_t>(readResult(kKeyLineOffsetF));
  fourthGain_ = static_cast<uint16_t>(readResult(kKeyLineGainF));
  RegisterImage& r = image();
  r[58] = static_cast<uint8_t>(fourthOffset_);
  r[61] = static_cast<uint8_t>(fourthGain_);
  // A file that is missing or of another size than the table is no calibration.
  std::vector<uint8_t> entries(lineWidth() * kShadingEntryBytes);
  if (!readShadingFile(shadingPath(kFourthMeasuredDarkPrefix), entries)) return;
  loadFourthTable(entries, kKeyPixelOffsetF, false, kDarkBank);
  if (!readShadingFile(shadingPath(kFourthGainPrefix), entries)) return;
  loadFourthTable(entries, kKeyPixelGainF, true, kGainBank);
}

}  // namespace ostrel
