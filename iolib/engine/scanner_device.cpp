// The device facade behind the IO_ exports: page geometry, scan resolution and upscaling, the
// short device procedures (feed, clean, step, LEDs, test streaming), the tone table and the
// self-driven scan. Everything else is forwarded to the graph's components.
#include "iolib/engine/scanner_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/controller_registers.h"
#include "common/ostrel.h"
#include "iolib/api/scan_param_store.h"
#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/calibration/calibration_snapshot.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/engine/register_io.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/engine/scan_engine_9831.h"
#include "iolib/transport/usb_transport.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/message_box.h"
#include "platform/windows.h"

namespace ostrel {

using namespace quen::controller;

namespace {

// The dark-shading file must hold at least this much to count as a calibration.
// The paper sensor is looked at every 20 ms while a sheet is fed out: about 0.035 inch of paper
// at the feed speed, less than half the shortest gap the rollers leave between two sheets taken
// one right after the other, so a second sheet is seen. The longest item leaves the entry in
// about 4 s, so a sheet still over the sensor after 10 s of polls is stuck.
constexpr uint32_t kFeedPollMs = 20;
constexpr int kFeedPolls = 10000 / kFeedPollMs;
// Without the feed speed, how long the rollers keep turning (and the sensor is watched) after
// the trailing edge left the entry, before the delayed stop, to take the sheet out of the exit.
constexpr uint32_t kFeedTailMs = 800;
// With it, the rollers turn until the trailing edge is this far past the exit (the exit has no
// sensor: slip and the edge's place between two sensor checks are what the margin covers).
constexpr double kEjectMarginInches = 0.1;
constexpr int kMoveFinishedPolls = 100000;
constexpr uint32_t kStreamingReadBytes = 60000;

void copyText(char* destination, const std::string& text) {
  if (destination) std::memcpy(destination, text.c_str(), text.size() + 1);
}

// The record a self-driven scan starts from.
quen::ScanParams selfDrivenDefaults() {
  quen::ScanParams p;
  p.scanMode = quen::kScanModeGray;
  p.resolution = 600;
  p.gamma = 10;
  p.highlight = 255;
  for (int group = 1; group <= 3; ++group) {
    int16_t* tone = p.toneGroup(group);
    tone[0] = 0;
    tone[1] = 0;
    tone[2] = 10;
    tone[3] = 255;
    tone[4] = 0;
  }
  p.halftone = 1;
  p.autoScan = 1;
  p.threshold = 128;
  p.channel = 2;
  p.bottom = 360;
  p.right = 1;
  return p;
}

// Frees a global memory block when the scan leaves, however it leaves.
struct GlobalBlock {
  platform::GlobalHandle handle = nullptr;
  ~GlobalBlock() { platform::globalFree(handle); }
};

}  // namespace

ScannerDevice::ScannerDevice(DeviceContext context) : context_(context), io_(context) {
  deleteTraceFiles();
  traceLine(trace(), std::string(75, '-'));
  settingsPath_ = SettingsFile::forModel(context_.graph.model).path();
}

ScanEngine* ScannerDevice::engine() const { return context_.graph.scanEngine; }

bool ScannerDevice::connected() const {
  UsbTransport* t = io_.transport();
  return t && t->IsConnected() != 0;
}

int32_t ScannerDevice::calibrationMode() const {
  const ScannerModel* model = context_.graph.model;
  return model ? model->calibrationResolutionMode() : 0;
}

ScannerDevice::~ScannerDevice() {
  if (connected()) {
    io_.writeRegister(kRegOutputA, kOutputAOn);
    io_.writeRegister(kRegOutputB, kOutputBOn);
    if (ScanEngine* e = engine()) e->Park(1);
  }
  releasePage();
}

void ScannerDevice::releasePage() {
  if (!pageHeld_) return;
  pageHeld_ = false;
  if (UsbTransport* t = io_.transport()) t->EndExclusive();
}

int32_t ScannerDevice::CalibrateScanner(int32_t) {
  UsbTransport* t = io_.transport();
  const ScannerModel* model = context_.graph.model;
  if (!t || !model) return 0;
  t->clearFault();
  if (t->IsConnected() == 0) {
    return t->fault() == TransportFault::Busy ? kCalibrationBusy : kCalibrationDeviceFault;
  }
  // The whole calibration, card feed included, is one sequence against other programs.
  if (t->BeginExclusive() == 0) {
    return t->fault() == TransportFault::Busy ? kCalibrationBusy : kCalibrationDeviceFault;
  }
  struct Hold {
    UsbTransport& transport;
    ~Hold() { transport.EndExclusive(); }
  } hold{*t};
  if (ScanEngine* e = engine()) e->forgetSheetPosition();  // the calibration moves the card
  const CalibrationSnapshot before(settingsPath_, model->dataFolder());
  CalibrationEngine* calibration = context_.graph.calibrationEngine;
  if (calibration) (void)calibration->takeFileFailure();
  int32_t result = calibration ? calibration->Calibrate() : 0;
  TransportFault fault = t->fault();
  const platform::FileError fileError =
      calibration ? calibration->fileFailureKind() : platform::FileError::None;
  const bool fileFailed = calibration && calibration->takeFileFailure();
  // The card has to be over the paper sensor still: a card pulled out during the calibration
  // leaves the steps measuring the bare rollers.
  ScanEngine* e = engine();
  const bool cardThere = fault == TransportFault::None && e && e->PaperPresent() == 1;
  if (fault == TransportFault::None) fault = t->fault();
  if (fault == TransportFault::Busy) {
    result = kCalibrationBusy;
  } else if (fault != TransportFault::None) {
    result = kCalibrationDeviceFault;
  } else if (fileFailed) {
    result = kCalibrationFileError;
  } else if (!cardThere) {
    result = 0;
  }
  if (result == kCalibrationFileError) {
    // Permission, a full disk and a missing folder each want something else of the user.
    const std::string folder = model->dataFolder();
    const std::string text =
        "The calibration data cannot be saved in " + folder + ": " +
        platform::describeFileError(fileError) +
        (fileError == platform::FileError::Permission
             ? " (the folder or its files are read-only for this user)"
         : fileError == platform::FileError::DiskFull ? " (free some space and calibrate again)"
                                                      : "") +
        ". The earlier calibration is kept.";
    platform::showMessageBox(nullptr, text, "Calibration");
  }
  if (result != 1) {
    traceFormat(trace(), "IO_CalibrateScanner failed (%d): the earlier calibration stays", result);
    (void)before.restore();
  }
  if (SettingsFile(settingsPath_).testCalib() == 0) {
    const int32_t fed = FeedPage();
    if (result == 1 && fed == kFeedDeviceFault) {
      result = kCalibrationDeviceFault;
      (void)before.restore();
    } else if (result == 1 && fed == 0) {
      result = kCalibrationPaperJam;
      (void)before.restore();
    }
  }
  return result;
}

int32_t ScannerDevice::IsCalibrationNeeded() {
  traceLine(trace(), "IO_IsCalibrationNeeded");
  ResolutionTable* table = context_.graph.resolutionTable;
  const ScannerModel* model = context_.graph.model;
  CalibrationEngine* calibration = context_.graph.calibrationEngine;
  if (!table || !model || !calibration) return 1;
  if (calibrationMode() == kCalibrationMode300) table->select300();
  // Reading is all this needs: a read-only calibration folder still scans.
  const CalibrationVerdict verdict = calibration->checkStoredCalibration();
  calibration->reportUnusable(verdict);
  return verdict.valid() ? 0 : 1;
}

int32_t ScannerDevice::IsCapableOf(uint16_t capability) {
  if (capability == OSTREL_CAPABILITY_COLOUR) {
    const ScanEngine* e = engine();
    return e && e->scansColour() ? 1 : 0;
  }
  return (capability == 1001 || capability == 1005 || capability == 1101) ? 1 : 0;
}

int32_t ScannerDevice::IsADFAttached() {
  traceLine(trace(), "IO_IsADFAttached");
  return 0;
}
int32_t ScannerDevice::IsTransA5Attached() {
  traceLine(trace(), "IO_IsTransA5Attached");
  return 0;
}
int32_t ScannerDevice::IsTransA4Attached() {
  traceLine(trace(), "IO_IsTrasA4Attached");
  return 0;
}
int32_t ScannerDevice::IsSlideAttached() {
  traceLine(trace(), "IO_IsSlideAttached");
  return 0;
}
int32_t ScannerDevice::GetPaperNames(char*) {
  traceLine(trace(), "IO_GetPaperNames");
  return 1;
}

int32_t ScannerDevice::GetFilterNames(char* buffer) {
  if (!buffer) return 1;
  static constexpr char kNames[] = "Descreen\0Sharpen\0Blur\0";
  std::memset(buffer, 0, kFilterNamesSize);
  std::memcpy(buffer, kNames, sizeof(kNames));
  traceFormat(trace(), "IO_GetFilterNames=%s", "Descreen,Sharpen,Blur");
  return 1;
}

int32_t ScannerDevice::GetPreviewResolution(uint16_t) {
  traceLine(trace(), "IO_GetPreviewResolution");
  recompute_ = 1;
  return SettingsFile(settingsPath_).previewResolution();
}

int32_t ScannerDevice::StartScan() {
  traceLine(trace(), std::string(40, '-') + "IO_StartScan");
  ResolutionTable* table = context_.graph.resolutionTable;
  const int32_t mode = calibrationMode();
  if (table && mode == kCalibrationMode300) table->select300();
  if (table && mode == kCalibrationModeBoth) {
    // The store still holds the previous page: IO_StartScan comes before this page's geometry.
    const ScanParamStore* store = context_.graph.scanParamStore;
    if (store && store->params().resolution > 300) {
      table->select600();
    } else {
      table->select300();
    }
  }
  if (context_.scanState.deviceHandleMarker == kInvalidDeviceHandle) return 0;
  if (CalibrationEngine* calibration = context_.graph.calibrationEngine)
    calibration->FillCalibData();
  return 1;
}

void ScannerDevice::EndScan() {
  if (ScanEngine* e = engine()) e->Stop();
  releasePage();
}

int32_t ScannerDevice::IsPaperOn() {
  UsbTransport* t = io_.transport();
  if (!t) return 0;
  t->clearFault();
  // A scanner that does not answer cannot tell about paper either (3, as for an unreadable
  // status): a caller then goes on to the page start, which says what is wrong, instead of
  // asking the user for paper that may well be there.
  if (t->IsConnected() == 0) return 3;
  ScanEngine* e = engine();
  return e ? e->PaperPresent() : 0;
}

int32_t ScannerDevice::IsButtonOn() {
  ScanEngine* e = engine();
  return e ? e->ButtonPressed() : 0;
}

void ScannerDevice::ResetHardware() { traceLine(trace(), "IO_ResetHardware"); }
void ScannerDevice::ProcessPaperJam() { traceLine(trace(), "IO_ProcessPaperJam"); }

int32_t ScannerDevice::ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* step) {
  traceLine(trace(), "IO_ResolutionInfo ->9600,100,50");
  if (highest) *highest = 9600;
  if (lowest) *lowest = 100;
  if (step) *step = 50;
  return 1;
}

void ScannerDevice::GetHalftonePattern(uint32_t, uint32_t) {
  traceLine(trace(), "IO_GetHalftonePattern");
}

int32_t ScannerDevice::FeedPage() {
  UsbTransport* t = io_.transport();
  ScanEngine* e = engine();
  if (!t || !e) return kFeedDeviceFault;
  t->clearFault();
  if (t->IsConnected() == 0) {
    return t->fault() == TransportFault::Busy ? kFeedBusy : kFeedDeviceFault;
  }
  // Driving the rollers against a jammed sheet only tears it.
  if (e->pageJammed()) return 0;
  // Without a paper sensor the scanner moves its sheet itself; waiting for the sensor to clear
  // would only end in a jam that never happened.
  if (!e->sensesPaper()) return 1;
  e->FeedForwardStart();
  bool cleared = false;
  bool clearAtOnce = false;
  for (int poll = 0; poll < kFeedPolls; ++poll) {
    // An unreadable status is asked again at the next poll; a scanner that went away ends it.
    const int32_t paper = e->PaperPresent();
    if (paper == 0) {
      cleared = true;
      clearAtOnce = poll == 0;
      break;
    }
    if (paper == 3 && t->IsConnected() == 0) break;
    platform::sleepMilliseconds(kFeedPollMs);
  }
  if (cleared) {
    // The sensor is watched until the sheet is out: paper over it again while the sheet goes
    // out is a second sheet the rollers took with it, stopped in the entry rather than fed out
    // unscanned behind the page. The watch is the run to the exit itself, so the stop follows
    // the sheet's last inch rather than a fixed delay after a fixed watch.
    const double speed = e->feedInchesPerSecond();
    uint32_t runMs = kFeedTailMs;
    if (speed > 0) {
      // Where the page's lines already saw the edge leave the entry, it has gone on since.
      const double past = clearAtOnce ? std::max(0.0, e->sheetPastEntryInches()) : 0.0;
      const double inches =
          std::max(0.0, ScanEngine9831::kEntryToExitInches - past) + kEjectMarginInches;
      runMs = static_cast<uint32_t>(std::ceil(inches / speed * 1000.0));
    }
    e->forgetSheetPosition();
    for (uint32_t waited = 0; waited < runMs;) {
      const uint32_t step = std::min(kFeedPollMs, runMs - waited);
      platform::sleepMilliseconds(step);
      waited += step;
      if (e->PaperPresent() == 1) {
        e->Stop();
        return kFeedDoubleFeed;
      }
    }
    if (speed > 0) {
      e->StopFeed();
      return 1;
    }
  }
  e->forgetSheetPosition();
  e->StopFeedDelayed();
  if (!cleared && t->IsConnected() == 0) {
    return t->fault() == TransportFault::Busy ? kFeedBusy : kFeedDeviceFault;
  }
  return cleared ? 1 : 0;
}

int32_t ScannerDevice::FeedBack() {
  if (!connected()) return 0;
  ScanEngine* e = engine();
  if (!e) return 0;
  if (e->MoveFinished() == 1) return 1;
  e->FeedBackwardStart();
  for (int poll = 0; poll < kMoveFinishedPolls; ++poll) {
    if (e->MoveFinished() == 1) break;
  }
  io_.writeRegister(kRegCommand, kCommandStop);
  return 1;
}

int32_t ScannerDevice::Beep() { return 1; }

int32_t ScannerDevice::Clean() {
  if (!connected() || IsPaperOn() == 0) return 0;
  if (ScanEngine* e = engine()) e->CleanMotion();
  FeedPage();
  return 1;
}

int32_t ScannerDevice::GetPageDimension(const quen::ScanParams* params, uint32_t* width,
                                        uint32_t* height) {
  ScanParamStore* store = context_.graph.scanParamStore;
  const ResolutionTable* table = context_.graph.resolutionTable;
  if (!store || !table) return 0;
  store->Store(params);
  const quen::ScanParams& page = store->params();
  const int32_t requested = page.resolution;
  const auto optical = static_cast<int32_t>(table->opticalResolution());
  // Without a positive resolution there is no page to measure; the geometry stays as it was.
  if (requested <= 0 || optical <= 0) return 0;

  int32_t scanResolution = requested;
  int32_t upscale = 1;
  if (optical != 600 && requested == 400) {
    scanResolution = 200;
    upscale = 2;
  }
  if (scanResolution > optical) {
    scanResolution = optical;
    upscale = requested / scanResolution;
  }
  const int32_t alignment = (page.scanMode == quen::kScanModeLineArt ? 32 : 4) * upscale;

  // A window whose far edge lies before its near edge is empty.
  const int64_t pixels = std::max<int64_t>(int64_t{page.right - page.left} * requested / 100, 0);
  const int64_t lines = std::max<int64_t>(int64_t{page.bottom - page.top} * requested / 100, 0);
  pageWidth_ = static_cast<uint32_t>(pixels - pixels % alignment);
  pageHeight_ = static_cast<uint32_t>(lines);
  sensorWidth_ = static_cast<uint32_t>(int64_t{pageWidth_} * optical / scanResolution / upscale);
  context_.scanState.scanResolution = static_cast<uint16_t>(scanResolution);
  context_.scanState.upscaleFactor = static_cast<uint16_t>(upscale);

  if (width) *width = pageWidth_;
  if (height) *height = pageHeight_;
  recompute_ = 0;
  traceFormat(trace(), "lScanWideCCD=%u,IO_GetPageDimension ->%lu x %lu (res=%d)", sensorWidth_,
              static_cast<unsigned long>(pageWidth_), static_cast<unsigned long>(pageHeight_),
              requested);
  return 1;
}

int32_t ScannerDevice::StartScanPage(const quen::ScanParams* params, uint32_t* width,
                                     uint32_t* height) {
  traceLine(trace(), std::string(40, '-') + "IO_StartScanPage");
  UsbTransport* t = io_.transport();
  if (!t) return 0;
  t->clearFault();
  if (t->IsConnected() == 0) return t->fault() == TransportFault::Busy ? kStartPageBusy : 0;
  // The hold lasts to the page's end (IO_EndScanPage, or IO_EndScan for a page given up).
  if (!pageHeld_) {
    if (t->BeginExclusive() == 0) return t->fault() == TransportFault::Busy ? kStartPageBusy : 0;
    pageHeld_ = true;
  }
  if (width) *width = pageWidth_;
  if (height) *height = pageHeight_;
  if (recompute_ != 0) {
    ScanParamStore* store = context_.graph.scanParamStore;
    const ResolutionTable* table = context_.graph.resolutionTable;
    if (!store || !table || !params) {
      releasePage();
      return 0;
    }
    context_.scanState.upscaleFactor = 1;
    store->Store(params);
    const quen::ScanParams& page = store->params();
    const int32_t resolution = page.resolution;
    if (resolution <= 0) {
      releasePage();
      return 0;
    }
    const int64_t pixels = std::max<int64_t>(int64_t{page.right - page.left} * resolution / 100, 0);
    const int64_t lines = std::max<int64_t>(int64_t{page.bottom - page.top} * resolution / 100, 0);
    pageWidth_ = static_cast<uint32_t>(pixels - pixels % 8);
    pageHeight_ = static_cast<uint32_t>(lines);
    context_.scanState.scanResolution = static_cast<uint16_t>(resolution);
    sensorWidth_ =
        static_cast<uint32_t>(int64_t{pageWidth_} * table->opticalResolution() / resolution);
    if (width) *width = pageWidth_;
    if (height) *height = pageHeight_;
  }
  traceFormat(trace(), "      widexhigh=%lux%lu", static_cast<unsigned long>(pageWidth_),
              static_cast<unsigned long>(pageHeight_));
  ScanEngine* e = engine();
  const int32_t started = e ? e->StartPage(params, width, height, sensorWidth_) : 0;
  if (started != 1) releasePage();
  return started;
}

void ScannerDevice::EndScanPage() {
  traceLine(trace(), "IO_EndScanPage");
  if (!connected()) {
    releasePage();
    return;
  }
  if (context_.scanState.upscaleFactor > 1) {
    if (ScanEngine* e = engine()) e->ReleaseUpscaleBuffer();
  }
  io_.writeRegister(kRegOutputA, kOutputAOn);
  io_.writeRegister(kRegOutputB, kOutputBOn);
  releasePage();
}

uint16_t ScannerDevice::GetImageBlock(uint8_t* buffer, uint16_t lines,
                                      const quen::ScanParams* params, uint32_t width,
                                      uint32_t height) {
  ScanEngine* e = engine();
  if (!e) return 0;
  return e->ReadBlock(buffer, lines, params, width, height, recompute_);
}

int32_t ScannerDevice::GetPatternData(uint16_t, uint32_t, uint32_t, uint32_t) {
  traceLine(trace(), "IO_GetPatternData");
  return 1;
}

void ScannerDevice::AdjustChannelValue(uint8_t* table, int16_t brightness, int16_t contrast,
                                       int16_t gamma, int16_t highlight, int16_t shadow) {
  traceLine(trace(), "IO_AdjustChannelValue");
  if (!table) return;
  const int32_t b = std::clamp<int32_t>(brightness, -100, 100);
  const int32_t c = std::clamp<int32_t>(contrast, -100, 100);
  int32_t high = std::clamp<int32_t>(highlight, 1, 255);
  const int32_t low = std::clamp<int32_t>(shadow, 0, 254);
  const double exponent = 10.0 / gamma;
  for (int i = 0; i < 256; ++i) {
    // A zero or negative gamma makes the curve's ends infinite; the level is held to a range
    // the clamps below reduce to 0..255 anyway.
    const double curve = std::clamp(255.0 * std::pow(i / 255.0, exponent) + 0.5, -1.0e6, 1.0e6);
    int32_t v = static_cast<int32_t>(std::isnan(curve) ? 0.0 : curve);
    v += b * 31 / 100;
    if (v < 0) {
      v = 0;
    } else if (v > 255) {
      v = 255;
    } else {
      v = std::clamp(v + v * c / 400, 0, 255);
    }
    if (low >= high) high = low + 1;
    v = std::clamp(v, low, high);
    table[i] = static_cast<uint8_t>((v - low) * 255 / (high - low));
  }
}

int32_t ScannerDevice::HardwareCheck(char* modelName, char* interfaceType, char* attach,
                                     char* versionMajor, char* versionMinor, int16_t* first,
                                     int16_t* second, int16_t* third) {
  traceLine(trace(), "IO_HardwareCheck");
  const SettingsFile settings(settingsPath_);
  copyText(interfaceType, settings.interfaceType());
  copyText(attach, settings.attach());
  copyText(versionMajor, settings.versionMajor());
  copyText(versionMinor, settings.versionMinor());
  copyText(modelName, settings.modelName());
  if (first) *first = 0;
  if (second) *second = 0;
  if (third) *third = 0;
  UsbTransport* t = io_.transport();
  uint8_t status = 0;
  if (t) (void)t->ReadBulk(kRegStatusByte, &status, 1, false);
  traceFormat(trace(), "status=%xh", status);
  if (settings.testLR() == 1) streamForTest();
  return 1;
}

// Streams image data continuously (lamp on, capture running) so the data path can be watched
// on a bus analyser, until the user clicks; a transport that stops answering ends it as well.
void ScannerDevice::streamForTest() {
  UsbTransport* t = io_.transport();
  if (!t) return;
  traceLine(trace(), "-------(((((( LR mode )))))---------");
  std::vector<uint8_t> buffer(kStreamingReadBytes);
  t->WriteRegister(kRegLamp, kLampGray);
  t->WriteRegister(kRegCommand, kCommandScan);
  for (;;) {
    platform::Message message;
    if (platform::peekMessage(message, true) && message.message == platform::kMsgLButtonDown) {
      t->WriteRegister(kRegCommand, kCommandStop);
      break;
    }
    if (t->ReadBulk(kRegImagePort, buffer.data(), kStreamingReadBytes, false) == 0) break;
  }
  t->WriteRegister(kRegCommand, kCommandStop);
  t->WriteRegister(kRegLamp, kLampOff);
  traceLine(trace(), "------------------------------------end of LR mode");
}

void ScannerDevice::GetDriverName(char*) { traceLine(trace(), "IO_GetDriverName"); }

int32_t ScannerDevice::FindFirstLine() {
  CalibrationEngine* calibration = context_.graph.calibrationEngine;
  return calibration ? calibration->FindFirstLine() : 0;
}

void ScannerDevice::FeedOn() {
  if (ScanEngine* e = engine()) e->FeedOn();
}

void ScannerDevice::FeedOn_S(uint32_t milliseconds) {
  if (ScanEngine* e = engine()) e->FeedFor(milliseconds);
}

void ScannerDevice::SetLED(int32_t outputAOn, int32_t outputBOn) {
  io_.writeRegister(kRegOutputA, outputAOn == 1 ? kOutputAOn : kOutputAOff);
  io_.writeRegister(kRegOutputB, outputBOn == 1 ? kOutputBOn : kOutputBOff);
}

void ScannerDevice::Step(int32_t steps, int32_t timing) {
  if (!connected()) return;
  if (ScanEngine* e = engine()) {
    e->forgetSheetPosition();
    e->noteFastStep(timing & 0xFFFF);
  }
  io_.writeRegister(kRegFastStep, static_cast<uint8_t>((timing >> 8) & 0xFF));
  io_.writeRegister(kRegFastStep + 1, static_cast<uint8_t>(timing & 0xFF));
  const int64_t count = std::llabs(int64_t{steps});
  const auto high = static_cast<uint8_t>((count >> 8) & 0xFF);
  const auto low = static_cast<uint8_t>(count & 0xFF);
  io_.writeRegister(kRegTopMargin, high);
  io_.writeRegister(kRegTopMargin + 1, low);
  io_.writeRegister(kRegStepCount, high);
  io_.writeRegister(kRegStepCount + 1, low);
  io_.writeRegister(kRegCommand, steps >= 0 ? kCommandStepForward : kCommandStepBackward);
}

int32_t ScannerDevice::GetVidPid(uint32_t* vendorId, uint32_t* productId) {
  const ScannerModel* model = context_.graph.model;
  if (!model) return 0;
  if (productId) *productId = model->productId();
  if (vendorId) *vendorId = model->vendorId();
  return model->vendorId();
}

void ScannerDevice::Scan(int16_t mode, int16_t resolution, uint16_t totalLines,
                         uint16_t linesPerBlock, ScanCallback callback, int16_t top, int16_t bottom,
                         int16_t left, int16_t right) {
  traceFormat(trace(), "nScanMode=%d,nDpi=%d,nTotalLines=%d,nLinesPerBlk=%d", mode, resolution,
              totalLines, linesPerBlock);
  auto record = std::make_unique<quen::ScanParams>();
  StartScan();
  *record = selfDrivenDefaults();
  record->top = top;
  record->bottom = bottom;
  record->left = left;
  record->right = right;
  record->scanMode = mode;
  record->resolution = resolution;

  context_.scanState.running = 1;
  context_.scanState.callback = callback;
  uint32_t width = 0;
  uint32_t height = 0;
  GetPageDimension(record.get(), &width, &height);
  StartScanPage(record.get(), &width, &height);

  uint32_t bytesPerLine = 0;
  switch (mode) {
    case 1:
      bytesPerLine = (width + 3) / 4 * 4;
      break;
    case 4:
      bytesPerLine = (3 * width + 3) / 4 * 4;
      break;
    case 2:
    case 3:
      bytesPerLine = ((width + 7) / 8 + 3) / 4 * 4;
      break;
    default:
      platform::showMessageBox(nullptr, "scan mode is wrong", "warning",
                               platform::MessageBoxButtons::Ok);
      return;
  }

  const std::size_t blockBytes = std::size_t{linesPerBlock} * bytesPerLine;
  GlobalBlock block;
  block.handle = platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit,
                                       std::max<std::size_t>(blockBytes, 1));
  // The caller chooses the block size; a block that does not fit in memory ends the scan.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[blockBytes + 1024]());
  traceFormat(trace(), "bytesperline=%d,ScanMode=%d,DPI=%d", static_cast<int>(bytesPerLine), mode,
              resolution);

  uint32_t linesDone = 0;
  while (block.handle && work && linesDone < height && context_.scanState.running != 0) {
    const auto wanted =
        static_cast<uint16_t>(std::min<uint32_t>(linesPerBlock, height - linesDone));
    // No lines per block would never finish the page.
    if (wanted == 0) break;
    const uint16_t got = GetImageBlock(work.get(), wanted, record.get(), width, height);
    // The block goes out bottom line first over its whole height: the valid lines of a short
    // last block end up at its end.
    if (auto* out = static_cast<uint8_t*>(platform::globalLock(block.handle))) {
      for (uint32_t i = 0; i < linesPerBlock; ++i) {
        std::memcpy(out + std::size_t{i} * bytesPerLine,
                    work.get() + std::size_t{linesPerBlock - 1u - i} * bytesPerLine, bytesPerLine);
      }
      platform::globalUnlock(block.handle);
    }
    if (ScanCallback receiver = context_.scanState.callback) receiver(block.handle, got, 1);
    linesDone += got;
    if (got < wanted) break;
  }
  EndScanPage();
  EndScan();
  FeedPage();
}

void ScannerDevice::AbortScan() { context_.scanState.running = 0; }
void ScannerDevice::SetFunc(ScanCallback callback) { context_.scanState.callback = callback; }

}  // namespace ostrel
