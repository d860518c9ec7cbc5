// The library's one composition point for device backends: a recorded trace to replay when
// QUEN_REPLAY names one (replay_backend.h), then the virtual scanner (its own
// module, loaded only when asked for, and listed only while it is enabled by its environment
// variables or settings file), then the system's
// real backends. The library owner creates them the first time the library looks for a device,
// never during static initialisation, and destroys them when the library is unloaded, after
// the device graph that uses them.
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

// Every backend of the library, registered with the platform's registries for as long as the
// object lives.
class VirtualScannerModule;
namespace recording {
class ReplayBackend;
}

class DeviceBackends {
 public:
  // With the virtual scanner's backends first when it is loaded (it must outlive this object).
  explicit DeviceBackends(const VirtualScannerModule* virtualScanner);
  ~DeviceBackends();
  DeviceBackends(const DeviceBackends&) = delete;
  DeviceBackends& operator=(const DeviceBackends&) = delete;

 private:
  void unregister();

  class VirtualStillImage;
  class VirtualDeviceInterface;
  std::unique_ptr<recording::ReplayBackend> replay_;
  std::unique_ptr<VirtualStillImage> virtualStillImage_;
  std::unique_ptr<VirtualDeviceInterface> virtualDeviceInterface_;
  SystemBackends system_;
};

struct DeviceGraph;

// Creates and registers the backends of the library that owns `graph` unless that has happened
// already; a component built on its own (no graph) gets the loaded library's.
void ensureDeviceBackends(const DeviceGraph* graph);

}  // namespace ostrel
