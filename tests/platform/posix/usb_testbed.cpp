// The usbdevfs side of a USB scanner for libusb, played by the virtual scanner: bulk URBs are
// carried out at submission and queued for the submitting client to reap, as the kernel hands
// back finished URBs; the interface claim is exclusive per open device node; an unplug hands
// back held URBs with ESHUTDOWN and fails everything after it with ENODEV.
#include "tests/platform/posix/usb_testbed.h"

// <sys/ioctl.h> first: the usbdevfs header uses its request macros.
#include <sys/ioctl.h>
//
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/still_image.h"
#include "sim/virtual_scanner.h"

namespace usb_test {
namespace {

// A URB the client submitted: its structure and data buffer in the client's memory.
struct Urb {
  UMockdevIoctlData* urb = nullptr;     // owned reference
  UMockdevIoctlData* buffer = nullptr;  // owned reference, may be null for a zero length
  bool held = false;                    // not finished; waits for a discard or an unplug
  uint64_t dueMs = 0;                   // held with its result set: finishes at this time
};

void setUrbResult(const Urb& urb, int status, int actualLength) {
  auto* raw = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
  raw->status = status;
  raw->actual_length = actualLength;
}

void release(Urb& urb) {
  if (urb.buffer) g_object_unref(urb.buffer);
  if (urb.urb) g_object_unref(urb.urb);
  urb = {};
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

}  // namespace

// Device number N of bus 1 sits on port N of the root hub.
std::string deviceNodeOf(int number) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
  return node;
}

class UsbTestbed::Handler {
 public:
  Handler(UMockdevTestbed* testbed, int number)
      : testbed_(testbed),
        number_(number),
        node_(deviceNodeOf(number)),
        sysPath_("/sys/devices/usb1/1-" + std::to_string(number)) {
    base_ = umockdev_ioctl_base_new();
    g_signal_connect(base_, "handle-ioctl", G_CALLBACK(&Handler::onIoctl), this);
    g_signal_connect(base_, "client-vanished", G_CALLBACK(&Handler::onVanished), this);
    GError* error = nullptr;
    // The handler must be in place before the device exists, or the node is a plain file.
    if (!umockdev_testbed_attach_ioctl(testbed_, node_.c_str(), base_, &error)) {
      const std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      throw std::runtime_error("umockdev: cannot attach the ioctl handler: " + message);
    }
    finisher_ = std::thread([this] { finishDelayed(); });
  }

  ~Handler() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    finisher_.join();
    {
      std::lock_guard lock(mutex_);
      for (auto& [client, queue] : queues_) {
        for (Urb& urb : queue) release(urb);
      }
      queues_.clear();
    }
    umockdev_testbed_detach_ioctl(testbed_, node_.c_str(), nullptr);
    g_object_unref(base_);
  }

  // `modelKey` empty: the virtual scanner stays as it is (a second device on it).
  void plug(const std::string& modelKey, uint64_t seed, const std::string& sheet,
            const DeviceShape& shape) {
    removeDevice();
    {
      std::lock_guard lock(mutex_);
      sim::VirtualScanner& scanner = sim::VirtualScanner::instance();
      if (!modelKey.empty()) configure(scanner, modelKey, seed, sheet);
      device_ = scanner.openDevice();
      unplugged_ = false;
      readFault_ = ReadFault::Normal;
      readDelayMs_ = 0;
      claimOwner_ = nullptr;
      bulkTransfers_ = 0;
      nextReadPending_ = false;
      stallWritesLeft_ = 0;
    }
    addDevice(shape);
  }

  static void configure(sim::VirtualScanner& scanner, const std::string& modelKey, uint64_t seed,
                        const std::string& sheet) {
    // The same path the in-process virtual scanner takes from the environment, so that the
    // device here starts exactly as it does there.
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SCANNER", modelKey);
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SHEET", sheet);
    platform::setEnvironmentVariable("QUEN_VIRTUAL_SEED", std::to_string(seed));
    const bool enabled = scanner.configureFromEnvironment();
    platform::unsetEnvironmentVariable("QUEN_VIRTUAL_SCANNER");
    platform::unsetEnvironmentVariable("QUEN_VIRTUAL_SHEET");
    platform::unsetEnvironmentVariable("QUEN_VIRTUAL_SEED");
    if (!enabled) throw std::runtime_error("virtual scanner: unknown model " + modelKey);
  }

  void addDevice(const DeviceShape& shape) {
    const std::vector<uint8_t> descriptors =
        shape.descriptors.empty() ? scannerDescriptors(shape.vendorId, shape.productId)
                                  : shape.descriptors;
    char ids[64];
    std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", shape.vendorId,
                  shape.productId);
    const std::string n = std::to_string(number_);
    char devnum[8];
    std::snprintf(devnum, sizeof devnum, "%03d", number_);
    std::string strings;
    if (!shape.manufacturer.empty()) strings += "A: manufacturer=" + shape.manufacturer + "\n";
    if (!shape.product.empty()) strings += "A: product=" + shape.product + "\n";
    const std::string record = "P: /devices/usb1/1-" + n + "\n" + "N: bus/usb/001/" + devnum +
                               "\n" +
                               "E: SUBSYSTEM=usb\n"
                               "E: DEVTYPE=usb_device\n"
                               "E: DEVNAME=" +
                               node_ + "\n" +
                               "E: BUSNUM=001\n"
                               "E: DEVNUM=" +
                               devnum + "\n" +
                               "A: busnum=1\n"
                               "A: devnum=" +
                               n + "\n" +
                               "A: speed=480\n"
                               "A: bConfigurationValue=1\n"
                               "A: bNumConfigurations=1\n" +
                               ids + strings + "H: descriptors=" + hex(descriptors) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
      const std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      throw std::runtime_error("umockdev: cannot add the device: " + message);
    }
    plugged_ = true;
  }

  void unplug() {
    {
      std::lock_guard lock(mutex_);
      pullPlugLocked();
    }
    removeDevice();
  }

  [[nodiscard]] std::string internalName() const {
    char name[32];
    std::snprintf(name, sizeof name, "usb:001:%03d", number_);
    return name;
  }

  bool unplugged() {
    std::lock_guard lock(mutex_);
    return unplugged_;
  }

  uint64_t unpluggedAtMs() {
    std::lock_guard lock(mutex_);
    return unpluggedAtMs_;
  }

  void setReadFault(ReadFault fault) {
    std::lock_guard lock(mutex_);
    readFault_ = fault;
  }

  uint64_t claimHeldForMs() {
    std::lock_guard lock(mutex_);
    return claimOwner_ ? platform::monotonicMilliseconds() - claimedAtMs_ : 0;
  }

  uint64_t bulkTransfers() {
    std::lock_guard lock(mutex_);
    return bulkTransfers_;
  }

  void stallWrites(uint8_t reg, uint32_t count) {
    std::lock_guard lock(mutex_);
    stallWriteRegister_ = reg;
    stallWritesLeft_ = count == 0 ? UINT32_MAX : count;
  }

  void failNextRead(NextRead kind, bool imagePort, uint32_t lateMs, uint32_t afterImageReads) {
    std::lock_guard lock(mutex_);
    imageReadsBeforeFault_ = afterImageReads;
    nextRead_ = kind;
    nextReadPending_ = true;
    nextReadImage_ = imagePort;
    nextReadLateMs_ = lateMs;
  }

  void setReadDelayMs(uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    readDelayMs_ = delayMs;
  }

  void setNodeMode(unsigned mode) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string rootDir = root;
    g_free(root);
    std::error_code error;
    namespace fs = std::filesystem;
    // The root takes the sockets of the clients' uevent monitors.
    fs::permissions(rootDir, fs::perms(01777), error);
    for (auto it = fs::recursive_directory_iterator(rootDir, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error) && it->path() != rootDir) {
        fs::permissions(it->path(), fs::perms(0755), error);
      } else if (it->is_socket(error)) {
        // The request handler's socket: whoever may open the node must reach it.
        fs::permissions(it->path(), fs::perms(0777), error);
      } else if (!it->is_symlink(error)) {
        fs::permissions(it->path(), fs::perms(0644), fs::perm_options::add, error);
      }
    }
    const std::string node = rootDir + node_;
    if (::chown(node.c_str(), 0, 0) != 0 || ::chmod(node.c_str(), mode) != 0) {
      throw std::runtime_error("umockdev: cannot set the mode of " + node);
    }
  }

 private:
  void removeDevice() {
    if (plugged_) {
      // The kernel tells the device's going to whoever listens (libusb's hotplug thread
      // among them); the test bed's removal alone would leave it in their lists.
      umockdev_testbed_uevent(testbed_, sysPath_.c_str(), "remove");
      umockdev_testbed_remove_device(testbed_, sysPath_.c_str());
    }
    plugged_ = false;
  }

  // Held URBs finish with ESHUTDOWN, as the kernel finishes them when the device goes; what is
  // already finished can still be reaped.
  void pullPlugLocked() {
    unplugged_ = true;
    unpluggedAtMs_ = platform::monotonicMilliseconds();
    device_.reset();
    for (auto& [client, queue] : queues_) {
      for (Urb& urb : queue) {
        if (!urb.held) continue;
        setUrbResult(urb, -ESHUTDOWN, 0);
        urb.held = false;
      }
    }
  }

  // Delayed URBs finish when their time has come, as a device that takes its time answers,
  // while the handler goes on serving every other client.
  void finishDelayed() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        const uint64_t now = platform::monotonicMilliseconds();
        for (auto& [client, queue] : queues_) {
          for (Urb& urb : queue) {
            if (urb.held && urb.dueMs != 0 && urb.dueMs <= now) {
              urb.held = false;
              urb.dueMs = 0;
            }
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<Handler*>(self)->handle(client);
  }

  static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* handler = static_cast<Handler*>(self);
    std::lock_guard lock(handler->mutex_);
    if (handler->claimOwner_ == client) handler->claimOwner_ = nullptr;
    handler->lastReadRegister_.erase(client);
    auto found = handler->queues_.find(client);
    if (found == handler->queues_.end()) return;
    for (Urb& urb : found->second) release(urb);
    handler->queues_.erase(found);
  }

  gboolean handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        return reap(client, arg);
      default:
        break;
    }
    if (unplugged_) return fail(client, ENODEV);
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        // One URB per transfer whatever its size, as current kernels allow.
        const uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                              USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, sizeof caps, nullptr);
        if (!target) return fail(client, EFAULT);
        std::memcpy(target->data, &caps, sizeof caps);
        g_object_unref(target);
        return succeed(client);
      }
      case USBDEVFS_GETDRIVER:
        return fail(client, ENODATA);  // no kernel driver bound
      case USBDEVFS_CLAIMINTERFACE:
        if (claimOwner_ && claimOwner_ != client) return fail(client, EBUSY);
        if (claimOwner_ != client) claimedAtMs_ = platform::monotonicMilliseconds();
        claimOwner_ = client;
        return succeed(client);
      case USBDEVFS_RELEASEINTERFACE:
        if (claimOwner_ != client) return fail(client, EINVAL);
        claimOwner_ = nullptr;
        return succeed(client);
      case USBDEVFS_CLEAR_HALT:
        // Only the endpoint's halt is cleared: the controller keeps what it holds (a reply it
        // was asked for, the image lines of the page), as a real one does.
        return succeed(client);
      case USBDEVFS_RESET:
        // A port reset starts the controller's pipes afresh.
        if (device_) device_->reset();
        return succeed(client);
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
        return succeed(client);
      case USBDEVFS_SUBMITURB:
        return submit(client, arg);
      case USBDEVFS_DISCARDURB:
        return discard(client, arg);
      default:
        return fail(client, ENOTTY);
    }
  }

  static gboolean succeed(UMockdevIoctlClient* client) {
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  static gboolean fail(UMockdevIoctlClient* client, int error) {
    umockdev_ioctl_client_complete(client, -1, error);
    return TRUE;
  }

  // The request's argument holds the client's pointer to the URB; the URB holds the pointer
  // to its buffer.
  gboolean submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb urb;
    urb.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (!urb.urb) return fail(client, EFAULT);
    const usbdevfs_urb raw = *reinterpret_cast<const usbdevfs_urb*>(urb.urb->data);
    if (raw.type != USBDEVFS_URB_TYPE_BULK || raw.buffer_length < 0) {
      release(urb);
      return fail(client, EINVAL);
    }
    if (raw.buffer_length > 0) {
      GError* error = nullptr;
      urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                               static_cast<gsize>(raw.buffer_length), &error);
      if (!urb.buffer) {
        if (error) g_error_free(error);
        release(urb);
        return fail(client, EFAULT);
      }
    }
    if (claimOwner_ && claimOwner_ != client) {
      release(urb);
      return fail(client, EBUSY);
    }
    ++bulkTransfers_;
    uint8_t* data = urb.buffer ? urb.buffer->data : nullptr;
    const auto countImageRead = [&] {
      if (imageReadsBeforeFault_ > 0) --imageReadsBeforeFault_;
    };
    const bool in = (raw.endpoint & 0x80) != 0;
    // Write packets: code 0 or 2, then the register.
    if (!in && data && raw.buffer_length > 4 && (data[0] == 0 || data[0] == 2) &&
        data[1] == stallWriteRegister_ && stallWritesLeft_ > 0) {
      if (stallWritesLeft_ != UINT32_MAX) --stallWritesLeft_;
      setUrbResult(urb, -EPIPE, 0);
      queues_[client].push_back(urb);
      return succeed(client);
    }
    // A read request names the register the next reply comes from.
    if (!in && data && raw.buffer_length == 4 && (data[0] == 1 || data[0] == 3)) {
      lastReadRegister_[client] = data[1];
    }
    const bool imageRead = in && lastReadRegister_[client] == 0;
    if (in && nextReadPending_ && imageReadsBeforeFault_ == 0 && imageRead == nextReadImage_) {
      nextReadPending_ = false;
      switch (nextRead_) {
        case NextRead::Stall:
          setUrbResult(urb, -EPIPE, 0);
          queues_[client].push_back(urb);
          return succeed(client);
        case NextRead::ZeroLength:
          setUrbResult(urb, 0, 0);
          queues_[client].push_back(urb);
          return succeed(client);
        case NextRead::Short: {
          uint32_t half = static_cast<uint32_t>(raw.buffer_length) / 2;
          if (device_->rawRead(data, half) < 0) half = 0;
          setUrbResult(urb, 0, static_cast<int>(half));
          queues_[client].push_back(urb);
          return succeed(client);
        }
        case NextRead::Late: {
          uint32_t length = static_cast<uint32_t>(raw.buffer_length);
          const platform::sti::Result read = device_->rawRead(data, length);
          setUrbResult(urb, read < 0 ? -EPIPE : 0, read < 0 ? 0 : static_cast<int>(length));
          urb.held = true;
          urb.dueMs = platform::monotonicMilliseconds() + nextReadLateMs_;
          queues_[client].push_back(urb);
          return succeed(client);
        }
      }
    }
    platform::sti::Result result = platform::sti::kOk;
    uint32_t length = static_cast<uint32_t>(raw.buffer_length);
    if (in && readFault_ != ReadFault::Normal) {
      switch (readFault_) {
        case ReadFault::Stall:
          setUrbResult(urb, -EPIPE, 0);
          break;
        case ReadFault::Overflow:
          setUrbResult(urb, -EOVERFLOW, raw.buffer_length);
          break;
        default:
          urb.held = true;
          break;
      }
      queues_[client].push_back(urb);
      return succeed(client);
    }
    if (imageRead) countImageRead();
    result = in ? device_->rawRead(data, length) : device_->rawWrite(data, length);
    if (result == platform::sti::kErrNotConnected) {
      // The virtual scanner's own disconnect: the device leaves the bus at this transfer.
      release(urb);
      pullPlugLocked();
      return fail(client, ENODEV);
    }
    if (result == platform::sti::kErrTimeout) {
      urb.held = true;  // the device never answers; libusb's timeout discards it
    } else if (result < 0) {
      setUrbResult(urb, -EPIPE, 0);  // a packet the controller refused: the pipe stalls
    } else {
      setUrbResult(urb, 0, static_cast<int>(in ? length : raw.buffer_length));
      if (imageRead && readDelayMs_ > 0) {
        urb.held = true;
        urb.dueMs = platform::monotonicMilliseconds() + readDelayMs_;
      }
    }
    queues_[client].push_back(urb);
    return succeed(client);
  }

  gboolean reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto found = queues_.find(client);
    if (found != queues_.end()) {
      auto& queue = found->second;
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->held) continue;
        Urb urb = *it;
        queue.erase(it);
        UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (!target) return fail(client, EFAULT);
        umockdev_ioctl_data_set_ptr(target, 0, urb.urb);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(target);
        release(urb);
        return TRUE;
      }
    }
    return fail(client, unplugged_ ? ENODEV : EAGAIN);
  }

  gboolean discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto found = queues_.find(client);
    if (found == queues_.end()) return fail(client, EINVAL);
    for (Urb& urb : found->second) {
      if (urb.urb->client_addr != *reinterpret_cast<const gulong*>(arg->data)) continue;
      if (!urb.held) return fail(client, EINVAL);  // finished already: the client reaps it
      setUrbResult(urb, -ENOENT, 0);
      urb.held = false;
      urb.dueMs = 0;
      return succeed(client);
    }
    return fail(client, EINVAL);
  }

  UMockdevTestbed* testbed_;
  int number_;
  std::string node_;
  std::string sysPath_;
  UMockdevIoctlBase* base_ = nullptr;
  uint64_t bulkTransfers_ = 0;
  NextRead nextRead_ = NextRead::Stall;
  bool nextReadPending_ = false;
  bool nextReadImage_ = false;
  uint32_t nextReadLateMs_ = 0;
  uint32_t imageReadsBeforeFault_ = 0;
  uint8_t stallWriteRegister_ = 0;
  uint32_t stallWritesLeft_ = 0;
  std::map<UMockdevIoctlClient*, int> lastReadRegister_;
  bool plugged_ = false;  // main thread only

  std::mutex mutex_;
  std::unique_ptr<platform::sti::Device> device_;
  bool unplugged_ = false;
  uint64_t unpluggedAtMs_ = 0;
  ReadFault readFault_ = ReadFault::Normal;
  uint32_t readDelayMs_ = 0;
  uint64_t claimedAtMs_ = 0;
  bool stopping_ = false;
  std::thread finisher_;
  UMockdevIoctlClient* claimOwner_ = nullptr;
  std::map<UMockdevIoctlClient*, std::deque<Urb>> queues_;
};

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
  handler_ = std::make_unique<Handler>(testbed_, 1);
}
UsbTestbed::~UsbTestbed() {
  handler_.reset();
  second_.reset();
  retired_.clear();
  g_object_unref(testbed_);
}

bool UsbTestbed::available() {
  // umockdev's own check wants a path in LD_PRELOAD; umockdev-wrapper puts the bare name.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

void UsbTestbed::plug(const std::string& modelKey, uint64_t seed, const std::string& sheet,
                      const DeviceShape& shape) {
  handler_->plug(modelKey, seed, sheet, shape);
}
void UsbTestbed::replug(const std::string& modelKey, uint64_t seed, const std::string& sheet,
                        const DeviceShape& shape) {
  handler_->unplug();
  // The old node's handler stays: a client that still has it open gets ENODEV, as from a
  // device that went away.
  retired_.push_back(std::move(handler_));
  handler_ = std::make_unique<Handler>(testbed_, nextNumber_++);
  handler_->plug(modelKey, seed, sheet, shape);
}
std::string UsbTestbed::internalName() const { return handler_->internalName(); }
void UsbTestbed::plugSecond(const DeviceShape& shape) {
  if (!second_) second_ = std::make_unique<Handler>(testbed_, 2);
  second_->plug("", 0, "", shape);
}
void UsbTestbed::unplugSecond() {
  if (second_) second_->unplug();
}
uint64_t UsbTestbed::bulkTransfers(int number) const {
  const Handler* handler = number == 1 ? handler_.get() : second_.get();
  return handler ? const_cast<Handler*>(handler)->bulkTransfers() : 0;
}
void UsbTestbed::unplug() { handler_->unplug(); }
bool UsbTestbed::unplugged() const { return handler_->unplugged(); }
uint64_t UsbTestbed::unpluggedAtMs() const { return handler_->unpluggedAtMs(); }
void UsbTestbed::setReadFault(ReadFault fault) { handler_->setReadFault(fault); }
void UsbTestbed::setNodeMode(unsigned mode) { handler_->setNodeMode(mode); }
void UsbTestbed::setReadDelayMs(uint32_t delayMs) { handler_->setReadDelayMs(delayMs); }
uint64_t UsbTestbed::claimHeldForMs() const { return handler_->claimHeldForMs(); }
void UsbTestbed::stallWrites(uint8_t reg, uint32_t count) { handler_->stallWrites(reg, count); }
void UsbTestbed::failNextRead(NextRead kind, bool imagePort, uint32_t lateMs,
                              uint32_t afterImageReads) {
  handler_->failNextRead(kind, imagePort, lateMs, afterImageReads);
}

std::vector<uint8_t> UsbTestbed::scannerDescriptors(uint16_t vendorId, uint16_t productId) {
  const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  return {// device: USB 2.0, class per interface, 64-byte control packets, one configuration
          0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, lo(vendorId), hi(vendorId), lo(productId),
          hi(productId), 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
          // configuration 1: 32 bytes in all, one interface, bus powered, 100 mA
          0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
          // interface 0: two endpoints, vendor class
          0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,
          // bulk in 0x81 and bulk out 0x02, 512-byte packets
          0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00,  //
          0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00};
}

}  // namespace usb_test
