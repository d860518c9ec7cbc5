// Base behaviour of the calibration engine and the controller sequences its variants share:
// the register refresh, captures, calibration-memory loads, tone tables, shading files and
// settings of the selected resolution.
#include "iolib/calibration/calibration_engine.h"

#include <algorithm>
#include <new>

#include "common/controller_registers.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_param_store.h"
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
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace ostrel {

using namespace quen::controller;

// Runs the calibration steps on the selected resolution entry and judges and loads what they
// stored. Setters change only the register image; a capture sends it with ProgramRegisters(),
// starts the scan, reads raw lines and averages them, and the exposure and gain searches work on
// that average. Results go to the section and the shading files of the entry selected in the
// resolution table, so the selection has to be right before any read or write. beginCalibration()
// comes first, as it checks the graph the accessors rely on. File failures are held until
// takeFileFailure() fetches them.
bool CalibrationEngine::takeFileFailure() {
  const bool failed = fileFailed_;
  fileFailed_ = false;
  // The reason outlives a reported failure, so the caller can still ask for it; the next call that
  // finds no failure clears it.
  if (!failed) fileError_ = platform::FileError::None;
  return failed;
}

void CalibrationEngine::noteFileFailure() {
  // The first failure tells why; the later ones follow from it.
  if (!fileFailed_) {
    fileError_ = platform::lastFileError();
    // None has to keep meaning "no failure", so a failure the platform has no code for is stored
    // as Other.
    if (fileError_ == platform::FileError::None) fileError_ = platform::FileError::Other;
  }
  fileFailed_ = true;
}

CalibrationEngine::CalibrationEngine(DeviceContext context) : context_(context), io_(context) {}
CalibrationEngine::~CalibrationEngine() = default;

int32_t CalibrationEngine::Calibrate() { return 0; }
void CalibrationEngine::PrepareCalibration() {}

void CalibrationEngine::WindowStats(const uint8_t* plane, int32_t window, uint32_t& maxAverage,
                                    uint32_t& lowSum, uint32_t threshold, int32_t count) {
  const WindowStatsResult stats = windowStats(plane, window, threshold, count);
  maxAverage = stats.maxAverage;
  lowSum = stats.lowSum;
}

void CalibrationEngine::GainToCode(float factor, uint16_t& code) { code = gainToCode(factor); }

int32_t CalibrationEngine::StepOffset(uint32_t level, uint32_t low, uint32_t high, uint16_t& code) {
  return stepOffset(level, low, high, code) ? 1 : 0;
}

// These defaults measure nothing, and 0 counts as failure in calibrateOnTwoAreaCard(): a variant
// that runs that sequence needs its own LineGain(), PixelOffset(), PixelGain() and both gray
// steps.
int32_t CalibrationEngine::LineOffset() { return 0; }
int32_t CalibrationEngine::LineGain() { return 0; }
int32_t CalibrationEngine::PixelOffset() { return 0; }
int32_t CalibrationEngine::PixelGain() { return 0; }
int32_t CalibrationEngine::GrayPixelOffset() { return 0; }
int32_t CalibrationEngine::GrayPixelGain() { return 0; }
void CalibrationEngine::FillGammaTbl(int32_t, float, float, float) {}
void CalibrationEngine::FillFGammaTbl(int32_t, float, float, float) {}
int32_t CalibrationEngine::FindFirstLine() { return 0; }
void CalibrationEngine::FillCalibData() {}
void CalibrationEngine::FillFCalibData() {}

// --- graph ---------------------------------------------------------------------------------

bool CalibrationEngine::graphReady() const {
  // The accessors below dereference these pointers without a test, so entry points have to ask
  // here first.
  const DeviceGraph& g = context_.graph;
  return g.model && g.resolutionTable && g.transport && g.scanEngine && g.scanParamStore;
}
ResolutionTable& CalibrationEngine::table() const { return *context_.graph.resolutionTable; }
UsbTransport& CalibrationEngine::transport() const { return *context_.graph.transport; }
ScanEngine& CalibrationEngine::scanEngine() const { return *context_.graph.scanEngine; }
const ScannerModel& CalibrationEngine::model() const { return *context_.graph.model; }
quen::ScanParams& CalibrationEngine::scanParams() const {
  return context_.graph.scanParamStore->params();
}
RegisterImage& CalibrationEngine::image() const { return io_.image(); }
// Built anew for each call; it carries just the path, so a value written by one step is seen by
// the next read.
SettingsFile CalibrationEngine::settings() const {
  return SettingsFile::forModel(context_.graph.model);
}
bool CalibrationEngine::deviceHandleValid() const {
  return context_.scanState.deviceHandleMarker != kInvalidDeviceHandle;
}
std::size_t CalibrationEngine::lineWidth() const {
  // A negative width becomes 0 instead of a huge unsigned number. Captures then fail cleanly,
  // because allocateCapture() gives no buffer for 0 bytes.
  return static_cast<std::size_t>(std::max(table().width(), 0));
}

// --- stored calibration --------------------------------------------------------------------

std::vector<CalibrationEngine::StoredShading> CalibrationEngine::storedShading() const {
  // An empty list makes checkStoredCalibration() fall back to looking at the colour dark file
  // alone.
  return {};
}

std::vector<const char*> CalibrationEngine::storedResults() const { return {}; }

// Sorts the findings into "never calibrated" and "calibrated, but spoilt". A damaged or unreadable
// shading file decides at once; missing ones are counted, since their meaning depends on what else
// is there.
CalibrationVerdict CalibrationEngine::checkStoredCalibration() const {
  if (!graphReady()) return {CalibrationState::Missing, "no scanner model"};
  const std::vector<StoredShading> files = storedShading();
  if (files.empty()) {
    // A dark table of any real size stands for a calibration here.
    constexpr int64_t kMinShadingFileBytes = 100;
    auto file =
        platform::File::open(shadingPath(kColourDarkPrefix), platform::File::Mode::ReadOnly);
    if (file && file->length() >= kMinShadingFileBytes) return {};
    return {CalibrationState::Missing,
            shadingFileName(kColourDarkPrefix, table().fileNumber()) + " is missing"};
  }
  const std::size_t planeBytes = lineWidth() * kShadingEntryBytes;
  std::size_t missing = 0;
  CalibrationVerdict firstMissing;
  for (const StoredShading& stored : files) {
    CalibrationVerdict result =
        checkShadingFile(shadingPath(stored.prefix), stored.planes * planeBytes, stored.kind);
    if (result.state == CalibrationState::Missing) {
      // The first missing file gives the reason, even when more are missing.
      if (missing++ == 0) firstMissing = std::move(result);
      continue;
    }
    if (!result.valid()) return result;
  }
  const std::vector<const char*> keys = storedResults();
  CalibrationVerdict results = checkStoredResults(settings(), table().sectionName(), keys);
  // Nothing at all: not calibrated yet. Part of it: a calibration that was damaged.
  if (missing == files.size()) {
    // No shading file and no result key at all means not calibrated yet. If even one key is
    // present, say a single "Line Offset R", the lambda finds it and the verdict becomes Damaged
    // below. The settings file alone proves nothing, as it also holds switches.
    const bool noResults =
        results.state == CalibrationState::Missing ||
        std::none_of(keys.begin(), keys.end(), [&](const char* key) {
          long long value = 0;
          return settings().checkValue(table().sectionName(), key, resultRange(key), value) !=
                 SettingsFile::ValueState::Missing;
        });
    if (noResults) return {CalibrationState::Missing, firstMissing.reason};
  }
  if (missing > 0) return {CalibrationState::Damaged, firstMissing.reason};
  // All shading files are there but the settings file is gone: half a calibration, so Missing is
  // turned into Damaged and the user gets told.
  if (results.state == CalibrationState::Missing) {
    return {CalibrationState::Damaged, results.reason};
  }
  return results;
}

// Shows a problem once for as long as its reason stays the same, so repeated loads do not repeat
// the message box. A Valid or Missing verdict forgets the reason, and the same problem is shown
// again if it returns later.
void CalibrationEngine::reportUnusable(const CalibrationVerdict& verdict) {
  if (verdict.valid() || verdict.state == CalibrationState::Missing) {
    reportedProblem_.clear();
    return;
  }
  if (verdict.reason == reportedProblem_) return;
  reportedProblem_ = verdict.reason;
  traceFormat(trace(), "stored calibration refused: %s", verdict.reason.c_str());
  const std::string text =
      std::string(verdict.state == CalibrationState::Damaged
                      ? "The calibration data is damaged ("
                      : "The calibration data cannot be read (") +
      verdict.reason +
      "), so it is not used. Calibrate again: insert the calibration card and calibrate.";
  platform::showMessageBox(nullptr, text, "Calibration");
}

// True also when nothing is stored: Missing is no refusal, and the caller has to cope with absent
// tables. refusedAtLoad_ keeps the answer of the latest call.
bool CalibrationEngine::storedCalibrationLoadable() {
  const CalibrationVerdict verdict = checkStoredCalibration();
  refusedAtLoad_ =
      verdict.state == CalibrationState::Damaged || verdict.state == CalibrationState::Unreadable;
  reportUnusable(verdict);
  return !refusedAtLoad_;
}

// --- registers -----------------------------------------------------------------------------

void CalibrationEngine::ProgramRegisters(bool closeCommand) { io_.programRegisters(closeCommand); }

// Changes the image only. The codes are cut to one byte, which the stored 0..63 range fits; the
// front-end configuration is copied again with each channel, so it is in place whichever channel
// is set.
void CalibrationEngine::setFrontEndChannel(std::size_t channel, uint16_t offset,
                                           uint16_t gain) const {
  RegisterImage& r = image();
  r[kRegAfeOffset + channel] = static_cast<uint8_t>(offset);
  r[kRegAfeGain + channel] = static_cast<uint8_t>(gain);
  std::copy(kAfeConfig.begin(), kAfeConfig.end(), r.data() + kRegAfeConfig);
}

void CalibrationEngine::setFrontEndImage(std::span<const uint16_t, 3> offsets,
                                         std::span<const uint16_t, 3> gains) const {
  for (std::size_t c = 0; c < 3; ++c) setFrontEndChannel(c, offsets[c], gains[c]);
}

void CalibrationEngine::setFrontEndImage() const { setFrontEndImage(offset_, gain_); }

void CalibrationEngine::setLamp(uint8_t lamp) const { image()[kRegLamp] = lamp; }

void CalibrationEngine::setShading(uint8_t mode) const { image()[kRegShading] = mode; }

void CalibrationEngine::setMotorMode(uint8_t mode) const { image()[kRegMotorMode] = mode; }

// The lamp chosen here is provisional: GetOneGrayLine() sets it again from its own argument, which
// is how a gray capture can run dark.
void CalibrationEngine::setGrayCapture() const {
  image()[kRegSensorMode] = kSensorModeSingle;
  setLamp(kLampGray);
}

// Only exactly 1 selects the dark table; a missing key counts as 1, while 0 or 2 leaves the tone
// table alone.
uint8_t CalibrationEngine::whiteShadingMode(const char* switchKey) const {
  return readMain(switchKey, kDefaultPixelSwitch) == 1 ? kShadingDarkAndTone : kShadingToneOnly;
}

// Both the image and the device are set: the write takes effect at once, and the image keeps the
// next ProgramRegisters() from bringing the old lamp value back.
void CalibrationEngine::lampOff() const {
  image()[kRegLamp] = kLampOff;
  if (context_.graph.transport) transport().WriteRegister(kRegLamp, kLampOff);
}

// Starts from freshly loaded registers and neutral codes, then moves the card forward for a fixed
// time. Codes of an earlier calibration are dropped here, so this has to run before the line steps
// and not between them.
void CalibrationEngine::prepareAndPositionCard() {
  scanEngine().LoadRegisters();
  ProgramRegisters();
  for (std::size_t c = 0; c < 3; ++c) {
    offset_[c] = 0;
    gain_[c] = kInitialGainCode;
  }
  const int testProgram = readMain(kKeyTestProgram, kDefaultTestProgram);
  const auto fastStep = static_cast<uint16_t>(readMain(kKeyFastStepSize, model().fastStepSize()));
  UsbTransport& t = transport();
  // High byte first: a step size of 1000 (0x03E8) is written as 0x03 and then 0xE8.
  t.WriteRegister(kRegFastStep, static_cast<uint8_t>(fastStep >> 8));
  t.WriteRegister(kRegFastStep + 1, static_cast<uint8_t>(fastStep & 0xFF));
  t.WriteRegister(kRegCommand, kCommandForward);
  // The wait is the travel: the motor runs from the forward command to the stop command, so
  // changing this time changes where the card stands.
  platform::sleepMilliseconds(testProgram == 1 ? 300 : 500);
  t.WriteRegister(kRegCommand, kCommandStop);
}

// When both resolutions are calibrated, 600 is selected first; calibrateEachResolution() and
// returnToFirstEntry() count on that order.
bool CalibrationEngine::beginCalibration(int16_t scanMode) {
  if (!deviceHandleValid() || !graphReady()) return false;
  scanParams().scanMode = scanMode;
  if (model().calibrationResolutionMode() == kCalibrationMode300) {
    table().select300();
  } else {
    table().select600();
  }
  return true;
}

int32_t CalibrationEngine::failCalibration() const {
  lampOff();
  return 0;
}

void CalibrationEngine::loadStoredCodes() {
  static constexpr const char* kOffsetKeys[3] = {kKeyLineOffsetR, kKeyLineOffsetG, kKeyLineOffsetB};
  static constexpr const char* kGainKeys[3] = {kKeyLineGainR, kKeyLineGainG, kKeyLineGainB};
  for (std::size_t c = 0; c < 3; ++c) {
    // readResult() takes the section of the selected table entry, so the entry has to be selected
    // before this call. A missing key loads code 0.
    offset_[c] = static_cast<uint16_t>(readResult(kOffsetKeys[c]));
    gain_[c] = static_cast<uint16_t>(readResult(kGainKeys[c]));
  }
}

// offset_ and gain_ hold one set of codes, that of the entry in use. Going back to 600 therefore
// needs its codes reloaded, and only after select600(), or they would come from the 300 section.
// With a single resolution there is nothing to go back to.
void CalibrationEngine::returnToFirstEntry() {
  if (!calibratesBothResolutions()) return;
  table().select600();
  loadStoredCodes();
}

// NotFound passes just like Found; only a lost device ends the calibration. The wait lets the card
// come to rest before the next measurement.
bool CalibrationEngine::settleAfterSearch(AreaSearchResult result) const {
  if (result == AreaSearchResult::DeviceLost) return false;
  platform::sleepMilliseconds(kCardSettleMs);
  return true;
}

// Reads up to `blocks` blocks while the card moves and tests the average of each. Only the first
// plane is looked at, so planeWidth must not exceed lineBytes. A failed allocation is reported as
// DeviceLost, which makes the callers stop.
AreaSearchResult CalibrationEngine::searchMovingCard(CardArea area, std::size_t lineBytes,
                                                     std::size_t planeWidth, int blocks,
                                                     uint32_t linesPerBlock,
                                                     const std::function<void()>& programCapture) {
  // One line more than is averaged: with 15000 bytes per line and 4 lines, 75000 bytes are read
  // and the last 15000 ignored.
  const std::size_t blockBytes = lineBytes * (static_cast<std::size_t>(linesPerBlock) + 1);
  auto raw = allocateCapture(blockBytes);
  if (!raw) return AreaSearchResult::DeviceLost;
  // The caller's settings have to be in the image before ProgramRegisters() sends it.
  programCapture();
  ProgramRegisters();
  UsbTransport& t = transport();
  t.WriteRegister(kRegCommand, kCommandScan);
  platform::sleepMilliseconds(20);
  std::vector<uint8_t> line(lineBytes);
  AreaSearchResult result = AreaSearchResult::NotFound;
  for (int block = 0; block < blocks; ++block) {
    if (!readCapture(raw.get(), blockBytes)) {
      result = AreaSearchResult::DeviceLost;
      break;
    }
    averageLines(raw.get(), line.data(), lineBytes, linesPerBlock);
    if (isArea(area, edgeSums(std::span<const uint8_t>(line).first(planeWidth)))) {
      result = AreaSearchResult::Found;
      break;
    }
  }
  // Reached from every way out of the loop, so the scan is also stopped after a failed read.
  t.WriteRegister(kRegCommand, kCommandStop);
  return result;
}

// Runs the whole sequence for the first entry and then again for 300, unlike
// calibrateOnTwoAreaCard(), which repeats single steps per entry to save card movements. When the
// second run fails, what the first one stored stays.
int32_t CalibrationEngine::calibrateEachResolution(int16_t scanMode,
                                                   const std::function<bool()>& steps) {
  if (!beginCalibration(scanMode)) return 0;
  if (!steps()) return failCalibration();
  if (calibratesBothResolutions()) {
    table().select300();
    if (!steps()) return failCalibration();
  }
  lampOff();
  return 1;
}

// Visits dark, white, dark and white in turn. Line codes come first, because the shading tables
// are measured through them: offsets in the dark area, gains in the white, then the dark tables
// and last the white ones. Any failing step switches the lamp off and returns 0.
int32_t CalibrationEngine::calibrateOnTwoAreaCard(const TwoAreaCard& card) {
  if (!beginCalibration(4)) return 0;
  // A card that never shows the area leaves the steps to measure wherever it stands.
  const auto moveTo = [&](CardArea area) { return settleAfterSearch(card.searchArea(area)); };

  PrepareCalibration();
  // A rough offset and gain wherever the card stands, so that the area search has usable levels to
  // compare with its limits.
  if (!card.lineOffset(Lamp::Off) || !LineGain()) return failCalibration();
  // Has to follow LineGain(): the later steps change the codes, while the searches need those
  // found here.
  card.keepSearchCodes();
  if (!moveTo(CardArea::Dark)) return failCalibration();
  if (!atEachCalibratedEntry([&] { return card.lineOffset(Lamp::On); })) return failCalibration();
  if (!moveTo(CardArea::White)) return failCalibration();
  // The step before may have left the 300 entry selected with its codes loaded.
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return LineGain(); })) return failCalibration();
  if (!moveTo(CardArea::Dark)) return failCalibration();
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelOffset() && GrayPixelOffset(); }))
    return failCalibration();
  // The rest comes before the search here and none follows it, whereas moveTo() waits afterwards.
  // An area that is not found is accepted both ways.
  if (card.restBeforeLastWhiteSearch) {
    platform::sleepMilliseconds(kCardSettleMs);
    if (card.searchArea(CardArea::White) == AreaSearchResult::DeviceLost) return failCalibration();
  } else if (!moveTo(CardArea::White)) {
    return failCalibration();
  }
  returnToFirstEntry();
  if (!atEachCalibratedEntry([&] { return PixelGain() && GrayPixelGain(); }))
    return failCalibration();
  lampOff();
  return 1;
}

// Returns the entries it has written so that the caller need not read the file back. No value
// means that either the capture or the file failed; only a file failure is also noted for
// takeFileFailure().
std::optional<std::vector<uint8_t>> CalibrationEngine::writeGrayDarkShading() {
  // The reload has to come first, as it would undo the settings made in the image below;
  // afterRegisterReload() gives a variant the chance to put its own back.
  scanEngine().LoadRegisters();
  afterRegisterReload();
  transport().ResetPulse();
  // A fixed curve with gamma 1.0 and the tone-only mode keep the user's tone settings and an older
  // dark table out of the measurement.
  FillGammaTbl(1, 1.0f, 1.0f, 1.0f);
  setFrontEndImage();
  setShading(kShadingToneOnly);
  setGrayCapture();
  setMotorMode(kMotorModeHeld);
  std::vector<uint8_t> line(lineWidth());
  if (!GetOneGrayLine(line.data(), darkShadingLamp(),
                      lineCount(kKeyGrayPixelsOffsetLines, kDefaultShadingLines))) {
    return std::nullopt;
  }
  std::vector<uint8_t> entries = darkEntries(line);
  if (!writeShadingTable(kGrayDarkPrefix, entries)) return std::nullopt;
  return entries;
}

CalibrationEngine::Lamp CalibrationEngine::darkShadingLamp() const { return Lamp::Off; }
void CalibrationEngine::afterRegisterReload() {}

bool CalibrationEngine::calibratesBothResolutions() const {
  return model().calibrationResolutionMode() == kCalibrationModeBoth;
}

// --- exposure ------------------------------------------------------------------------------

uint32_t CalibrationEngine::brightestWindow(const uint8_t* plane, MeasureWindow window,
                                            std::size_t width) {
  // Both outputs have to be passed to WindowStats(), but only the maximum matters here.
  uint32_t maxAverage = 0;
  uint32_t lowSum = 0;
  WindowStats(plane, window.pixels, maxAverage, lowSum, window.lowSum, static_cast<int32_t>(width));
  return maxAverage;
}

std::optional<CalibrationEngine::Exposure> CalibrationEngine::searchExposure(
    const std::function<bool()>& capture, std::span<const uint8_t> line, std::size_t planeWidth,
    std::span<const ExposedLight> lights, MeasureWindow window,
    const std::function<void(const Exposure&)>& afterPass) {
  ResolutionTable& rt = table();
  RegisterImage& r = image();
  Exposure exposure;
  exposure.clocks = rt.minLinePeriod();
  // Each pass captures with the times the pass before left in the image, scales the off times by
  // the brightness seen and stores the new ones. There is no early end on a good match, just after
  // the last pass or a capped period.
  for (int pass = 0; pass < kMaxExposurePasses; ++pass) {
    if (!capture()) return std::nullopt;
    int32_t latest = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
      const ExposedLight& light = lights[i];
      const int32_t on = (rt.*light.onTime)();
      const int32_t off = (rt.*light.offTime)();
      // Planes lie one after the other: plane 2 of a 5000-pixel line starts at byte 10000.
      exposure.maxima[i] =
          brightestWindow(line.data() + light.plane * planeWidth, window, planeWidth);
      // Without any light there is nothing to scale the exposure by, so the search fails instead
      // of computing from zero.
      if (exposure.maxima[i] == 0) return std::nullopt;
      exposure.offTimes[i] = exposedOffTime(on, off, exposure.maxima[i]);
      latest = std::max(latest, exposure.offTimes[i]);
    }
    // The line has to last until the latest LED is off, so one period is derived from the longest
    // off time of all lights.
    const LinePeriod period =
        linePeriodFor(latest, rt.minLinePeriod(), model().maxLinePeriod(), model().linePeriodCap());
    if (period.tooLong) return std::nullopt;
    if (period.capped) {
      // All off times are shortened by the same ratio, which keeps the balance between the
      // colours. The light now missing has to come from the gain, which is why the result carries
      // `capped`.
      for (std::size_t i = 0; i < lights.size(); ++i) {
        exposure.offTimes[i] = cappedOffTime(exposure.offTimes[i], period.capRatio);
      }
      exposure.capped = true;
    }
    exposure.clocks = period.clocks;
    rt.setMinLinePeriod(exposure.clocks);
    // The table and the image have to agree: the next pass reads its on and off times from the
    // table, while its capture runs with the registers written below.
    for (std::size_t i = 0; i < lights.size(); ++i) {
      (rt.*lights[i].setOffTime)(exposure.offTimes[i]);
      // Lights without a separate gray time leave this pointer null.
      if (lights[i].setGrayOffTime) (rt.*lights[i].setGrayOffTime)(exposure.offTimes[i]);
    }
    if (afterPass) afterPass(exposure);
    r.set16(kRegLinePeriod, static_cast<uint16_t>(exposure.clocks));
    for (std::size_t i = 0; i < lights.size(); ++i) {
      r.set16(lights[i].offRegister, static_cast<uint16_t>(exposure.offTimes[i]));
    }
    // The period cannot grow any further, so more passes would not bring the target nearer. The
    // shortened times are already stored and programmed at this point.
    if (exposure.capped) break;
  }
  // The maxima belong to the last capture, made before the final off times were set.
  return exposure;
}

std::optional<std::array<uint32_t, 3>> CalibrationEngine::searchGains(
    bool afterCappedExposure, const std::function<bool()>& capture, std::span<const uint8_t> line,
    std::size_t planeWidth, std::span<uint16_t> codes, MeasureWindow window) {
  std::array<uint32_t, 3> maxima{};
  // After a capped exposure larger gains are needed, and the code is refined over three passes.
  // The new codes go only to the caller's array, so capture() has to program them for the next
  // pass to see any change.
  const int passes = afterCappedExposure ? 3 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (!capture()) return std::nullopt;
    for (std::size_t i = 0; i < codes.size() && i < maxima.size(); ++i) {
      maxima[i] = brightestWindow(line.data() + i * planeWidth, window, planeWidth);
      // A maximum at half the white target asks for a factor of 2.0, one at the target for 1.0.
      GainToCode(static_cast<float>(kWhiteTarget) / static_cast<float>(maxima[i]), codes[i]);
    }
  }
  return maxima;
}

// --- captures ------------------------------------------------------------------------------

int32_t CalibrationEngine::capturePeriodResolution() const { return table().opticalResolution(); }

// Fits the motor speed to the stored line time; a colour line takes three phases, a gray one takes
// one. With 600 dpi, a stored 2999, three phases and a timing factor of 300 the period is 600 *
// 3000 * 3 / 1200 = 4500, and 1500 for gray.
void CalibrationEngine::setCaptureMotorPeriod(uint32_t phases) {
  const int clk = readResult(kKeyAutoClkEnd);
  const int64_t factor = static_cast<int64_t>(model().timingFactor()) * 4;
  // Without a stored line time the period in the image stays as it is; the second test also
  // prevents a division by zero.
  if (clk == 0 || factor <= 0) return;
  const int64_t period = static_cast<int64_t>(capturePeriodResolution()) *
                         (static_cast<int64_t>(clk) + 1) * phases / factor;
  image().set16(kRegMotorPeriod, static_cast<uint16_t>(period));
}

// Null for zero bytes as well as for lack of memory, so callers have one test to make and no
// exception passes through a calibration.
std::unique_ptr<uint8_t[]> CalibrationEngine::allocateCapture(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

bool CalibrationEngine::readCapture(uint8_t* raw, std::size_t bytes) const {
  UsbTransport& t = transport();
  // The transport takes a 32-bit count; a larger size would be cut without notice.
  if (bytes > UINT32_MAX) return false;
  const int32_t read = t.ReadBulk(kRegImagePort, raw, static_cast<uint32_t>(bytes), false);
  // A register of the capture that did not arrive makes the measurement as wrong as a short
  // read does.
  return read != 0 && t.fault() == TransportFault::None && t.IsConnected() != 0;
}

// Averages each byte position over the lines and rounds down: 10, 11 and 11 give 10. With 0 lines
// `out` is left untouched. Line counts from lineCount() end at 65535, so the sum stays far inside
// 32 bits.
void CalibrationEngine::averageLines(const uint8_t* raw, uint8_t* out, std::size_t lineBytes,
                                     uint32_t lines) {
  if (lines == 0) return;
  for (std::size_t i = 0; i < lineBytes; ++i) {
    uint32_t sum = 0;
    for (uint32_t line = 0; line < lines; ++line) sum += raw[line * lineBytes + i];
    out[i] = static_cast<uint8_t>(sum / lines);
  }
}

bool CalibrationEngine::finishCapture(uint8_t* raw, uint8_t* out, std::size_t lineBytes,
                                      uint32_t lines) const {
  const bool read = readCapture(raw, lineBytes * (static_cast<std::size_t>(lines) + 1));
  // Sent before the result is looked at, so the scan does not go on after a failed read.
  transport().WriteRegister(kRegCommand, kCommandStop);
  if (!read) return false;
  averageLines(raw, out, lineBytes, lines);
  return true;
}

// `buffer` has to hold three planes of lineWidth() bytes, red, green and blue in turn. It is
// filled only on success, and a count of 0 is raised to 1.
bool CalibrationEngine::GetOneLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = lineWidth() * 3;
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  setLamp(lamp == Lamp::On ? kLampColour : kLampOff);
  // Lamp and motor period change the image only, so both have to precede ProgramRegisters().
  setCaptureMotorPeriod(3);
  ProgramRegisters();
  UsbTransport& t = transport();
  t.WriteRegister(kRegCommand, kCommandStop);
  t.WriteRegister(kRegCommand, kCommandScan);
  platform::sleepMilliseconds(20);
  if (!finishCapture(raw.get(), buffer, lineBytes, lines)) return false;
  // The last pixel traced is 1000 + 90, so each plane needs at least 1091. The values are those of
  // the first raw line, not of the average.
  if (trace() && lineBytes >= 3 * 1091) {
    const std::size_t w = lineWidth();
    const uint8_t* line = raw.get();
    for (const auto& [plane, name] :
         {std::pair<std::size_t, const char*>{0, "R"}, {1, "G"}, {2, "B"}}) {
      const uint8_t* p = line + plane * w + 1000;
      traceFormat(trace(), "GetOneLine-%s->%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", name, p[0], p[10], p[20],
                  p[30], p[40], p[50], p[60], p[70], p[80], p[90]);
    }
  }
  return true;
}

// One plane of lineWidth() bytes instead of three, with a single motor phase and the gray LED
// times of the selected entry.
bool CalibrationEngine::GetOneGrayLine(uint8_t* buffer, Lamp lamp, uint32_t lines) {
  lines = std::max<uint32_t>(lines, 1);
  const std::size_t lineBytes = lineWidth();
  auto raw = allocateCapture(lineBytes * (static_cast<std::size_t>(lines) + 1));
  if (!raw) return false;
  setLamp(lamp == Lamp::On ? kLampGray : kLampOff);
  setCaptureMotorPeriod(1);
  loadGrayLedTimes();
  ProgramRegisters();
  UsbTransport& t = transport();
  t.WriteRegister(kRegCommand, kCommandStop);
  t.WriteRegister(kRegCommand, kCommandScan);
  return finishCapture(raw.get(), buffer, lineBytes, lines);
}

// Replaces the on and off times in the image. GetOneLine() does not put colour times back, so a
// colour capture that follows needs them set again.
void CalibrationEngine::loadGrayLedTimes() const {
  const ResolutionTable& rt = table();
  RegisterImage& r = image();
  r.set16(kRegRedOn, static_cast<uint16_t>(rt.grayRedOn()));
  r.set16(kRegRedOff, static_cast<uint16_t>(rt.grayRedOff()));
  r.set16(kRegGreenOn, static_cast<uint16_t>(rt.grayGreenOn()));
  r.set16(kRegGreenOff, static_cast<uint16_t>(rt.grayGreenOff()));
  r.set16(kRegBlueOn, static_cast<uint16_t>(rt.grayBlueOn()));
  r.set16(kRegBlueOff, static_cast<uint16_t>(rt.grayBlueOff()));
}

// --- calibration memory and tone tables ----------------------------------------------------

void CalibrationEngine::loadBank(uint8_t bank, std::span<const uint8_t> bytes) const {
  UsbTransport& t = transport();
  // The bank number is followed by two zero bytes; this has to be sent before the data, which goes
  // to the bank selected last.
  const uint8_t address[3] = {bank, 0, 0};
  t.WriteRegisters(kRegBankSelect, address, 3, true);
  t.WriteRegisters(kRegBankData, bytes.data(), static_cast<uint32_t>(bytes.size()), false);
}

void CalibrationEngine::loadToneTable(uint8_t bank, const ToneTable& tones) const {
  loadBank(bank, tones);
}

void CalibrationEngine::fillColourGammaTables(int32_t fixed, float gammaRed, float gammaGreen,
                                              float gammaBlue) {
  const int fixByIni = readMain(kKeyFixGamma, kDefaultFixGamma);
  // The settings file can only switch the fixed curve on; a 0 there does not overrule a caller who
  // asks for it.
  if (fixByIni == 1) fixed = 1;
  traceFormat(trace(), "Fixed=%d,bFixedByIni=%d,FillGammaTbl->%u,%u,%u", fixed, fixByIni,
              static_cast<unsigned>(static_cast<int>(gammaRed) * 100),
              static_cast<unsigned>(static_cast<int>(gammaGreen) * 100),
              static_cast<unsigned>(static_cast<int>(gammaBlue) * 100));
  const quen::ScanParams& p = scanParams();
  if (p.scanMode == quen::kScanModeLineArt) {
    // Line art needs one threshold, so all tone banks get the same step made from the brightness,
    // and the gammas have no effect.
    const ToneTable step = thresholdToneTable(p.brightness);
    for (uint8_t bank : kToneBanks) loadToneTable(bank, step);
    return;
  }
  const float gammas[3] = {gammaRed, gammaGreen, gammaBlue};
  for (std::size_t c = 0; c < 3; ++c) {
    const LevelCurve curve =
        colourChannelCurve(fixed == 1, gammaRed, gammas[c], p.highlight, p.shadow);
    loadToneTable(kToneBanks[c], expandCurve(curve));
  }
}

// The gray counterpart of fillColourGammaTables(): it loads just one bank, kToneBanks[2], and
// shapes the curve with control points from `pointSection`.
void CalibrationEngine::fillGrayGammaTable(int32_t fixed, float gammaRed, float gammaGreen,
                                           float gammaBlue, const char* fixKey,
                                           const char* pointSection, const char* traceName) {
  const int fixByIni = readMain(fixKey, kDefaultFixGamma);
  if (fixByIni == 1) fixed = 1;
  traceFormat(trace(), "Fixed=%d,bFixedByIni=%d,%s->%u,%u,%u", fixed, fixByIni, traceName,
              static_cast<unsigned>(static_cast<int>(gammaRed) * 100),
              static_cast<unsigned>(static_cast<int>(gammaGreen) * 100),
              static_cast<unsigned>(static_cast<int>(gammaBlue) * 100));
  const quen::ScanParams& p = scanParams();
  if (p.scanMode == quen::kScanModeLineArt) {
    loadToneTable(kToneBanks[2], thresholdToneTable(p.brightness));
    return;
  }
  ControlPoints stored;
  if (fixed != 1) {
    const SettingsFile file = settings();
    for (unsigned k = 0; k < 5; ++k) {
      // The value already in `stored` is the default, so a file that has only some of the ten keys
      // changes just those coordinates.
      stored.x[k] = file.readInt(pointSection, gammaPointKeyX(k).c_str(), stored.x[k]);
      stored.y[k] = file.readInt(pointSection, gammaPointKeyY(k).c_str(), stored.y[k]);
    }
  }
  loadToneTable(kToneBanks[2],
                expandCurve(grayChannelCurve(fixed == 1, gammaRed, gammaBlue, stored)));
}

// --- shading files -------------------------------------------------------------------------

std::string CalibrationEngine::shadingPath(const char* prefix) const {
  // The file number comes from the selected table entry, so the same prefix names another file
  // after select300() or select600().
  return shadingFilePath(model().dataFolder(), prefix, table().fileNumber());
}

void CalibrationEngine::showFileError() {
  platform::showMessageBox(nullptr, "File Error", "Error");
}

bool CalibrationEngine::writeShadingTable(const char* prefix, std::span<const uint8_t> entries) {
  if (writeShadingFile(shadingPath(prefix), entries)) return true;
  // Noted before the message box is shown, while the platform's last error is still that of the
  // write.
  noteFileFailure();
  showFileError();
  return false;
}

// Unlike a failed write, a failed read is shown but not noted, so takeFileFailure() does not
// report it.
bool CalibrationEngine::readShadingTable(const char* prefix, std::span<uint8_t> entries) {
  if (readShadingFile(shadingPath(prefix), entries)) return true;
  showFileError();
  return false;
}

bool CalibrationEngine::copyShadingTable(const char* from, const char* to, std::size_t bytes) {
  if (copyShadingFile(shadingPath(from), shadingPath(to), bytes)) return true;
  // A source that does not exist is no fault of the disk, so it is shown to the user but not noted
  // as a file failure.
  if (platform::fileExists(shadingPath(from))) noteFileFailure();
  showFileError();
  return false;
}

void CalibrationEngine::fitToScanWindow(std::span<uint8_t> entries) const {
  ScanState& state = context_.scanState;
  // Zero would be a divisor below. The replacement is written to the shared scan state, so later
  // users of it see 300 too.
  if (state.scanResolution == 0) state.scanResolution = 300;
  const int32_t dpi = table().opticalResolution();
  const quen::ScanParams& p = scanParams();
  // Edges are hundredths of an inch: 150 at 600 dpi is pixel 900. Negative edges become 0.
  // Scanning at 300 with a 600 dpi sensor then gives a step of 2.0 table entries per output pixel.
  const auto edge = [dpi](int16_t hundredths) {
    return static_cast<uint16_t>(
        std::clamp<int64_t>(static_cast<int64_t>(hundredths) * dpi / 100, 0, UINT16_MAX));
  };
  resampleShading(entries, edge(p.left), edge(p.right),
                  static_cast<float>(dpi) / static_cast<float>(state.scanResolution));
}

// --- settings ------------------------------------------------------------------------------

bool CalibrationEngine::writeResult(const char* key, long value) {
  if (settings().writeInt(table().sectionName(), key, value)) return true;
  noteFileFailure();
  return false;
}

int CalibrationEngine::readResult(const char* key) const {
  return settings().readResult(table().sectionName(), key);
}

int CalibrationEngine::readMain(const char* key, int defaultValue) const {
  return settings().readInt(kSectionMain, key, defaultValue);
}

uint32_t CalibrationEngine::lineCount(const char* key, uint32_t defaultValue) const {
  const auto lines = static_cast<uint16_t>(readMain(key, static_cast<int>(defaultValue)));
  // A stored 0 or a text that is no number gives the default, so a capture is not asked for zero
  // lines.
  return lines == 0 ? defaultValue : lines;
}

}  // namespace ostrel
