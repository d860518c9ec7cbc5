// Finding the I/O library: the "Drivers" list of the settings file, the probe that tells
// whether a library drives this build's scanner, and the fallback to the library shipped next
// to the data source.
#pragma once

#include <memory>
#include <string>

#include "platform/dynamic_library.h"

namespace dunmere {

inline constexpr const char* kNoDriver = "NODRIVER";
inline constexpr const char* kDefaultDriver = "Ostrel.dll";

// Loads a library by name; a bare name is looked for next to the data source first.
std::unique_ptr<platform::DynamicLibrary> loadDriverLibrary(const std::string& name);

// Loads the library and keeps it when it answers IO_HasScanner for the model key (or, without
// that entry, IO_HardwareCheck); nullptr otherwise.
std::unique_ptr<platform::DynamicLibrary> probeDriverLibrary(const std::string& name);

struct DriverSearch {
  std::unique_ptr<platform::DynamicLibrary> library;
  // The name last read from the list: what the user is told when nothing loads.
  std::string currentName;
};

// Walks the "Drivers" list, rewrites "Driver00" when a later entry qualified, and falls back to
// a plain load of "Driver00" or of the shipped library.
DriverSearch findDriverLibrary(const std::string& settingsFile);

}  // namespace dunmere
