// Still-image devices on libusb: enumeration by vendor and product ID, the bulk pipes of the
// first interface that has both directions, the interface claim as the device lock.
#include "platform/posix/usb_still_image_backend.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform::usb {
namespace {

using sti::kErrAccessDenied;
using sti::kErrFail;
using sti::kErrInvalidArg;
using sti::kErrNotConnected;
using sti::kErrTimeout;
using sti::kOk;
using sti::Result;

// Online-state value of a device that answers.
constexpr uint32_t kOnlineStateOperational = 0x1;

// One libusb context, shared by the backend and every device it opened, so that a device can
// outlive its backend. Created on first use: a process that never lists devices never starts
// libusb's event machinery.
class Context {
 public:
  Context() {
    if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
  }
  ~Context() {
    if (context_) libusb_exit(context_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  [[nodiscard]] libusb_context* get() const { return context_; }

 private:
  libusb_context* context_ = nullptr;
};

// The device list of one enumeration, released on scope exit.
class DeviceList {
 public:
  explicit DeviceList(libusb_context* context) {
    const ssize_t count = libusb_get_device_list(context, &list_);
    count_ = count > 0 ? static_cast<size_t>(count) : 0;
  }
  ~DeviceList() {
    if (list_) libusb_free_device_list(list_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  [[nodiscard]] size_t size() const { return count_; }
  [[nodiscard]] libusb_device* operator[](size_t index) const { return list_[index]; }

 private:
  libusb_device** list_ = nullptr;
  size_t count_ = 0;
};

std::string internalNameOf(libusb_device* device) {
  char name[32];
  std::snprintf(name, sizeof name, "usb:%03u:%03u", unsigned{libusb_get_bus_number(device)},
                unsigned{libusb_get_device_address(device)});
  return name;
}

// A string descriptor as the kernel shows it in sysfs ("manufacturer", "product"), read without
// opening the device, so a user without access to the node still gets it; empty when the
// device has none.
// The first `limit` bytes of a sysfs attribute of the device; empty when it cannot be read.
std::string sysfsAttribute(libusb_device* device, const char* attribute, size_t limit) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth <= 0) return {};
  std::string path = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(device)) + "-";
  for (int i = 0; i < depth; ++i) path += (i ? "." : "") + std::to_string(ports[i]);
  path += "/";
  path += attribute;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string value(limit, '\0');
  value.resize(std::fread(value.data(), 1, limit, file));
  std::fclose(file);
  return value;
}

std::string sysfsString(libusb_device* device, const char* attribute) {
  std::string value = sysfsAttribute(device, attribute, 255);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
    value.pop_back();
  }
  return value;
}

// The device descriptor in the order and byte order it travels on the bus.
std::vector<uint8_t> serialised(const libusb_device_descriptor& d) {
  const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  return {d.bLength,       d.bDescriptorType,   lo(d.bcdUSB),      hi(d.bcdUSB),
          d.bDeviceClass,  d.bDeviceSubClass,   d.bDeviceProtocol, d.bMaxPacketSize0,
          lo(d.idVendor),  hi(d.idVendor),      lo(d.idProduct),   hi(d.idProduct),
          lo(d.bcdDevice), hi(d.bcdDevice),     d.iManufacturer,   d.iProduct,
          d.iSerialNumber, d.bNumConfigurations};
}

// The configuration `value` as the device sent it: libusb hands out only its parse of the
// descriptors, which drops the order of interfaces and settings, so the bytes come from the
// kernel's copy (the sysfs "descriptors" attribute: the device descriptor, then every
// configuration whole, the same bytes libusb parses). Empty when it cannot be read.
std::vector<uint8_t> rawConfiguration(libusb_device* device, uint8_t value) {
  // 255 configurations of at most 64 KiB each are more than any device has.
  constexpr size_t kLimit = 1 << 20;
  const std::string all = sysfsAttribute(device, "descriptors", kLimit);
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(all[at]); };
  if (all.empty() || byte(0) < 2) return {};
  for (size_t at = byte(0); at + 9 <= all.size();) {
    const size_t total = byte(at + 2) | (size_t{byte(at + 3)} << 8);
    if (byte(at + 1) != LIBUSB_DT_CONFIG || total < 9 || at + total > all.size()) return {};
    if (byte(at + 5) == value) {
      return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                  all.begin() + static_cast<std::ptrdiff_t>(at + total));
    }
    at += total;
  }
  return {};
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The interface setting the scanner is driven through and its two bulk endpoints.
struct BulkPipes {
  int interfaceNumber = -1;
  int alternateSetting = 0;
  uint8_t inEndpoint = 0;
  uint8_t outEndpoint = 0;
};

// First setting with a bulk-in and a bulk-out endpoint, both with a usable packet size. A
// descriptor that claims more entries than it holds is caught by libusb's parser; the counts
// are still bounded here by what the structures say.
bool findBulkPipes(const libusb_config_descriptor& config, BulkPipes& pipes) {
  for (int i = 0; i < config.bNumInterfaces && config.interface; ++i) {
    const libusb_interface& interface = config.interface[i];
    for (int a = 0; a < interface.num_altsetting && interface.altsetting; ++a) {
      const libusb_interface_descriptor& setting = interface.altsetting[a];
      uint8_t in = 0;
      uint8_t out = 0;
      for (int e = 0; e < setting.bNumEndpoints && setting.endpoint; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
          continue;
        }
        if ((endpoint.wMaxPacketSize & 0x7FF) == 0) continue;
        const bool isIn = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) != 0;
        if (isIn && in == 0) in = endpoint.bEndpointAddress;
        if (!isIn && out == 0) out = endpoint.bEndpointAddress;
      }
      if (in != 0 && out != 0) {
        pipes.interfaceNumber = setting.bInterfaceNumber;
        pipes.alternateSetting = setting.bAlternateSetting;
        pipes.inEndpoint = in;
        pipes.outEndpoint = out;
        return true;
      }
    }
  }
  return false;
}

class UsbDevice final : public sti::Device {
 public:
  UsbDevice(std::shared_ptr<Context> context, libusb_device_handle* handle, BulkPipes pipes,
            uint32_t transferTimeoutMs, sti::DeviceDetails details)
      : context_(std::move(context)),
        handle_(handle),
        details_(std::move(details)),
        pipes_(pipes),
        defaultTimeoutMs_(transferTimeoutMs),
        transferTimeoutMs_(transferTimeoutMs) {}

  void setTransferTimeout(uint32_t timeoutMs) override {
    transferTimeoutMs_ = timeoutMs == 0 ? defaultTimeoutMs_ : timeoutMs;
  }

  ~UsbDevice() override {
    if (claimed_) libusb_release_interface(handle_, pipes_.interfaceNumber);
    libusb_close(handle_);
  }
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  Result lock(uint32_t timeoutMs) override {
    lastError_ = 0;
    if (gone_) return kErrNotConnected;
    if (claimed_) return kOk;
    const uint64_t deadline = monotonicMilliseconds() + timeoutMs;
    for (;;) {
      const Result result = tryClaim();
      if (result != kErrTimeout) return result;
      const uint64_t now = monotonicMilliseconds();
      if (now >= deadline) return kErrTimeout;
      sleepMilliseconds(static_cast<uint32_t>(std::min<uint64_t>(kLockRetryMs, deadline - now)));
    }
  }

  Result unlock() override {
    if (!claimed_) return kErrFail;
    claimed_ = false;
    const int result = libusb_release_interface(handle_, pipes_.interfaceNumber);
    if (result == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
    // The claim is gone either way: a device that vanished holds no claim any more.
    return kOk;
  }

  Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    status.size = 24;
    status.statusMask = mask;
    status.onlineState = 0;
    status.eventState = 0;
    if (mask & sti::kStatusMaskOnline) {
      // Asking which kernel driver is bound is a request to the device node that fails only
      // when the device has been unplugged.
      if (!gone_ &&
          libusb_kernel_driver_active(handle_, pipes_.interfaceNumber) == LIBUSB_ERROR_NO_DEVICE) {
        gone_ = true;
      }
      status.onlineState = gone_ ? sti::kOnlineStateOffline : kOnlineStateOperational;
    }
    return kOk;
  }

  Result rawWrite(const void* data, uint32_t length) override {
    lastError_ = 0;
    if (gone_) return kErrNotConnected;
    if ((data == nullptr && length > 0) || length > INT_MAX) return kErrInvalidArg;
    int transferred = 0;
    const int result = libusb_bulk_transfer(
        handle_, pipes_.outEndpoint, static_cast<unsigned char*>(const_cast<void*>(data)),
        static_cast<int>(length), &transferred, transferTimeoutMs_);
    if (result != LIBUSB_SUCCESS) return mapError(result);
    // A packet the device took only in part is a failed packet: the controller acts on whole
    // packets.
    return static_cast<uint32_t>(transferred) == length ? kOk : kErrFail;
  }

  Result rawRead(void* buffer, uint32_t& length) override {
    const uint32_t requested = length;
    length = 0;
    lastError_ = 0;
    if (gone_) return kErrNotConnected;
    if ((buffer == nullptr && requested > 0) || requested > INT_MAX) return kErrInvalidArg;
    int transferred = 0;
    const int result =
        libusb_bulk_transfer(handle_, pipes_.inEndpoint, static_cast<unsigned char*>(buffer),
                             static_cast<int>(requested), &transferred, transferTimeoutMs_);
    // More data than asked for (LIBUSB_ERROR_OVERFLOW) is a failure: the buffer holds only
    // part of what the device meant to send. A short read is a success with its count.
    if (result != LIBUSB_SUCCESS) return mapError(result);
    length = std::min(requested, static_cast<uint32_t>(std::max(transferred, 0)));
    return kOk;
  }

  Result reset() override {
    lastError_ = 0;
    if (gone_) return kErrNotConnected;
    Result outcome = kOk;
    for (const uint8_t endpoint : {pipes_.outEndpoint, pipes_.inEndpoint}) {
      const int result = libusb_clear_halt(handle_, endpoint);
      if (result != LIBUSB_SUCCESS && outcome == kOk) outcome = mapError(result);
    }
    return outcome;
  }

  [[nodiscard]] int32_t lastSystemError() const override { return lastError_; }
  [[nodiscard]] sti::DeviceDetails details() const override { return details_; }

 private:
  // kOk when claimed, kErrTimeout while someone else holds the interface, another failure
  // otherwise.
  Result tryClaim() {
    if (!driverChecked_) {
      const int active = libusb_kernel_driver_active(handle_, pipes_.interfaceNumber);
      if (active == 1) {
        const int detached = libusb_detach_kernel_driver(handle_, pipes_.interfaceNumber);
        if (detached != LIBUSB_SUCCESS && detached != LIBUSB_ERROR_NOT_FOUND) {
          return mapError(detached);
        }
      } else if (active == LIBUSB_ERROR_NO_DEVICE) {
        return mapError(active);
      }
      driverChecked_ = true;
    }
    const int result = libusb_claim_interface(handle_, pipes_.interfaceNumber);
    if (result == LIBUSB_ERROR_BUSY) return kErrTimeout;
    if (result != LIBUSB_SUCCESS) return mapError(result);
    if (pipes_.alternateSetting != 0) {
      const int set = libusb_set_interface_alt_setting(handle_, pipes_.interfaceNumber,
                                                       pipes_.alternateSetting);
      if (set != LIBUSB_SUCCESS) {
        libusb_release_interface(handle_, pipes_.interfaceNumber);
        return mapError(set);
      }
    }
    claimed_ = true;
    return kOk;
  }

  Result mapError(int result) {
    lastError_ = result;
    switch (result) {
      case LIBUSB_ERROR_TIMEOUT:
        return kErrTimeout;
      case LIBUSB_ERROR_NO_DEVICE:
        gone_ = true;
        return kErrNotConnected;
      case LIBUSB_ERROR_INVALID_PARAM:
        return kErrInvalidArg;
      case LIBUSB_ERROR_ACCESS:
        return kErrAccessDenied;
      case LIBUSB_ERROR_PIPE:
        return sti::kErrStalled;
      default:
        return kErrFail;
    }
  }

  std::shared_ptr<Context> context_;
  libusb_device_handle* handle_;
  sti::DeviceDetails details_;
  int32_t lastError_ = 0;  // the libusb error of the last failed call
  BulkPipes pipes_;
  unsigned int defaultTimeoutMs_;
  unsigned int transferTimeoutMs_;
  bool claimed_ = false;
  bool driverChecked_ = false;
  bool gone_ = false;
};

class UsbBackend final : public sti::Backend {
 public:
  UsbBackend(std::vector<DeviceMatch> matches, uint32_t transferTimeoutMs)
      : matches_(std::move(matches)), transferTimeoutMs_(transferTimeoutMs) {
    // Identical entries (two model keys with the same IDs and texts) would list one device twice.
    auto key = [](const DeviceMatch& m) {
      return std::tie(m.vendorId, m.productId, m.vendorDescription, m.deviceDescription);
    };
    std::vector<DeviceMatch> unique;
    for (auto& match : matches_) {
      const bool seen = std::any_of(unique.begin(), unique.end(),
                                    [&](const DeviceMatch& u) { return key(u) == key(match); });
      if (!seen) unique.push_back(std::move(match));
    }
    matches_ = std::move(unique);
  }

  std::vector<sti::DeviceEntry> devices() override {
    std::vector<sti::DeviceEntry> entries;
    const std::shared_ptr<Context> context = ensureContext();
    if (!context || matches_.empty()) return entries;
    DeviceList list(context->get());
    for (size_t i = 0; i < list.size(); ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
      std::vector<const DeviceMatch*> candidates;
      for (const DeviceMatch& match : matches_) {
        if (match.vendorId == descriptor.idVendor && match.productId == descriptor.idProduct) {
          candidates.push_back(&match);
        }
      }
      // Models that share an ID pair are told apart as the native service tells them, by the
      // device's own vendor and product strings; where the strings name none of them, every
      // candidate stays and the user's choice of model decides.
      if (candidates.size() > 1) {
        const std::string product = sysfsString(list[i], "product");
        const std::string vendor = sysfsString(list[i], "manufacturer");
        std::vector<const DeviceMatch*> named;
        for (const DeviceMatch* match : candidates) {
          if (!product.empty() && sameText(match->deviceDescription, product) &&
              (vendor.empty() || sameText(match->vendorDescription, vendor))) {
            named.push_back(match);
          }
        }
        if (!named.empty()) candidates = std::move(named);
      }
      for (const DeviceMatch* match : candidates) {
        entries.push_back(
            {match->vendorDescription, match->deviceDescription, internalNameOf(list[i])});
      }
    }
    return entries;
  }

  std::unique_ptr<sti::Device> createDevice(const std::string& internalName) override {
    std::unique_ptr<sti::Device> device;
    (void)openDevice(internalName, device);
    return device;
  }

  Result openDevice(const std::string& internalName,
                    std::unique_ptr<sti::Device>& device) override {
    device.reset();
    if (internalName.rfind("usb:", 0) != 0) return kErrInvalidArg;
    const std::shared_ptr<Context> context = ensureContext();
    if (!context) return kErrFail;
    DeviceList list(context->get());
    for (size_t i = 0; i < list.size(); ++i) {
      if (internalNameOf(list[i]) != internalName) continue;
      if (!matchesAny(list[i])) return kErrInvalidArg;
      return open(context, list[i], device);
    }
    return kErrNotConnected;
  }

 private:
  std::shared_ptr<Context> ensureContext() {
    std::lock_guard lock(mutex_);
    if (!context_) {
      auto context = std::make_shared<Context>();
      if (!context->get()) return nullptr;  // tried again next time
      context_ = std::move(context);
    }
    return context_;
  }

  bool matchesAny(libusb_device* device) const {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    return std::any_of(matches_.begin(), matches_.end(), [&](const DeviceMatch& m) {
      return m.vendorId == descriptor.idVendor && m.productId == descriptor.idProduct;
    });
  }

  Result open(const std::shared_ptr<Context>& context, libusb_device* device,
              std::unique_ptr<sti::Device>& opened) const {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
      // An unconfigured device: its first configuration is the one it would run.
      config = nullptr;
      if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) return kErrFail;
    }
    BulkPipes pipes;
    const bool found = config && findBulkPipes(*config, pipes);
    sti::DeviceDetails details;
    if (found)
      details.configurationDescriptor = rawConfiguration(device, config->bConfigurationValue);
    libusb_free_config_descriptor(config);
    if (!found) return kErrFail;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
      details.deviceDescriptor = serialised(descriptor);
    }
    libusb_device_handle* handle = nullptr;
    const int result = libusb_open(device, &handle);
    // No permission on the device node is the one failure the user can mend (the udev rule),
    // so it is told apart from the rest.
    if (result == LIBUSB_ERROR_ACCESS) return kErrAccessDenied;
    if (result != LIBUSB_SUCCESS || !handle) return kErrFail;
    opened =
        std::make_unique<UsbDevice>(context, handle, pipes, transferTimeoutMs_, std::move(details));
    return kOk;
  }

  std::vector<DeviceMatch> matches_;
  uint32_t transferTimeoutMs_;
  std::mutex mutex_;
  std::shared_ptr<Context> context_;
};

}  // namespace

std::unique_ptr<sti::Backend> createStillImageBackend(std::vector<DeviceMatch> matches,
                                                      uint32_t transferTimeoutMs) {
  // libusb reads a timeout of 0 as "wait for ever".
  return std::make_unique<UsbBackend>(std::move(matches), std::max<uint32_t>(transferTimeoutMs, 1));
}

}  // namespace platform::usb
