// Placeholder until the virtual scanner lands: no virtual devices are listed.
#include "sim/device_backends.h"

namespace sim {
platform::sti::Backend* stillImageBackend() { return nullptr; }
platform::devif::Backend* deviceInterfaceBackend() { return nullptr; }
}  // namespace sim
