// The knobs and counters of the fake I/O library the panel tests load: tests reach them
// through FakeIo_Control() of the same loaded library the panels call.
#pragma once

#include <cstdint>

namespace fake_io {

struct Control {
  // Paper sensor answers, one per call, then paperDefault.
  int paperSequence[64] = {};
  int paperSequenceLength = 0;
  int paperIndex = 0;
  int paperDefault = 1;

  int colour = 1;
  int highestResolution = 600;
  int filterCount = 1;
  int calibrationNeeded = 0;
  int calibrateResult = 1;
  int startScan = 1;
  int previewResolution = 100;
  int hardwareResult = 1;
  int16_t ioBase = 888;
  char interfaceType[32] = "USB";
  char modelName[50] = "QuenScan M3";
  // Page delivered by the block reads: width x height, gray level of every byte = row + index.
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  int32_t rowsDelivered = 0;

  int paperChecks = 0;
  int feedOnCalls = 0;
  int calibrateCalls = 0;
  int lastCalibratePaperSource = -1;
  int cleanCalls = 0;
  int startScanCalls = 0;
  int endScanCalls = 0;
  int jamCalls = 0;
  int hardwareCheckCalls = 0;
  int adjustCalls = 0;
  int blockCalls = 0;
};

// The table the fake builds: level + brightness, clamped; gamma, contrast, highlight and
// shadow are ignored except that highlight caps the table.
inline uint8_t adjusted(int level, int brightness, int highlight) {
  int v = level + brightness;
  if (v > highlight) v = highlight;
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint8_t>(v);
}

}  // namespace fake_io

extern "C" {
using FakeIoControlFunction = fake_io::Control* (*)();
}
