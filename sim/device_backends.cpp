// The virtual scanner's entries in the platform's device registries.
#include "sim/device_backends.h"

#include "sim/virtual_scanner.h"
#include "sim/z8/z8_backend.h"

namespace sim {

platform::sti::Backend* stillImageBackend() {
  VirtualScanner& scanner = VirtualScanner::instance();
  // The environment is read once, and only when the process has not set the scanner up itself.
  static const bool configured = scanner.isEnabled() || scanner.configureFromEnvironment();
  (void)configured;
  const HardwareModel* model = scanner.model();
  if (!model || model->alternateController) return nullptr;
  return &scanner.backend();
}

platform::devif::Backend* deviceInterfaceBackend() { return sim::z8::backend(); }

}  // namespace sim
