// The system's real device backends: what reaches a scanner on this operating system. The
// library that drives the devices creates them once per load, owns them and registers them
// with the still-image and device-interface registries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_interface.h"
#include "platform/still_image.h"

namespace platform {

// A USB vendor/product ID pair to look for and the descriptions a matching device is listed
// with (UTF-8). Used where the system has no still-image service of its own (libusb); the
// native service lists its devices with the descriptions of their installed drivers.
struct UsbDeviceMatch {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string vendorDescription;
  std::string deviceDescription;
};

struct SystemBackends {
  std::vector<std::unique_ptr<sti::Backend>> stillImage;
  std::vector<std::unique_ptr<devif::Backend>> deviceInterface;
};

// Creating them may open system services but never waits on a device.
[[nodiscard]] SystemBackends createSystemBackends(std::vector<UsbDeviceMatch> usbMatches);

}  // namespace platform
