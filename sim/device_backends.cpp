// The virtual scanner's entries in the platform's device registries.
#include "sim/device_backends.h"

#include "sim/virtual_scanner.h"
#include "sim/z8/z8_backend.h"

namespace sim {

namespace {

// The environment is read once, and only when the process has not set the scanner up itself.
VirtualScanner& configuredScanner() {
  VirtualScanner& scanner = VirtualScanner::instance();
  static const bool configured = scanner.isEnabled() || scanner.configureFromEnvironment();
  (void)configured;
  return scanner;
}

}  // namespace

platform::sti::Backend* stillImageBackend() {
  VirtualScanner& scanner = configuredScanner();
  const HardwareModel* model = scanner.model();
  if (!model || model->alternateController) return nullptr;
  return &scanner.backend();
}

// The alternate controller takes its sheet from the scanner the environment configures.
platform::devif::Backend* deviceInterfaceBackend() {
  (void)configuredScanner();
  return sim::z8::backend();
}

}  // namespace sim
