// A stand-in I/O library exporting the IO_ interface the data source binds by name. It serves
// a synthetic page whose bytes tests can recompute, and lets tests script every answer. Built
// twice: the full export set, and a minimal one without the optional entries.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/scan_params.h"
// Declares the real exports: a definition here with another signature does not compile.
#include "common/ostrel.h"
#include "tests/datasource/standin/standin_control.h"

// Plays the scanner library for the data source: most entries count their call and return the
// answer set in one shared control block. Starting a page or asking for its dimensions works out
// the page geometry from the caller's record, and block reads then deliver rows of computed bytes
// until the page is used up or a scripted ending applies. A page must therefore be started before
// its blocks are read. Default visibility keeps the entries open to lookup by name.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
standin::Control control;

// Page geometry of the current page, from the record the caller passed.
struct Page {
  int32_t width = 0;
  int32_t height = 0;
  int mode = 4;
} page;

// Reads the record as a plain row of 16-bit values, so index 37 is the value at byte 74. The
// indexes used below depend on the field order of ScanParams and must follow it if it changes.
int16_t field(const void* params, int index) {
  int16_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(params) + 2 * index, sizeof value);
  return value;
}

// Keeps the effective size in page but hands the caller only the scripted one, which is 0 when
// unset. A frame 417 wide and 687 high at resolution 300 gives a page of 1251 by 2061.
void computePage(const void* params, int32_t* width, int32_t* height) {
  page.mode = field(params, 0);
  const int resolution = field(params, 2);
  const int top = field(params, 37), left = field(params, 38);
  const int bottom = field(params, 39), right = field(params, 40);
  page.width = control.width ? control.width : (right - left) * resolution / 100;
  page.height = control.height ? control.height : (bottom - top) * resolution / 100;
  *width = control.width;
  *height = control.height;
}

// Rows are padded to whole 32-bit words, as in a bitmap. At mode 4 a width of 1251 needs 30024
// bits, which is 3753 bytes and rounds up to 3756.
uint32_t rowBytesOf(int mode, int32_t width) {
  const uint32_t bits = mode == 4 ? 24 : (mode == 1 || mode == 64) ? 8 : 1;
  return (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
}
}  // namespace

STANDIN_EXPORT standin::Control* Standin_Control() { return &control; }
STANDIN_EXPORT void Standin_Reset() { control = standin::Control{}; }

STANDIN_EXPORT int IO_HasScanner(const char* key) {
  ++control.hasScannerCalls;
  // Copying one byte less than the array holds keeps its last byte zero, so a long key is cut but
  // stays terminated. A null key is recorded as empty.
  std::strncpy(control.lastModelKey, key ? key : "", sizeof control.lastModelKey - 1);
  return control.hasScanner;
}
STANDIN_EXPORT int IO_HardwareCheck(char* a, char*, char*, char*, char*, int16_t* x, int16_t* y,
                                    int16_t* z) {
  ++control.hardwareCheckCalls;
  std::strcpy(a, "Stand-in");
  *x = *y = *z = 0;
  return control.hasScanner;
}
STANDIN_EXPORT int IO_StartScan() {
  ++control.startScanCalls;
  return control.startScan;
}
STANDIN_EXPORT void IO_EndScan() { ++control.endScanCalls; }
STANDIN_EXPORT void IO_ResetHardware() {}
STANDIN_EXPORT void IO_ProcessPaperJam() {}
// The page entries take the exported types exactly: the data source calls them through
// pointers of those types.
STANDIN_EXPORT int IO_StartScanPage(const quen::ScanParams* params, uint32_t* width,
                                    uint32_t* height) {
  ++control.startScanPageCalls;
  // Only starting a page rewinds the row count; IO_GetPageDimension recomputes the geometry and
  // leaves the count alone.
  control.rowsDelivered = 0;
  computePage(params, reinterpret_cast<int32_t*>(width), reinterpret_cast<int32_t*>(height));
  return control.startScanPage;
}
#ifndef STANDIN_MINIMAL
// The entries from here to IO_GetPreviewResolution are absent from the minimal build, so looking
// them up by name finds nothing there.
STANDIN_EXPORT int IO_GetPageDimension(const quen::ScanParams* params, uint32_t* width,
                                       uint32_t* height) {
  ++control.pageDimensionCalls;
  computePage(params, reinterpret_cast<int32_t*>(width), reinterpret_cast<int32_t*>(height));
  return control.pageDimension;
}
STANDIN_EXPORT int32_t IO_IsCapableOf(uint32_t question) {
  // Only the low 16 bits of the question count, so 0x103E8 is answered like 1000.
  if (static_cast<int16_t>(question) == 1000) return control.colour;
  if (static_cast<int16_t>(question) == 1001) return control.feeder;
  return 0;
}
STANDIN_EXPORT int IO_IsCalibrationNeeded() { return control.calibrationNeeded; }
STANDIN_EXPORT int IO_CalibrateScanner(int) {
  ++control.calibrateCalls;
  if (control.calibrateResult) control.calibrationNeeded = 0;
  return control.calibrateResult;
}
STANDIN_EXPORT int IO_GetFilterNames(char* names) {
  // The caller's buffer must hold 100 bytes. Names lie end to end, each with its terminator:
  // "Descreen" takes bytes 0 to 8, so the next starts at 9 and the third at 17. The zero fill
  // leaves an empty name as the end mark.
  std::memset(names, 0, 100);
  std::strcpy(names, "Descreen");
  std::strcpy(names + 9, "Sharpen");
  std::strcpy(names + 17, "Blur");
  return 1;
}
STANDIN_EXPORT int32_t IO_GetPreviewResolution(uint32_t) { return 75; }
#endif
STANDIN_EXPORT void IO_EndScanPage() { ++control.endScanPageCalls; }
STANDIN_EXPORT int IO_ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* step) {
  *highest = static_cast<int16_t>(control.highestResolution);
  *lowest = 100;
  *step = 50;
  return 1;
}
STANDIN_EXPORT void IO_FeedOn() {}
STANDIN_EXPORT int IO_FeedPage() {
  ++control.feedPageCalls;
  return control.feedPage;
}
STANDIN_EXPORT int IO_FeedBack() { return 1; }
STANDIN_EXPORT int IO_Clean() { return 1; }
STANDIN_EXPORT int IO_IsPaperOn() {
  ++control.paperChecks;
  return control.paperOn;
}
STANDIN_EXPORT int IO_IsButtonOn() { return 0; }

// Delivers `rows` rows of the page, last-scanned row first, as a bottom-up bitmap block.
STANDIN_EXPORT int IO_GetImageBlock(uint8_t* buffer, uint32_t rowsAsked, const quen::ScanParams*,
                                    uint32_t width, uint32_t) {
  ++control.blockCalls;
  const int rows16 = static_cast<int16_t>(rowsAsked);
  control.lastRowsAsked = rows16;
  // The block count runs on across pages until the control block is reset. A scripted answer
  // delivers nothing and leaves the row count, so the next read continues with the same rows.
  if (control.failBlock && control.blockCalls == control.failBlock) return control.failBlockAnswer;
  if (control.pageEndsAfterRows >= 0 && control.rowsDelivered >= control.pageEndsAfterRows) {
    return -5;
  }
  int rows = std::min<int>(rows16, page.height - control.rowsDelivered);
  if (control.pageEndsAfterRows >= 0) {
    // The last block is cut to fit: with an end after 100 rows and 64 delivered, a request for 64
    // returns 36, and the following call answers -5.
    rows = std::min<int>(rows, control.pageEndsAfterRows - control.rowsDelivered);
  }
  if (control.shortBlockAfterRows >= 0 && control.rowsDelivered >= control.shortBlockAfterRows) {
    // Halves the block but never down to nothing: 64 rows become 32, and 1 stays 1.
    rows = std::max(1, rows / 2);
  }
  // The row size comes from the width the caller passes, not from page.width, so the buffer must
  // have room for that many bytes times the rows asked.
  const uint32_t rowBytes = rowBytesOf(page.mode, width);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int i = 0; i < rows; ++i) {
    // With 64 rows delivered and 4 in this block, the buffer's first row is page row 67 and its
    // last is 64.
    const int32_t pageRow = control.rowsDelivered + (rows - 1 - i);
    for (uint32_t b = 0; b < rowBytes; ++b) out[i * rowBytes + b] = standin::pixelByte(pageRow, b);
  }
  control.rowsDelivered += rows;
  return rows;
}

STANDIN_EXPORT void IO_GetHalftonePattern(uint32_t, uint32_t) {}
STANDIN_EXPORT int IO_GetPatternData(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
STANDIN_EXPORT void IO_AdjustChannelValue(uint8_t* table, int, int, int, int, int) {
  // An identity table: the adjustment values are ignored, so each channel value maps to itself.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}
STANDIN_EXPORT int IO_IsADFAttached() { return 0; }
STANDIN_EXPORT int IO_IsTransA4Attached() { return 0; }
STANDIN_EXPORT int IO_IsTransA5Attached() { return 0; }
STANDIN_EXPORT int IO_IsSlideAttached() { return 0; }
STANDIN_EXPORT int IO_GetPaperNames(char*) { return 1; }
STANDIN_EXPORT void IO_GetDriverName(char*) {}
