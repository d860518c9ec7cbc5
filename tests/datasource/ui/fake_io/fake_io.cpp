// A fake I/O library for the panel tests: the IO_ entries the panels and the acquisition call,
// answering from a control block the tests set.
#include <cstdint>
#include <cstring>

#include "common/scan_params.h"
// Declares the real exports: a definition here with another signature does not compile.
#include "common/ostrel.h"
#include "tests/datasource/ui/fake_io/fake_io_control.h"

// Answers the exported IO_ calls from one file-scope control block and counts many of them. A test
// takes the block's address from FakeIo_Control, sets the answers, lets the code under test call
// in, then reads the counters through the same pointer. Some calls change what later ones return:
// paper checks use up a scripted sequence, a successful calibration withdraws the need for
// another, and starting a page rewinds the rows that the block reads then hand out.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
fake_io::Control control;
}

FAKE_EXPORT fake_io::Control* FakeIo_Control() { return &control; }

FAKE_EXPORT int IO_IsPaperOn() {
  ++control.paperChecks;
  // The index moves only while scripted answers remain: a sequence of 1, 0 with default 1 answers
  // 1, 0, 1, 1.
  if (control.paperIndex < control.paperSequenceLength)
    return control.paperSequence[control.paperIndex++];
  return control.paperDefault;
}
FAKE_EXPORT void IO_FeedOn() { ++control.feedOnCalls; }
FAKE_EXPORT int32_t IO_IsCapableOf(uint32_t question) {
  return question == 1000 ? control.colour : 0;
}
FAKE_EXPORT int IO_ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* step) {
  *highest = static_cast<int16_t>(control.highestResolution);
  *lowest = 50;
  *step = 50;
  return 1;
}
FAKE_EXPORT int IO_GetFilterNames(char* names) {
  char* p = names;
  for (int i = 0; i < control.filterCount; ++i) {
    // Seven bytes include the terminator, so the names lie back to back: two filters fill 14
    // bytes. No end marker follows; the count returned tells where the list stops.
    std::memcpy(p, "Smooth", 7);
    p += 7;
  }
  return control.filterCount;
}
FAKE_EXPORT int IO_IsCalibrationNeeded() { return control.calibrationNeeded; }
FAKE_EXPORT int IO_CalibrateScanner(int paperSource) {
  ++control.calibrateCalls;
  control.lastCalibratePaperSource = paperSource;
  // A failed calibration leaves the need standing, so the next query still reports it.
  if (control.calibrateResult) control.calibrationNeeded = 0;
  return control.calibrateResult;
}
FAKE_EXPORT int IO_Clean() {
  ++control.cleanCalls;
  return 1;
}
FAKE_EXPORT int IO_StartScan() {
  ++control.startScanCalls;
  return control.startScan;
}
FAKE_EXPORT void IO_EndScan() { ++control.endScanCalls; }
FAKE_EXPORT void IO_ProcessPaperJam() { ++control.jamCalls; }
FAKE_EXPORT int32_t IO_GetPreviewResolution(uint32_t) { return control.previewResolution; }
FAKE_EXPORT void IO_AdjustChannelValue(uint8_t* table, int brightness, int, int, int highlight,
                                       int) {
  ++control.adjustCalls;
  for (int i = 0; i < 256; ++i) table[i] = fake_io::adjusted(i, brightness, highlight);
}
FAKE_EXPORT int IO_HardwareCheck(char* model, char* interfaceType, char* attach, char* major,
                                 char* minor, int16_t* ioBase, int16_t*, int16_t*) {
  ++control.hardwareCheckCalls;
  // A failure is counted but writes no output, so the caller's buffers keep what they held.
  if (!control.hardwareResult) return 0;
  std::strcpy(model, control.modelName);
  std::strcpy(interfaceType, control.interfaceType);
  std::strcpy(attach, "None");
  std::strcpy(major, "3");
  std::strcpy(minor, "10");
  *ioBase = control.ioBase;
  return 1;
}
FAKE_EXPORT int IO_HasScanner(const char*) { return 1; }
FAKE_EXPORT int IO_GetPageDimension(const quen::ScanParams*, uint32_t* width, uint32_t* height) {
  *width = static_cast<uint32_t>(control.pageWidth);
  *height = static_cast<uint32_t>(control.pageHeight);
  return 1;
}
FAKE_EXPORT int IO_StartScanPage(const quen::ScanParams*, uint32_t* width, uint32_t* height) {
  *width = static_cast<uint32_t>(control.pageWidth);
  *height = static_cast<uint32_t>(control.pageHeight);
  control.rowsDelivered = 0;
  return 1;
}
FAKE_EXPORT void IO_EndScanPage() {}
FAKE_EXPORT int IO_FeedPage() { return 1; }
// Gray rows of pageWidth bytes (padded to 4), last-scanned row first within a block.
FAKE_EXPORT int IO_GetImageBlock(uint8_t* buffer, uint32_t rowCount, const quen::ScanParams*,
                                 uint32_t pageWidth, uint32_t pageHeight) {
  const auto rows = static_cast<int32_t>(rowCount);
  const auto width = static_cast<int32_t>(pageWidth), height = static_cast<int32_t>(pageHeight);
  ++control.blockCalls;
  const int32_t left = height - control.rowsDelivered;
  // Also the answer to the first read when the page height is zero.
  if (left <= 0) return -5;
  const int32_t n = rows < left ? rows : left;
  const int32_t stride = (width + 3) / 4 * 4;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < n; ++i) {
    // With 10 rows read 4 at a time, the blocks hold rows 3 to 0, 7 to 4, then 9 and 8.
    const int32_t pageRow = control.rowsDelivered + (n - 1 - i);
    // The pattern covers the padding too and wraps at 256: row 200, byte 100 gives 44.
    for (int32_t x = 0; x < stride; ++x) out[i * stride + x] = static_cast<uint8_t>(pageRow + x);
  }
  control.rowsDelivered += n;
  return n;
}
