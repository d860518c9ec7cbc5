// The virtual scanner's entry points for the platform's device registries. Each returns the
// process-wide backend when the virtual scanner is enabled (environment variable or settings
// file), and nullptr otherwise, so that it is listed only when asked for.
#pragma once

#include "platform/device_interface.h"
#include "platform/still_image.h"

namespace sim {

platform::sti::Backend* stillImageBackend();
platform::devif::Backend* deviceInterfaceBackend();

}  // namespace sim
