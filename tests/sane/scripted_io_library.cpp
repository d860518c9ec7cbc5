// A stand-in for the I/O library with the IO_ entries the SANE backend calls, answering as the
// environment variable SCRIPTED_IO_FAULT says: "two" (two scanners of the model), "busy" (the
// scan cannot start), "held" (another program holds the scanner), "denied" (no permission to
// open it), "pagebusy" (the page start finds it held), "nomem" (no memory for the page), "io"
// (the second block fails), "short" (the page ends after the first block), "jam" (the sheet
// cannot be ejected). Rows hold their own number, so order shows.
// Scripted_FeedCount tells a test how many ejects the backend asked for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/scan_params.h"

namespace {

bool fault(const char* name) {
  const char* value = std::getenv("SCRIPTED_IO_FAULT");
  return value && std::strcmp(value, name) == 0;
}

int blocks = 0;
int feeds = 0;

void dimensions(const void* params, uint32_t* width, uint32_t* height) {
  const quen::ScanParams p = quen::deserialize(static_cast<const uint8_t*>(params));
  const int32_t pixels = (p.right - p.left) * p.resolution / 100;
  *width = static_cast<uint32_t>(pixels - pixels % (p.scanMode == 2 ? 32 : 4));
  *height = static_cast<uint32_t>((p.bottom - p.top) * p.resolution / 100);
}

}  // namespace

#define SCRIPTED extern "C" __attribute__((visibility("default")))

SCRIPTED int32_t IO_HasScanner(const char* key) {
  if (fault("held") || fault("denied")) return 0;
  if (fault("two") && key && std::strcmp(key, "QuenScan M3@usb:001:002") == 0) return 1;
  return key && std::strcmp(key, "QuenScan M3") == 0 ? 1 : 0;
}
SCRIPTED int32_t IO_ListModels(char* buffer, int32_t bufferSize) {
  static const char kList[] = "QuenScan M3\tOrrin Inc\tPemrose M3\t600\t416\t1000\n";
  if (buffer && bufferSize > 0) {
    const auto copied =
        std::min<std::size_t>(static_cast<std::size_t>(bufferSize) - 1, sizeof kList - 1);
    std::memcpy(buffer, kList, copied);
    buffer[copied] = '\0';
  }
  return static_cast<int32_t>(sizeof kList);
}
// "two": two scanners of the model.
SCRIPTED int32_t IO_ListDevices(char* buffer, int32_t size) {
  const char* text = fault("two") ? "Orrin Inc\tPemrose M3\tusb:001:001\tQuenScan M3\n"
                                    "Orrin Inc\tPemrose M3\tusb:001:002\tQuenScan M3\n"
                                  : "Orrin Inc\tPemrose M3\tusb:001:001\tQuenScan M3\n";
  const auto needed = static_cast<int32_t>(std::strlen(text) + 1);
  if (buffer && size >= needed) std::memcpy(buffer, text, static_cast<std::size_t>(needed));
  return needed;
}
SCRIPTED int32_t IO_GetDeviceProblem(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  // The codes of common/ostrel.h (its declarations use the record's C++ type).
  return fault("denied") ? 2 : fault("held") ? 3 : 0;
}
SCRIPTED int32_t IO_IsCalibrationNeeded() { return 0; }
SCRIPTED int32_t IO_CalibrateScanner(int32_t) { return 1; }
SCRIPTED int32_t IO_StartScan() { return fault("busy") ? 0 : 1; }
SCRIPTED void IO_EndScan() {}
SCRIPTED int32_t IO_IsPaperOn() { return 1; }
SCRIPTED int32_t IO_FeedPage() {
  ++feeds;
  return fault("jam") ? 0 : 1;
}
SCRIPTED int32_t Scripted_FeedCount() { return feeds; }
SCRIPTED int32_t IO_GetPageDimension(const void* params, uint32_t* width, uint32_t* height) {
  dimensions(params, width, height);
  return 1;
}
SCRIPTED int32_t IO_StartScanPage(const void* params, uint32_t* width, uint32_t* height) {
  blocks = 0;
  if (fault("nomem")) return -9;
  if (fault("pagebusy")) return -8;
  dimensions(params, width, height);
  return 1;
}
SCRIPTED int32_t IO_GetImageBlock(uint8_t* buffer, uint32_t lines, const void* params,
                                  uint32_t width, uint32_t) {
  if (++blocks > 1 && fault("io")) return 0;
  const quen::ScanParams p = quen::deserialize(static_cast<const uint8_t*>(params));
  const uint32_t rowBytes = p.scanMode == 4 ? 3 * width : p.scanMode == 2 ? width / 8 : width;
  const uint32_t delivered = fault("short") && lines > 1 ? lines / 2 : lines;
  // Bottom row first, as the real library delivers a block.
  for (uint32_t row = 0; row < delivered; ++row) {
    std::memset(buffer + row * rowBytes, static_cast<int>((delivered - 1 - row) & 0xFF), rowBytes);
  }
  return static_cast<int32_t>(delivered);
}
SCRIPTED void IO_EndScanPage() {}
