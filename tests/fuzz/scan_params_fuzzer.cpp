// The 86-byte scan-settings record as the I/O library receives it from any caller: the byte
// form must survive a round trip, and the library must size, start, read and end a page with
// any field values (refusing what it cannot scan) without a crash or a memory fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/scan_params.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/virtual_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool ready = (quen_fuzz::virtualRoot("scan-params"), true);
  (void)ready;
  if (size < quen::kScanParamsSize) return -1;  // not a record: keep it out of the corpus
  const quen::ScanParams record = quen::deserialize(data);
  if (std::memcmp(quen::serialize(record).data(), data, quen::kScanParamsSize) != 0) std::abort();
  if (!quen_fuzz::openVirtualScanner()) {
    quen_fuzz::closeVirtualScanner();
    return 0;
  }
  quen_fuzz::scanPage(record, 2);
  quen_fuzz::closeVirtualScanner();
  return 0;
}
