// The one place where still-image backends are registered.
#include "platform/still_image.h"
#include "sim/device_backends.h"
#ifndef _WIN32
#include "iolib/transport/usb_device_matches.h"
#include "platform/posix/usb_still_image_backend.h"
#endif

namespace platform::sti {
namespace {

Backend* testOverride = nullptr;

std::vector<Backend*> registeredBackends() {
  if (testOverride) return {testOverride};
  std::vector<Backend*> backends;
  if (Backend* virtualScanner = sim::stillImageBackend()) backends.push_back(virtualScanner);
#ifndef _WIN32
  // Real scanners on libusb, matched by the I/O library's model table and settings files.
  // TODO(composition): belongs with the I/O library's own backend registration.
  static const std::unique_ptr<Backend> usbScanners =
      platform::usb::createStillImageBackend(ostrel::usbDeviceMatches());
  backends.push_back(usbScanners.get());
#endif
  return backends;
}

class RegistryStillImage final : public StillImage {
 public:
  Result getDeviceList(std::vector<DeviceEntry>& devices) override {
    devices.clear();
    for (Backend* backend : registeredBackends()) {
      for (auto& entry : backend->devices()) devices.push_back(std::move(entry));
    }
    return kOk;
  }
  Result createDevice(const std::string& internalName, std::unique_ptr<Device>& device) override {
    for (Backend* backend : registeredBackends()) {
      if ((device = backend->createDevice(internalName))) return kOk;
    }
    return kErrFail;
  }
};

}  // namespace

std::unique_ptr<StillImage> StillImage::create() { return std::make_unique<RegistryStillImage>(); }

void overrideBackendsForTesting(Backend* backend) { testOverride = backend; }

}  // namespace platform::sti
