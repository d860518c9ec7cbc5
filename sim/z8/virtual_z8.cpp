// The virtual "ZT Z8" scanner: enabling, presence and faults.
#include "sim/z8/virtual_z8.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace sim::z8 {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

VirtualZ8& VirtualZ8::instance() {
  static VirtualZ8 z8;
  return z8;
}

VirtualZ8::VirtualZ8() : controller_(kDefaultSeed) {}

void VirtualZ8::enable(uint64_t seed) {
  enabled_ = true;
  environmentChecked_ = true;
  present_ = true;
  presentFrom_ = 0;
  transferFaults_ = {};
  controller_.faults() = {};
  controller_.setSeed(seed);
  controller_.setNoiseSigma(kNoiseSigma);
  controller_.setTarget([](uint32_t, uint32_t) { return 0.92; });
  controller_.powerUp();
  controller_.clearLogs();
  pipeOpens_ = 0;
  ++generation_;
}

void VirtualZ8::disable() {
  enabled_ = false;
  environmentChecked_ = true;
  ++generation_;
}

bool VirtualZ8::enabledByEnvironment() {
  const char* model = std::getenv("QUEN_VIRTUAL_SCANNER");
  if (model == nullptr || !equalsIgnoringCase(model, kModelName)) return false;
  uint64_t seed = kDefaultSeed;
  if (const char* text = std::getenv("QUEN_VIRTUAL_SEED")) {
    seed = std::strtoull(text, nullptr, 10);
  }
  enable(seed);
  return true;
}

bool VirtualZ8::enabled() {
  if (!environmentChecked_) {
    environmentChecked_ = true;
    enabledByEnvironment();
  }
  return enabled_;
}

void VirtualZ8::setPresent(bool present) {
  if (present_ && !present) replug();
  present_ = present;
  presentFrom_ = 0;
}

void VirtualZ8::appearAfter(uint32_t milliseconds) {
  present_ = true;
  presentFrom_ = platform::monotonicMilliseconds() + milliseconds;
}

bool VirtualZ8::present() const {
  return present_ && platform::monotonicMilliseconds() >= presentFrom_;
}

void VirtualZ8::replug() {
  ++generation_;
  controller_.powerUp();
}

}  // namespace sim::z8
