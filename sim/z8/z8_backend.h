// The virtual alternate controller's device-interface backend (vendor driver stand-in with its
// pipe "PIPE00"), or nullptr when the virtual scanner is not set to that model.
#pragma once

#include "platform/device_interface.h"

namespace sim::z8 {

platform::devif::Backend* backend();

}  // namespace sim::z8
