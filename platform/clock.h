// Sleeping and monotonic time.
//
// A process may switch the clock to virtual time: sleeps then return at once and move the
// monotonic time on by their length. The virtual scanner does this when it is not serving data
// in real time, so a driver that waits for paper to move or for a device to answer waits no
// real time while the modelled hardware still sees the time pass.
#pragma once

#include <cstdint>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds);
[[nodiscard]] uint64_t monotonicMilliseconds();  // never goes backwards

// Virtual time on or off; time already skipped stays skipped, so the clock never goes back.
void setVirtualClock(bool on);
[[nodiscard]] bool virtualClock();

// The clock's state. Each module of the driver carries its own copy of this layer; a module
// loaded at run time (the virtual scanner) joins the state of the library that loaded it, so
// both see one virtual time.
struct ClockState;
[[nodiscard]] ClockState* clockState();
void useClockState(ClockState* state);

}  // namespace platform
