// The virtual scanner as a module of its own (libOstrelVirtual.so / OstrelVirtual.dll, built
// from sim/): the one entry the I/O library looks up when it loads the module, and the slot
// through which a program that links the virtual scanner in (a test) names the same entry.
// The shipped I/O library carries no simulator code; it loads the module only when the user
// asks for the virtual scanner.
#pragma once

#include <atomic>

namespace platform {
struct ClockState;
}
namespace platform::sti {
class Backend;
}
namespace platform::devif {
class Backend;
}

namespace virtual_module {

#if defined(_WIN32)
inline constexpr char kFileName[] = "OstrelVirtual.dll";
#else
inline constexpr char kFileName[] = "libOstrelVirtual.so";
#endif
// extern "C" const Entries* OstrelVirtual_Open(platform::ClockState* hostClock)
inline constexpr char kEntryName[] = "OstrelVirtual_Open";

// The module's backends for the platform's device registries. Each returns the process-wide
// backend while the virtual scanner is enabled for a model it serves, and nullptr otherwise.
struct Entries {
  platform::sti::Backend* (*stillImage)();
  platform::devif::Backend* (*deviceInterface)();
};

// Builds the virtual scanner's process-wide objects and joins the caller's clock, so that the
// virtual time the scanner switches on is the time the I/O library sleeps in.
using OpenFunction = const Entries* (*)(platform::ClockState* hostClock);

// Set by a program that links the virtual scanner in; the I/O library then uses it instead of
// loading the module.
inline constinit std::atomic<OpenFunction> linkedOpen{nullptr};

}  // namespace virtual_module
