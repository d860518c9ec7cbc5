// The virtual scanner's entry for the I/O library (common/virtual_module.h).
#pragma once

#include "common/virtual_module.h"

namespace sim {

const virtual_module::Entries* openModule(platform::ClockState* hostClock);

}  // namespace sim
