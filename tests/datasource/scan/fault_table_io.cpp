// The I/O library with the virtual scanner's control surface exported beside the IO_ calls, so
// a test can load it as the data source does and still script the scanner inside it.
#include <cstdint>
#include <string>

#include "iolib/api/device_graph.h"
#include "sim/fault.h"
#include "sim/sheet.h"
#include "sim/virtual_scanner.h"

#define FAULT_TABLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
sim::VirtualScanner& scanner() { return sim::VirtualScanner::instance(); }
}  // namespace

// Powers the scanner on afresh (registers, calibration memory, counters, feeder, faults).
FAULT_TABLE_EXPORT int FaultTable_PowerOn(const char* model, uint64_t seed) {
  scanner().setRealTime(false);
  return scanner().enable(model, seed) ? 1 : 0;
}

// 0 sample card, 1 calibration card.
FAULT_TABLE_EXPORT void FaultTable_InsertSheet(int which) {
  scanner().insertSheet(which == 1 ? sim::Sheet::calibrationCard() : sim::Sheet::sampleCard());
}

FAULT_TABLE_EXPORT void FaultTable_RemoveSheets() { scanner().removeSheet(); }

FAULT_TABLE_EXPORT void FaultTable_Schedule(int kind, uint64_t at, uint32_t times) {
  scanner().scheduleFault(sim::Fault(static_cast<sim::FaultKind>(kind), at, times));
}

FAULT_TABLE_EXPORT uint64_t FaultTable_Transfers() { return scanner().transferCount(); }

// Raw transfers of the image port (reads of register 0) in the packet log since the last
// clear, and the transfer index of the first and the last of them, counted from the clear.
FAULT_TABLE_EXPORT void FaultTable_ClearLog() { scanner().clearPacketLog(); }
FAULT_TABLE_EXPORT int64_t FaultTable_ImageReadIndex(int last) {
  const auto log = scanner().packetLog();
  int64_t found = -1;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == sim::PacketLogEntry::Kind::ReadData && log[i].reg == 0 &&
        !log[i].increment) {
      found = static_cast<int64_t>(i);
      if (!last) break;
    }
  }
  return found;
}

FAULT_TABLE_EXPORT uint32_t FaultTable_ProtocolErrors() { return scanner().protocolErrors(); }
