// The IO_ exports: unpack the 16-bit arguments from their 32-bit slots, keep null caller
// pointers away from the device code, and forward to the device facade. Before a graph exists
// every export answers its failure value (0, or nothing for the exports without a result).
#include <array>

#include "iolib/api/device_graph.h"
#include "iolib/api/ostrel_api.h"
#include "iolib/engine/scanner_device.h"

namespace {

ostrel::ScannerDevice* device() { return ostrel::graph().device; }

uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
int16_t low16Signed(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }
int32_t asResult16(uint32_t value) { return static_cast<int32_t>(value & 0xFFFF); }

// A caller's output pointer, or a scratch slot when the caller passed none.
template <typename T>
T* orScratch(T* pointer, T& scratch) {
  return pointer ? pointer : &scratch;
}

// Receives a self-driven scan's blocks when the caller gave no receiver.
int32_t OSTREL_CALL discardBlock(void*, int32_t, int32_t) { return 0; }

}  // namespace

extern "C" {

int32_t nQuenUSBDll = 0;

int32_t OSTREL_CALL fnQuenUSBDll(void) { return 42; }

int32_t OSTREL_CALL IO_HasScanner(const char* modelKey) { return ostrel::hasScanner(modelKey); }

int32_t OSTREL_CALL IO_M9Scanner(void) { return ostrel::hasScanner("QuenScan M9"); }

int32_t OSTREL_CALL IO_HardwareCheck(char* modelName, char* interfaceType, char* attach,
                                     char* versionMajor, char* versionMinor, int16_t* first,
                                     int16_t* second, int16_t* third) {
  auto* d = device();
  if (!d) return 0;
  char scratchName[8];
  std::array<std::array<char, 4>, 4> scratchTexts{};
  int16_t scratch[3] = {};
  return d->HardwareCheck(orScratch(modelName, scratchName[0]),
                          orScratch(interfaceType, scratchTexts[0][0]),
                          orScratch(attach, scratchTexts[1][0]),
                          orScratch(versionMajor, scratchTexts[2][0]),
                          orScratch(versionMinor, scratchTexts[3][0]), orScratch(first, scratch[0]),
                          orScratch(second, scratch[1]), orScratch(third, scratch[2]));
}

int32_t OSTREL_CALL IO_GetVidPid(uint32_t* vendorId, uint32_t* productId) {
  auto* d = device();
  if (!d) return 0;
  uint32_t scratchVendor = 0, scratchProduct = 0;
  return d->GetVidPid(orScratch(vendorId, scratchVendor), orScratch(productId, scratchProduct));
}

int32_t OSTREL_CALL IO_IsCapableOf(uint32_t capability16) {
  auto* d = device();
  return d ? d->IsCapableOf(low16(capability16)) : 0;
}

int32_t OSTREL_CALL IO_IsADFAttached(void) {
  auto* d = device();
  return d ? d->IsADFAttached() : 0;
}

int32_t OSTREL_CALL IO_IsTransA5Attached(void) {
  auto* d = device();
  return d ? d->IsTransA5Attached() : 0;
}

int32_t OSTREL_CALL IO_IsTransA4Attached(void) {
  auto* d = device();
  return d ? d->IsTransA4Attached() : 0;
}

int32_t OSTREL_CALL IO_IsSlideAttached(void) {
  auto* d = device();
  return d ? d->IsSlideAttached() : 0;
}

int32_t OSTREL_CALL IO_GetPaperNames(char* buffer) {
  auto* d = device();
  return d ? asResult16(static_cast<uint32_t>(d->GetPaperNames(buffer))) : 0;
}

int32_t OSTREL_CALL IO_GetFilterNames(char* buffer) {
  auto* d = device();
  if (!d) return 0;
  std::array<char, ostrel::ScannerDevice::kFilterNamesSize> scratch{};
  return asResult16(static_cast<uint32_t>(d->GetFilterNames(buffer ? buffer : scratch.data())));
}

int32_t OSTREL_CALL IO_GetPreviewResolution(uint32_t ignored16) {
  auto* d = device();
  return d ? d->GetPreviewResolution(low16(ignored16)) : 0;
}

int32_t OSTREL_CALL IO_ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* third) {
  auto* d = device();
  if (!d) return 0;
  int16_t scratch[3] = {};
  return d->ResolutionInfo(orScratch(highest, scratch[0]), orScratch(lowest, scratch[1]),
                           orScratch(third, scratch[2]));
}

void OSTREL_CALL IO_GetDriverName(char* buffer) {
  if (auto* d = device()) d->GetDriverName(buffer);
}

int32_t OSTREL_CALL IO_IsCalibrationNeeded(void) {
  auto* d = device();
  return d ? d->IsCalibrationNeeded() : 0;
}

int32_t OSTREL_CALL IO_CalibrateScanner(int32_t ignored) {
  auto* d = device();
  return d ? d->CalibrateScanner(ignored) : 0;
}

int32_t OSTREL_CALL IO_FindFirstLine(void) {
  auto* d = device();
  return d ? d->FindFirstLine() : 0;
}

void OSTREL_CALL IO_AdjustChannelValue(uint8_t* table, int32_t brightness16, int32_t contrast16,
                                       int32_t gamma16, int32_t highlight16, int32_t shadow16) {
  auto* d = device();
  if (!d || !table) return;
  d->AdjustChannelValue(table, low16Signed(brightness16), low16Signed(contrast16),
                        low16Signed(gamma16), low16Signed(highlight16), low16Signed(shadow16));
}

int32_t OSTREL_CALL IO_StartScan(void) {
  auto* d = device();
  return d ? d->StartScan() : 0;
}

int32_t OSTREL_CALL IO_GetPageDimension(const quen::ScanParams* params, uint32_t* width,
                                        uint32_t* height) {
  auto* d = device();
  if (!d || !params) return 0;
  uint32_t scratchWidth = 0, scratchHeight = 0;
  return d->GetPageDimension(params, orScratch(width, scratchWidth),
                             orScratch(height, scratchHeight));
}

int32_t OSTREL_CALL IO_StartScanPage(const quen::ScanParams* params, uint32_t* width,
                                     uint32_t* height) {
  auto* d = device();
  if (!d || !params) return 0;
  uint32_t scratchWidth = 0, scratchHeight = 0;
  return d->StartScanPage(params, orScratch(width, scratchWidth),
                          orScratch(height, scratchHeight));
}

int32_t OSTREL_CALL IO_GetImageBlock(uint8_t* buffer, uint32_t lines16,
                                     const quen::ScanParams* params, uint32_t width,
                                     uint32_t height) {
  auto* d = device();
  const uint16_t lines = low16(lines16);
  if (!d || (!buffer && lines > 0)) return 0;
  return asResult16(d->GetImageBlock(buffer, lines, params, width, height));
}

void OSTREL_CALL IO_EndScanPage(void) {
  if (auto* d = device()) d->EndScanPage();
}

void OSTREL_CALL IO_EndScan(void) {
  if (auto* d = device()) d->EndScan();
}

void OSTREL_CALL IO_Scan(int32_t mode16, int32_t resolution16, uint32_t totalLines16,
                         uint32_t linesPerBlock16, OstrelScanCallback callback) {
  // The fixed window of the plain self-driven scan, 1/100 inch.
  IO_Scan_New(mode16, resolution16, totalLines16, linesPerBlock16, callback, 0, 360, 0, 220);
}

void OSTREL_CALL IO_Scan_New(int32_t mode16, int32_t resolution16, uint32_t totalLines16,
                             uint32_t linesPerBlock16, OstrelScanCallback callback, int32_t top16,
                             int32_t bottom16, int32_t left16, int32_t right16) {
  auto* d = device();
  if (!d) return;
  d->Scan(low16Signed(mode16), low16Signed(resolution16), low16(totalLines16),
          low16(linesPerBlock16), callback ? callback : discardBlock, low16Signed(top16),
          low16Signed(bottom16), low16Signed(left16), low16Signed(right16));
}

void OSTREL_CALL IO_AbortScan(void) {
  if (auto* d = device()) d->AbortScan();
}

void OSTREL_CALL SetFunc(OstrelScanCallback callback) {
  if (auto* d = device()) d->SetFunc(callback);
}

void OSTREL_CALL IO_GetHalftonePattern(uint32_t first, uint32_t second) {
  if (auto* d = device()) d->GetHalftonePattern(first, second);
}

int32_t OSTREL_CALL IO_GetPatternData(uint32_t value16, uint32_t first, uint32_t second,
                                      uint32_t third) {
  auto* d = device();
  return d ? d->GetPatternData(low16(value16), first, second, third) : 0;
}

int32_t OSTREL_CALL IO_IsPaperOn(void) {
  auto* d = device();
  return d ? d->IsPaperOn() : 0;
}

int32_t OSTREL_CALL IO_IsButtonOn(void) {
  auto* d = device();
  return d ? d->IsButtonOn() : 0;
}

int32_t OSTREL_CALL IO_FeedPage(void) {
  auto* d = device();
  return d ? d->FeedPage() : 0;
}

int32_t OSTREL_CALL IO_FeedBack(void) {
  auto* d = device();
  return d ? d->FeedBack() : 0;
}

void OSTREL_CALL IO_FeedOn(void) {
  if (auto* d = device()) d->FeedOn();
}

void OSTREL_CALL IO_FeedOn_S(uint32_t milliseconds) {
  if (auto* d = device()) d->FeedOn_S(milliseconds);
}

void OSTREL_CALL IO_Step(int32_t steps, int32_t timing) {
  if (auto* d = device()) d->Step(steps, timing);
}

void OSTREL_CALL IO_SetLED(int32_t first, int32_t second) {
  if (auto* d = device()) d->SetLED(first, second);
}

int32_t OSTREL_CALL IO_Clean(void) {
  auto* d = device();
  return d ? d->Clean() : 0;
}

int32_t OSTREL_CALL IO_Beep(void) {
  auto* d = device();
  return d ? d->Beep() : 0;
}

void OSTREL_CALL IO_ResetHardware(void) {
  if (auto* d = device()) d->ResetHardware();
}

void OSTREL_CALL IO_ProcessPaperJam(void) {
  if (auto* d = device()) d->ProcessPaperJam();
}

}  // extern "C"
