// The platform clock of the fuzz programs that drive the I/O library on the virtual scanner:
// a sleep passes no real time but moves this clock forward, so waits and timeouts still run
// their course in order while an input takes microseconds. Linked before the platform
// library, it stands in for the real clock there.
#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace platform {
namespace {
std::atomic<uint64_t> slept{0};
}

void sleepMilliseconds(uint32_t milliseconds) { slept += milliseconds; }

uint64_t monotonicMilliseconds() {
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  return static_cast<uint64_t>(real) + slept.load();
}

}  // namespace platform
