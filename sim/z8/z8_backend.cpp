// The virtual ZT Z8's vendor-driver stand-in: lists the scanner's device interface, opens the
// interface and its pipe "PIPE00", and carries the driver's I/O controls and plain reads to
// the virtual command controller.
#include "sim/z8/z8_backend.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "sim/z8/virtual_z8.h"

namespace sim::z8 {
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Takes one unit of a "fail the next n" counter.
bool consume(int& counter) {
  if (counter <= 0) return false;
  --counter;
  return true;
}

// The interface itself, as enumeration opens it: no controls, no data.
class InterfaceFile : public platform::devif::DeviceFile {
 public:
  bool ioControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t& returned) override {
    returned = 0;
    return false;
  }
  bool read(void*, uint32_t, uint32_t& got) override {
    got = 0;
    return false;
  }
};

}  // namespace

// The pipe: works while the device stays plugged in (same generation) and present.
class Z8Pipe : public platform::devif::DeviceFile {
 public:
  explicit Z8Pipe(uint32_t generation) : generation_(generation) {}

  bool ioControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t& returned) override {
    returned = 0;
    VirtualZ8& z8 = VirtualZ8::instance();
    if (!alive(z8)) return false;
    TransferFaults& faults = z8.transferFaults_;
    Controller& controller = z8.controller_;
    if (code == kIoctlCommand) {
      if (in == nullptr || inLength != kPacketBytes || consume(faults.failCommandTransfers)) {
        return false;
      }
      Packet packet{};
      std::memcpy(packet.data(), in, kPacketBytes);
      controller.command(packet);
      return true;
    }
    if (code == kIoctlReply) {
      if (out == nullptr || outLength < kPacketBytes || consume(faults.failReplyTransfers)) {
        return false;
      }
      std::memcpy(out, controller.reply().data(), kPacketBytes);
      returned = kPacketBytes;
      return true;
    }
    // Anything else is a firmware transfer (the controller refuses unknown codes).
    if (consume(faults.failFirmwareTransfers)) return false;
    return controller.firmware(code, static_cast<const uint8_t*>(in), in ? inLength : 0);
  }

  bool read(void* buffer, uint32_t length, uint32_t& got) override {
    got = 0;
    VirtualZ8& z8 = VirtualZ8::instance();
    if (!alive(z8) || buffer == nullptr) return false;
    if (consume(z8.transferFaults_.failReads)) return false;
    return z8.controller_.read(static_cast<uint8_t*>(buffer), length, got);
  }

 private:
  bool alive(const VirtualZ8& z8) const {
    return z8.enabled_ && z8.generation_ == generation_ && z8.present();
  }
  uint32_t generation_;
};

class Z8Backend : public platform::devif::Backend {
 public:
  std::vector<std::string> interfacePaths(const std::string& classGuid) override {
    VirtualZ8& z8 = VirtualZ8::instance();
    if (!z8.enabled() || !z8.present() || lowered(classGuid) != lowered(kInterfaceClass)) {
      return {};
    }
    std::vector<std::string> paths(
        static_cast<std::size_t>(std::max(z8.transferFaults_.failedInterfaceQueries, 0)),
        std::string());
    paths.emplace_back(kInterfacePath);
    return paths;
  }

  std::unique_ptr<platform::devif::DeviceFile> openDevice(const std::string& path) override {
    VirtualZ8& z8 = VirtualZ8::instance();
    if (!z8.enabled() || !z8.present()) return nullptr;
    const std::string interfacePath = lowered(kInterfacePath);
    const std::string asked = lowered(path);
    if (asked == interfacePath) return std::make_unique<InterfaceFile>();
    if (asked == interfacePath + "\\" + lowered(kPipeName)) {
      if (consume(z8.transferFaults_.failPipeOpens)) return nullptr;
      ++z8.pipeOpens_;
      return std::make_unique<Z8Pipe>(z8.generation_);
    }
    return nullptr;
  }
};

platform::devif::Backend* VirtualZ8::backend() {
  static Z8Backend backend;
  return enabled() ? &backend : nullptr;
}

platform::devif::Backend* backend() { return VirtualZ8::instance().backend(); }

}  // namespace sim::z8
