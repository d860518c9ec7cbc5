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

struct _UMockdevTestbed;

namespace usb_test {

inline constexpr uint16_t kDefaultVendorId = 0x3E17;
inline constexpr char kInternalName[] = "usb:001:001";
inline constexpr char kSecondInternalName[] = "usb:001:002";

// What a bulk-in URB should come back as, to show how the backend meets a device that
// misbehaves; Normal hands it to the virtual scanner.
enum class ReadFault { Normal, Stall, Overflow, NeverAnswer };

// What the next bulk-in URB of one kind (a read of the image port, register 0, or of any other
// register) comes back as, once: a stall (the controller keeps its data), half the bytes, a
// zero-length packet, or the whole reply late.
enum class NextRead { Stall, Short, ZeroLength, Late };

struct DeviceShape {
  uint16_t vendorId = kDefaultVendorId;
  uint16_t productId = 0x1A20;
  // Raw device descriptor followed by the configuration; empty: a standard scanner with one
  // interface holding a bulk-in and a bulk-out endpoint.
  std::vector<uint8_t> descriptors;
  // The string descriptors as the kernel shows them in sysfs; empty: the device has none.
  std::string manufacturer;
  std::string product;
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
  // Pulls the first device and plugs it in again, powered on afresh as plug does, under the
  // next device number the bus hands out (usb:001:003, then 004, ...), as the kernel gives a
  // replugged device a new address.
  void replug(const std::string& modelKey, uint64_t seed, const std::string& sheet,
              const DeviceShape& shape = {});
  // The first device's internal name: usb:001:001 until a replug.
  [[nodiscard]] std::string internalName() const;
  // Plugs a second device (usb:001:002) served by the same virtual scanner as the first, as
  // two scanners of one model; unplugSecond pulls it.
  void plugSecond(const DeviceShape& shape = {});
  void unplugSecond();
  // Bulk URBs device 1 or 2 took since it was plugged.
  [[nodiscard]] uint64_t bulkTransfers(int number) const;
  // Pulls the plug: held requests come back with ESHUTDOWN, later ones fail with ENODEV.
  void unplug();
  [[nodiscard]] bool unplugged() const;
  // When the plug was pulled, on the platform's monotonic clock.
  [[nodiscard]] uint64_t unpluggedAtMs() const;

  void setReadFault(ReadFault fault);
  // Every read of the image port from now on (until the next plug) finishes this long after
  // it was submitted, with its data; the handler serves other requests meanwhile.
  void setReadDelayMs(uint32_t delayMs);
  // The fault comes at the first such read after `afterImageReads` reads of the image port.
  void failNextRead(NextRead kind, bool imagePort, uint32_t lateMs = 0,
                    uint32_t afterImageReads = 0);
  // The next `count` write packets to register `reg` (0: every one from now on) stall, as a
  // controller that refuses them; the device does not see them.
  void stallWrites(uint8_t reg, uint32_t count);
  // How long the current holder of the interface claim has held it; 0 when nobody does.
  [[nodiscard]] uint64_t claimHeldForMs() const;

  // Opens the test bed to other users (its folders readable and searchable by all, its root
  // writable for their uevent monitors) and gives
  // the device node `mode` with root as its owner, as the system gives a scanner without the
  // udev rule (0664) or with a stricter one (0600). A process of another user then meets the
  // node's permissions as it would on a real system.
  void setNodeMode(unsigned mode);

  // The standard descriptors for an ID pair.
  [[nodiscard]] static std::vector<uint8_t> scannerDescriptors(uint16_t vendorId,
                                                               uint16_t productId);

  class Handler;

 private:
  ::_UMockdevTestbed* testbed_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<Handler> second_;
  std::vector<std::unique_ptr<Handler>> retired_;  // devices replugged away
  int nextNumber_ = 3;                             // 1 and 2 are the first two devices' own
};

}  // namespace usb_test
