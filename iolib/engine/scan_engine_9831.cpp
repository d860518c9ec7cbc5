// The scan engine of the register-programmed controller: page programming through the register
// image, image-block reading and assembly, and the motor, sensor and button primitives.
#include "iolib/engine/scan_engine_9831.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/controller_registers.h"
#include "iolib/api/device_graph.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/page_timing.h"
#include "iolib/engine/register_image.h"
#include "iolib/engine/register_io.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {

using namespace quen::controller;

namespace {

// Values of registers 7 to 91 at every register load, before the page overrides some of them.
constexpr uint8_t kInitialFirst = 7;
constexpr std::array<uint8_t, 85> kInitialValues = {
    16,  0, 24,  0,  9,   0, 37,  0,   24,  1,  0,   4,  0,   0,  0,   0,   // 7-22
    3,   7, 0,   0,  1,   1, 2,   0,   10,  11, 184, 0,  10,  10, 4,   21,  // 23-38
    0,   0, 2,   11, 184, 9, 248, 11,  182, 9,  248, 11, 182, 9,  248, 11,  // 39-54
    182, 0, 0,   0,  1,   1, 1,   0,   0,   64, 0,   38, 0,   0,  19,  2,   // 55-70
    249, 0, 200, 0,  0,   0, 0,   144, 1,   0,  0,   11, 208, 0,  9,   2,   // 71-86
    22,  1, 238, 22, 9,                                                     // 87-91
};

// The longer run a page start sends after its refresh: registers 8-127.
constexpr std::size_t kPageRunBytes = kRegisterCount - kRunFirst;

constexpr float kMotorInchFactor = 2.54f;

void setLedTimes(RegisterImage& image, const LedTimes& times) {
  image.set16(kRegRedOn, static_cast<uint16_t>(times.redOn));
  image.set16(kRegRedOff, static_cast<uint16_t>(times.redOff));
  image.set16(kRegGreenOn, static_cast<uint16_t>(times.greenOn));
  image.set16(kRegGreenOff, static_cast<uint16_t>(times.greenOff));
  image.set16(kRegBlueOn, static_cast<uint16_t>(times.blueOn));
  image.set16(kRegBlueOff, static_cast<uint16_t>(times.blueOff));
}

// Only the green slot carries the fourth light source's times.
void setFourthSourceTimes(RegisterImage& image, int32_t on, int32_t off) {
  setLedTimes(image, LedTimes{0, 0, on, off, 0, 0});
}

// Reads one status byte; false when the controller did not answer.
bool readStatus(UsbTransport* t, uint8_t& status) {
  if (!t) return false;
  status = 0;
  return t->ReadBulk(kRegStatus, &status, 1, false) != 0;
}

const quen::ScanParams* storedParams(const DeviceGraph& graph) {
  ScanParamStore* store = graph.scanParamStore;
  return store ? &store->params() : nullptr;
}

}  // namespace

ScanEngine9831::ScanEngine9831(DeviceContext context, int32_t timingFactor, int32_t fastStepSize)
    : context_(context), io_(context), timingFactor_(timingFactor), fastStepSize_(fastStepSize) {
  LoadRegisters();
  io_.image()[kRegLamp] = kLampOff;
  io_.programRegisters();
  if (const ResolutionTable* table = context_.graph.resolutionTable) {
    context_.scanState.scanResolution = static_cast<uint16_t>(table->opticalResolution());
  }
}

ScanEngine9831::~ScanEngine9831() {
  io_.writeRegister(kRegCommand, kCommandRefresh);
  io_.writeRegister(kRegCommand, kCommandStop);
}

int32_t ScanEngine9831::EngineCalibrate() { return 0; }

void ScanEngine9831::StopFeedDelayed() {
  platform::sleepMilliseconds(600);
  io_.writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::StopFeed() { io_.writeRegister(kRegCommand, kCommandStop); }

double ScanEngine9831::feedInchesPerSecond() const {
  if (programmedFastStep_ <= 0 || timingFactor_ <= 0) return 0;
  return kControllerClockHz / programmedFastStep_ / (4.0 * timingFactor_);
}

double ScanEngine9831::sheetPastEntryInches() const {
  if (!sheetPositionKnown_ || pageResolution_ == 0) return -1;
  // The edge passed the sensor at some time before the check that saw it clear: the lines read
  // since that check are the least it has gone on.
  return static_cast<double>(pageRawLines_ - clearSeenAtRawLines_) / pageResolution_;
}

void ScanEngine9831::Park(int32_t flag) {
  io_.writeRegister(kRegCommand, kCommandRefresh);
  io_.writeRegister(kRegCommand, kCommandStop);
  if (flag != 0) io_.writeRegister(kRegCommand, kCommandPark);
}

int32_t ScanEngine9831::PaperPresent() {
  uint8_t status = 0;
  if (!readStatus(io_.transport(), status)) return 3;
  const int32_t sensor = (status & kStatusPaper) ? 1 : 0;
  const ScannerModel* model = context_.graph.model;
  const bool presentWhenSet = model && model->paperSensorPolarity() != 0;
  traceFormat(trace(), "IO_IsPaperOn->%02xh", status);
  return presentWhenSet ? sensor : 1 - sensor;
}

// The scan button is bit 4 of the status byte, set while the button is pressed.
int32_t ScanEngine9831::ButtonPressed() {
  uint8_t status = 0;
  if (!readStatus(io_.transport(), status)) return 0;
  traceFormat(trace(), "IO_IsButtonOn->%02xh", status);
  return (status & kStatusButton) ? 1 : 0;
}

void ScanEngine9831::FeedForwardStart() {
  io_.writeRegister(kRegMotorMode, kMotorModeMove);
  io_.writeRegister(kRegCommand, kCommandForward);
}

void ScanEngine9831::FeedBackwardStart() {
  forgetSheetPosition();
  io_.writeRegister(kRegMotorMode, kMotorModeMove);
  io_.writeRegister(kRegCommand, kCommandBackward);
}

int32_t ScanEngine9831::MoveFinished() {
  uint8_t status = 0;
  if (!readStatus(io_.transport(), status)) return 0;
  return (status & kStatusMoving) ? 0 : 1;
}

void ScanEngine9831::Placeholder() {}

void ScanEngine9831::FeedOn() {
  forgetSheetPosition();
  platform::sleepMilliseconds(1500);
  io_.writeRegister(kRegMotorMode, kMotorModeMove);
  io_.writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(200);
  io_.writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::FeedFor(uint32_t milliseconds) {
  forgetSheetPosition();
  io_.writeRegister(kRegMotorMode, kMotorModeMove);
  io_.writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(milliseconds);
  io_.writeRegister(kRegCommand, kCommandStop);
}

// Rubs the cleaning sheet over the rollers: one long pull in, then five short strokes forward
// and back.
void ScanEngine9831::CleanMotion() {
  forgetSheetPosition();
  io_.writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(1000);
  io_.writeRegister(kRegCommand, kCommandStop);
  for (int stroke = 0; stroke < 5; ++stroke) {
    io_.writeRegister(kRegCommand, kCommandForward);
    platform::sleepMilliseconds(500);
    io_.writeRegister(kRegCommand, kCommandStop);
    platform::sleepMilliseconds(100);
    io_.writeRegister(kRegCommand, kCommandBackward);
    platform::sleepMilliseconds(500);
    io_.writeRegister(kRegCommand, kCommandStop);
    platform::sleepMilliseconds(100);
  }
}

void ScanEngine9831::Stop() {
  io_.writeRegister(kRegCommand, kCommandStop);
  io_.writeRegister(kRegLamp, kLampOff);
  if (UsbTransport* t = io_.transport()) (void)t->ResetPulse();
}

void ScanEngine9831::FeedBackFor(uint32_t milliseconds) {
  forgetSheetPosition();
  io_.writeRegister(kRegCommand, kCommandBackward);
  platform::sleepMilliseconds(milliseconds);
  io_.writeRegister(kRegCommand, kCommandStop);
}

// Initial values, the resolution table's window and line period, the motor's timing.
void ScanEngine9831::fillCommonRegisters() {
  traceLine(trace(), "Init9831");
  RegisterImage& image = io_.image();
  std::copy(kInitialValues.begin(), kInitialValues.end(), image.data() + kInitialFirst);
  const ResolutionTable* table = context_.graph.resolutionTable;
  if (table) {
    image[kRegSensorSetup] = static_cast<uint8_t>(table->register8Value());
    image[kRegSensorResolution] = static_cast<uint8_t>(table->register11Value());
    const int32_t start = table->startPixel();
    image.set16(kRegWindowLead, static_cast<uint16_t>(start - 2));
    image.set16(kRegLinePeriod, static_cast<uint16_t>(table->minLinePeriod()));
    image.set16(kRegWindowStart, static_cast<uint16_t>(start));
    image.set16(kRegWindowEnd, static_cast<uint16_t>(start + table->width() - 2));
  }
  image.set16(kRegMotorPeriod,
              static_cast<uint16_t>(static_cast<float>(timingFactor_) * kMotorInchFactor));
  image.set16(kRegFastStep, static_cast<uint16_t>(fastStepSize_));
  programmedFastStep_ = static_cast<uint16_t>(fastStepSize_);
}

void ScanEngine9831::LoadRegisters() {
  fillCommonRegisters();
  if (const ResolutionTable* table = context_.graph.resolutionTable)
    setLedTimes(io_.image(), table->colourLedTimes());
  ResetSequence();
}

void ScanEngine9831::LoadRegistersAlt() {
  fillCommonRegisters();
  if (const ResolutionTable* table = context_.graph.resolutionTable) {
    setFourthSourceTimes(io_.image(), table->fourthOn(), table->fourthOff());
  }
  ResetSequence();
}

void ScanEngine9831::ResetSequence() {
  io_.writeRegister(kRegCommand, kCommandStop);
  io_.writeRegister(kRegRefreshOpen, kRefreshOpenValue);
  io_.writeRegister(kRegCommand, kCommandRefresh);
  io_.writeRegister(kRegRefreshReset, 3);
  io_.writeRegister(kRegRefreshOpen, 7);
  io_.writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::ReleaseUpscaleBuffer() {
  upscaleLine_.reset();
  upscaleLineBytes_ = 0;
}

int32_t ScanEngine9831::StartPage(const quen::ScanParams* params, uint32_t*, uint32_t*,
                                  uint32_t sensorWidth) {
  DeviceGraph& g = context_.graph;
  ResolutionTable* table = g.resolutionTable;
  if (!table || !g.scanParamStore) return 0;
  // Every transfer of the page start is looked at once it is sent.
  UsbTransport* t = io_.transport();
  if (!t) return 0;
  t->clearFault();
  pageEnd_ = 1;
  pageRawLines_ = 0;
  sheetLeftEntry_ = false;
  sheetPositionKnown_ = false;
  sheetEndRawLine_ = -1;
  tailLinesKept_ = 0;
  lastLineKept_ = false;
  lastChangeRawLine_ = -1;
  edgeFromRawLine_ = edgeToRawLine_ = edgeClearedRawLine_ = changeBeforeEdge_ = -1;
  edgeChanged_ = edgeDecided_ = false;
  blockLineCounter_ = 0;

  g.scanParamStore->Store(params);
  const quen::ScanParams& page = g.scanParamStore->params();
  // Upscaled pages place their lines for the whole block as they go; they keep the frame.
  // Smoothed pages are assembled for the whole block as it is read; they keep the frame too.
  endWithSheet_ =
      (page.trimEdge & quen::kTrimEdgeSheetEnd) != 0 && context_.scanState.upscaleFactor <= 1 &&
      !(page.filterType == 1 &&
        (page.scanMode == quen::kScanModeColour || page.scanMode == quen::kScanModeGray));
  PageSetup setup;
  setup.optical = static_cast<uint32_t>(table->opticalResolution());
  setup.scanResolution = context_.scanState.scanResolution;
  setup.requested = page.resolution;
  // A page without a resolution cannot be timed (and would divide by zero below).
  if (setup.scanResolution == 0 || setup.requested <= 0 || setup.optical == 0) return 0;
  setup.colour = pixelFormatForMode(page.scanMode) == PixelFormat::Colour24;
  const ScannerModel* model = g.model;
  const int32_t calibrationMode = model ? model->calibrationResolutionMode() : 0;
  setup.calibratesAt300 =
      calibrationMode == kCalibrationMode300 || calibrationMode == kCalibrationModeBoth;

  beginPage(page, setup, sensorWidth);
  const SettingsFile settings = SettingsFile::forModel(model);
  const LinePeriodDivision division = pageTiming(page, setup, *table, settings);
  LoadRegisters();
  // The master gamma is in tenths; whole steps count.
  const float gamma = static_cast<float>(page.gamma / 10) + 0.8f;
  if (CalibrationEngine* calibration = g.calibrationEngine) {
    calibration->FillGammaTbl(0, gamma, gamma, gamma);
  }
  const uint32_t bytesFactor = programScanMode(page.scanMode, *table);
  programMotor(setup, division, bytesFactor);
  if (CalibrationEngine* calibration = g.calibrationEngine) {
    calibration->FillCalibData();
    // Damaged calibration data was not loaded, and a page without it would be wrong: the
    // user has been told to calibrate again.
    if (calibration->storedCalibrationRefused()) {
      pageEnd_ = kBlockDeviceFault;
      return 0;
    }
  }
  programWindow(page, setup, division, *table, sensorWidth, settings);
  sendPageAndStart(page, table->sectionName(), settings);

  // A register or table that did not arrive would give a page scanned with wrong settings.
  switch (t->fault()) {
    case TransportFault::None:
      // The sheet travels from the entry to the sensor line before the first line exists.
      t->SetNextImageReadTimeout(kFirstBlockTimeoutMs);
      t->forgetLastFault();
      return 1;
    case TransportFault::Busy:
      pageEnd_ = kBlockBusy;
      return kStartPageBusy;
    default:
      pageEnd_ = kBlockDeviceFault;
      return 0;
  }
}

void ScanEngine9831::beginPage(const quen::ScanParams& page, const PageSetup& setup,
                               uint32_t sensorWidth) {
  pageTopInches_ = page.top / 100.0;
  pageResolution_ = setup.scanResolution;
  // The raw line that upscaled pages replicate.
  if (context_.scanState.upscaleFactor > 1) {
    upscaleLine_.reset();
    upscaleLineBytes_ = 0;
    // A line that cannot be had now is allocated by the first block (or that block refused).
    const std::size_t planes = setup.colour ? 3 : 1;
    (void)ensureUpscaleLine(planes * std::size_t{sensorWidth} + 1024);
  }
}

// The LED ends stored by the calibration, stretched by the contrast, and the line period they
// need within the motor's bound; the gray exposure goes into the table for the register load.
LinePeriodDivision ScanEngine9831::pageTiming(const quen::ScanParams& page, const PageSetup& setup,
                                              ResolutionTable& table,
                                              const SettingsFile& settings) const {
  const char* section = table.sectionName();
  const double z = contrastScale(page.contrast);
  const int32_t redEnd =
      scaleLedEnd(settings.readResult(section, kKeyAutoRedEnd), table.colourRedOn(), z);
  const int32_t greenEnd =
      scaleLedEnd(settings.readResult(section, kKeyAutoGreenEnd), table.colourGreenOn(), z);
  const int32_t blueEnd =
      scaleLedEnd(settings.readResult(section, kKeyAutoBlueEnd), table.colourBlueOn(), z);
  const GrayLedEnds storedGray{settings.readResult(section, kKeyAutoGrayRedEnd),
                               settings.readResult(section, kKeyAutoGrayGreenEnd),
                               settings.readResult(section, kKeyAutoGrayBlueEnd)};
  const GrayLedEnds gray = scaleGrayLedEnds(storedGray, table.grayRedOn(), table.grayGreenOn(), z);

  // A calibrated gray chain means the colour ends are calibrated too.
  if (gray.red != 0) {
    table.setColourRedOff(redEnd);
    table.setColourGreenOff(greenEnd);
    table.setColourBlueOff(blueEnd);
  }

  const uint32_t q = setup.optical / setup.scanResolution;
  const float f = static_cast<float>(setup.optical) / static_cast<float>(setup.requested);
  uint32_t linePeriod =
      linePeriodForLeds(redEnd, greenEnd, blueEnd, settings.readResult(section, kKeyAutoClkEnd));
  linePeriod =
      std::max(linePeriod, linePeriodLowerBound(setup.colour, fastStepSize_, q,
                                                setup.calibratesAt300 && setup.requested < 300));
  const LinePeriodDivision division = divideLinePeriod(linePeriod, q, f, setup.scanResolution);

  if (storedGray.singleLed()) {
    table.setGrayGreenOff(gray.green);
  } else {
    table.setGrayRedOff(gray.red);
    table.setGrayGreenOn(gray.red + 4);
    table.setGrayGreenOff(gray.green);
    table.setGrayBlueOn(gray.green + 4);
    table.setGrayBlueOff(gray.blue);
  }
  return division;
}

// Sensor mode, lamp, LED times and data format of the scan mode; the bytes per pixel the
// motor period counts.
uint32_t ScanEngine9831::programScanMode(int16_t scanMode, const ResolutionTable& table) const {
  RegisterImage& image = io_.image();
  switch (scanMode) {
    case 1:
    case 2:
    case 3:
      image[kRegSensorMode] = kSensorModeSingle;
      image[kRegLamp] = kLampGray;
      setLedTimes(io_.image(), table.grayLedTimes());
      if (scanMode != 1) image[kRegFormat] = kFormat1Bit;
      return 1;
    case 64:
    case 65:
      image[kRegSensorMode] = kSensorModeSingle;
      image[kRegLamp] = kLampGray;
      setFourthSourceTimes(io_.image(), table.grayFourthOn(), table.grayFourthOff());
      return 1;
    default:
      image[kRegSensorMode] = kSensorModeColour;
      image[kRegFormat] = kFormat8Bit;
      return 3;
  }
}

// Motor period, horizontal divider and clock scaling.
void ScanEngine9831::programMotor(const PageSetup& setup, const LinePeriodDivision& division,
                                  uint32_t bytesFactor) const {
  RegisterImage& image = io_.image();
  const uint16_t motor =
      motorPeriod(setup.optical, division.linePeriod, bytesFactor, timingFactor_);
  if (const auto code = horizontalDividerCode(setup.optical, setup.scanResolution)) {
    image[kRegFormat] = static_cast<uint8_t>((image[kRegFormat] & ~kFormatDividerMask) | *code);
  }
  const ClockScaling scaling = clockScaling(setup.optical, setup.scanResolution, division);
  if (scaling.changed()) {
    image[kRegClockScaleMode] = scaling.mode;
    image[kRegClockScaleDivisor] = scaling.divisor;
  }
  // A division can leave no whole vertical reduction; the period then stays undivided.
  image.set16(kRegMotorPeriod, static_cast<uint16_t>(motor / std::max<uint32_t>(division.q, 1)));
  if (setup.calibratesAt300 && setup.colour && setup.requested <= 300 && division.f > 0) {
    image[kRegClockScaleMode] = 0;
    image[kRegClockScaleDivisor] = 0;
    image.set16(kRegMotorPeriod, static_cast<uint16_t>(static_cast<float>(motor) / division.f));
  }
}

// Pixel window, line period and top margin.
void ScanEngine9831::programWindow(const quen::ScanParams& page, const PageSetup& setup,
                                   const LinePeriodDivision& division, const ResolutionTable& table,
                                   uint32_t sensorWidth, const SettingsFile& settings) const {
  traceFormat(trace(), "StartScanPage->(%d,%d)-(%d,%d)", page.left, page.top, page.right,
              page.bottom);
  RegisterImage& image = io_.image();
  const auto optical = static_cast<int32_t>(setup.optical);
  const int32_t pixelStart = table.startPixel();
  image[kRegRefreshFollow] = 0;
  image.set16(kRegWindowLead, static_cast<uint16_t>(pixelStart));
  image.set16(kRegLinePeriod, static_cast<uint16_t>(division.linePeriod));
  const auto windowStart = static_cast<uint16_t>(pixelStart + page.left * optical / 100);
  image.set16(kRegWindowStart, windowStart);
  image.set16(kRegWindowEnd,
              static_cast<uint16_t>(windowStart + sensorWidth +
                                    (page.scanMode == quen::kScanModeLineArt ? 6 : 0)));
  image.set16(kRegTopMargin, static_cast<uint16_t>(page.top * optical / 100));
  if (settings.motorSwitch() == 0) image[kRegMotorMode] = kMotorModeHeld;
}

// The register load with the front-end offsets (calibrated offset plus the brightness), then
// the start of the capture.
void ScanEngine9831::sendPageAndStart(const quen::ScanParams& page, const char* section,
                                      const SettingsFile& settings) const {
  RegisterImage& image = io_.image();
  io_.openRegisterLoad();
  image[kRegOutputB] = kOutputBPageRunning;
  const char* offsetKeys[3] = {kKeyLineOffsetR, kKeyLineOffsetG, kKeyLineOffsetB};
  for (int channel = 0; channel < 3; ++channel) {
    image[kRegAfeOffset + channel] =
        offsetCode(page.brightness, settings.readResult(section, offsetKeys[channel]));
  }
  io_.clearAddressAndTail(false);
  io_.writeImageRun(kRunFirst, kPageRunBytes);
  if (settings.readInt(section, kKeyTestProgram, 0) == 1) {
    io_.writeRegister(kRegTopMargin, 0);
    io_.writeRegister(kRegTopMargin + 1, 0);
  }
  io_.writeRegister(kRegCommand, kCommandStop);
  io_.writeRegister(kRegCommand, kCommandScan);
}

// The page's buffer was sized from its sensor width; a caller asking for wider lines gets a
// larger buffer (keeping the raw line it holds) instead of an overrun.
bool ScanEngine9831::ensureUpscaleLine(std::size_t bytes) {
  if (upscaleLine_ && upscaleLineBytes_ >= bytes) return true;
  std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[bytes]());
  if (!larger) return false;
  if (upscaleLine_) std::memcpy(larger.get(), upscaleLine_.get(), upscaleLineBytes_);
  upscaleLine_ = std::move(larger);
  upscaleLineBytes_ = bytes;
  return true;
}

bool ScanEngine9831::ensureRawBlock(std::size_t bytes) {
  if (rawBlock_ && rawBlockBytes_ >= bytes) return true;
  rawBlock_.reset(new (std::nothrow) uint8_t[bytes]());
  rawBlockBytes_ = rawBlock_ ? bytes : 0;
  return rawBlock_ != nullptr;
}

// Colour planes land one after another; each request's trailer is overwritten by the next
// plane. The third plane's place follows the controller's rounding of two thirds of the line.
bool ScanEngine9831::readUpscaledLine() {
  UsbTransport* t = io_.transport();
  if (!t) return false;
  const uint32_t request = assembler_.upscaledRequestBytes();
  const uint32_t perScale = assembler_.lineBytes() / assembler_.options().scale;
  const uint32_t offsets[3] = {0, perScale / 3, 2 * perScale / 3};
  const uint32_t requests = assembler_.options().format == PixelFormat::Colour24 ? 3 : 1;
  for (uint32_t r = 0; r < requests; ++r) {
    if (t->ReadBulk(kRegImagePort, upscaleLine_.get() + offsets[r], request, false) == 0) {
      return false;
    }
  }
  return true;
}

int16_t ScanEngine9831::faultAnswer() const {
  const UsbTransport* t = io_.transport();
  return t && t->fault() == TransportFault::Busy ? kBlockBusy : kBlockDeviceFault;
}

uint16_t ScanEngine9831::endPage(int16_t answer) {
  pageEnd_ = answer;
  traceFormat(trace(), "IO_GetImageBlock->page ended (%d)", answer);
  return static_cast<uint16_t>(answer);
}

bool ScanEngine9831::checkPaperPath(uint32_t rawLines) {
  pageRawLines_ += rawLines;
  if (pageResolution_ == 0) return true;
  const int32_t present = PaperPresent();
  if (present == 3) {
    endPage(faultAnswer());
    return false;
  }
  const double passed = passedInches();
  if (present == 0) {
    if (!sheetLeftEntry_) {
      sheetLeftEntry_ = true;
      sheetPositionKnown_ = true;
      clearSeenAtRawLines_ = pageRawLines_;
      // No item is this short: the sheet was pulled out (or fed askew and slipped out).
      if (passed < kShortestItemInches) {
        endPage(kBlockSheetEndedEarly);
        return false;
      }
      // The edge left the entry during the last raw line; the sheet's last row is under the
      // sensor line the entry-to-sensor-line stretch later. The page keeps the row after it,
      // so that the edge falling anywhere in a row loses nothing of the sheet.
      const int64_t toSensorLine = std::lround(kEntryToSensorLineInches * pageResolution_);
      if (endWithSheet_) sheetEndRawLine_ = static_cast<int64_t>(pageRawLines_) + toSensorLine;
      // The edge left the entry after the check before this one: it reaches the sensor line
      // within these lines, a line of slack after them and a fiftieth of an inch more for a
      // turned sheet's slanted edge to show.
      edgeClearedRawLine_ = static_cast<int64_t>(pageRawLines_ - rawLines);
      edgeFromRawLine_ = edgeClearedRawLine_ + toSensorLine;
      edgeToRawLine_ = static_cast<int64_t>(pageRawLines_) + toSensorLine + 1 +
                       std::max<int64_t>(2, std::lround(0.02 * pageResolution_));
    }
    return true;
  }
  if (sheetLeftEntry_) {
    endPage(kBlockDoubleFeed);
    return false;
  }
  // Still covered after more paper than any item holds has passed at the programmed pitch:
  // the sheet is not moving.
  if (passed > kLongestItemInches) {
    endPage(kBlockPaperJam);
    return false;
  }
  return true;
}

double ScanEngine9831::passedInches() const {
  // The lines' travel from the leading edge at the sensor line, plus the stretch between the
  // entry and the sensor line.
  if (pageResolution_ == 0) return 0;
  return pageTopInches_ + static_cast<double>(pageRawLines_) / pageResolution_ +
         kEntryToSensorLineInches;
}

uint32_t ScanEngine9831::regularLinesPerCheck() const {
  // The paper sensor is looked at at least twice per shortest gap between two sheets, so a
  // second sheet right behind the first is seen (and a sheet that leaves early is noticed long
  // before the sensor line runs off it).
  return static_cast<uint32_t>(
      std::max(1.0, kShortestSheetGapInches / 2 * static_cast<double>(pageResolution_)));
}

uint32_t ScanEngine9831::linesPerCheck() const {
  // The sheet's edge is needed to the line (a page that ends with its sheet ends there, and a
  // sheet pulled out just before its edge would reach the sensor line shows only in when the
  // backing comes): once the shortest item could be leaving, every line.
  const uint32_t regular = regularLinesPerCheck();
  if (sheetLeftEntry_ || pageResolution_ == 0) return regular;
  const double toShortest = kShortestItemInches - passedInches();
  if (toShortest <= 0) return 1;
  const auto before = static_cast<uint32_t>(toShortest * pageResolution_);
  return std::clamp<uint32_t>(before, 1, regular);
}

// The sheet's rows kept for the check at its end, counted back from the page's end (which
// can lie a row past the sheet's last one).
constexpr int64_t kTailLineOffsets[ScanEngine9831::kTailLines] = {2, 4};

void ScanEngine9831::keepTailLine(const uint8_t* raw, uint64_t first, uint32_t lines,
                                  uint32_t rawLine) {
  if (sheetEndRawLine_ < 0) return;
  if (tailLineBytes_ < rawLine) {
    tailLines_.reset(new (std::nothrow) uint8_t[std::size_t{kTailLines} * rawLine]);
    tailLineBytes_ = tailLines_ ? rawLine : 0;
    tailLinesKept_ = 0;
  }
  if (!tailLines_) return;
  for (int k = 0; k < kTailLines; ++k) {
    const int64_t at = sheetEndRawLine_ - kTailLineOffsets[k] - static_cast<int64_t>(first);
    if (at < 0 || at >= lines) continue;
    std::memcpy(tailLines_.get() + std::size_t(k) * rawLine,
                raw + static_cast<std::size_t>(at) * rawLine, rawLine);
    tailLinesKept_ |= 1u << k;
  }
}

bool ScanEngine9831::sheetLeftSensorLine(PixelFormat format, uint32_t rawLine) {
  UsbTransport* t = io_.transport();
  // Nothing to compare with (a sheet shorter than the rows kept): trust the sensor.
  if (!t || tailLinesKept_ != (1u << kTailLines) - 1 || tailLineBytes_ < rawLine) return true;
  // A fiftieth of an inch past the edge the sensor line sees the backing of a sheet that left.
  const auto past = static_cast<uint32_t>(
      std::max<int64_t>(2, std::lround(0.02 * static_cast<double>(pageResolution_))));
  std::unique_ptr<uint8_t[]> beyond(new (std::nothrow) uint8_t[std::size_t{past} * rawLine]);
  if (!beyond) return true;
  if (t->ReadBulk(kRegImagePort, beyond.get(), past * rawLine, false) == 0) return true;
  const uint8_t* last = beyond.get() + std::size_t{past - 1} * rawLine;
  // How much of each kept row differs from the line past the end: the sheet's share of the
  // row. Sensor noise moves a level by about one; sheet against backing by far more.
  constexpr int kChangedLevel = 40;
  uint32_t share[kTailLines] = {};
  for (int k = 0; k < kTailLines; ++k) {
    const uint8_t* tail = tailLines_.get() + std::size_t(k) * rawLine;
    for (uint32_t i = 0; i < rawLine; ++i) {
      share[k] +=
          format == PixelFormat::Bits1
              ? static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(last[i] ^ tail[i])))
              : static_cast<uint32_t>(std::abs(last[i] - tail[i]) > kChangedLevel);
    }
  }
  traceFormat(trace(), "IO_GetImageBlock->sheet's last rows differ from the backing in %u, %u",
              share[0], share[1]);
  // In line art the backing reads black throughout; white there is the sheet, still under the
  // sensor line (noise may flip a few of its bits, so it need not equal its last row).
  if (format == PixelFormat::Bits1) {
    for (uint32_t i = 0; i < rawLine; ++i) {
      if (last[i] != 0) return false;
    }
  }
  // The same line on both sides of the end: the sheet stopped, or was gone before its end.
  if (share[0] == 0 && share[1] == 0) return false;
  // A straight edge covers much of its rows up to the last; when the row before the end
  // shows nothing of a sheet that covered a quarter of the row two rows earlier, the sheet
  // was pulled out. (A turned sheet's rows shrink towards its corner, far below a quarter.)
  const uint32_t samples = format == PixelFormat::Bits1 ? 8 * rawLine : rawLine;
  return !(share[0] == 0 && share[1] * 4 > samples);
}

// How many samples of two raw lines show different paper, not just the sensor's noise: a
// level moves by a few counts from line to line on a still sheet, and a line-art pixel near
// the threshold flips.
static uint32_t changedSamples(const uint8_t* a, const uint8_t* b, PixelFormat format,
                               uint32_t rawLine, bool gated = true) {
  constexpr int kNoiseLevels = 12;
  uint32_t changed = 0;
  if (format == PixelFormat::Bits1) {
    for (uint32_t i = 0; i < rawLine; ++i)
      changed += static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(a[i] ^ b[i])));
    // A flipped pixel near the threshold pairs with another on the next line; a stretch of
    // pixels changes where the paper does.
    return !gated || changed > 8 * rawLine / 64 ? changed : 0;
  }
  for (uint32_t i = 0; i < rawLine; ++i)
    changed += static_cast<uint32_t>(std::abs(a[i] - b[i]) > kNoiseLevels);
  return changed;
}

// A moving sheet's content changes a good part of a line from one to the next.
static bool linesDiffer(const uint8_t* a, const uint8_t* b, PixelFormat format, uint32_t rawLine) {
  return changedSamples(a, b, format, rawLine) > rawLine / 64;
}

void ScanEngine9831::followLineChanges(const uint8_t* raw, uint64_t first, uint32_t lines,
                                       PixelFormat format, uint32_t rawLine) {
  if (lines == 0) return;
  if (lastLineBytes_ != rawLine) {
    lastLine_.reset(new (std::nothrow) uint8_t[rawLine]);
    edgeLine_.reset(new (std::nothrow) uint8_t[rawLine]);
    lastLineBytes_ = lastLine_ && edgeLine_ ? rawLine : 0;
    lastLineKept_ = false;
  }
  if (lastLineBytes_ == 0) return;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint8_t* line = raw + std::size_t{i} * rawLine;
    const auto at = static_cast<int64_t>(first + i);
    const uint8_t* before = i > 0 ? line - rawLine : lastLineKept_ ? lastLine_.get() : nullptr;
    // The edge, even a turned sheet's slanted one whose every line changes but a few pixels,
    // makes the lines on either side of its stretch differ; a stopped sheet's line and the
    // backing a pulled one leaves do not.
    if (edgeFromRawLine_ >= 0 && at == edgeFromRawLine_ - 1 && edgeLine_) {
      std::memcpy(edgeLine_.get(), line, rawLine);
      changeBeforeEdge_ =
          before && !linesDiffer(line, before, format, rawLine) ? lastChangeRawLine_ : at;
    } else if (at == edgeToRawLine_ && edgeLine_) {
      constexpr uint32_t kEdgeSamples = 2;
      const uint32_t changed = changedSamples(line, edgeLine_.get(), format, rawLine, false);
      edgeChanged_ = changed > kEdgeSamples;
      // In line art a dark sheet reads as black as the backing: with no white on either side
      // the edge cannot show. Lines that went black after the sensor cleared, before the edge
      // could reach the sensor line, are the backing of a sheet pulled out; otherwise the
      // sheet is given the benefit of the doubt.
      const auto black = [rawLine](const uint8_t* l) {
        return std::all_of(l, l + rawLine, [](uint8_t b) { return b == 0; });
      };
      if (format == PixelFormat::Bits1 && black(line) && black(edgeLine_.get()) &&
          changeBeforeEdge_ < edgeClearedRawLine_)
        edgeChanged_ = true;
    }
    if (before && !linesDiffer(line, before, format, rawLine)) continue;
    lastChangeRawLine_ = at;
  }
  std::memcpy(lastLine_.get(), raw + std::size_t{lines - 1} * rawLine, rawLine);
  lastLineKept_ = true;
}

bool ScanEngine9831::edgeShowed() {
  if (edgeDecided_ || edgeToRawLine_ < 0 || static_cast<int64_t>(pageRawLines_) <= edgeToRawLine_)
    return true;
  edgeDecided_ = true;
  traceFormat(trace(), "IO_GetImageBlock->the sheet's edge %s at the sensor line",
              edgeChanged_ ? "showed" : "did not show");
  return edgeChanged_;
}

int16_t ScanEngine9831::checkFrameEnd(PixelFormat format, uint32_t rawLine) {
  UsbTransport* t = io_.transport();
  if (!t || pageResolution_ == 0 || !lastLineKept_) return 1;
  const auto lastLine = static_cast<int64_t>(pageRawLines_) - 1;
  // Lines that changed up to the end: the sheet moved under the sensor line.
  if (!sheetLeftEntry_ && lastChangeRawLine_ >= lastLine) return 1;
  if (sheetLeftEntry_ && (edgeDecided_ || edgeToRawLine_ < 0)) return 1;
  const uint32_t n = regularLinesPerCheck();
  std::unique_ptr<uint8_t[]> lines(new (std::nothrow) uint8_t[std::size_t{n} * rawLine]);
  if (!lines) return 1;
  traceFormat(trace(), "IO_GetImageBlock->frame ends on lines unchanged since %ld; following",
              static_cast<long>(lastChangeRawLine_));
  // Every turn moves a sheet that is not stuck by n lines: the longest item's travel bounds
  // the loop (the paper check ends the page as a jam past it).
  for (;;) {
    const int64_t changedBefore = lastChangeRawLine_;
    const uint64_t first = pageRawLines_;
    if (t->ReadBulk(kRegImagePort, lines.get(), n * rawLine, false) == 0) return faultAnswer();
    followLineChanges(lines.get(), first, n, format, rawLine);
    const bool coveredBefore = !sheetLeftEntry_;
    if (!checkPaperPath(n)) return pageEnd_;
    // Changed lines with the sheet still at the entry after them: it moves.
    if (coveredBefore && !sheetLeftEntry_ && changedBefore != lastChangeRawLine_) return 1;
    if (sheetLeftEntry_) {
      if (!edgeShowed()) return kBlockPaperJam;
      if (edgeDecided_ || edgeToRawLine_ < 0) return 1;
    }
  }
}

uint16_t ScanEngine9831::ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams*,
                                   uint32_t width, uint32_t height, int32_t) {
  const quen::ScanParams* page = storedParams(context_.graph);
  if (!destination || !page || lines == 0) return lines;
  if (pageEnd_ != 1) return static_cast<uint16_t>(pageEnd_);
  UsbTransport* t = io_.transport();
  if (!t) return endPage(kBlockDeviceFault);
  // A fault since the page started (a failed status or register transfer) leaves the
  // controller in a state the page's data can no longer be trusted from.
  if (t->fault() != TransportFault::None) return endPage(faultAnswer());
  const uint32_t scale = std::max<uint32_t>(context_.scanState.upscaleFactor, 1);
  const ScannerModel* model = context_.graph.model;

  BlockOptions options;
  options.format = pixelFormatForMode(page->scanMode);
  options.width = width;
  options.scale = scale;
  options.rotate = model && model->rotateFlag() != 0;
  options.smooth = page->filterType == 1 && (page->scanMode == quen::kScanModeColour ||
                                             page->scanMode == quen::kScanModeGray);
  options.invert = page->inversion == 1;
  const uint64_t lineBytes = deliveredLineBytes(options.format, width);
  const uint64_t rawLine = rawLineBytes(options.format, width);
  const uint64_t rawBytes = uint64_t{lines} * rawLine;
  if (uint64_t{lines} * lineBytes > kMaxBlockBytes || rawBytes > kMaxBlockBytes) return 0;
  assembler_.configure(options);

  traceFormat(trace(), "IO_GetImageBlock:line=%d,wide=%d,bytesperline=%d,high=%d,bytes=%lu", lines,
              static_cast<int>(width), static_cast<int>(lineBytes), static_cast<int>(height),
              static_cast<unsigned long>(lines * lineBytes));
  if (options.format == PixelFormat::Colour24) traceLine(trace(), "re-arrange sequence");

  if (scale == 1) {
    // The lines between two sensor checks are assembled as soon as they are read, into their
    // place in the block: the raw lines then need room for those few only, not for a second
    // copy of the block (which, for a page read in one block, is a second page). Smoothing
    // also needs the line before them, kept at the front.
    const bool smoothing = assembler_.smoothing();
    const uint32_t kept = smoothing ? 1 : 0;
    const uint32_t held = std::min<uint32_t>(lines, regularLinesPerCheck());
    if (!ensureRawBlock((uint64_t{held} + kept) * rawLine)) return 0;
    uint8_t* raw = rawBlock_.get() + kept * rawLine;
    uint32_t done = 0;
    while (done < lines) {
      uint32_t n = std::min<uint32_t>(lines - done, linesPerCheck());
      if (sheetEndRawLine_ >= 0) {
        const int64_t left = sheetEndRawLine_ - static_cast<int64_t>(pageRawLines_);
        if (left <= 0) break;
        n = static_cast<uint32_t>(std::min<int64_t>(n, left));
      }
      if (t->ReadBulk(kRegImagePort, raw, static_cast<uint32_t>(n * rawLine), false) == 0) {
        return endPage(faultAnswer());
      }
      const uint64_t first = pageRawLines_;
      followLineChanges(raw, first, n, options.format, static_cast<uint32_t>(rawLine));
      if (!checkPaperPath(n)) return static_cast<uint16_t>(pageEnd_);
      if (!edgeShowed()) return endPage(kBlockPaperJam);
      keepTailLine(raw, first, n, static_cast<uint32_t>(rawLine));
      if (smoothing) {
        assembler_.assembleSmoothedLines(raw, done, n, lines, destination);
        std::memcpy(rawBlock_.get(), raw + (n - 1) * rawLine, rawLine);
      } else {
        // The block's first lines go last (bottom-up rows): these n end where the lines
        // before them begin.
        assembler_.assembleBlock(raw, n, destination + (lines - done - n) * lineBytes);
      }
      done += n;
    }
    if (done < lines) {
      // The sheet ended in this block: its rows are delivered, later blocks hear the end. A
      // sheet that did not leave the sensor line with its edge is no page.
      if (!sheetLeftSensorLine(options.format, static_cast<uint32_t>(rawLine))) {
        return endPage(kBlockPaperJam);
      }
      pageEnd_ = kBlockPageEnded;
      traceFormat(trace(), "IO_GetImageBlock->the sheet ended after %lu lines",
                  static_cast<unsigned long>(pageRawLines_));
      if (done == 0) return static_cast<uint16_t>(kBlockPageEnded);
      // The rows lie where a whole block puts them; the shorter block starts the buffer.
      std::memmove(destination, destination + (lines - done) * lineBytes, done * lineBytes);
    } else if (height > 0 && pageRawLines_ >= height) {
      // The frame ends here; a sheet that stopped under it must not leave its repeated line
      // as the page's last rows.
      const int16_t end = checkFrameEnd(options.format, static_cast<uint32_t>(rawLine));
      if (end != 1) return endPage(end);
    }
    return static_cast<uint16_t>(done);
  }

  // Each raw line serves `scale` consecutive output lines, counted across blocks.
  const uint32_t perScale = assembler_.lineBytes() / scale;
  if (!ensureUpscaleLine(std::size_t{2 * perScale / 3} + assembler_.upscaledRequestBytes() +
                         perScale + kLineTrailerBytes)) {
    return 0;
  }
  uint32_t unchecked = 0;
  for (uint32_t i = 0; i < lines;) {
    // A raw line read in the block before may still owe this block some of its copies.
    const uint32_t served = static_cast<uint32_t>(blockLineCounter_) % scale;
    if (served == 0) {
      if (!readUpscaledLine()) return endPage(faultAnswer());
      if (++unchecked >= linesPerCheck()) {
        if (!checkPaperPath(unchecked)) return static_cast<uint16_t>(pageEnd_);
        unchecked = 0;
      }
    }
    const uint32_t copies = std::min(scale - served, lines - i);
    assembler_.assembleUpscaledLines(upscaleLine_.get(), i, copies, lines, destination);
    i += copies;
    blockLineCounter_ += static_cast<int32_t>(copies);
  }
  if (unchecked > 0 && !checkPaperPath(unchecked)) return static_cast<uint16_t>(pageEnd_);
  assembler_.finishBlock(destination, lines);
  return lines;
}

}  // namespace ostrel
