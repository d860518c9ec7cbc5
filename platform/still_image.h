// The still-image device layer: the stand-in for the platform's still-image interface (STI on
// Windows). A client lists devices with their vendor and device descriptions, creates one by
// its internal name, locks it around each operation and exchanges raw packets on its bulk
// pipes. Devices come from the backends registered with addBackend; the platform layer keeps
// only this registry, and the library that drives the devices registers them in one place of
// its own (the virtual scanner when enabled, then the system's real backends).
//
// Results follow the HRESULT convention: 0 (or any value >= 0) is success, negative is failure.
// All calls are made from one thread per device object; the lock is what serialises processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::sti {

using Result = int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kErrFail = -2147467259;          // 0x80004005
inline constexpr Result kErrTimeout = -2147023436;       // 0x800705B4
inline constexpr Result kErrNotConnected = -2147024866;  // 0x8007001E (device gone)
inline constexpr Result kErrInvalidArg = -2147024809;    // 0x80070057
// The caller may not open the device (on Linux: no permission on its device node).
inline constexpr Result kErrAccessDenied = -2147024891;  // 0x80070005
// A transfer the device refused: the pipe stalled (ERROR_GEN_FAILURE).
inline constexpr Result kErrStalled = -2147024865;  // 0x8007001F
// What the Windows still-image service passes on from its USB driver for a request the driver
// itself ended after its own time-out (ERROR_SEM_TIMEOUT) and for a device that was unplugged
// (ERROR_DEVICE_NOT_CONNECTED).
inline constexpr Result kErrDriverTimedOut = -2147024775;  // 0x80070079
inline constexpr Result kErrDeviceGone = -2147023729;      // 0x8007048F
// Another client has the device: the still-image service's answers to a create while another
// program has it open for data (sharing violation) and to a lock it holds (device locked).
inline constexpr Result kErrSharingViolation = -2147024864;  // 0x80070020
inline constexpr Result kErrDeviceLocked = -2147024863;      // 0x80070021

// True for the answers that mean another client holds the device: a lock not granted in time,
// or a create or lock refused because someone else has it. Busy, not gone.
[[nodiscard]] constexpr bool heldElsewhere(Result result) {
  return result == kErrTimeout || result == kErrSharingViolation || result == kErrDeviceLocked;
}

// One entry of the device list. Texts are UTF-8.
struct DeviceEntry {
  std::string vendorDescription;
  std::string deviceDescription;
  std::string internalName;  // what createDevice takes
  // Where the service says the device is attached (the still-image service's port name, e.g.
  // "\\.\Usbscan0"); empty where the backend has none to give.
  std::string portName = {};
};

// What an opened device tells about itself, for traces. Each part is empty where the backend
// cannot give it.
struct DeviceDetails {
  // The USB device descriptor and the active configuration descriptor with everything below it
  // (interfaces, endpoints, class descriptors), byte for byte as the device sent them.
  std::vector<uint8_t> deviceDescriptor;
  std::vector<uint8_t> configurationDescriptor;
};

inline constexpr uint32_t kStatusMaskOnline = 0x1;
inline constexpr uint32_t kStatusMaskEvent = 0x2;
// Online-state value that means "off line".
inline constexpr uint32_t kOnlineStateOffline = 0x40;

struct DeviceStatus {
  uint32_t size = 24;  // the status record's size field
  uint32_t statusMask = 0;
  uint32_t onlineState = 0;
  uint32_t eventState = 0;
};

// An opened device. Every operation may fail with a negative result; none blocks longer than
// its timeout (lock) or the backend's transfer timeout (raw read/write).
class Device {
 public:
  virtual ~Device() = default;
  // Exclusive use for one operation, waiting at most timeoutMs; kErrTimeout when it expires.
  virtual Result lock(uint32_t timeoutMs) = 0;
  virtual Result unlock() = 0;
  virtual Result getStatus(uint32_t mask, DeviceStatus& status) = 0;
  // One packet on the bulk-out pipe.
  virtual Result rawWrite(const void* data, uint32_t length) = 0;
  // Up to `length` bytes from the bulk-in pipe; `length` returns the count received.
  virtual Result rawRead(void* buffer, uint32_t& length) = 0;
  // Resets the device's pipes after a failed transfer.
  virtual Result reset() = 0;
  // Bounds the raw transfers from now on by timeoutMs; 0 goes back to the backend's own bound.
  // A backend whose transfers have a fixed bound ignores it.
  virtual void setTransferTimeout(uint32_t /*timeoutMs*/) {}
  // The system's own error code behind the last failed call (a libusb error on Linux), for
  // traces: 0 when the call succeeded or the backend has none to give.
  [[nodiscard]] virtual int32_t lastSystemError() const { return 0; }
  [[nodiscard]] virtual DeviceDetails details() const { return {}; }
};

// A source of devices. Optional operations: none; a backend with no devices lists nothing.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::vector<DeviceEntry> devices() = 0;
  // nullptr when the name is not this backend's or the device cannot be opened.
  virtual std::unique_ptr<Device> createDevice(const std::string& internalName) = 0;
  // As createDevice, with the reason of a failure: kErrInvalidArg when the name is not this
  // backend's, kErrAccessDenied when the device is there but the caller may not open it,
  // kErrSharingViolation or kErrDeviceLocked when another client has it, another failure
  // otherwise.
  virtual Result openDevice(const std::string& internalName, std::unique_ptr<Device>& device) {
    device = createDevice(internalName);
    return device ? kOk : kErrFail;
  }
};

// The still-image object a client creates (IStillImage): lists the devices of every
// registered backend and creates them by internal name.
class StillImage {
 public:
  // nullptr when the service is not available.
  static std::unique_ptr<StillImage> create();
  virtual ~StillImage() = default;
  virtual Result getDeviceList(std::vector<DeviceEntry>& devices) = 0;
  // A failure says why the device could not be opened: kErrAccessDenied when a backend has
  // the device but may not open it, kErrSharingViolation or kErrDeviceLocked when another
  // client has it, kErrFail otherwise.
  virtual Result createDevice(const std::string& internalName, std::unique_ptr<Device>& device) = 0;
};

// Registers a backend after those already registered; the registry borrows it until
// removeBackend. Both are meant for a library's load and unload (or its first device query),
// not for while another thread lists devices. False when the registry is full (8 backends).
bool addBackend(Backend* backend);
void removeBackend(Backend* backend);

// For tests: replace the registered backends by one of the caller's (borrowed), or restore the
// registry with nullptr.
void overrideBackendsForTesting(Backend* backend);

}  // namespace platform::sti
