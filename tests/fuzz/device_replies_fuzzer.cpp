// The I/O library against a device whose replies cannot be trusted: a proxy still-image
// device in front of the virtual scanner takes one decision from the input per operation and
// passes it through, shortens or garbles a read, fails it, lets it stall until the transfer
// timeout, reports the device gone, drops a write, or times out the lock. A page is then
// opened and read as a host does. Whatever happens, the library must answer without a crash,
// a hang or a memory fault.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/still_image.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/virtual_device.h"

namespace {

namespace sti = platform::sti;

enum class Action : uint8_t { Pass, Shorten, Garble, Fail, Stall, Gone, DropWrite, LockTimeout };

// The decisions of the current input; past its end every operation passes.
struct Script {
  std::vector<uint8_t> bytes;
  std::size_t next = 0;
  Action take() {
    if (next >= bytes.size()) return Action::Pass;
    const uint8_t b = bytes[next++];
    // Half of the operations pass, so faults come one at a time between good replies.
    return (b & 0x80) ? Action::Pass : static_cast<Action>(b & 0x07);
  }
  uint8_t argument() { return next < bytes.size() ? bytes[next++] : 0; }
};

Script script;

// How long a stalled transfer holds the caller before the platform gives up.
constexpr uint32_t kStallMs = 10000;

class ProxyDevice final : public sti::Device {
 public:
  explicit ProxyDevice(std::unique_ptr<sti::Device> inner) : inner_(std::move(inner)) {}
  sti::Result lock(uint32_t timeoutMs) override {
    const Action a = script.take();
    if (a == Action::LockTimeout) {
      platform::sleepMilliseconds(timeoutMs);
      return sti::kErrTimeout;
    }
    if (a == Action::Gone) return sti::kErrNotConnected;
    return inner_->lock(timeoutMs);
  }
  sti::Result unlock() override { return inner_->unlock(); }
  sti::Result getStatus(uint32_t mask, sti::DeviceStatus& status) override {
    const Action a = script.take();
    if (a == Action::Fail) return sti::kErrFail;
    if (a == Action::Gone) return sti::kErrNotConnected;
    const sti::Result r = inner_->getStatus(mask, status);
    if (a == Action::Garble) status.onlineState ^= script.argument();
    return r;
  }
  sti::Result rawWrite(const void* data, uint32_t length) override {
    switch (script.take()) {
      case Action::Fail:
        return sti::kErrFail;
      case Action::Stall:
        platform::sleepMilliseconds(kStallMs);
        return sti::kErrTimeout;
      case Action::Gone:
        return sti::kErrNotConnected;
      case Action::DropWrite:
        return sti::kOk;
      default:
        return inner_->rawWrite(data, length);
    }
  }
  sti::Result rawRead(void* buffer, uint32_t& length) override {
    const Action a = script.take();
    switch (a) {
      case Action::Fail:
        length = 0;
        return sti::kErrFail;
      case Action::Stall:
        platform::sleepMilliseconds(kStallMs);
        length = 0;
        return sti::kErrTimeout;
      case Action::Gone:
        length = 0;
        return sti::kErrNotConnected;
      default:
        break;
    }
    const uint32_t asked = length;
    const sti::Result r = inner_->rawRead(buffer, length);
    if (r < 0) return r;
    if (a == Action::Shorten && length > 0) {
      length = std::min<uint32_t>(length, script.argument() % asked);
    } else if (a == Action::Garble && length > 0) {
      const uint8_t where = script.argument(), what = script.argument();
      static_cast<uint8_t*>(buffer)[where % length] ^= what ? what : 0xFF;
    }
    return r;
  }
  sti::Result reset() override { return inner_->reset(); }

 private:
  std::unique_ptr<sti::Device> inner_;
};

class ProxyBackend final : public sti::Backend {
 public:
  std::vector<sti::DeviceEntry> devices() override {
    return sim::VirtualScanner::instance().backend().devices();
  }
  std::unique_ptr<sti::Device> createDevice(const std::string& internalName) override {
    if (script.take() == Action::Gone) return nullptr;
    auto inner = sim::VirtualScanner::instance().backend().createDevice(internalName);
    if (!inner) return nullptr;
    return std::make_unique<ProxyDevice>(std::move(inner));
  }
};

}  // namespace

// Every input allocates and frees a scanner's worth of buffers (a few megabytes); with the
// default quarantine of 256 MB each one lands on fresh pages, and page faults took more time
// than the input. 16 MB still holds every block freed during an input and the one before it,
// which is where a use after free in this target would be.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static ProxyBackend proxy;
  static const quen_fuzz::KeptScanner& scanner = [] {
    quen_fuzz::virtualRoot("replies");
    sti::overrideBackendsForTesting(&proxy);
    static const quen_fuzz::KeptScanner kept;
    return std::cref(kept);
  }();
  quen_fuzz::FuzzInput in(data, size);
  quen::ScanParams record = quen_fuzz::tinyPage();
  record.scanMode = static_cast<int16_t>(std::array<int, 4>{1, 2, 3, 4}[in.choose(4)]);
  script.bytes = in.rest();
  script.next = 0;
  {
    // The library finds and parses its settings file once per operation and looks at it again
    // for every key; with the scope held over the whole input it is found and parsed once per
    // input. Reads still see the file as it is on disk: a write or a change loads it afresh.
    const platform::ProfileReadScope settingsReadOnce;
    if (scanner.open()) quen_fuzz::scanPage(record, 3);
  }
  script.bytes.clear();
  script.next = 0;
  scanner.powerOn();
  return 0;
}
