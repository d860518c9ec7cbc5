// The virtual scanner's entry for the I/O library: its process-wide objects and its backends.
#include "sim/module_entry.h"

#include "platform/clock.h"
#include "sim/device_backends.h"
#include "sim/virtual_scanner.h"
#include "sim/z8/virtual_z8.h"

namespace sim {

const virtual_module::Entries* openModule(platform::ClockState* hostClock) {
  if (hostClock) platform::useClockState(hostClock);
  // The opened devices of the library's graph belong to these objects. Built now, while the
  // library builds its owner, they are destroyed after the owner and so after the graph.
  // Neither touches a file.
  (void)VirtualScanner::instance();
  (void)z8::VirtualZ8::instance();
  static constexpr virtual_module::Entries entries{&stillImageBackend, &deviceInterfaceBackend};
  return &entries;
}

}  // namespace sim
