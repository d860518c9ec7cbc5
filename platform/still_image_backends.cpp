// The registry of still-image backends. It only keeps the list: the library that drives the
// devices decides which backends exist and registers them.
#include "platform/internal/backend_table.h"
#include "platform/still_image.h"

namespace platform::sti {
namespace {

constinit internal::BackendTable<Backend> gBackends;

std::vector<Backend*> registeredBackends() { return gBackends.list(); }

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
    Result reason = kErrFail;
    for (Backend* backend : registeredBackends()) {
      const Result result = backend->openDevice(internalName, device);
      if (result >= 0 && device) return kOk;
      device.reset();
      // A refusal says more than "not this backend's"; no permission outranks busy.
      if (result == kErrAccessDenied) {
        reason = result;
      } else if (result == kErrSharingViolation || result == kErrDeviceLocked) {
        if (reason != kErrAccessDenied) reason = result;
      }
    }
    return reason;
  }
};

}  // namespace

std::unique_ptr<StillImage> StillImage::create() { return std::make_unique<RegistryStillImage>(); }

bool addBackend(Backend* backend) { return gBackends.add(backend); }

void removeBackend(Backend* backend) { gBackends.remove(backend); }

void overrideBackendsForTesting(Backend* backend) { gBackends.overrideForTesting(backend); }

}  // namespace platform::sti
