// The I/O library with the virtual scanner's control surface exported beside the IO_ calls, for
// the paper-path benchmark: the data source loads it as its driver, and the benchmark, opening
// the same file, powers the scanner on, stacks sheets, switches the clock and reads the timing
// of the last capture.
#include <cstdint>

#include "platform/clock.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

#define PAPER_PATH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
}  // namespace

// Power-on for a model, everything as fast as it goes (for calibrating).
// The packet log stays off: its growth is the virtual scanner's memory, not the driver's.
PAPER_PATH_EXPORT int PaperPath_PowerOn(const char* model) {
  scanner().setRealTime(false);
  scanner().setPacketLogging(false);
  return scanner().enable(model, 1) ? 1 : 0;
}

// 0: as fast as possible; 1: the device's time on the virtual clock; 2: real time.
PAPER_PATH_EXPORT void PaperPath_SetTiming(int timing) {
  if (timing == 1) {
    scanner().setDeviceTimeOnVirtualClock();
  } else {
    scanner().setRealTime(timing == 2);
  }
}

// Kind 0 the sample business card, 1 the calibration card, 2 a uniform light sheet of the size
// given; `stack` puts it on the tray of a batch, otherwise into the entry.
PAPER_PATH_EXPORT void PaperPath_AddSheet(int kind, double widthInches, double heightInches,
                                          int stack) {
  sim::Sheet sheet = kind == 0   ? sim::Sheet::sampleCard()
                     : kind == 1 ? sim::Sheet::calibrationCard()
                                 : sim::Sheet::uniform(0.8, widthInches, heightInches);
  if (stack) {
    scanner().stackSheet(std::move(sheet));
  } else {
    scanner().insertSheet(std::move(sheet));
  }
}

PAPER_PATH_EXPORT void PaperPath_RemoveSheets() { scanner().removeSheet(); }

// The library's clock, which the virtual scanner's time runs on, in milliseconds.
PAPER_PATH_EXPORT uint64_t PaperPath_Now() { return platform::monotonicMilliseconds(); }

PAPER_PATH_EXPORT int PaperPath_Ejected() { return scanner().ejectedSheets(); }

// The last capture's share of the device's time: its lines, and the way out to the exit.
PAPER_PATH_EXPORT void PaperPath_LastCapture(double* lineSeconds, double* ejectSeconds) {
  const sim::CaptureTiming timing = scanner().lastCapture();
  *lineSeconds = static_cast<double>(timing.lines) * timing.lineSeconds;
  *ejectSeconds =
      timing.feedInchesPerSecond > 0 ? timing.ejectInches / timing.feedInchesPerSecond : 0;
}
