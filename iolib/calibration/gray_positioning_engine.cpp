// Calibration of the one-channel model whose card has a dark and a white area.
#include "iolib/calibration/gray_positioning_engine.h"

#include <vector>

#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/shading_files.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

namespace {

// A wider window than the colour search: 200 pixels, sums 800..2000 (mean level 4..10).
constexpr int32_t kGrayWindow = 200;
constexpr uint32_t kGrayLowSum = 800;
constexpr uint32_t kGrayHighSum = 2000;
constexpr uint32_t kMeasureLines = 4;
constexpr int kSearchBlocks = 30;
constexpr uint32_t kSearchLines = 100;
constexpr uint8_t kDarkBank = 8;
constexpr uint8_t kGainBank = 9;
constexpr uint8_t kShadingToneOnly = 0x20;
constexpr uint8_t kShadingDarkAndTone = 0x24;
constexpr uint8_t kMotorHeld = 0;
constexpr uint8_t kMotorReleased = 0x13;

}  // namespace

GrayPositioningEngine::GrayPositioningEngine() = default;
GrayPositioningEngine::~GrayPositioningEngine() = default;

CalibrationEngine::Lamp GrayPositioningEngine::darkShadingLamp() const { return Lamp::On; }

void GrayPositioningEngine::PrepareCalibration() { prepareAndPositionCard(); }

int32_t GrayPositioningEngine::PixelOffset() { return 1; }
int32_t GrayPositioningEngine::PixelGain() { return 1; }

int32_t GrayPositioningEngine::Calibrate() {
  if (!beginCalibration(4)) return 0;
  const auto search = [&](CardArea area) { return settleAfterSearch(searchArea(area)); };

  PrepareCalibration();
  if (!LineOffset(Lamp::Off) || !LineGain()) return failCalibration();
  keptOffset_ = offset_[kBlue];
  keptGain_ = gain_[kBlue];
  if (!search(CardArea::Dark)) return failCalibration();
  if (!atEachCalibratedEntry([&] { return LineOffset(Lamp::On); })) return failCalibration();
  if (!search(CardArea::White)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return LineGain(); })) return failCalibration();
  if (!search(CardArea::Dark)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelOffset() && GrayPixelOffset(); })) return failCalibration();
  if (!search(CardArea::White)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelGain() && GrayPixelGain(); })) return failCalibration();
  lampOff();
  return 1;
}

int32_t GrayPositioningEngine::LineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  offset_[kBlue] = 0;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  scanEngine().LoadRegisters();
  RegisterImage& r = image();
  r[66] = kShadingToneOnly;
  r[59] = 1;
  r[60] = 1;
  r[61] = 1;
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;
  r[38] = 20;
  bool finished = false;
  for (int pass = 0; pass < kMaxOffsetPasses && !finished; ++pass) {
    r[58] = static_cast<uint8_t>(offset_[kBlue]);
    r[69] = kMotorHeld;
    sendRegisterRun();
    if (!GetOneGrayLine(line.data(), lamp, kMeasureLines)) return 0;
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data(), kGrayWindow, maxAverage, lowSum, kGrayLowSum, static_cast<int32_t>(w));
    finished = StepOffset(lowSum, kGrayLowSum, kGrayHighSum, offset_[kBlue]) != 0;
  }
  if (!finished) return 0;
  return writeResult(kKeyLineOffsetB, offset_[kBlue]) ? 1 : 0;
}

int32_t GrayPositioningEngine::LineGain() {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  scanEngine().LoadRegisters();
  RegisterImage& r = image();
  r[58] = static_cast<uint8_t>(offset_[kBlue]);
  r[59] = 1;
  r[60] = 1;
  r[61] = 1;
  r[62] = 0;
  r[63] = 0;
  r[64] = 0x40;
  r[65] = 0;
  r[66] = kShadingToneOnly;
  r[69] = kMotorHeld;
  r[38] = 20;
  ResolutionTable& rt = table();
  const auto brightest = [&] {
    uint32_t maxAverage = 0;
    uint32_t lowSum = 0;
    WindowStats(line.data(), kGrayWindow, maxAverage, lowSum, kGrayLowSum, static_cast<int32_t>(w));
    return maxAverage;
  };

  uint32_t maximum = 0;
  bool capped = false;
  int32_t clocks = rt.minLinePeriod();
  for (int pass = 0; pass < kMaxExposurePasses; ++pass) {
    if (!GetOneGrayLine(line.data(), Lamp::On, kMeasureLines)) return 0;
    maximum = brightest();
    if (maximum == 0) return 0;
    int32_t greenOff = exposedOffTime(rt.colourGreenOn(), rt.colourGreenOff(), maximum);
    const LinePeriod period = linePeriodFor(greenOff, rt.minLinePeriod(), model().maxLinePeriod(),
                                            model().linePeriodCap());
    if (period.tooLong) return 0;
    if (period.capped) {
      greenOff = cappedOffTime(greenOff, period.capRatio);
      capped = true;
    }
    clocks = period.clocks;
    rt.setMinLinePeriod(clocks);
    rt.setColourGreenOff(greenOff);
    rt.setGrayGreenOff(greenOff);
    r.set16(32, static_cast<uint16_t>(clocks));
    r.set16(50, static_cast<uint16_t>(greenOff));
    if (capped) break;
  }

  gain_[kBlue] = 1;
  const int passes = capped ? 3 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    r[61] = static_cast<uint8_t>(gain_[kBlue]);
    if (!GetOneGrayLine(line.data(), Lamp::On, kMeasureLines)) return 0;
    maximum = brightest();
    GainToCode(static_cast<float>(kWhiteTarget) / static_cast<float>(maximum), gain_[kBlue]);
  }

  const bool written =
      writeResult(kKeyLineGainB, gain_[kBlue]) && writeResult(kKeyLineGainMaxB, maximum) &&
      writeResult(kKeyAutoGreenEnd, rt.colourGreenOff()) &&
      writeResult(kKeyAutoGrayGreenEnd, rt.grayGreenOff()) && writeResult(kKeyAutoClkEnd, clocks);
  return written ? 1 : 0;
}

int32_t GrayPositioningEngine::GrayPixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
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
  const std::vector<uint8_t> entries = darkEntries(line);
  if (!writeShadingTable(kGrayDarkPrefix, entries)) return 0;
  return copyShadingTable(kGrayDarkPrefix, kColourDarkPrefix, entries.size()) ? 1 : 0;
}

int32_t GrayPositioningEngine::GrayPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegisters();
  RegisterImage& r = image();
  r[66] =
      readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 1 ? kShadingDarkAndTone : kShadingToneOnly;
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  if (!readShadingTable(kGrayDarkPrefix, dark)) return 0;
  loadBank(kDarkBank, dark);
  r[38] = 20;
  r[41] = 3;
  r[69] = kMotorHeld;
  std::vector<uint8_t> line(w);
  if (!GetOneGrayLine(line.data(), Lamp::On,
                      lineCount(kKeyGrayPixelsGainLines, kDefaultShadingLines))) {
    return 0;
  }
  const std::vector<uint8_t> entries = gainEntries(line);
  if (!writeShadingTable(kGrayGainPrefix, entries)) return 0;
  return copyShadingTable(kGrayGainPrefix, kColourGainPrefix, entries.size()) ? 1 : 0;
}

void GrayPositioningEngine::FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen,
                                         float gammaBlue) {
  if (!graphReady()) return;
  fillGrayGammaTable(fixed, gammaRed, gammaGreen, gammaBlue, kKeyFixGamma, kSectionGamma,
                     "FillGammaTbl");
}

void GrayPositioningEngine::FillCalibData() {
  if (!graphReady()) return;
  offset_[kBlue] = static_cast<uint16_t>(readResult(kKeyLineOffsetB));
  gain_[kBlue] = static_cast<uint16_t>(readResult(kKeyLineGainB));
  RegisterImage& r = image();
  r[58] = static_cast<uint8_t>(offset_[kBlue]);
  r[61] = static_cast<uint8_t>(gain_[kBlue]);

  // A file that is missing or of another size than the table is no calibration.
  std::vector<uint8_t> entries(lineWidth() * kShadingEntryBytes);
  if (!readShadingFile(shadingPath(kGrayDarkPrefix), entries)) return;
  fitToScanWindow(entries);
  if (readMain(kKeyPixelOffset, kDefaultPixelSwitch) == 0) {
    std::fill(entries.begin(), entries.end(), 0);
  }
  loadBank(kDarkBank, entries);
  if (!readShadingFile(shadingPath(kGrayGainPrefix), entries)) return;
  fitToScanWindow(entries);
  if (readMain(kKeyPixelGain, kDefaultPixelSwitch) == 0) fillEntries(entries, kUnityGain);
  loadBank(kGainBank, entries);
}

AreaSearchResult GrayPositioningEngine::searchArea(CardArea area) {
  const std::size_t w = lineWidth();
  auto raw = allocateCapture(w * (kSearchLines + 1));
  if (!raw) return AreaSearchResult::DeviceLost;
  RegisterImage& r = image();
  r[58] = static_cast<uint8_t>(keptOffset_);
  r[61] = static_cast<uint8_t>(keptGain_);
  r[41] = 3;
  r[38] = 20;
  // The card has to move while the blocks are read.
  r[69] = kMotorReleased;
  setCaptureMotorPeriod(1);
  loadGrayLedTimes();
  ProgramRegisters();
  UsbTransport& t = transport();
  t.WriteRegister(7, 3);
  platform::sleepMilliseconds(20);
  std::vector<uint8_t> line(w);
  AreaSearchResult result = AreaSearchResult::NotFound;
  for (int block = 0; block < kSearchBlocks; ++block) {
    if (!readCapture(raw.get(), w * (kSearchLines + 1))) {
      result = AreaSearchResult::DeviceLost;
      break;
    }
    averageLines(raw.get(), line.data(), w, kSearchLines);
    if (isArea(area, edgeSums(line))) {
      result = AreaSearchResult::Found;
      break;
    }
  }
  t.WriteRegister(7, 0);
  return result;
}

}  // namespace ostrel
