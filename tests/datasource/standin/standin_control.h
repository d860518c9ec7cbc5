// The knobs and counters of the stand-in I/O library: tests reach them through the exported
// Standin_Control() of the same loaded library the data source uses.
#pragma once

#include <cstdint>

namespace standin {

struct Control {
  // Answers.
  int hasScanner = 1;
  int colour = 1;
  int feeder = 0;
  int calibrationNeeded = 0;
  int calibrateResult = 1;  // a successful calibration clears calibrationNeeded
  int paperOn = 1;
  int startScan = 1;
  int startScanPage = 1;
  int pageDimension = 1;
  int feedPage = 1;
  int highestResolution = 600;
  // Page size the library reports; 0 leaves it to the data source's frame rule.
  int32_t width = 0;
  int32_t height = 0;
  // The page ends (answer -5) once this many rows were delivered; -1 never.
  int32_t pageEndsAfterRows = -1;
  // Deliver fewer rows than asked once this many rows were delivered; -1 never.
  int32_t shortBlockAfterRows = -1;
  // Answer this (0 or negative) to the n-th block read (1-based); 0 never.
  int failBlock = 0;
  int failBlockAnswer = 0;

  // Counters.
  int hasScannerCalls = 0;
  int hardwareCheckCalls = 0;
  int startScanCalls = 0;
  int endScanCalls = 0;
  int startScanPageCalls = 0;
  int pageDimensionCalls = 0;
  int endScanPageCalls = 0;
  int feedPageCalls = 0;
  int blockCalls = 0;
  int calibrateCalls = 0;
  int paperChecks = 0;
  int32_t rowsDelivered = 0;  // in the current page
  int32_t lastRowsAsked = 0;
  char lastModelKey[64] = {};
};

// The bytes the stand-in delivers for page row `row` (counted from the top of the page) at
// byte position `index` of the row as the library lays it out (colour pixels blue first).
inline uint8_t pixelByte(int32_t row, uint32_t index) {
  return static_cast<uint8_t>((row * 7 + index * 13 + (row >> 8)) & 0xFF);
}

}  // namespace standin

extern "C" {
using StandinControlFunction = standin::Control* (*)();
}
