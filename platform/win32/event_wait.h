// Waiting for an overlapped request's event on the platform clock, shared by the Windows
// device paths so that every bounded wait behaves alike.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

namespace platform::win32 {

// Wait step in virtual time: short enough that a bound is met closely, long enough that a
// bound of seconds takes few turns.
inline constexpr uint32_t kVirtualWaitStepMs = 10;

// True once the event is signalled, waiting at most timeoutMs of the platform clock. In real
// time the system waits on the event itself; in virtual time the wait is spent in clock steps,
// so a device that never answers costs the tests no real time.
inline bool waitForEvent(HANDLE event, uint32_t timeoutMs) {
  const uint64_t deadline = platform::monotonicMilliseconds() + timeoutMs;
  for (;;) {
    const uint64_t now = platform::monotonicMilliseconds();
    const uint32_t left = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
    const bool stepped = platform::virtualClock();
    if (WaitForSingleObject(event, stepped ? 0 : left) == WAIT_OBJECT_0) return true;
    if (left == 0) return false;
    if (stepped) platform::sleepMilliseconds(std::min(left, kVirtualWaitStepMs));
  }
}

}  // namespace platform::win32
