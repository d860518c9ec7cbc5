// A USB scanner in a umockdev test bed: a device node /dev/bus/usb/001/001 whose usbdevfs
// requests (claim, submit, reap, discard, clear halt) are answered by the virtual scanner, so
// that libusb and everything above it run unchanged against it, in this process and in child
// processes started under the same umockdev preload. Requires running under umockdev-wrapper.
//
// The request handler runs on umockdev's own thread; every member is safe to call from any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usb_test {

inline constexpr uint16_t kDefaultVendorId = 0x3E17;
inline constexpr char kInternalName[] = "usb:001:001";

// What a bulk-in URB should come back as, to show how the backend meets a device that
// misbehaves; Normal hands it to the virtual scanner.
enum class ReadFault { Normal, Stall, Overflow, NeverAnswer };

struct DeviceShape {
  uint16_t vendorId = kDefaultVendorId;
  uint16_t productId = 0x1A20;
  // Raw device descriptor followed by the configuration; empty: a standard scanner with one
  // interface holding a bulk-in and a bulk-out endpoint.
  std::vector<uint8_t> descriptors;
};

class UsbTestbed {
 public:
  // Sets up the test bed and its request handler; no device is plugged in yet.
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // False when the process does not run under umockdev.
  [[nodiscard]] static bool available();

  // Powers the virtual scanner on as `modelKey` with `seed` and `sheet` (a name the virtual
  // scanner knows, or "none") in the feeder, and plugs the device in with that shape.
  void plug(const std::string& modelKey, uint64_t seed, const std::string& sheet,
            const DeviceShape& shape = {});
  // Pulls the plug: held requests come back with ESHUTDOWN, later ones fail with ENODEV.
  void unplug();
  [[nodiscard]] bool unplugged() const;
  // When the plug was pulled, on the platform's monotonic clock.
  [[nodiscard]] uint64_t unpluggedAtMs() const;

  void setReadFault(ReadFault fault);

  // The standard descriptors for an ID pair.
  [[nodiscard]] static std::vector<uint8_t> scannerDescriptors(uint16_t vendorId,
                                                               uint16_t productId);

  class Handler;

 private:
  std::unique_ptr<Handler> handler_;
};

}  // namespace usb_test
