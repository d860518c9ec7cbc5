// Scriptable hardware faults of the virtual scanner, for reliability tests.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace sim {

class Sheet;

enum class FaultKind {
  DisconnectAtTransfer,  // from raw transfer `at` on (0-based, see transferCount) the device is
                         // gone
  DisconnectAtLine,      // gone once the capture has produced line `at`
  StatusReadFailure,     // reads of registers 1 and 2 fail, `times` times
  LockTimeout,           // lock() times out, `times` times
  ShortRead,             // image data reads deliver half of the requested bytes, `times` times
  StalledRead,         // image data reads stall and fail after the transfer timeout, `times` times
  PaperJam,            // the sheet no longer moves, whatever the motor does
  SheetRemovedAtLine,  // the sheet is pulled out once the capture has produced line `at`
  SecondSheetAtLine,   // `sheet` (or a copy of the current one) is put at the entry at line `at`
  GoOffline,           // from raw transfer `at` on the status record says "off line"
  SheetRemovedAtTransfer,  // as SheetRemovedAtLine, at raw transfer `at` (say, mid-calibration)
  SecondSheetAtTransfer,   // as SecondSheetAtLine, at raw transfer `at`
  PaperJamAtLine,          // as PaperJam, once the capture has produced line `at`
};

struct Fault {
  Fault() = default;
  Fault(FaultKind faultKind, uint64_t faultAt = 0, uint32_t faultTimes = 1,
        std::shared_ptr<const Sheet> faultSheet = nullptr)
      : kind(faultKind), at(faultAt), times(faultTimes), sheet(std::move(faultSheet)) {}

  FaultKind kind = FaultKind::DisconnectAtTransfer;
  uint64_t at = 0;                     // transfer index or capture line index, by kind
  uint32_t times = 1;                  // for the counted kinds; 0 means every time from now on
  std::shared_ptr<const Sheet> sheet;  // the second-sheet kinds only
};

}  // namespace sim
