// The one place where device-interface backends are registered.
#include "platform/device_interface.h"
#include "sim/device_backends.h"
#ifdef _WIN32
#include "platform/win32/device_interface_win32.h"
#endif

namespace platform::devif {
namespace {

Backend* testOverride = nullptr;

std::vector<Backend*> registeredBackends() {
  if (testOverride) return {testOverride};
  std::vector<Backend*> backends;
  if (Backend* virtualScanner = sim::deviceInterfaceBackend()) backends.push_back(virtualScanner);
#ifdef _WIN32
  // The system's device interfaces: the vendor driver's real devices.
  backends.push_back(windowsDeviceInterfaceBackend());
#endif
  return backends;
}

}  // namespace

std::vector<std::string> interfacePaths(const std::string& classGuid) {
  std::vector<std::string> paths;
  for (Backend* backend : registeredBackends()) {
    for (auto& path : backend->interfacePaths(classGuid)) paths.push_back(std::move(path));
  }
  return paths;
}

std::unique_ptr<DeviceFile> openDevice(const std::string& path) {
  for (Backend* backend : registeredBackends()) {
    if (auto file = backend->openDevice(path)) return file;
  }
  return nullptr;
}

void overrideBackendsForTesting(Backend* backend) { testOverride = backend; }

}  // namespace platform::devif
