// The conformance suite's way to the source, as a host goes: through a source manager that
// loads the source, hands it its entry (and, when asked, its memory functions) and passes the
// source's notices back. On Linux that is the stand-in manager, which loads the source
// privately; on Windows the host plays a manager of version 2 itself, as the suite runs under
// Wine without the open-source manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/twain.h"

namespace conformance {

// Where the suite finds the loadable source, the I/O library and the manager doubles.
struct Paths {
  std::string module;
  std::string ioLibrary;
  std::string recordingManager;      // "TWAINDSM.dll"
  std::string uninitialisedManager;  // "twain_32.dll"
};
[[nodiscard]] const Paths& paths();

class SourceLink {
 public:
  virtual ~SourceLink() = default;
  // MSG_OPENDS through the manager; source.ProductName says which source.
  virtual twain::TW_UINT16 open(twain::TW_IDENTITY& app, twain::TW_IDENTITY& source) = 0;
  virtual twain::TW_UINT16 call(twain::TW_IDENTITY& app, twain::TW_IDENTITY& source,
                                twain::TW_UINT32 dg, twain::TW_UINT16 dat, twain::TW_UINT16 msg,
                                twain::TW_MEMREF data) = 0;
  // Blocks the manager's DSM_MemAllocate gave out.
  [[nodiscard]] virtual int allocations() const = 0;
};

// nullptr (with the reason in `error`) when the manager cannot be loaded.
[[nodiscard]] std::unique_ptr<SourceLink> linkThroughManager(bool handOverMemory,
                                                             std::string& error);

// The notices the source sent the application (MSG_XFERREADY, MSG_CLOSEDSREQ), in order.
[[nodiscard]] std::vector<twain::TW_UINT16>& notices();

}  // namespace conformance
