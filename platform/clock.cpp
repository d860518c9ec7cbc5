// Sleep and monotonic time (the standard library serves both on every platform), with the
// virtual time that skips sleeps.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

struct ClockState {
  std::atomic<bool> virtualOn{false};
  std::atomic<uint64_t> skippedMilliseconds{0};
};

namespace {

constinit ClockState ownState;
constinit std::atomic<ClockState*> state{&ownState};

uint64_t realMilliseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

void sleepMilliseconds(uint32_t milliseconds) {
  ClockState& clock = *state.load();
  if (clock.virtualOn.load()) {
    clock.skippedMilliseconds += milliseconds;
    // Other threads still get their turn, as they would during a real sleep.
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t monotonicMilliseconds() {
  return realMilliseconds() + state.load()->skippedMilliseconds.load();
}

void setVirtualClock(bool on) { state.load()->virtualOn = on; }

bool virtualClock() { return state.load()->virtualOn.load(); }

ClockState* clockState() { return state.load(); }

void useClockState(ClockState* shared) { state = shared ? shared : &ownState; }

}  // namespace platform
