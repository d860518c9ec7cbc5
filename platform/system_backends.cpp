// The real device backends of each operating system.
#include "platform/system_backends.h"

#include <utility>

#ifdef _WIN32
#include "platform/win32/device_interface_win32.h"
#include "platform/win32/still_image_win32.h"
#else
#include "platform/posix/usb_still_image_backend.h"
#endif

namespace platform {

// Chooses the backends at compile time and hands them over unregistered, owned by the caller. The
// Windows branch fills both lists and ignores usbMatches, hence the maybe_unused.
SystemBackends createSystemBackends([[maybe_unused]] std::vector<UsbDeviceMatch> usbMatches) {
  SystemBackends backends;
#ifdef _WIN32
  backends.stillImage.push_back(std::make_unique<sti::WindowsStillImageBackend>());
  backends.deviceInterface.push_back(std::make_unique<devif::WindowsDeviceInterfaceBackend>());
#else
  // Only stillImage gets an entry on this branch, so callers must accept an empty deviceInterface
  // list.
  backends.stillImage.push_back(usb::createStillImageBackend(std::move(usbMatches)));
#endif
  return backends;
}

}  // namespace platform
