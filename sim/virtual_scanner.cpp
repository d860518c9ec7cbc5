// The virtual scanner's control surface and its still-image device.
#include "sim/virtual_scanner.h"

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "sim/physics_constants.h"
#include "sim/register_controller.h"

namespace sim {

using platform::sti::DeviceStatus;
using platform::sti::kErrFail;
using platform::sti::kErrNotConnected;
using platform::sti::kErrTimeout;
using platform::sti::kOk;
using platform::sti::Result;

namespace {
constexpr uint32_t kOnlineStateOperational = 0x1;
constexpr const char* kInternalNamePrefix = "quen-virtual-scanner:";
}  // namespace

// State shared by the scanner, its backend and every open device, each holding it through a
// shared_ptr. The mutex guards all other members. `model` and `controller` are set together by
// enable and cleared together by disable, so a controller implies a model.
class VirtualScanner::Impl {
 public:
  mutable std::mutex mutex;
  std::condition_variable lockReleased;
  const HardwareModel* model = nullptr;
  uint64_t seed = kDefaultSeed;
  // Together with virtualClock this gives three modes: false/true runs as fast as possible,
  // true/false waits in real time, and true/true lets the device's time pass on the virtual clock.
  // Both are kept here, outside the controller, so they can be set before enable and outlast a
  // session.
  bool realTime = false;
  bool virtualClock = true;
  bool packetLogging = true;  // with realTime: the device's time passes on the virtual clock
  uint64_t generation = 0;    // changes on every enable and disable; stale devices stop working
  std::unique_ptr<RegisterController> controller;
  // Identity of the device holding the lock, null when free. It is only compared, never
  // dereferenced.
  const void* lockHolder = nullptr;
  // Count of raw transfers, which is also the index given to the next one.
  uint64_t transfers = 0;

  // Caller holds the mutex. A device passes the generation it was opened in, so a handle from an
  // earlier session fails here even though a new controller exists.
  bool usable(uint64_t deviceGeneration) const {
    return controller && deviceGeneration == generation && controller->connected();
  }
  std::string internalName() const {
    return model ? std::string(kInternalNamePrefix) + model->key : std::string();
  }
  // What enable and restart both leave behind once the controller is at power-on: the clock
  // mode, no lock holder, no transfers, and handles of the previous session dead. Caller holds
  // the mutex.
  void beginSession() {
    controller->setRealTime(realTime);
    controller->setLogging(packetLogging);
    platform::setVirtualClock(virtualClock);
    lockHolder = nullptr;
    transfers = 0;
    ++generation;
    lockReleased.notify_all();
  }
};

namespace {

// One opened handle on the virtual device.
class VirtualDevice final : public platform::sti::Device {
 public:
  VirtualDevice(std::shared_ptr<VirtualScanner::Impl> impl, uint64_t generation)
      : owner_(std::move(impl)), impl_(*owner_), generation_(generation) {}
  // A device closed while holding the lock gives it up, or other handles would wait for it in
  // vain. The guard ends with this body, before owner_ is released, so the mutex is unlocked
  // before the shared state can be destroyed.
  ~VirtualDevice() override {
    std::lock_guard lock(impl_.mutex);
    if (impl_.lockHolder == this) {
      impl_.lockHolder = nullptr;
      impl_.lockReleased.notify_all();
    }
  }

  Result lock(uint32_t timeoutMs) override {
    std::unique_lock lock(impl_.mutex);
    if (!impl_.usable(generation_)) return kErrNotConnected;
    if (impl_.controller->faults().consume(FaultKind::LockTimeout, impl_.transfers)) {
      // The condition variable serves as a sleep here: it gives up the mutex meanwhile, so other
      // calls can go on. Both branches end in a timeout, whether or not the lock is free.
      if (impl_.realTime) {
        impl_.lockReleased.wait_for(lock, std::chrono::milliseconds(timeoutMs));
      } else {
        platform::sleepMilliseconds(timeoutMs);
      }
      return kErrTimeout;
    }
    // Locking again by the holder succeeds but is not counted: one unlock releases it.
    if (impl_.lockHolder == this) return kOk;
    // The condition is tested before waiting, so a free lock is taken at once even with a timeout
    // of 0. The wait releases the mutex, which the holder needs in order to unlock.
    const bool free = impl_.lockReleased.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                  [this] { return impl_.lockHolder == nullptr; });
    if (!free) return kErrTimeout;
    impl_.lockHolder = this;
    return kOk;
  }

  Result unlock() override {
    std::lock_guard lock(impl_.mutex);
    // Also the answer for a device whose lock was dropped by enable, restart or disable.
    if (impl_.lockHolder != this) return kErrFail;
    impl_.lockHolder = nullptr;
    impl_.lockReleased.notify_all();
    return kOk;
  }

  // A device that is offline but connected still answers kOk; the offline state shows only in
  // onlineState, and only when the mask asks for it.
  Result getStatus(uint32_t mask, DeviceStatus& status) override {
    std::lock_guard lock(impl_.mutex);
    if (!impl_.usable(generation_)) return kErrNotConnected;
    status.size = 24;
    status.statusMask = mask;
    status.onlineState = 0;
    status.eventState = 0;
    if (mask & platform::sti::kStatusMaskOnline) {
      status.onlineState = impl_.controller->offline() ? platform::sti::kOnlineStateOffline
                                                       : kOnlineStateOperational;
    }
    return kOk;
  }

  Result rawWrite(const void* data, uint32_t length) override {
    std::lock_guard lock(impl_.mutex);
    if (!beginTransfer()) return kErrNotConnected;
    return impl_.controller->write(static_cast<const uint8_t*>(data), length);
  }

  Result rawRead(void* buffer, uint32_t& length) override {
    std::lock_guard lock(impl_.mutex);
    if (!beginTransfer()) {
      // Tells the caller that nothing was read.
      length = 0;
      return kErrNotConnected;
    }
    return impl_.controller->read(static_cast<uint8_t*>(buffer), length);
  }

  Result reset() override {
    std::lock_guard lock(impl_.mutex);
    if (!impl_.usable(generation_)) return kErrNotConnected;
    impl_.controller->resetPipes();
    return kOk;
  }

 private:
  // Caller holds the mutex. The controller learns the transfer's index before connected() is
  // asked, so a disconnect that takes effect at this index already fails this transfer. That is
  // why usable() is not called up front. The first transfer has index 0, and transfers attempted
  // while disconnected are counted too.
  bool beginTransfer() {
    if (!impl_.controller || generation_ != impl_.generation) return false;
    impl_.controller->beginTransfer(impl_.transfers++);
    return impl_.controller->connected();
  }

  // Declared before impl_, because members are initialised in declaration order and impl_ is bound
  // to *owner_.
  std::shared_ptr<VirtualScanner::Impl> owner_;
  VirtualScanner::Impl& impl_;
  uint64_t generation_;
};

}  // namespace

class VirtualScanner::Backend final : public platform::sti::Backend {
 public:
  explicit Backend(std::shared_ptr<VirtualScanner::Impl> impl)
      : impl_(*impl), owner_(std::move(impl)) {}
  std::vector<platform::sti::DeviceEntry> devices() override {
    std::lock_guard lock(impl_.mutex);
    // Passing the current generation leaves only the test for a connected controller.
    if (!impl_.usable(impl_.generation) || impl_.model->alternateController) return {};
    return {{impl_.model->vendorText, impl_.model->productText, impl_.internalName()}};
  }
  std::unique_ptr<platform::sti::Device> createDevice(const std::string& internalName) override {
    std::lock_guard lock(impl_.mutex);
    if (!impl_.usable(impl_.generation) || impl_.model->alternateController) return nullptr;
    // A name kept from a session with another model no longer matches.
    if (internalName != impl_.internalName()) return nullptr;
    return std::make_unique<VirtualDevice>(owner_, impl_.generation);
  }

 private:
  // Must stay declared before owner_: impl_ is bound through the constructor's parameter, which
  // initialising owner_ then moves from.
  VirtualScanner::Impl& impl_;
  std::shared_ptr<VirtualScanner::Impl> owner_;
};

VirtualScanner::VirtualScanner()
    : impl_(std::make_shared<Impl>()), backend_(std::make_unique<Backend>(impl_)) {}
VirtualScanner::~VirtualScanner() = default;

VirtualScanner& VirtualScanner::instance() {
  // Destroyed with the module that holds it (at unload or exit); devices still open then keep
  // the shared state alive until they are closed.
  static VirtualScanner scanner;
  return scanner;
}

bool VirtualScanner::enable(const std::string& modelKey, uint64_t seed) {
  // Looked up before anything changes, so an unknown key leaves a running session as it was.
  const HardwareModel* model = findModel(modelKey);
  if (!model) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->model = model;
  impl_->seed = seed;
  impl_->controller = std::make_unique<RegisterController>(*model, seed);
  impl_->beginSession();
  return true;
}

bool VirtualScanner::restart() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->controller) return false;
  // The controller has to be back at power-on first; beginSession then gives it the kept settings
  // and retires the old handles.
  impl_->controller->restart();
  impl_->beginSession();
  return true;
}

// Returns the platform to the real clock. The seed, the mode settings and the transfer count stay,
// so transferCount() still reports the ended session.
void VirtualScanner::disable() {
  std::lock_guard lock(impl_->mutex);
  impl_->model = nullptr;
  impl_->controller.reset();
  platform::setVirtualClock(false);
  impl_->lockHolder = nullptr;
  ++impl_->generation;
  impl_->lockReleased.notify_all();
}

bool VirtualScanner::isEnabled() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->model != nullptr;
}

std::string VirtualScanner::modelKey() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->model ? impl_->model->key : "";
}

const HardwareModel* VirtualScanner::model() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->model;
}

uint64_t VirtualScanner::seed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seed;
}

void VirtualScanner::setRealTime(bool realTime) {
  std::lock_guard lock(impl_->mutex);
  impl_->realTime = realTime;
  impl_->virtualClock = !realTime;
  // While disabled the mode is only stored, leaving the platform's clock alone; the next enable
  // applies it.
  if (impl_->controller) {
    impl_->controller->setRealTime(realTime);
    platform::setVirtualClock(!realTime);
  }
}

void VirtualScanner::setDeviceTimeOnVirtualClock() {
  std::lock_guard lock(impl_->mutex);
  impl_->realTime = true;
  impl_->virtualClock = true;
  if (impl_->controller) {
    impl_->controller->setRealTime(true);
    platform::setVirtualClock(true);
  }
}

CaptureTiming VirtualScanner::lastCapture() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->controller ? impl_->controller->lastCapture() : CaptureTiming{};
}

bool VirtualScanner::realTime() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->realTime;
}

void VirtualScanner::insertSheet(Sheet sheet) {
  std::lock_guard lock(impl_->mutex);
  // Without a controller the sheet is dropped, not kept for a later enable.
  if (impl_->controller)
    impl_->controller->insertSheet(std::make_shared<const Sheet>(std::move(sheet)));
}

void VirtualScanner::stackSheet(Sheet sheet) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller)
    impl_->controller->stackSheet(std::make_shared<const Sheet>(std::move(sheet)));
}

void VirtualScanner::removeSheet() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->removeSheets();
}

bool VirtualScanner::sheetInFeeder() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->controller) return false;
  const Feeder& feeder = impl_->controller->feeder();
  // Sheets still waiting on the tray count as well.
  return !feeder.empty() || feeder.waiting() > 0;
}

std::shared_ptr<const Sheet> VirtualScanner::firstSheet() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->controller) return nullptr;
  const Feeder& feeder = impl_->controller->feeder();
  // The result shares ownership, so the sheet stays valid for the caller after it has left the
  // feeder.
  if (!feeder.empty()) return feeder.sheets().front().sheet;
  return feeder.firstWaiting();
}

double VirtualScanner::sheetPositionInches() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->controller) return 0;
  const Feeder& feeder = impl_->controller->feeder();
  if (feeder.empty()) return 0;
  // leadingEdge is measured from the entry, so the sensor line's distance is taken off: an edge
  // 0.25 inch short of the line gives -0.25. Sheets that only wait on the tray are not considered.
  return feeder.sheets().front().leadingEdge - physics::kSensorLineFromEntry;
}

int VirtualScanner::ejectedSheets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->controller ? impl_->controller->feeder().ejected() : 0;
}

void VirtualScanner::pressButton() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->pressButton();
}

void VirtualScanner::setButtonHeld(bool held) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->setButtonHeld(held);
}

void VirtualScanner::scheduleFault(const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  // Faults live in the controller, so one scheduled while disabled is lost.
  if (impl_->controller) impl_->controller->faults().add(fault);
}

void VirtualScanner::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->clearFaults();
}

void VirtualScanner::reconnect() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->reconnect();
}

bool VirtualScanner::connected() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->controller && impl_->controller->connected();
}

uint64_t VirtualScanner::transferCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->transfers;
}

uint64_t VirtualScanner::capturedLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->controller ? impl_->controller->capturedLines() : 0;
}

std::vector<PacketLogEntry> VirtualScanner::packetLog() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->controller) return {};
  // Returns a copy made under the mutex, which later transfers do not change.
  const auto& log = impl_->controller->log();
  return {log.begin(), log.end()};
}

void VirtualScanner::setPacketLogging(bool on) {
  std::lock_guard lock(impl_->mutex);
  // Stored here as well, so that beginSession can pass it to the next controller.
  impl_->packetLogging = on;
  if (impl_->controller) impl_->controller->setLogging(on);
}

void VirtualScanner::clearPacketLog() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->controller) impl_->controller->clearLog();
}

std::array<uint8_t, kRegisterCount> VirtualScanner::registers() const {
  std::lock_guard lock(impl_->mutex);
  // The empty braces give an array of zeros when disabled.
  if (!impl_->controller) return {};
  return impl_->controller->registers();
}

std::vector<uint8_t> VirtualScanner::calibrationBank(int bank) const {
  std::lock_guard lock(impl_->mutex);
  // The bank number is checked before it reaches the calibration memory.
  if (!impl_->controller || !CalibrationMemory::exists(bank)) return {};
  return impl_->controller->memory().bank(bank);
}

uint32_t VirtualScanner::protocolErrors() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->controller ? impl_->controller->protocolErrors() : 0;
}

// Needs no lock: backend_ is set in the constructor and not replaced afterwards.
platform::sti::Backend& VirtualScanner::backend() { return *backend_; }

// internalName() and createDevice() each take the mutex themselves, so it must not be held here:
// std::mutex is not recursive. If another model is enabled between the two calls, the name no
// longer matches and the result is nullptr.
std::unique_ptr<platform::sti::Device> VirtualScanner::openDevice() {
  return backend().createDevice(internalName());
}

std::string VirtualScanner::internalName() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->internalName();
}

}  // namespace sim
