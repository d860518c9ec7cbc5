// The one place where still-image backends are registered.
#include "platform/still_image.h"
#include "sim/device_backends.h"
#ifdef _WIN32
#include "platform/win32/still_image_win32.h"
#endif

namespace platform::sti {
namespace {

Backend* testOverride = nullptr;

std::vector<Backend*> registeredBackends() {
  if (testOverride) return {testOverride};
  std::vector<Backend*> backends;
  if (Backend* virtualScanner = sim::stillImageBackend()) backends.push_back(virtualScanner);
#ifdef _WIN32
  // The system's still-image service: the real devices.
  backends.push_back(windowsStillImageBackend());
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
