// Skeleton of the virtual scanner's control surface; the controller model follows.
#include "sim/virtual_scanner.h"

#include <mutex>

namespace sim {

class VirtualScanner::Impl {
 public:
  std::mutex mutex;
  const ModelSpec* model = nullptr;
  uint64_t seed = kDefaultSeed;
  bool realTime = false;
};

namespace {
class EmptyBackend final : public platform::sti::Backend {
 public:
  std::vector<platform::sti::DeviceEntry> devices() override { return {}; }
  std::unique_ptr<platform::sti::Device> createDevice(const std::string&) override { return nullptr; }
};
EmptyBackend emptyBackend;
}  // namespace

VirtualScanner::VirtualScanner() : impl_(std::make_unique<Impl>()) {}
VirtualScanner::~VirtualScanner() = default;

VirtualScanner& VirtualScanner::instance() {
  static VirtualScanner scanner;
  return scanner;
}

bool VirtualScanner::enable(const std::string& modelKey, uint64_t seed) {
  std::lock_guard lock(impl_->mutex);
  impl_->model = findModel(modelKey);
  impl_->seed = seed;
  return impl_->model != nullptr;
}
void VirtualScanner::disable() { std::lock_guard lock(impl_->mutex); impl_->model = nullptr; }
bool VirtualScanner::isEnabled() const { std::lock_guard lock(impl_->mutex); return impl_->model != nullptr; }
std::string VirtualScanner::modelKey() const { std::lock_guard lock(impl_->mutex); return impl_->model ? impl_->model->key : ""; }
const ModelSpec* VirtualScanner::model() const { std::lock_guard lock(impl_->mutex); return impl_->model; }
uint64_t VirtualScanner::seed() const { return impl_->seed; }
void VirtualScanner::setRealTime(bool realTime) { impl_->realTime = realTime; }
bool VirtualScanner::realTime() const { return impl_->realTime; }
bool VirtualScanner::configureFromEnvironment() { return false; }
void VirtualScanner::insertSheet(Sheet) {}
void VirtualScanner::removeSheet() {}
bool VirtualScanner::sheetInFeeder() const { return false; }
double VirtualScanner::sheetPositionInches() const { return 0; }
int VirtualScanner::ejectedSheets() const { return 0; }
void VirtualScanner::pressButton() {}
void VirtualScanner::setButtonHeld(bool) {}
void VirtualScanner::scheduleFault(const Fault&) {}
void VirtualScanner::clearFaults() {}
void VirtualScanner::reconnect() {}
bool VirtualScanner::connected() const { return true; }
uint64_t VirtualScanner::transferCount() const { return 0; }
uint64_t VirtualScanner::capturedLines() const { return 0; }
std::vector<PacketLogEntry> VirtualScanner::packetLog() const { return {}; }
void VirtualScanner::clearPacketLog() {}
std::array<uint8_t, kRegisterCount> VirtualScanner::registers() const { return {}; }
std::vector<uint8_t> VirtualScanner::calibrationBank(int) const { return {}; }
uint32_t VirtualScanner::protocolErrors() const { return 0; }
platform::sti::Backend& VirtualScanner::backend() { return emptyBackend; }
std::unique_ptr<platform::sti::Device> VirtualScanner::openDevice() { return nullptr; }
std::string VirtualScanner::internalName() const { return "virtual-scanner"; }

}  // namespace sim
