// The libusb still-image backend: USB devices whose vendor and product IDs are on the caller's
// list, served as still-image devices with the descriptions the list gives for them, so that a
// client finds a real scanner exactly as it finds any other still-image device.
//
// Per device: the first interface setting with a bulk-in and a bulk-out endpoint is the one
// used. lock() claims that interface (detaching a kernel driver first, only when one is bound),
// retrying while another process or another device object holds it, until the timeout; unlock()
// releases it, so exclusive use lasts one operation, as with the native still-image service.
// Raw transfers are single bulk transfers bounded by the transfer timeout. Once the device is
// gone every call fails with kErrNotConnected and getStatus reports it off line.
//
// Threading: a backend may be used from any thread; each device object from one thread at a
// time. Devices may outlive the backend that created them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/still_image.h"
#include "platform/system_backends.h"

namespace platform::usb {

// One ID pair to match and the descriptions a matching device is listed with. A device that
// matches several entries with different descriptions is listed once per description pair.
using DeviceMatch = UsbDeviceMatch;

// Bound of one bulk transfer, in milliseconds; a transfer that does not finish in time fails
// with kErrTimeout.
inline constexpr uint32_t kDefaultTransferTimeoutMs = 3000;
// How often lock() retries the claim while another holder has the interface.
inline constexpr uint32_t kLockRetryMs = 10;

// The backend for these matches. libusb is initialised on first use; where it cannot be (no USB
// device file system) the backend lists nothing. Internal names are "usb:<bus>:<address>".
[[nodiscard]] std::unique_ptr<sti::Backend> createStillImageBackend(
    std::vector<DeviceMatch> matches, uint32_t transferTimeoutMs = kDefaultTransferTimeoutMs);

}  // namespace platform::usb
