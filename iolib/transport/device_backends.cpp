// The device backends of the library and their lifetime.
#include "iolib/transport/device_backends.h"

#include <mutex>
#include <string>
#include <utility>

#include "iolib/transport/usb_device_matches.h"
#include "platform/system_backends.h"
#include "sim/device_backends.h"

namespace ostrel {
namespace {

namespace sti = platform::sti;
namespace devif = platform::devif;

// The virtual scanner's backends are looked up on every query: tests and tools enable and
// disable it while the library is loaded, and it lists nothing while disabled.
class VirtualStillImage final : public sti::Backend {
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

class VirtualDeviceInterface final : public devif::Backend {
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

struct RegisteredBackends {
  VirtualStillImage virtualStillImage;
  VirtualDeviceInterface virtualDeviceInterface;
  SystemBackends system;
};

// Created on the first device query; destroyed by the owner below at unload. That owner is
// constructed at load, before the device graph's teardown is registered, so the graph (which
// holds opened devices) is always gone before the backends are.
// The lock is constructed at load and never destroyed (it owns no memory), so the owner's
// release at unload can always take it.
union BackendLock {
  BackendLock() : mutex() {}
  ~BackendLock() {}
  std::mutex mutex;
};
BackendLock gLock;
constinit RegisteredBackends* gBackends = nullptr;

class BackendOwner {
 public:
  BackendOwner() = default;
  ~BackendOwner() { releaseDeviceBackends(); }
  BackendOwner(const BackendOwner&) = delete;
  BackendOwner& operator=(const BackendOwner&) = delete;
};

BackendOwner gOwner;

}  // namespace

SystemBackends createSystemBackends() {
  // Real scanners: the model table's USB IDs and the settings files' extra pairs are what the
  // libusb backend looks for; the native still-image service finds its devices itself.
  return platform::createSystemBackends(usbDeviceMatches());
}

void ensureDeviceBackends() {
  std::lock_guard lock(gLock.mutex);
  if (gBackends) return;
  auto backends = std::make_unique<RegisteredBackends>();
  backends->system = createSystemBackends();
  sti::addBackend(&backends->virtualStillImage);
  for (auto& backend : backends->system.stillImage) sti::addBackend(backend.get());
  devif::addBackend(&backends->virtualDeviceInterface);
  for (auto& backend : backends->system.deviceInterface) devif::addBackend(backend.get());
  gBackends = backends.release();
}

void releaseDeviceBackends() {
  std::lock_guard lock(gLock.mutex);
  if (!gBackends) return;
  sti::removeBackend(&gBackends->virtualStillImage);
  for (auto& backend : gBackends->system.stillImage) sti::removeBackend(backend.get());
  devif::removeBackend(&gBackends->virtualDeviceInterface);
  for (auto& backend : gBackends->system.deviceInterface) devif::removeBackend(backend.get());
  delete gBackends;
  gBackends = nullptr;
}

}  // namespace ostrel
