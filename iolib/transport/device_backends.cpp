// The device backends of the library and their registration.
#include "iolib/transport/device_backends.h"

#include <string>
#include <utility>

#include "iolib/transport/replay_backend.h"
#include "iolib/transport/usb_device_matches.h"
#include "iolib/transport/virtual_scanner_module.h"
#include "platform/system_backends.h"

namespace ostrel {

namespace sti = platform::sti;
namespace devif = platform::devif;

// The virtual scanner's backends are looked up on every query: tests and tools enable and
// disable it while the library is loaded, and it lists nothing while disabled.
class DeviceBackends::VirtualStillImage final : public sti::Backend {
 public:
  explicit VirtualStillImage(const virtual_module::Entries& entries) : entries_(entries) {}
  std::vector<sti::DeviceEntry> devices() override {
    sti::Backend* backend = entries_.stillImage();
    return backend ? backend->devices() : std::vector<sti::DeviceEntry>{};
  }
  std::unique_ptr<sti::Device> createDevice(const std::string& internalName) override {
    sti::Backend* backend = entries_.stillImage();
    return backend ? backend->createDevice(internalName) : nullptr;
  }

 private:
  const virtual_module::Entries& entries_;
};

class DeviceBackends::VirtualDeviceInterface final : public devif::Backend {
 public:
  explicit VirtualDeviceInterface(const virtual_module::Entries& entries) : entries_(entries) {}
  std::vector<std::string> interfacePaths(const std::string& classGuid) override {
    devif::Backend* backend = entries_.deviceInterface();
    return backend ? backend->interfacePaths(classGuid) : std::vector<std::string>{};
  }
  std::unique_ptr<devif::DeviceFile> openDevice(const std::string& path) override {
    devif::Backend* backend = entries_.deviceInterface();
    return backend ? backend->openDevice(path) : nullptr;
  }

 private:
  const virtual_module::Entries& entries_;
};

SystemBackends createSystemBackends() {
  // Real scanners: the model table's USB IDs and the settings files' extra pairs are what the
  // libusb backend looks for; the native still-image service finds its devices itself.
  return platform::createSystemBackends(usbDeviceMatches());
}

DeviceBackends::DeviceBackends(const VirtualScannerModule* virtualScanner)
    : replay_(recording::replayBackendFromEnvironment()), system_(createSystemBackends()) {
  if (virtualScanner) {
    virtualStillImage_ = std::make_unique<VirtualStillImage>(virtualScanner->entries());
    virtualDeviceInterface_ = std::make_unique<VirtualDeviceInterface>(virtualScanner->entries());
  }
  try {
    if (replay_) sti::addBackend(replay_.get());
    if (virtualStillImage_) sti::addBackend(virtualStillImage_.get());
    for (auto& backend : system_.stillImage) sti::addBackend(backend.get());
    if (replay_) devif::addBackend(replay_->interfaceBackend());
    if (virtualDeviceInterface_) devif::addBackend(virtualDeviceInterface_.get());
    for (auto& backend : system_.deviceInterface) devif::addBackend(backend.get());
  } catch (...) {
    // The registries must not keep a backend this object is about to free.
    unregister();
    throw;
  }
}

DeviceBackends::~DeviceBackends() { unregister(); }

void DeviceBackends::unregister() {
  if (replay_) sti::removeBackend(replay_.get());
  if (virtualStillImage_) sti::removeBackend(virtualStillImage_.get());
  for (auto& backend : system_.stillImage) sti::removeBackend(backend.get());
  if (replay_) devif::removeBackend(replay_->interfaceBackend());
  if (virtualDeviceInterface_) devif::removeBackend(virtualDeviceInterface_.get());
  for (auto& backend : system_.deviceInterface) devif::removeBackend(backend.get());
}

}  // namespace ostrel
