// Sleeping and monotonic time.
#pragma once

#include <cstdint>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds);
[[nodiscard]] uint64_t monotonicMilliseconds();  // never goes backwards

}  // namespace platform
