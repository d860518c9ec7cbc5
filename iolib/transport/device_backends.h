// The library's one composition point for device backends: the virtual scanner first (listed
// only while it is enabled by its environment variables or settings file), then the system's
// real backends. They are created and registered with the platform's registries the first time
// the library looks for a device, never during static initialisation, and unregistered and
// destroyed when the library is unloaded, after the device graph that uses them.
#pragma once

#include <memory>
#include <vector>

#include "platform/device_interface.h"
#include "platform/still_image.h"
#include "platform/system_backends.h"

namespace ostrel {

// Backends that reach real hardware, owned by the library while it is loaded.
using SystemBackends = platform::SystemBackends;

// The system's real device backends (the native still-image and device-interface services on
// Windows, libusb on Linux), in the order they are asked after the virtual scanner. Called once
// per load, on the first device query; creating them may open system services but must not
// wait on a device.
[[nodiscard]] SystemBackends createSystemBackends();

// Creates and registers every backend of the library unless that has happened already.
void ensureDeviceBackends();

// Unregisters and destroys them; the next device query registers them afresh. Runs at unload.
void releaseDeviceBackends();

}  // namespace ostrel
