// Calibration of the models with a fourth light source.
#include "iolib/calibration/four_channel_engine.h"

#include <algorithm>
#include <vector>

#include "common/controller_registers.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/shading_entries.h"
#include "iolib/calibration/shading_files.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/register_io.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/engine/scanner_device.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

namespace {

// Calibrates the colour channels with the inherited steps and then a fourth light source with
// steps of its own. The fourth source is lit through the green LED times and read through the blue
// front-end channel, with its codes in fourthOffset_ and fourthGain_. Each capture ends in
// startCapture, which sets up the registers, waits, starts the scan and collects the lines. The
// chosen light is kept in light_, because a register reload has to be followed by setting it
// again. FillFCalibData later loads the stored fourth-channel results for a scan.
constexpr uint16_t kInitialColourGain = 25;
constexpr uint32_t kMeasureLines = 4;
constexpr uint32_t kStartWaitMs = 20;       // after the start, before the first read
constexpr uint32_t kFourthWarmUpMs = 1000;  // the fourth source reaching its level
constexpr uint32_t kFourthStartWaitMs = 200;
// The fourth source is read through the blue front-end channel and its calibration banks.
constexpr uint8_t kDarkBank = kDarkBanks[2];
constexpr uint8_t kGainBank = kGainBanks[2];

}  // namespace

FourChannelEngine::FourChannelEngine(DeviceContext context) : ColourEngine(context) {
  // LineGain does not search gains in this engine, so this code is used for measuring offsets and
  // exposure and is also what LineGain stores, unless stored codes were loaded in between.
  for (uint16_t& code : gain_) code = kInitialColourGain;
}
FourChannelEngine::~FourChannelEngine() = default;

// The calibration runs below call LineOffset(Lamp::Off) explicitly, because the form without
// arguments leads to the base class and not to the colour search.
int32_t FourChannelEngine::LineOffset() { return CalibrationEngine::LineOffset(); }
uint8_t FourChannelEngine::measuringGainCode(std::size_t channel) const {
  // The remainder keeps the index inside the three codes. A code has to fit into eight bits to
  // survive the cast, as 25 does.
  return static_cast<uint8_t>(gain_[channel % 3]);
}
bool FourChannelEngine::setsFrontEndGains() const { return false; }
// The inherited steps call this after each LoadRegisters, so they keep working with the light
// chosen by setLight without knowing about it.
void FourChannelEngine::afterRegisterReload() { image()[kRegOutputA] = light_; }

void FourChannelEngine::setLight(uint8_t light) {
  // The value goes to three places: light_ for later reloads, the image for the next block write,
  // and the device so that the light changes at once.
  light_ = light;
  image()[kRegOutputA] = light;
  transport().WriteRegister(kRegOutputA, light);
}

void FourChannelEngine::PrepareCalibration() {
  scanEngine().LoadRegisters();
  afterRegisterReload();
  ProgramRegisters();
  // Both offset searches rely on a start from zero. fourthLineOffset does not clear its code
  // itself, so this has to run before it. The gain codes are left alone.
  for (uint16_t& code : offset_) code = 0;
  fourthOffset_ = 0;
  // Read as the other engines do; this scanner does not move the card here.
  (void)readMain(kKeyTestProgram, kDefaultTestProgram);
  (void)readMain(kKeyFastStepSize, model().fastStepSize());
  transport().WriteRegister(kRegCommand, kCommandStop);
}

bool FourChannelEngine::runColourSteps() {
  PrepareCalibration();
  // Has to follow PrepareCalibration, which puts the previous light_ back into the image.
  setLight(kColourLight);
  return LineOffset(Lamp::Off) && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
         GrayPixelGain();
}

bool FourChannelEngine::runFourthSteps() {
  PrepareCalibration();
  setLight(kFourthLight);
  // The same dependencies hold as for colour: the gain step uses the new offset, the shading steps
  // use both codes, and the white step reads the measured dark file.
  return fourthLineOffset(Lamp::Off) && fourthLineGain() && fourthPixelOffset() &&
         fourthPixelGain();
}

int32_t FourChannelEngine::Calibrate() {
  if (!beginCalibration(4)) return 0;
  // The first pass starts with the feed-back move of the facade; its result does not matter.
  PrepareCalibration();
  setLight(kColourLight);
  if (ScannerDevice* device = context_.graph.device) (void)device->FeedBack();
  // The first colour pass is written out here because the feed-back move has to come between the
  // preparation and the offset search. The second resolution goes through runColourSteps, which
  // has no such move.
  if (!(LineOffset(Lamp::Off) && LineGain() && PixelOffset() && PixelGain() && GrayPixelOffset() &&
        GrayPixelGain())) {
    return failCalibration();
  }
  if (!runFourthSteps()) return failCalibration();
  if (calibratesBothResolutions()) {
    table().select300();
    // The table has been switched by now, so both groups of steps run again from their preparation
    // with the times of the other resolution. A failure here fails the whole calibration, even
    // though the first resolution succeeded.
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
  image()[kRegRedOn + 1] = 0;
  UsbTransport& t = transport();
  t.WriteRegister(kRegMotorMode, kMotorModeHeld);
  t.WriteRegister(kRegCommand, kCommandStop);
  // The wait lies between the two stop commands, so the lamp settles before the scan starts and no
  // line is taken while its level is still rising. Zero skips the wait.
  if (warmUpMs != 0) platform::sleepMilliseconds(warmUpMs);
  t.WriteRegister(kRegCommand, kCommandStop);
  t.WriteRegister(kRegCommand, kCommandScan);
  platform::sleepMilliseconds(startWaitMs);
  return finishCapture(raw, buffer, lineBytes, lines);
}

bool FourChannelEngine::GetOneLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  // A request for zero lines is treated as one, so the capture is never empty.
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = 3 * lineWidth();
  // The raw buffer has room for one line more than asked for: with a width of 1200 and 4 lines it
  // is 3600 * 5 = 18000 bytes. Widening before the addition keeps the largest line count from
  // wrapping to zero. The caller's buffer is separate and takes 3 * lineWidth() bytes.
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  setLamp(lamp == Lamp::On ? kLampColour : kLampOff);
  setCaptureMotorPeriod(3);
  return startCapture(raw.get(), buffer, lineBytes, lines, 0, kStartWaitMs);
}

bool FourChannelEngine::GetOneGrayLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  // A gray line has one byte per pixel, a third of a colour line, and the caller's buffer is sized
  // to match.
  const std::size_t lineBytes = lineWidth();
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  setLamp(lamp == Lamp::On ? kLampGray : kLampOff);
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
  setLamp(lamp == Lamp::On ? kLampGray : kLampOff);
  r[kRegSensorMode] = kSensorModeSingle;
  // The times are taken from the table at each capture and overwrite the green registers in the
  // image. A new off time therefore has to be in the table's gray fourth entry to have an effect.
  r.set16(kRegGreenOn, static_cast<uint16_t>(table().grayFourthOn()));
  r.set16(kRegGreenOff, static_cast<uint16_t>(table().grayFourthOff()));
  // The fourth source needs a second to reach its level.
  return startCapture(raw.get(), buffer, lineBytes, lines, lamp == Lamp::On ? kFourthWarmUpMs : 0,
                      kFourthStartWaitMs);
}

// --- fourth-channel steps ------------------------------------------------------------------

void FourChannelEngine::setFourthFrontEndImage() {
  // Only the blue channel is changed; the codes of the other two stay as they were last set.
  setFrontEndChannel(kBlue, fourthOffset_, fourthGain_);
}

bool FourChannelEngine::fourthLineOffset(Lamp lamp) {
  const std::size_t w = lineWidth();
  std::vector<uint8_t> line(w);
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  scanEngine().LoadRegistersAlt();
  // The light is set again after the reload, since LoadRegistersAlt is not followed by
  // afterRegisterReload here.
  setLight(kFourthLight);
  setShading(kShadingToneOnly);
  const uint16_t offsets[3] = {0, 0, 0};
  // All three channels get a defined state first: offset 0 and the fourth gain. After that the
  // passes change only the blue channel.
  const uint16_t gains[3] = {fourthGain_, fourthGain_, fourthGain_};
  setFrontEndImage(offsets, gains);
  bool finished = false;
  // The loop ends with the pass that finishes the search or when the passes run out. In the second
  // case finished is still false, and the return below fails without storing the offset.
  for (int pass = 0; pass < kMaxOffsetPasses && !finished; ++pass) {
    setFourthFrontEndImage();
    setMotorMode(kMotorModeHeld);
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
  setShading(kShadingToneOnly);
  setMotorMode(kMotorModeHeld);
  // The fourth source shines in the green slot.
  static constexpr ExposedLight kFourthSource[1] = {
      {0, &ResolutionTable::fourthOn, &ResolutionTable::fourthOff, &ResolutionTable::setFourthOff,
       kRegGreenOff, &ResolutionTable::setGrayFourthOff}};
  const std::optional<Exposure> exposure =
      searchExposure([&] { return captureFourth(line.data(), Lamp::On, kMeasureLines); }, line, w,
                     kFourthSource, kOffsetMeasure);
  if (!exposure) return false;
  const int32_t fourthOff = exposure->offTimes[0];

  // The gain passes go on from the current code.
  const auto capture = [&] {
    setFourthFrontEndImage();
    return captureFourth(line.data(), Lamp::On, kMeasureLines);
  };
  // The span covers the member itself, so each code the search tries is in fourthGain_ when the
  // capture sends it.
  const auto gains = searchGains(exposure->capped, capture, line, w,
                                 std::span<uint16_t>(&fourthGain_, 1), kOffsetMeasure);
  if (!gains) return false;
  const uint32_t maximum = (*gains)[0];

  // One off time is stored under both the colour and the gray key, just as the search row above
  // sets both table entries.
  return writeResult(kKeyLineGainF, fourthGain_) && writeResult(kKeyLineGainMaxF, maximum) &&
         writeResult(kKeyAutoFourEnd, fourthOff) && writeResult(kKeyAutoGrayFourEnd, fourthOff) &&
         writeResult(kKeyAutoFourClkEnd, exposure->clocks);
}

bool FourChannelEngine::fourthPixelOffset() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  transport().ResetPulse();
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFourthFrontEndImage();
  setShading(kShadingToneOnly);
  setGrayCapture();
  std::vector<uint8_t> line(w);
  if (!captureFourth(line.data(), Lamp::Off, lineCount(kKeyFourPixelsOffsetLines, shadingLines_))) {
    return false;
  }
  const std::vector<uint8_t> entries = darkEntries(line);
  // The measured table is written first and copied to the second name only if that succeeded.
  // fourthPixelGain reads the measured one back.
  return writeShadingTable(kFourthMeasuredDarkPrefix, entries) &&
         copyShadingTable(kFourthMeasuredDarkPrefix, kFourthDarkPrefix, entries.size());
}

bool FourChannelEngine::fourthPixelGain() {
  const std::size_t w = lineWidth();
  scanEngine().LoadRegistersAlt();
  setLight(kFourthLight);
  setShading(whiteShadingMode(kKeyPixelOffsetF));
  FillFGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFourthFrontEndImage();
  std::vector<uint8_t> dark(w * kShadingEntryBytes);
  // Needs the file fourthPixelOffset wrote for this width; the white line is captured with these
  // dark values in the bank.
  if (!readShadingTable(kFourthMeasuredDarkPrefix, dark)) return false;
  UsbTransport& t = transport();
  // The bank and a start offset of zero have to be set before the data, which goes to whatever
  // place is selected at that moment.
  t.WriteRegister(kRegBankSelect, kDarkBank);
  t.WriteRegister(kRegBankOffsetHigh, 0);
  t.WriteRegister(kRegBankOffsetLow, 0);
  t.WriteRegisters(kRegBankData, dark.data(), static_cast<uint32_t>(dark.size()), false);
  setGrayCapture();
  std::vector<uint8_t> line(w);
  if (!captureFourth(line.data(), Lamp::On, lineCount(kKeyFourPixelsGainLines, shadingLines_))) {
    return false;
  }
  // Entries are computed once and serve both files; their size tells the copy how much to expect.
  const std::vector<uint8_t> entries = gainEntries(line);
  return writeShadingTable(kFourthMeasuredGainPrefix, entries) &&
         copyShadingTable(kFourthMeasuredGainPrefix, kFourthGainPrefix, entries.size());
}

// --- scans ---------------------------------------------------------------------------------

void FourChannelEngine::FillFGammaTbl(int32_t fixed, float gammaRed, float gammaGreen,
                                      float gammaBlue) {
  // The fourth source has its own settings key and section, so its tone table can differ from the
  // colour ones.
  if (!graphReady()) return;
  fillGrayGammaTable(fixed, gammaRed, gammaGreen, gammaBlue, kKeyFixGammaF, kSectionGammaF,
                     "FillFGammaTbl");
}

void FourChannelEngine::loadFourthTable(std::span<uint8_t> entries, const char* switchKey,
                                        bool gain, uint8_t bank) {
  // Works in place on the caller's entries, which no longer match the file afterwards.
  fitToScanWindow(entries);
  if (readMain(switchKey, kDefaultPixelSwitch) == 0) {
    // The neutral value depends on the kind of table: unity leaves a pixel's gain unchanged, and 0
    // takes no dark level away.
    fillEntries(entries, gain ? kUnityGain : 0);
  }
  loadBank(bank, entries);
}

void FourChannelEngine::FillFCalibData() {
  if (!graphReady()) return;
  traceLine(trace(), "FillFCalibData");
  fourthOffset_ = static_cast<uint16_t>(readResult(kKeyLineOffsetF));
  fourthGain_ = static_cast<uint16_t>(readResult(kKeyLineGainF));
  setFourthFrontEndImage();
  // A file that is missing or of another size than the table is no calibration.
  std::vector<uint8_t> entries(lineWidth() * kShadingEntryBytes);
  // The codes are already in the image when this read fails, but neither bank has been loaded. The
  // buffer is used again for the gain table once the dark entries are in their bank.
  if (!readShadingFile(shadingPath(kFourthMeasuredDarkPrefix), entries)) return;
  loadFourthTable(entries, kKeyPixelOffsetF, false, kDarkBank);
  if (!readShadingFile(shadingPath(kFourthGainPrefix), entries)) return;
  loadFourthTable(entries, kKeyPixelGainF, true, kGainBank);
}

}  // namespace ostrel
