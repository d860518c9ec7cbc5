// The native still-image service (STI) as a device backend: the devices Windows lists through
// IStillImageW, opened with CreateDevice and driven through IStiDevice. Every result is the
// service's own HRESULT, passed through unchanged.
//
// Threading: one device object per thread, as the service requires of an IStiDevice; the
// device lock is what serialises processes. The service has no exclusive open: the lock, held
// by the transport for a whole page, is what keeps other programs off the device.
//
// Raw transfers run overlapped and are waited for through the platform clock, at most the
// transfer bound. One that did not finish is ended with a device reset; it reads into (or writes
// from) a buffer the backend owns, so a driver that completes it late writes into nothing the
// caller still uses, and no further transfer starts on the device until it has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/still_image.h"

struct IStillImageW;

namespace platform::sti {

// Bound of one raw transfer when the transport sets none, in milliseconds: a transfer that has
// not finished in this time fails with kErrTimeout.
inline constexpr uint32_t kDefaultTransferTimeoutMs = 3000;
// How long a transfer ended by the reset is given to confirm its end before the device is held
// as still busy with it.
inline constexpr uint32_t kCancelConfirmTimeoutMs = 1000;

// Makes a still-image object and hands over one reference to it; returns the HRESULT of the
// creation. The default calls StiCreateInstanceW for the calling process's module.
using StillImageFactory = std::function<Result(IStillImageW** stillImage)>;

class WindowsStillImageBackend final : public Backend {
 public:
  explicit WindowsStillImageBackend(StillImageFactory factory = nullptr);

  // The service's device list (all device types); the HRESULT of the creation or of
  // GetDeviceList on failure, with `devices` empty.
  [[nodiscard]] Result listDevices(std::vector<DeviceEntry>& devices);
  // CreateDevice in online mode for an internal name; `device` is empty on failure.
  [[nodiscard]] Result openDevice(const std::string& internalName, std::unique_ptr<Device>& device);

  std::vector<DeviceEntry> devices() override;
  std::unique_ptr<Device> createDevice(const std::string& internalName) override;

 private:
  StillImageFactory factory_;
};

// The backend the registry lists on Windows: the system's still-image service. Never null; it
// holds no COM object between calls, so its end at unload releases nothing late.
[[nodiscard]] Backend* windowsStillImageBackend();

}  // namespace platform::sti
