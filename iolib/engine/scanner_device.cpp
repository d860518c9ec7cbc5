// The device facade behind the IO_ exports.
#include "iolib/engine/scanner_device.h"

#include <cstring>
#include <string>

#include "iolib/api/scan_trace.h"
#include "iolib/api/scanner_model.h"
#include "iolib/api/settings_file.h"
#include "iolib/calibration/calibration_engine.h"
#include "iolib/engine/scan_engine.h"
#include "iolib/transport/usb_transport.h"

namespace ostrel {
namespace {

void copyText(char* destination, const std::string& text) {
  if (destination) std::memcpy(destination, text.c_str(), text.size() + 1);
}

}  // namespace

ScannerDevice::ScannerDevice() {
  deleteTraceFiles();
  traceLine(std::string(75, '-'));
  settingsPath_ = SettingsFile::current().path();
}

ScannerDevice::~ScannerDevice() = default;

int32_t ScannerDevice::CalibrateScanner(int32_t) { return 0; }
int32_t ScannerDevice::IsCalibrationNeeded() { return 1; }

int32_t ScannerDevice::IsCapableOf(uint16_t capability) {
  return (capability == 1000 || capability == 1001 || capability == 1005 || capability == 1101)
             ? 1
             : 0;
}

int32_t ScannerDevice::IsADFAttached() { return 0; }
int32_t ScannerDevice::IsTransA5Attached() { return 0; }
int32_t ScannerDevice::IsTransA4Attached() { return 0; }
int32_t ScannerDevice::IsSlideAttached() { return 0; }
int32_t ScannerDevice::GetPaperNames(char*) { return 1; }

int32_t ScannerDevice::GetFilterNames(char* buffer) {
  if (!buffer) return 1;
  static constexpr char kNames[] = "Descreen\0Sharpen\0Blur\0";
  std::memset(buffer, 0, kFilterNamesSize);
  std::memcpy(buffer, kNames, sizeof(kNames));
  return 1;
}

int32_t ScannerDevice::GetPreviewResolution(uint16_t) {
  recompute_ = 1;
  return SettingsFile(settingsPath_).previewResolution();
}

int32_t ScannerDevice::StartScan() { return 1; }
void ScannerDevice::EndScan() {}
int32_t ScannerDevice::IsPaperOn() { return 0; }
int32_t ScannerDevice::IsButtonOn() { return 0; }
void ScannerDevice::ResetHardware() {}
void ScannerDevice::ProcessPaperJam() {}

int32_t ScannerDevice::ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* third) {
  if (highest) *highest = 9600;
  if (lowest) *lowest = 100;
  if (third) *third = 50;
  return 1;
}

void ScannerDevice::GetHalftonePattern(uint32_t, uint32_t) {}
int32_t ScannerDevice::FeedPage() { return 0; }
int32_t ScannerDevice::FeedBack() { return 0; }
int32_t ScannerDevice::Beep() { return 1; }
int32_t ScannerDevice::Clean() { return 0; }
int32_t ScannerDevice::GetPageDimension(const quen::ScanParams*, uint32_t*, uint32_t*) {
  return 1;
}
int32_t ScannerDevice::StartScanPage(const quen::ScanParams*, uint32_t*, uint32_t*) { return 0; }
void ScannerDevice::EndScanPage() {}
uint16_t ScannerDevice::GetImageBlock(uint8_t*, uint16_t lines, const quen::ScanParams*, uint32_t,
                                      uint32_t) {
  return lines;
}
int32_t ScannerDevice::GetPatternData(uint16_t, uint32_t, uint32_t, uint32_t) { return 1; }
void ScannerDevice::AdjustChannelValue(uint8_t*, int16_t, int16_t, int16_t, int16_t, int16_t) {}

int32_t ScannerDevice::HardwareCheck(char* modelName, char* interfaceType, char* attach,
                                     char* versionMajor, char* versionMinor, int16_t* first,
                                     int16_t* second, int16_t* third) {
  const SettingsFile settings(settingsPath_);
  copyText(interfaceType, settings.interfaceType());
  copyText(attach, settings.attach());
  copyText(versionMajor, settings.versionMajor());
  copyText(versionMinor, settings.versionMinor());
  copyText(modelName, settings.modelName());
  if (first) *first = 0;
  if (second) *second = 0;
  if (third) *third = 0;
  return 1;
}

void ScannerDevice::GetDriverName(char*) {}

int32_t ScannerDevice::FindFirstLine() {
  CalibrationEngine* engine = graph().calibrationEngine;
  return engine ? engine->FindFirstLine() : 0;
}

void ScannerDevice::FeedOn() {}
void ScannerDevice::FeedOn_S(uint32_t) {}
void ScannerDevice::SetLED(int32_t, int32_t) {}
void ScannerDevice::Step(int32_t, int32_t) {}

int32_t ScannerDevice::GetVidPid(uint32_t* vendorId, uint32_t* productId) {
  const ScannerModel* model = graph().model;
  if (!model) return 0;
  if (productId) *productId = model->productId();
  if (vendorId) *vendorId = model->vendorId();
  return model->vendorId();
}

void ScannerDevice::Scan(int16_t, int16_t, uint16_t, uint16_t, ScanCallback, int16_t, int16_t,
                         int16_t, int16_t) {}

void ScannerDevice::AbortScan() { scanState().running = 0; }
void ScannerDevice::SetFunc(ScanCallback callback) { scanState().callback = callback; }

}  // namespace ostrel
