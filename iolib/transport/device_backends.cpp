// The device backends of the library and their registration.
#include "iolib/transport/device_backends.h"

#include <string>
#include <utility>

#include "iolib/transport/usb_device_matches.h"
#include "platform/system_backends.h"
#include "sim/device_backends.h"

namespace ostrel {

namespace sti = platform::sti;
namespace devif = platform::devif;

// The virtual scanner's backends are looked up on every query: tests and tools enable and
// disable it while the library is loaded, and it lists nothing while disabled.
class DeviceBackends::VirtualStillImage final : public sti::Backend {
 public:
  std::vector<sti::DeviceEntry> devices() override {
    sti::Backend* backend = sim::stillImageBackend();
    return backend ? backend->devices() : std::vector<sti::DeviceEntry>{};
  }
  std::unique_ptr<sti::Device> createDevice(const std::string& internalName) override {
    sti::Backend* backend = sim::stillImageBackend();
    return backend ? backend->createDevice(internalName) : nullptr;
  }
};

class DeviceBackends::VirtualDeviceInterface final : public devif::Backend {
 public:
  std::vector<std::string> interfacePaths(const std::string& classGuid) override {
    devif::Backend* backend = sim::deviceInterfaceBackend();
    return backend ? backend->interfacePaths(classGuid) : std::vector<std::string>{};
  }
  std::unique_ptr<devif::DeviceFile> openDevice(const std::string& path) override {
    devif::Backend* backend = sim::deviceInterfaceBackend();
    return backend ? backend->openDevice(path) : nullptr;
  }
};

SystemBackends createSystemBackends() {
  // Real scanners: the model table's USB IDs and the settings files' extra pairs are what the
  // libusb backend looks for; the native still-image service finds its devices itself.
  return platform::createSystemBackends(usbDeviceMatches());
}

DeviceBackends::DeviceBackends()
    : virtualStillImage_(std::make_unique<VirtualStillImage>()),
      virtualDeviceInterface_(std::make_unique<VirtualDeviceInterface>()),
      system_(createSystemBackends()) {
  try {
    sti::addBackend(virtualStillImage_.get());
    for (auto& backend : system_.stillImage) sti::addBackend(backend.get());
    devif::addBackend(virtualDeviceInterface_.get());
    for (auto& backend : system_.deviceInterface) devif::addBackend(backend.get());
  } catch (...) {
    // The registries must not keep a backend this object is about to free.
    unregister();
    throw;
  }
}

DeviceBackends::~DeviceBackends() { unregister(); }

void DeviceBackends::unregister() {
  sti::removeBackend(virtualStillImage_.get());
  for (auto& backend : system_.stillImage) sti::removeBackend(backend.get());
  devif::removeBackend(virtualDeviceInterface_.get());
  for (auto& backend : system_.deviceInterface) devif::removeBackend(backend.get());
}

}  // namespace ostrel
