// Placeholder until the virtual alternate controller lands.
#include "sim/z8/z8_backend.h"

namespace sim::z8 {
platform::devif::Backend* backend() { return nullptr; }
}  // namespace sim::z8
