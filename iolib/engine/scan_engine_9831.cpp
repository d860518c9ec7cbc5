// The scan engine of the register-programmed controller: page programming through the register
// image, image-block reading and assembly, and the motor, sensor and button primitives.
#include "iolib/engine/scan_engine_9831.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "iolib/api/device_graph.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/page_timing.h"
#include "iolib/engine/register_image.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"

namespace ostrel {
namespace {

// Controller registers this engine programs.
constexpr uint8_t kRegImagePort = 0;
constexpr uint8_t kRegStatus = 2;
constexpr uint8_t kRegCalibrationAddress = 3;  // 3-5
constexpr uint8_t kRegCommand = 7;
constexpr uint8_t kRegFormat = 9;
constexpr uint8_t kRegRefreshA = 23;
constexpr uint8_t kRegRefreshB = 24;
constexpr uint8_t kRegRefreshC = 25;
constexpr uint8_t kRegWindowLead = 30;
constexpr uint8_t kRegLinePeriod = 32;
constexpr uint8_t kRegWindowStart = 34;
constexpr uint8_t kRegWindowEnd = 36;
constexpr uint8_t kRegSensorMode = 38;
constexpr uint8_t kRegLamp = 41;
constexpr uint8_t kRegLedTimes = 44;  // 44-55: red on, red off, green on, green off, blue on, off
constexpr uint8_t kRegOffsets = 56;   // 56-58
constexpr uint8_t kRegClockScaleMode = 67;
constexpr uint8_t kRegClockScaleDivisor = 68;
constexpr uint8_t kRegMotorMode = 69;
constexpr uint8_t kRegMotorPeriod = 70;
constexpr uint8_t kRegFastStep = 72;
constexpr uint8_t kRegTopMargin = 74;
constexpr uint8_t kRegOutputB = 91;
constexpr uint8_t kRegClearedFirst = 92;  // 92-127 are cleared before every load

// Command register values.
constexpr uint8_t kCommandStop = 0;
constexpr uint8_t kCommandForward = 1;
constexpr uint8_t kCommandBackward = 2;
constexpr uint8_t kCommandScan = 3;
constexpr uint8_t kCommandPark = 0x10;
constexpr uint8_t kCommandRefresh = 0x20;

constexpr uint8_t kMotorModeMove = 0x13;
constexpr uint8_t kFormat8Bit = 24;
constexpr uint8_t kFormat1Bit = 0;
constexpr uint8_t kSensorModeSingle = 20;
constexpr uint8_t kSensorModeColour = 21;
constexpr uint8_t kLampGray = 3;
constexpr uint8_t kStatusPaper = 0x01;
constexpr uint8_t kStatusMoving = 0x80;
constexpr uint8_t kStatusButton = 0x10;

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

// Everything programmed in one run after a refresh, and the longer run a page start sends.
constexpr uint8_t kRunFirst = 8;
constexpr uint32_t kConstructionRunBytes = 87;  // 8-94
constexpr uint32_t kPageRunBytes = 120;         // 8-127

constexpr float kMotorInchFactor = 2.54f;

UsbTransport* transport() { return graph().transport; }

void writeRegister(uint8_t reg, uint8_t value) {
  if (UsbTransport* t = transport()) t->WriteRegister(reg, value);
}

void writeImageRun(uint8_t first, uint32_t count) {
  if (UsbTransport* t = transport())
    t->WriteRegisters(first, registerImage().data() + first, count, true);
}

// Registers 3-5 zeroed and sent, then 92-127 zeroed (sent by the caller's run).
void clearCalibrationAddressAndTail(bool sendTail) {
  RegisterImage& image = registerImage();
  image[3] = image[4] = image[5] = 0;
  writeImageRun(kRegCalibrationAddress, 3);
  for (std::size_t reg = kRegClearedFirst; reg < RegisterImage::kSize; ++reg) image[reg] = 0;
  if (sendTail) writeImageRun(kRegClearedFirst, RegisterImage::kSize - kRegClearedFirst);
}

void setLedTimes(const LedTimes& times) {
  RegisterImage& image = registerImage();
  image.set16(kRegLedTimes, static_cast<uint16_t>(times.redOn));
  image.set16(kRegLedTimes + 2, static_cast<uint16_t>(times.redOff));
  image.set16(kRegLedTimes + 4, static_cast<uint16_t>(times.greenOn));
  image.set16(kRegLedTimes + 6, static_cast<uint16_t>(times.greenOff));
  image.set16(kRegLedTimes + 8, static_cast<uint16_t>(times.blueOn));
  image.set16(kRegLedTimes + 10, static_cast<uint16_t>(times.blueOff));
}

// Only the green slot carries the fourth light source's times.
void setFourthSourceTimes(int32_t on, int32_t off) { setLedTimes(LedTimes{0, 0, on, off, 0, 0}); }

// Reads one status byte; false when the controller did not answer.
bool readStatus(uint8_t& status) {
  UsbTransport* t = transport();
  if (!t) return false;
  status = 0;
  return t->ReadBulk(kRegStatus, &status, 1, false) != 0;
}

const quen::ScanParams* storedParams() {
  ScanParamStore* store = graph().scanParamStore;
  return store ? &store->params() : nullptr;
}

}  // namespace

ScanEngine9831::ScanEngine9831(int32_t timingFactor, int32_t fastStepSize)
    : timingFactor_(timingFactor), fastStepSize_(fastStepSize) {
  LoadRegisters();
  RegisterImage& image = registerImage();
  image[kRegLamp] = 0;
  writeRegister(kRegRefreshB, 24);
  platform::sleepMilliseconds(2);
  writeRefreshCommand();
  writeRegister(kRegRefreshC, 6);
  writeImageRun(kRunFirst, kConstructionRunBytes);
  clearCalibrationAddressAndTail(true);
  writeRegister(kRegCommand, kCommandStop);
  if (const ResolutionTable* table = graph().resolutionTable) {
    scanState().scanResolution = static_cast<uint16_t>(table->opticalResolution());
  }
}

ScanEngine9831::~ScanEngine9831() {
  writeRegister(kRegCommand, kCommandRefresh);
  writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::writeRefreshCommand() {
  writeRegister(kRegCommand, kCommandRefresh);
  registerImage()[kRegCommand] = kCommandRefresh;
}

int32_t ScanEngine9831::EngineCalibrate() { return 0; }

void ScanEngine9831::StopFeedDelayed() {
  platform::sleepMilliseconds(600);
  writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::Park(int32_t flag) {
  writeRegister(kRegCommand, kCommandRefresh);
  writeRegister(kRegCommand, kCommandStop);
  if (flag != 0) writeRegister(kRegCommand, kCommandPark);
}

int32_t ScanEngine9831::PaperPresent() {
  uint8_t status = 0;
  if (!readStatus(status)) return 3;
  const int32_t sensor = (status & kStatusPaper) ? 1 : 0;
  const ScannerModel* model = graph().model;
  const bool presentWhenSet = model && model->paperSensorPolarity() != 0;
  traceFormat("IO_IsPaperOn->%02xh", status);
  return presentWhenSet ? sensor : 1 - sensor;
}

// The scan button is bit 4 of the status byte, set while the button is pressed.
int32_t ScanEngine9831::ButtonPressed() {
  uint8_t status = 0;
  if (!readStatus(status)) return 0;
  traceFormat("IO_IsButtonOn->%02xh", status);
  return (status & kStatusButton) ? 1 : 0;
}

void ScanEngine9831::FeedForwardStart() {
  writeRegister(kRegMotorMode, kMotorModeMove);
  writeRegister(kRegCommand, kCommandForward);
}

void ScanEngine9831::FeedBackwardStart() {
  writeRegister(kRegMotorMode, kMotorModeMove);
  writeRegister(kRegCommand, kCommandBackward);
}

int32_t ScanEngine9831::MoveFinished() {
  uint8_t status = 0;
  if (!readStatus(status)) return 0;
  return (status & kStatusMoving) ? 0 : 1;
}

void ScanEngine9831::Placeholder() {}

void ScanEngine9831::FeedOn() {
  platform::sleepMilliseconds(1500);
  writeRegister(kRegMotorMode, kMotorModeMove);
  writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(200);
  writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::FeedFor(uint32_t milliseconds) {
  writeRegister(kRegMotorMode, kMotorModeMove);
  writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(milliseconds);
  writeRegister(kRegCommand, kCommandStop);
}

// Rubs the cleaning sheet over the rollers: one long pull in, then five short strokes forward
// and back.
void ScanEngine9831::CleanMotion() {
  writeRegister(kRegCommand, kCommandForward);
  platform::sleepMilliseconds(1000);
  writeRegister(kRegCommand, kCommandStop);
  for (int stroke = 0; stroke < 5; ++stroke) {
    writeRegister(kRegCommand, kCommandForward);
    platform::sleepMilliseconds(500);
    writeRegister(kRegCommand, kCommandStop);
    platform::sleepMilliseconds(100);
    writeRegister(kRegCommand, kCommandBackward);
    platform::sleepMilliseconds(500);
    writeRegister(kRegCommand, kCommandStop);
    platform::sleepMilliseconds(100);
  }
}

void ScanEngine9831::Stop() {
  writeRegister(kRegCommand, kCommandStop);
  writeRegister(kRegLamp, 0);
  if (UsbTransport* t = transport()) (void)t->ResetPulse();
}

void ScanEngine9831::FeedBackFor(uint32_t milliseconds) {
  writeRegister(kRegCommand, kCommandBackward);
  platform::sleepMilliseconds(milliseconds);
  writeRegister(kRegCommand, kCommandStop);
}

// Initial values, the resolution table's window and line period, the motor's timing.
void ScanEngine9831::fillCommonRegisters() {
  traceLine("Init9831");
  RegisterImage& image = registerImage();
  std::copy(kInitialValues.begin(), kInitialValues.end(), image.data() + kInitialFirst);
  const ResolutionTable* table = graph().resolutionTable;
  if (table) {
    image[8] = static_cast<uint8_t>(table->register8Value());
    image[11] = static_cast<uint8_t>(table->register11Value());
    const int32_t start = table->startPixel();
    image.set16(kRegWindowLead, static_cast<uint16_t>(start - 2));
    image.set16(kRegLinePeriod, static_cast<uint16_t>(table->minLinePeriod()));
    image.set16(kRegWindowStart, static_cast<uint16_t>(start));
    image.set16(kRegWindowEnd, static_cast<uint16_t>(start + table->width() - 2));
  }
  image.set16(kRegMotorPeriod,
              static_cast<uint16_t>(static_cast<float>(timingFactor_) * kMotorInchFactor));
  image.set16(kRegFastStep, static_cast<uint16_t>(fastStepSize_));
}

void ScanEngine9831::LoadRegisters() {
  fillCommonRegisters();
  if (const ResolutionTable* table = graph().resolutionTable) setLedTimes(table->colourLedTimes());
  ResetSequence();
}

void ScanEngine9831::LoadRegistersAlt() {
  fillCommonRegisters();
  if (const ResolutionTable* table = graph().resolutionTable) {
    setFourthSourceTimes(table->fourthOn(), table->fourthOff());
  }
  ResetSequence();
}

void ScanEngine9831::ResetSequence() {
  writeRegister(kRegCommand, kCommandStop);
  writeRegister(kRegRefreshB, 24);
  writeRegister(kRegCommand, kCommandRefresh);
  writeRegister(kRegRefreshA, 3);
  writeRegister(kRegRefreshB, 7);
  writeRegister(kRegCommand, kCommandStop);
}

void ScanEngine9831::ReleaseUpscaleBuffer() {
  upscaleLine_.reset();
  upscaleLineBytes_ = 0;
}

int32_t ScanEngine9831::StartPage(const quen::ScanParams* params, uint32_t*, uint32_t*,
                                  uint32_t sensorWidth) {
  DeviceGraph& g = graph();
  ResolutionTable* table = g.resolutionTable;
  if (!table || !g.scanParamStore) return 0;

  // Every transfer of the page start is looked at once it is sent.
  UsbTransport* t = transport();
  if (!t) return 0;
  t->clearFault();
  pageEnd_ = 1;
  pageRawLines_ = 0;
  sheetLeftEntry_ = false;

  // 1. Vertical reduction and the requested-to-optical ratio.
  blockLineCounter_ = 0;
  const auto optical = static_cast<uint32_t>(table->opticalResolution());
  const uint32_t scanResolution = scanState().scanResolution;
  g.scanParamStore->Store(params);
  const quen::ScanParams& page = g.scanParamStore->params();
  const int requested = page.resolution;
  // A page without a resolution cannot be timed (and would divide by zero below).
  if (scanResolution == 0 || requested <= 0 || optical == 0) return 0;
  pageTopInches_ = page.top / 100.0;
  pageResolution_ = scanResolution;
  uint32_t q = optical / scanResolution;
  const float f = static_cast<float>(optical) / static_cast<float>(requested);
  const PixelFormat format = pixelFormatForMode(page.scanMode);
  const bool colour = format == PixelFormat::Colour24;

  // 2. The raw line that upscaled pages replicate.
  const uint32_t upscale = scanState().upscaleFactor;
  if (upscale > 1) {
    upscaleLine_.reset();
    upscaleLineBytes_ = 0;
    // A line that cannot be had now is allocated by the first block (or that block refused).
    (void)ensureUpscaleLine((colour ? 3 * std::size_t{sensorWidth} : std::size_t{sensorWidth}) +
                            1024);
  }

  // 3-5. LED ends from the calibration, stretched by the contrast.
  const SettingsFile settings = SettingsFile::current();
  const char* section = table->sectionName();
  const double z = contrastScale(page.contrast);
  const int32_t redEnd =
      scaleLedEnd(settings.readInt(section, kKeyAutoRedEnd, 0), table->colourRedOn(), z);
  const int32_t greenEnd =
      scaleLedEnd(settings.readInt(section, kKeyAutoGreenEnd, 0), table->colourGreenOn(), z);
  const int32_t blueEnd =
      scaleLedEnd(settings.readInt(section, kKeyAutoBlueEnd, 0), table->colourBlueOn(), z);
  const GrayLedEnds storedGray{settings.readInt(section, kKeyAutoGrayRedEnd, 0),
                               settings.readInt(section, kKeyAutoGrayGreenEnd, 0),
                               settings.readInt(section, kKeyAutoGrayBlueEnd, 0)};
  const GrayLedEnds gray =
      scaleGrayLedEnds(storedGray, table->grayRedOn(), table->grayGreenOn(), z);

  // 6. A calibrated gray chain means the colour ends are calibrated too.
  if (gray.red != 0) {
    table->setColourRedOff(redEnd);
    table->setColourGreenOff(greenEnd);
    table->setColourBlueOff(blueEnd);
  }

  // 7-9. Line period: LED timing, motor bound, division.
  uint32_t linePeriod =
      linePeriodForLeds(redEnd, greenEnd, blueEnd, settings.readInt(section, kKeyAutoClkEnd, 0));
  const ScannerModel* model = g.model;
  const int32_t calibrationMode = model ? model->calibrationResolutionMode() : 0;
  const bool calibratesAt300 =
      calibrationMode == kCalibrationMode300 || calibrationMode == kCalibrationModeBoth;
  linePeriod = std::max(linePeriod, linePeriodLowerBound(colour, fastStepSize_, q,
                                                         calibratesAt300 && requested < 300));
  const LinePeriodDivision division = divideLinePeriod(linePeriod, q, f, scanResolution);
  linePeriod = division.linePeriod;
  q = division.q;

  // 10-11. Gray exposure into the table, then the register load that picks it all up.
  if (storedGray.singleLed()) {
    table->setGrayGreenOff(gray.green);
  } else {
    table->setGrayRedOff(gray.red);
    table->setGrayGreenOn(gray.red + 4);
    table->setGrayGreenOff(gray.green);
    table->setGrayBlueOn(gray.green + 4);
    table->setGrayBlueOff(gray.blue);
  }
  LoadRegisters();

  // 12. Tone tables. The master gamma is in tenths; whole steps count.
  const float gamma = static_cast<float>(page.gamma / 10) + 0.8f;
  if (CalibrationEngine* calibration = g.calibrationEngine) {
    calibration->FillGammaTbl(0, gamma, gamma, gamma);
  }

  // 13. Mode registers.
  RegisterImage& image = registerImage();
  uint32_t bytesFactor = 1;
  switch (page.scanMode) {
    case 1:
    case 2:
    case 3:
      image[kRegSensorMode] = kSensorModeSingle;
      image[kRegLamp] = kLampGray;
      setLedTimes(table->grayLedTimes());
      if (page.scanMode != 1) image[kRegFormat] = kFormat1Bit;
      break;
    case 64:
    case 65:
      image[kRegSensorMode] = kSensorModeSingle;
      image[kRegLamp] = kLampGray;
      setFourthSourceTimes(table->grayFourthOn(), table->grayFourthOff());
      break;
    default:
      bytesFactor = 3;
      image[kRegSensorMode] = kSensorModeColour;
      image[kRegFormat] = kFormat8Bit;
      break;
  }

  // 14-18. Motor period, horizontal divider, clock scaling.
  const uint16_t motor = motorPeriod(optical, linePeriod, bytesFactor, timingFactor_);
  if (const auto code = horizontalDividerCode(optical, scanResolution)) {
    image[kRegFormat] = static_cast<uint8_t>((image[kRegFormat] & ~0x07) | *code);
  }
  const ClockScaling scaling = clockScaling(optical, scanResolution, division);
  if (scaling.changed()) {
    image[kRegClockScaleMode] = scaling.mode;
    image[kRegClockScaleDivisor] = scaling.divisor;
  }
  // A division can leave no whole vertical reduction; the period then stays undivided.
  image.set16(kRegMotorPeriod, static_cast<uint16_t>(motor / std::max<uint32_t>(q, 1)));
  if (calibratesAt300 && colour && requested <= 300 && division.f > 0) {
    image[kRegClockScaleMode] = 0;
    image[kRegClockScaleDivisor] = 0;
    image.set16(kRegMotorPeriod, static_cast<uint16_t>(static_cast<float>(motor) / division.f));
  }

  // 19. Shading data into the controller.
  if (CalibrationEngine* calibration = g.calibrationEngine) calibration->FillCalibData();

  // 20. Pixel window, line period, top margin.
  traceFormat("StartScanPage->(%d,%d)-(%d,%d)", page.left, page.top, page.right, page.bottom);
  const int32_t pixelStart = table->startPixel();
  image[kRegRefreshC] = 0;
  image.set16(kRegWindowLead, static_cast<uint16_t>(pixelStart));
  image.set16(kRegLinePeriod, static_cast<uint16_t>(linePeriod));
  const auto windowStart =
      static_cast<uint16_t>(pixelStart + page.left * static_cast<int32_t>(optical) / 100);
  image.set16(kRegWindowStart, windowStart);
  image.set16(kRegWindowEnd,
              static_cast<uint16_t>(windowStart + sensorWidth + (page.scanMode == 2 ? 6 : 0)));
  image.set16(kRegTopMargin, static_cast<uint16_t>(page.top * static_cast<int32_t>(optical) / 100));
  if (settings.motorSwitch() == 0) image[kRegMotorMode] = 0;

  // 21. Refresh.
  writeRegister(kRegRefreshB, 24);
  platform::sleepMilliseconds(2);
  writeRefreshCommand();
  writeRegister(kRegRefreshC, 6);
  image[kRegOutputB] = 1;

  // 22. Front-end offsets: calibrated offset plus the brightness.
  const char* offsetKeys[3] = {kKeyLineOffsetR, kKeyLineOffsetG, kKeyLineOffsetB};
  for (int channel = 0; channel < 3; ++channel) {
    image[kRegOffsets + channel] =
        offsetCode(page.brightness, settings.readInt(section, offsetKeys[channel], 0));
  }

  // 23-25. Send everything and start.
  clearCalibrationAddressAndTail(false);
  writeImageRun(kRunFirst, kPageRunBytes);
  if (settings.readInt(section, kKeyTestProgram, 0) == 1) {
    writeRegister(kRegTopMargin, 0);
    writeRegister(kRegTopMargin + 1, 0);
  }
  writeRegister(kRegCommand, kCommandStop);
  writeRegister(kRegCommand, kCommandScan);
  // A register or table that did not arrive would give a page scanned with wrong settings.
  switch (t->fault()) {
    case TransportFault::None:
      return 1;
    case TransportFault::Busy:
      pageEnd_ = kBlockBusy;
      return kStartPageBusy;
    default:
      pageEnd_ = kBlockDeviceFault;
      return 0;
  }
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
  UsbTransport* t = transport();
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

int16_t ScanEngine9831::faultAnswer() {
  const UsbTransport* t = transport();
  return t && t->fault() == TransportFault::Busy ? kBlockBusy : kBlockDeviceFault;
}

uint16_t ScanEngine9831::endPage(int16_t answer) {
  pageEnd_ = answer;
  traceFormat("IO_GetImageBlock->page ended (%d)", answer);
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
  // The length of sheet that has passed the entry's sensor: the lines' travel from the
  // leading edge at the sensor line, plus the stretch between the entry and the sensor line.
  const double passed = pageTopInches_ + static_cast<double>(pageRawLines_) / pageResolution_ +
                        kEntryToSensorLineInches;
  if (present == 0) {
    if (!sheetLeftEntry_) {
      sheetLeftEntry_ = true;
      // No item is this short: the sheet was pulled out (or fed askew and slipped out).
      if (passed < kShortestItemInches) {
        endPage(kBlockSheetEndedEarly);
        return false;
      }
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

uint16_t ScanEngine9831::ReadBlock(uint8_t* destination, uint16_t lines, const quen::ScanParams*,
                                   uint32_t width, uint32_t height, int32_t) {
  const quen::ScanParams* page = storedParams();
  if (!destination || !page || lines == 0) return lines;
  if (pageEnd_ != 1) return static_cast<uint16_t>(pageEnd_);
  UsbTransport* t = transport();
  if (!t) return endPage(kBlockDeviceFault);
  // A fault since the page started (a failed status or register transfer) leaves the
  // controller in a state the page's data can no longer be trusted from.
  if (t->fault() != TransportFault::None) return endPage(faultAnswer());
  const uint32_t scale = std::max<uint32_t>(scanState().upscaleFactor, 1);
  const ScannerModel* model = graph().model;

  BlockOptions options;
  options.format = pixelFormatForMode(page->scanMode);
  options.width = width;
  options.scale = scale;
  options.rotate = model && model->rotateFlag() != 0;
  options.smooth = page->filterType == 1 && (page->scanMode == 4 || page->scanMode == 1);
  options.invert = page->inversion == 1;
  const uint64_t lineBytes = deliveredLineBytes(options.format, width);
  const uint64_t rawLine = rawLineBytes(options.format, width);
  const uint64_t rawBytes = uint64_t{lines} * rawLine;
  if (uint64_t{lines} * lineBytes > kMaxBlockBytes || rawBytes > kMaxBlockBytes) return 0;
  assembler_.configure(options);

  traceFormat("IO_GetImageBlock:line=%d,wide=%d,bytesperline=%d,high=%d,bytes=%lu", lines,
              static_cast<int>(width), static_cast<int>(lineBytes), static_cast<int>(height),
              static_cast<unsigned long>(lines * lineBytes));
  if (options.format == PixelFormat::Colour24) traceLine("re-arrange sequence");

  // The paper sensor is looked at at least once per stretch of the entry-to-sensor-line
  // distance, so a sheet that leaves early is noticed before the sensor line runs off it.
  const auto linesPerCheck = static_cast<uint32_t>(
      std::max(1.0, kEntryToSensorLineInches * static_cast<double>(pageResolution_)));

  if (scale == 1) {
    if (!ensureRawBlock(rawBytes)) return 0;
    for (uint32_t done = 0; done < lines;) {
      const uint32_t n = std::min<uint32_t>(lines - done, linesPerCheck);
      if (t->ReadBulk(kRegImagePort, rawBlock_.get() + done * rawLine,
                      static_cast<uint32_t>(n * rawLine), false) == 0) {
        return endPage(faultAnswer());
      }
      if (!checkPaperPath(n)) return static_cast<uint16_t>(pageEnd_);
      done += n;
    }
    assembler_.assembleBlock(rawBlock_.get(), lines, destination);
    return lines;
  }

  // Each raw line serves `scale` consecutive output lines, counted across blocks.
  const uint32_t perScale = assembler_.lineBytes() / scale;
  if (!ensureUpscaleLine(std::size_t{2 * perScale / 3} + assembler_.upscaledRequestBytes() +
                         perScale + kLineTrailerBytes)) {
    return 0;
  }
  uint32_t unchecked = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    if (blockLineCounter_ % static_cast<int32_t>(scale) == 0) {
      if (!readUpscaledLine()) return endPage(faultAnswer());
      if (++unchecked >= linesPerCheck) {
        if (!checkPaperPath(unchecked)) return static_cast<uint16_t>(pageEnd_);
        unchecked = 0;
      }
    }
    assembler_.assembleUpscaledLine(upscaleLine_.get(), i, lines, destination);
    ++blockLineCounter_;
  }
  if (unchecked > 0 && !checkPaperPath(unchecked)) return static_cast<uint16_t>(pageEnd_);
  assembler_.finishBlock(destination, lines);
  return lines;
}

}  // namespace ostrel
